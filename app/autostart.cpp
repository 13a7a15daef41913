#include "app/autostart.h"

#include "app/web_links.h"
#include "common/base/logger.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

const QString AutostartRunKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString AutostartValueName = QStringLiteral("Quarnhive");

QString AutostartEntryFile() {
    return GetSpecialFolderPath(CSIDL_STARTUP) + QStringLiteral("/Quarnhive.desktop");
}

QString DesktopExecArgument(const QString& Argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : Argument) {
        if (c.category() == QChar::Other_Control)
            return QString();
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    // The Exec key is a string value: its own escape doubles every backslash.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return quoted;
}

bool WriteAutostartEntry(const QString& ProgramFile, QString* Error) {
    auto fail = [Error](const QString& Text) {
        if (Error)
            *Error = Text;
        return false;
    };
    const QString exec = DesktopExecArgument(ProgramFile);
    if (ProgramFile.isEmpty() || exec.isEmpty())
        return fail(QStringLiteral("The program path \"%1\" cannot be started from a desktop entry")
                        .arg(ProgramFile));
    const QString file = AutostartEntryFile();
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        // Made with an explicit mode (the desktop's own folders are the user's; others may read).
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("The folder \"%1\" cannot be made").arg(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(file, out.errorString()));
    // The entry starts a program at every log-in: only the user may change it, whatever the umask.
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Quarn Favorites\n"
                                        "Comment=Favorites manager\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(exec);
    out.write(text.toUtf8());
    if (!out.commit())
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(file, out.errorString()));
    try {
        WriteRegistryValue(HKEY_CURRENT_USER, AutostartRunKey, AutostartValueName,
                           QString(u'"' + ProgramFile + u'"'), rvkString);
    } catch (const std::exception& e) {
        // The entry is what starts the program; the value only mirrors it.
        ErrorLog(QStringLiteral("WriteAutostartEntry"), e);
    }
    return true;
}

void RemoveAutostartEntry() {
    QFile::remove(AutostartEntryFile());
    DeleteRegistryValue(HKEY_CURRENT_USER, AutostartRunKey, AutostartValueName);
}

bool AutostartEntryExists() {
    return QFileInfo(AutostartEntryFile()).isFile();
}
