// Quarnrig: installs and removes the browser buttons and registers the page-render service. No
// argument installs everything, "/u" removes everything, "/f<flags>" repairs the browsers the
// flags name (installer/installer_command_line.h). It runs as the user: the shared locations are
// the emulated registry's and the mapped common folder's, which the user can write.
#include "common/base/logger.h"
#include "core/options_manager.h"
#include "core/xml_options_manager.h"
#include "installer/installer_command_line.h"
#include "installer/quarnrig_steps.h"
#include "platform/paths.h"
#include "platform/platform_log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace {

// The program log beside the program, or in the user's data folder when the program folder is
// not writable (an installed program's folder).
void StartLog() {
    QString folder = ProgramFolder();
    if (!QFileInfo(folder).isWritable()) {
        folder = IncludeTrailingPathDelimiter(GetSpecialFolderPath(CSIDL_APPDATA)) +
                 QStringLiteral("Quarn Favorites/");
        QDir().mkpath(folder);
    }
    SetGlobalLogger(new TLogger(folder + QStringLiteral("debug.log"), folder + QStringLiteral("error.log")));
    SetPlatformLogSink([](const QString& source, const QString& text) { ErrorLog(source, text); });
}

std::unique_ptr<TAbstractOptionsManager> OpenSettings() {
    const QString portable = ProgramFolder() + QStringLiteral("options.xml");
    if (QFileInfo::exists(portable)) {
        auto store = std::make_unique<TXMLOptionsManager>();
        store->SetFileName(portable);
        return store;
    }
    auto store = std::make_unique<TRegistryOptionsManager>();
    store->SetRootKey(HKEY_CURRENT_USER);
    store->SetRootPath(QStringLiteral("Software\\Brellwick\\Quarn Favorites"));
    return store;
}

} // namespace

int main(int argc, char** argv) {
    // With a display the browser steps can ask the user to close a running browser; without one
    // they take the answer that changes nothing. A display that cannot be reached falls back to no
    // display, so the program still runs and ends with 0.
    const bool wayland = qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    const bool display =
        wayland || qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    if (display && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb;offscreen" : "xcb;offscreen");
    std::unique_ptr<QCoreApplication> application;
    if (display)
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    StartLog();
    {
        std::unique_ptr<TAbstractOptionsManager> settings = OpenSettings();
        TQuarnrigSteps steps;
        RunInstaller(app.arguments().mid(1), steps, *settings, [](const QString& line) {
            std::fputs(line.toLocal8Bit().constData(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        });
    }
    SetPlatformLogSink(nullptr);
    SetGlobalLogger(nullptr);
    return 0;
}
