// Quarnrig: installs and removes the browser buttons and registers the page-render service. No
// argument installs everything, "/u" removes everything, "/f<flags>" repairs the browsers the
// flags name (installer/installer_command_line.h). It runs as the user: the shared locations are
// the emulated registry's and the mapped common folder's, which the user can write.
#include "common/base/logger.h"
#include "core/options_manager.h"
#include "core/xml_options_manager.h"
#include "installer/installer_command_line.h"
#include "installer/installer_helpers.h"
#include "installer/quarnrig_steps.h"
#include "platform/paths.h"
#include "platform/platform_log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace {

// The installer's own log files (the manager writes debug.log and error.log; two programs never
// write one file), beside the program, or in the user's data folder when the program folder is
// not writable (an installed program's folder). The folder is made only when a line is written.
struct TInstallerLog {
    QString Folder;
    QString DebugFile;
    QString ErrorFile;
    bool FolderMade = false;
};

TInstallerLog StartLog() {
    TInstallerLog log;
    log.Folder = ProgramFolder();
    if (!QFileInfo(log.Folder).isWritable()) {
        log.Folder = IncludeTrailingPathDelimiter(GetSpecialFolderPath(CSIDL_APPDATA)) +
                     QStringLiteral("Quarn Favorites/");
        if (!QFileInfo(log.Folder).isDir()) {
            log.FolderMade = true;
            ::mkdir(QFile::encodeName(log.Folder).constData(), 0700);
        }
    }
    log.DebugFile = log.Folder + QStringLiteral("quarnrig.log");
    log.ErrorFile = log.Folder + QStringLiteral("quarnrig_error.log");
    SetGlobalLogger(new TLogger(log.DebugFile, log.ErrorFile));
    SetPlatformLogSink([](const QString& source, const QString& text) { ErrorLog(source, text); });
    return log;
}

// After a removal nothing of the installer stays: its log goes unless the removal itself wrote
// an error (the person then finds the reason there), and so does a folder it made for it.
void RemoveLogAfterUninstall(const TInstallerLog& log, qint64 errorSizeBefore) {
    const qint64 errorSize = QFileInfo(log.ErrorFile).exists() ? QFileInfo(log.ErrorFile).size() : -1;
    if (errorSize != errorSizeBefore && errorSize > 0)
        return;
    QFile::remove(log.DebugFile);
    QFile::remove(log.ErrorFile);
    if (log.FolderMade)
        QDir().rmdir(log.Folder);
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
    // What the installer makes in the browsers' profiles and the shared folders is never writable
    // by others, whatever umask it was started with.
    ::umask(022);
    const TInstallerLog log = StartLog();
    const QStringList arguments = app.arguments().mid(1);
    const bool uninstall =
        !arguments.isEmpty() && arguments.first().compare(QLatin1String("/u"), Qt::CaseInsensitive) == 0;
    const qint64 errorSizeBefore = QFileInfo(log.ErrorFile).exists() ? QFileInfo(log.ErrorFile).size() : -1;
    {
        std::unique_ptr<TAbstractOptionsManager> settings = OpenSettings();
        const bool registryStore = dynamic_cast<TRegistryOptionsManager*>(settings.get()) != nullptr;
        TQuarnrigSteps steps;
        RunInstaller(arguments, steps, *settings, [](const QString& line) {
            std::fputs(line.toLocal8Bit().constData(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        });
        settings.reset();
        if (uninstall && registryStore)
            DeleteEmptyKeys(HKEY_CURRENT_USER, QStringLiteral("\\Software\\Brellwick\\Quarn Favorites"));
    }
    SetPlatformLogSink(nullptr);
    SetGlobalLogger(nullptr);
    if (uninstall)
        RemoveLogAfterUninstall(log, errorSizeBefore);
    return 0;
}
