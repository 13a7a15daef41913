#pragma once
// The root tabs gallery's favorites: a Firefox profile made in HOME from a places.sqlite file and
// its bookmarks imported into the program's favorites database (a header apart from the controls',
// since the bookmark trees and the forms name a status alike).
#include <QString>

// False with the reason in Error when the profile could not be made or the import failed.
bool ImportFirefoxProfile(const QString& Home, const QString& Places, QString& Error);
