#pragma once
// Small helpers the browser bookmark stores share.
#include <QString>

// The id of the first running process of a browser given by its Windows program file name
// ("firefox.exe" stands for firefox, firefox-esr, ...), or 0. With AFullPath the process must run
// that very program file.
qint64 FindBrowserProcess(const QString& AExeNameOrPath, bool AFullPath = false);
// A path in the temporary folder that does not exist yet: prefix + a random number + extension.
QString UniqueTempPath(const QString& APrefix, const QString& AExtension);
