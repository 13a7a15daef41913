// The assistant with the default skin and the installed language files, for a look at it.
// Built but not installed.
//   quarn_assistant_gallery [--screenshot FILE]
// With --screenshot the program saves what the screen shows once the window is up, and ends.
#include "app/assistant_form.h"
#include "core/global_texts.h"
#include "skin/basic_renders.h"
#include "skin/default_skin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QStyleFactory>
#include <QWindow>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QString shotFile;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == u"--screenshot")
            shotFile = QString::fromLocal8Bit(argv[i + 1]);

    InitGlobalTexts();
    LoadLanguageFiles();
    InitializeSkinRenderPool();
    InitializeSkinForms();
    RegisterBasicRenders();
    TSkinStorage skin;
    if (!skin.ReadFromFile(DefaultSkinFileName())) {
        std::fprintf(stderr, "the default skin %s does not load\n", qPrintable(DefaultSkinFileName()));
        return 1;
    }

    auto form = std::make_unique<TAssistantForm>(&skin);
    form->Position = poDesigned;
    form->SetBounds(24, 24, 544, 388);
    form->Show();

    int code = 0;
    if (!shotFile.isEmpty()) {
        QElapsedTimer t;
        t.start();
        while (!(form->Widget()->windowHandle() && form->Widget()->windowHandle()->isExposed()) &&
               t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        t.restart();
        while (t.elapsed() < 800)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (shot.isNull() || !shot.copy(0, 0, 620, 460).save(shotFile)) {
            std::fprintf(stderr, "the screenshot could not be saved to %s\n", qPrintable(shotFile));
            code = 1;
        }
    } else {
        code = app.exec();
    }
    form.reset();
    FinalizeSkinForms();
    FinalizeSkinRenderPool();
    return code;
}
