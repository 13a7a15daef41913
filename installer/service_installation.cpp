#include "installer/service_installation.h"

#include "common/base/logger.h"
#include "installer/installer_helpers.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "renderservice/protocol/render_service_protocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

const char* const RenderClassKey = "\\CLSID\\{7AAA6702-3057-465A-8765-C7D72C4A959F}\\LocalServer32";

// Copies source over target through a temporary file in the target's folder and a rename, so a
// running copy of the target keeps running and the target is never half written.
bool CopyOver(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QTemporaryFile out(QFileInfo(target).absolutePath() + QStringLiteral("/.service-XXXXXX"));
    if (!out.open())
        return false;
    char buffer[65536];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            return false;
    }
    if (!out.flush() || !out.setPermissions(in.permissions()))
        return false;
    if (::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    out.setAutoRemove(false);
    return true;
}

} // namespace

TServiceInstallation::TServiceInstallation()
    : RunSwitch([](const QString& exe, bool doRegister) { return RunComServerSwitch(exe, doRegister); }) {}

QString TServiceInstallation::SharedFolder() {
    const QString common = GetSpecialFolderPath(CSIDL_PROGRAM_FILES_COMMON);
    if (common.isEmpty() || !QDir::isAbsolutePath(common))
        return {};
    return IncludeTrailingPathDelimiter(common) + QStringLiteral("Quarn Favorites/");
}

QString TServiceInstallation::SourceProgram() {
    return ProgramFolder() + RenderProtocol::ServiceProgramName();
}

QString TServiceInstallation::TargetProgram() {
    const QString folder = SharedFolder();
    return folder.isEmpty() ? QString() : folder + RenderProtocol::ServiceProgramName();
}

bool TServiceInstallation::IsRegisteredAt(const QString& target) {
    TRegistry reg(HKEY_CLASSES_ROOT);
    if (!reg.OpenKeyReadOnly(QLatin1String(RenderClassKey)))
        return false;
    const QString registered = reg.ReadString(QString());
    if (registered.isEmpty())
        return false;
    const QString a = QFileInfo(registered).canonicalFilePath();
    const QString b = QFileInfo(target).canonicalFilePath();
    return !a.isEmpty() && a == b;
}

void TServiceInstallation::InstallService() {
    try {
        const QString source = SourceProgram();
        const QString target = TargetProgram();
        if (!QFileInfo::exists(source) || target.isEmpty())
            return;
        bool registered = false;
        if (QFileInfo::exists(target)) {
            if (!CopyOver(source, target))
                ErrorLog(QStringLiteral("InstallService"),
                         QStringLiteral("%1 could not be replaced").arg(target));
            registered = IsRegisteredAt(target);
        } else {
            if (!QDir().mkpath(SharedFolder()) || !CopyOver(source, target)) {
                ErrorLog(QStringLiteral("InstallService"),
                         QStringLiteral("%1 could not be copied").arg(target));
                return;
            }
        }
        if (!registered)
            RunSwitch(target, true);
        // An empty file the old platform's service needed beside it; kept as it is when present.
        const QString placeholder = SharedFolder() + QStringLiteral("msacm32.dll");
        if (!QFileInfo::exists(placeholder)) {
            QFile f(placeholder);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                ErrorLog(QStringLiteral("InstallService"),
                         QStringLiteral("%1 could not be made").arg(placeholder));
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("InstallService"), e);
    }
}

void TServiceInstallation::UninstallService() {
    try {
        const QString own = SourceProgram();
        if (QFileInfo::exists(own))
            RunSwitch(own, false);
        // The class keys the registration made; what they were filed under goes when left empty.
        DeleteEmptyKeys(HKEY_CLASSES_ROOT, QStringLiteral("\\CLSID"));
        const QString folder = SharedFolder();
        if (folder.isEmpty()) {
            ErrorLog(QStringLiteral("UninstallService"),
                     QStringLiteral("The shared program folder is unknown; nothing is deleted"));
            return;
        }
        QString path = folder;
        path.chop(1);
        const QFileInfo info(path);
        if (info.isSymLink()) {
            // A link in place of the folder: the link goes, never what it points at.
            QFile::remove(path);
            return;
        }
        if (!info.isDir())
            return;
        // Only the exact folder: its parent must be the common folder itself, resolved.
        const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
        const QString common =
            QFileInfo(GetSpecialFolderPath(CSIDL_PROGRAM_FILES_COMMON)).canonicalFilePath();
        if (parent.isEmpty() || parent != common) {
            ErrorLog(QStringLiteral("UninstallService"),
                     QStringLiteral("%1 is not deleted: it cannot be resolved").arg(path));
            return;
        }
        if (!QDir(parent + QStringLiteral("/Quarn Favorites")).removeRecursively()) {
            ErrorLog(QStringLiteral("UninstallService"), QStringLiteral("%1 could not be deleted").arg(path));
            return;
        }
        // The emulated "Common Files" and "Program Files" folders, when the install made them
        // and nothing else is in them (rmdir removes only an empty folder), and the program's own
        // common folder above them.
        if (QDir().rmdir(parent) && QDir().rmdir(QFileInfo(parent).absolutePath()))
            RemoveOwnCommonFolderIfEmpty();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("UninstallService"), e);
    }
}
