// Quarnshift, the converter: a one-window wizard that moves the bookmarks of the browsers, the
// online bookmark service and an older favorites database to the user's online account. Its work
// (the import list, the captured pages in conv.fdb, its logs) lives in "Quarn Favorites
// Converter" in the user's application-data folder; a run stopped during the capture or the
// transfer resumes at the next start.
#include "common/base/logger.h"
#include "common/db/db_firebird.h"
#include "converter/conv_protocol.h"
#include "converter/conv_settings.h"
#include "converter/conv_texts.h"
#include "converter/forms/conv_main_form.h"
#include "platform/platform_log.h"
#include "platform/termination_signals.h"
#include "script_driver.h"
#include "skin/basic_renders.h"
#include "skin/skin_render.h"

#include <QApplication>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

// Without a display the program runs on Qt's offscreen platform.
void ChooseQtPlatform() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void WriteLine(const QString& Line) {
    std::fputs(Line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    ChooseQtPlatform();
    QApplication app(argc, argv);
    // SIGTERM, SIGINT and SIGHUP end the program the way closing its window does (the work is
    // saved), also once the embedded Firebird engine has put its own handlers in front of ours
    // (it chains to the handler it finds, so ours goes first), and the engine no longer closes
    // the work database under the running operations when such a signal comes.
    Quarnshift::TMainForm* window = nullptr;
    bool endAsked = false;
    TTerminationSignalWatch signalWatch([&window, &endAsked] {
        endAsked = true;
        if (window)
            window->RequestExit();
    });
    // Module initializations, in this order: the work folder and the log in it, the texts of the
    // chosen language file, where the online service is.
    const QString work = Quarnshift::ConvWorkFolder();
    SetGlobalLogger(new TLogger(work + QStringLiteral("debug.log"), work + QStringLiteral("error.log")));
    SetPlatformLogSink([](const QString& source, const QString& text) { ErrorLog(source, text); });
    InitializeSkinRenderPool();
    RegisterBasicRenders();
    try {
        PrepareFirebirdEnvironment();
        KeepConnectionsOnTerminationSignals();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Quarnshift.main"), QString::fromUtf8(e.what()));
    }
    int code = 0;
    try {
        {
            TConvSettings settings;
            const TConvLanguageChoice language = InitConvLanguage(settings.LangFile());
            if (!language.FileName().isEmpty())
                settings.SetLangFile(language.FileName());
            SetConvServiceSettings(settings.ServiceSettings());
        }
        // "--script <file>": the wizard runs the file's steps (script_driver.h).
        QStringList script;
        const QStringList arguments = app.arguments();
        const qsizetype at = arguments.indexOf(QStringLiteral("--script"));
        if (at > 0) {
            QString error;
            if (at + 1 >= arguments.size() || !TScriptDriver::ReadScript(arguments[at + 1], script, error)) {
                WriteLine(error.isEmpty() ? QStringLiteral("--script needs a file") : error);
                FinalizeSkinRenderPool();
                SetPlatformLogSink(nullptr);
                SetGlobalLogger(nullptr);
                return 2;
            }
        }
        Quarnshift::TMainForm form(work);
        window = &form;
        std::unique_ptr<TScriptDriver> driver;
        if (at > 0)
            driver = std::make_unique<TScriptDriver>(form, script, 180000, WriteLine);
        form.OnClose = [&app](TForm*, TCloseAction&) {
            QMetaObject::invokeMethod(&app, &QApplication::quit, Qt::QueuedConnection);
        };
        form.Show();
        if (endAsked) // a signal while the window was being made
            form.RequestExit();
        code = app.exec();
        window = nullptr;
    } catch (const std::exception& e) {
        window = nullptr;
        ErrorLog(QStringLiteral("Quarnshift.main"), QString::fromUtf8(e.what()));
        std::fprintf(stderr, "Quarnshift: %s\n", e.what());
        code = 1;
    }
    FinalizeSkinRenderPool();
    SetPlatformLogSink(nullptr);
    SetGlobalLogger(nullptr);
    return code;
}
