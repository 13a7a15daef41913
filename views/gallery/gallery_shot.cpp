#include "views/gallery/gallery_shot.h"

#include "common/db/db_session.h"
#include "common/proptree/skin_storage.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "skin/default_skin.h"
#include "views/shared_objects.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QStyleFactory>
#include <QWidget>
#include <QWindow>
#include <cstdio>

QString StartGallery(int argc, char** argv) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QString shotFile;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == u"--screenshot")
            shotFile = QString::fromLocal8Bit(argv[i + 1]);
    return shotFile;
}

bool ApplyGalleryLanguage(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) != u"--language")
            continue;
        const QString name = QString::fromLocal8Bit(argv[i + 1]);
        if (const int f = FindLanguageFile(LangFiles, name); f >= 0)
            return ApplyLanguage(f);
        std::fprintf(stderr, "the language file %s is not in %s\n", qPrintable(name),
                     qPrintable(LanguagesFolder()));
        return false;
    }
    return true;
}

bool LoadGallerySkin(TSkinStorage& Skin) {
    InitializeSharedObjects();
    if (Skin.ReadFromFile(DefaultSkinFileName()))
        return true;
    std::fprintf(stderr, "the default skin %s does not load\n", qPrintable(DefaultSkinFileName()));
    return false;
}

void UseGalleryDatabase(TConnectionManager& Manager, const QString& DbPath) {
    InitGlobalTexts();
    CreateMsgProvider();
    Manager.SetDBPath(DbPath);
    SetFavEntityControllers(std::make_unique<TFavEntityController>(&Manager, MsgProvider()),
                            std::make_unique<TFavEntityController>(&Manager, MsgProvider()));
}

void FinishGalleryDatabase() {
    SetFavEntityControllers(nullptr, nullptr);
    FreeMsgProvider();
}

int ShowGallery(TForm& Form, const QString& ShotFile, bool Around, QRect Crop) {
    if (ShotFile.isEmpty())
        return QApplication::exec();
    QElapsedTimer t;
    t.start();
    while (!(Form.Widget()->windowHandle() && Form.Widget()->windowHandle()->isExposed()) &&
           t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.restart();
    while (t.elapsed() < 800)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (!Crop.isEmpty() && !shot.isNull())
        shot = shot.copy(Crop);
    else if (Around && !shot.isNull())
        shot = shot.copy(QRect(Form.Left() - 16, Form.Top() - 16, Form.Width() + 32, Form.Height() + 32));
    if (shot.isNull() || !shot.save(ShotFile)) {
        std::fprintf(stderr, "the screenshot could not be saved to %s\n", qPrintable(ShotFile));
        return 1;
    }
    return 0;
}
