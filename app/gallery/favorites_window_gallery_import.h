#pragma once
// The gallery's import: the bookmarks of the user's Firefox profile into the program's favorites
// (kept apart from the window's headers, whose names clash with the bookmark tree's).
#include <QString>

// False, with the reason in Error, when Firefox's bookmarks cannot be read or stored.
bool ImportFirefoxBookmarks(QString* Error);
