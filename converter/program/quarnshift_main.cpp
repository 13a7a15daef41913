// Quarnshift, the converter: a one-window wizard that moves the bookmarks of the browsers, the
// online bookmark service and an older favorites database to the user's online account. Its work
// (the import list, the captured pages in conv.fdb, its logs) lives in "Quarn Favorites
// Converter" in the user's application-data folder; a run stopped during the capture or the
// transfer resumes at the next start.
#include "common/base/logger.h"
#include "converter/conv_protocol.h"
#include "converter/conv_settings.h"
#include "converter/conv_texts.h"
#include "converter/forms/conv_main_form.h"
#include "platform/platform_log.h"

#include <QApplication>
#include <cstdio>
#include <exception>

namespace {

// Without a display the program runs on Qt's offscreen platform.
void ChooseQtPlatform() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char** argv) {
    ChooseQtPlatform();
    QApplication app(argc, argv);
    // Module initializations, in this order: the work folder and the log in it, the texts of the
    // chosen language file, where the online service is.
    const QString work = Quarnshift::ConvWorkFolder();
    SetGlobalLogger(new TLogger(work + QStringLiteral("debug.log"), work + QStringLiteral("error.log")));
    SetPlatformLogSink([](const QString& source, const QString& text) { ErrorLog(source, text); });
    int code = 0;
    try {
        {
            TConvSettings settings;
            const TConvLanguageChoice language = InitConvLanguage(settings.LangFile());
            if (!language.FileName().isEmpty())
                settings.SetLangFile(language.FileName());
            SetConvServiceSettings(settings.ServiceSettings());
        }
        Quarnshift::TMainForm form(work);
        form.OnClose = [&app](TForm*, TCloseAction&) {
            QMetaObject::invokeMethod(&app, &QApplication::quit, Qt::QueuedConnection);
        };
        form.Show();
        code = app.exec();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Quarnshift.main"), QString::fromUtf8(e.what()));
        std::fprintf(stderr, "Quarnshift: %s\n", e.what());
        code = 1;
    }
    SetPlatformLogSink(nullptr);
    SetGlobalLogger(nullptr);
    return code;
}
