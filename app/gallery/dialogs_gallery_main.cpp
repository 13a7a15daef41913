// The manager's small dialogs side by side with the default skin and the installed language
// files: the About window, the thumbnail options dialog, the new search button dialog and the
// message that can be silenced.
// Built but not installed (scripts/dialogs_gallery_screenshot.sh takes its screenshot).
//   quarn_dialogs_gallery [--screenshot FILE]
// With --screenshot the program saves what the screen shows once the windows are up, and ends.
#include "app/about_form.h"
#include "app/message_dialogs.h"
#include "app/search_buttons_add_form.h"
#include "core/global_texts.h"
#include "skin/basic_renders.h"
#include "skin/default_skin.h"
#include "views/thumbnail_options_form.h"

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

    auto about = std::make_unique<TAboutForm>();
    about->Position = poDesigned;
    about->SetBounds(16, 16, 531, 352);
    about->Show();

    auto thumb = std::make_unique<TThumbnailOptionsForm>(&skin);
    thumb->Position = poDesigned;
    thumb->SetBounds(560, 16, 457, 209);
    thumb->edAddress->SetText(QStringLiteral("https://www.debian.org/"));
    thumb->chkThumbAuto->SetChecked(false);
    thumb->edThumCustomImage->SetText(QStringLiteral("/home/user/Pictures/debian.png"));
    thumb->edHeader->SetText(QStringLiteral("Debian"));
    thumb->Show();

    auto search = std::make_unique<TSearchButtonsAddForm>(&skin);
    search->Position = poDesigned;
    search->SetBounds(560, 250, 489, 187);
    search->edCaption->SetText(QStringLiteral("Debian packages"));
    search->Show();

    auto message = std::make_unique<TMessageWithOptionForm>();
    message->Position = poDesigned;
    message->SetBounds(16, 400, 598, 193);
    message->SetCaption(QStringLiteral("Quarn Favorites"));
    message->lblMessage->SetCaption(QStringLiteral(
        "Quarn Favorites is not set to open in a new browser tab. Do you want the browsers set up now?"));
    message->chkDontShowAgain->SetCaption(GlobalText(QStringLiteral("Strings"), 28));
    message->btnYes->SetCaption(GlobalText(QStringLiteral("Strings"), 26));
    message->btnNo->SetCaption(GlobalText(QStringLiteral("Strings"), 27));
    message->Show();

    int code = 0;
    if (!shotFile.isEmpty()) {
        QElapsedTimer t;
        t.start();
        auto exposed = [](TForm* f) {
            return f->Widget()->windowHandle() && f->Widget()->windowHandle()->isExposed();
        };
        while (!(exposed(about.get()) && exposed(thumb.get()) && exposed(search.get()) &&
                 exposed(message.get())) &&
               t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        t.restart();
        while (t.elapsed() < 800)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (shot.isNull() || !shot.save(shotFile)) {
            std::fprintf(stderr, "the screenshot could not be saved to %s\n", qPrintable(shotFile));
            code = 1;
        }
    } else {
        code = app.exec();
    }
    message.reset();
    search.reset();
    thumb.reset();
    about.reset();
    FinalizeSkinForms();
    FinalizeSkinRenderPool();
    return code;
}
