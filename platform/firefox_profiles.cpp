#include "platform/firefox_profiles.h"

#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

QStringList FirefoxProfileIniFolders() {
    return {HomeDir() + "/.mozilla/firefox", XdgConfigHome() + "/mozilla/firefox"};
}

QString FirefoxProfileFromIni(const QString& iniPath, const std::function<bool(const QString&)>& usable) {
    if (!QFileInfo(iniPath).isFile())
        return QString();
    TIniFile ini(iniPath);
    const QString base = QFileInfo(iniPath).absolutePath();
    for (const QString& section : ini.ReadSections()) {
        if (!section.startsWith("Install", Qt::CaseInsensitive))
            continue;
        const QString def = ini.ReadString(section, "Default", "");
        if (def.isEmpty())
            continue;
        const QString path = QDir::isAbsolutePath(def) ? def : QDir(base).filePath(def);
        if (!usable || usable(path))
            return path;
    }
    const QString path = ini.ReadString("Profile0", "Path", "");
    if (path.isEmpty())
        return QString();
    const bool relative = ini.ReadString("Profile0", "IsRelative", "1").startsWith('1');
    return relative ? QDir(base).filePath(path) : path;
}
