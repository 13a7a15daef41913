#pragma once
// Firefox's profiles.ini on Linux: the folders that may hold it and the profile it names.
#include <QString>
#include <QStringList>
#include <functional>

// ~/.mozilla/firefox and $XDG_CONFIG_HOME/mozilla/firefox (recent versions use the latter), in
// that order, without a trailing separator.
QStringList FirefoxProfileIniFolders();

// The profile folder a profiles.ini names: the "Default" of the first [Install...] section whose
// folder `usable` accepts, else the "Path" of [Profile0] (relative to the ini's folder unless
// "IsRelative" is 0). Empty when the file is missing or names no profile. The result has no
// trailing separator and is not checked for existence unless it came from an [Install...] section.
QString FirefoxProfileFromIni(const QString& iniPath, const std::function<bool(const QString&)>& usable);
