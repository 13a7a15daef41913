#pragma once
// Program folder and the Windows special folders mapped onto the XDG folders of the user.
//
// One table (below) maps each special folder the programs ask for to a Linux folder:
//   CSIDL_APPDATA              -> $XDG_DATA_HOME            (default ~/.local/share)
//   CSIDL_LOCAL_APPDATA        -> $XDG_CACHE_HOME           (default ~/.cache)
//   CSIDL_INTERNET_CACHE       -> $XDG_CACHE_HOME/INetCache
//   CSIDL_HISTORY              -> $XDG_CACHE_HOME/History
//   CSIDL_COOKIES              -> $XDG_CACHE_HOME/Cookies
//   CSIDL_FAVORITES            -> $QUARN_IE_FAVORITES       (default $XDG_DATA_HOME/Favorites)
//   CSIDL_PERSONAL             -> $XDG_DOCUMENTS_DIR        (default ~/Documents)
//   CSIDL_DESKTOPDIRECTORY     -> ~/Desktop
//   CSIDL_PROFILE              -> $HOME
//   CSIDL_STARTUP              -> $XDG_CONFIG_HOME/autostart
//   CSIDL_COMMON_APPDATA       -> $QUARN_COMMON_DIR         (default $XDG_DATA_HOME/quarn-common)
//   CSIDL_COMMON_DOCUMENTS     -> $QUARN_COMMON_DIR/Documents
//   CSIDL_PROGRAM_FILES        -> $QUARN_COMMON_DIR/Program Files
//   CSIDL_PROGRAM_FILES_COMMON -> $QUARN_COMMON_DIR/Program Files/Common Files
//   CSIDL_WINDOWS, CSIDL_SYSTEM-> $QUARN_COMMON_DIR/Windows (and /System32)
// Every entry is read from the environment at each call, so tests move all of them by setting
// HOME and the XDG_* variables. Folders are returned without a trailing "/", as Windows does.
#include <QString>

enum : int {
    CSIDL_PERSONAL = 0x0005,
    CSIDL_FAVORITES = 0x0006,
    CSIDL_STARTUP = 0x0007,
    CSIDL_DESKTOPDIRECTORY = 0x0010,
    CSIDL_APPDATA = 0x001A,
    CSIDL_LOCAL_APPDATA = 0x001C,
    CSIDL_INTERNET_CACHE = 0x0020,
    CSIDL_COOKIES = 0x0021,
    CSIDL_HISTORY = 0x0022,
    CSIDL_COMMON_APPDATA = 0x0023,
    CSIDL_WINDOWS = 0x0024,
    CSIDL_SYSTEM = 0x0025,
    CSIDL_PROGRAM_FILES = 0x0026,
    CSIDL_PROFILE = 0x0028,
    CSIDL_PROGRAM_FILES_COMMON = 0x002B,
    CSIDL_COMMON_DOCUMENTS = 0x002E,
    CSIDL_FLAG_CREATE = 0x8000,
};

// Removes the common folder (CSIDL_COMMON_APPDATA) when nothing is in it and it is the program's
// own default one, so that removing what the programs put there leaves no trace of them. A folder
// named by $QUARN_COMMON_DIR is left as it is.
void RemoveOwnCommonFolderIfEmpty();

// Folder of the running program with a trailing "/". Tests may override it.
QString ProgramFolder();
void SetProgramFolder(const QString& folder); // empty restores the real one

QString HomeDir();
QString XdgDataHome();
QString XdgConfigHome();
QString XdgCacheHome();
// The user's private runtime folder for locks and sockets: $XDG_RUNTIME_DIR, else
// /run/user/<uid> when it is the user's private folder, else FallbackRuntimeDir(). Empty (with a
// log line) when there is none.
QString UserRuntimeDir();
// Without $XDG_RUNTIME_DIR: a 0700 folder with a random name in the temporary folder, made once
// and named in $XDG_CACHE_HOME/quarn/runtime-folder, so that the user's programs share it and no
// other user can make it first. Made again when the named one is gone or not private.
QString FallbackRuntimeDir();

// The special folder's path, or an empty string for an identifier the table does not know.
// With CSIDL_FLAG_CREATE or'ed in, the folder is created when missing.
QString GetSpecialFolderPath(int csidl);

// The temporary folder with a trailing "/".
QString GetTempDir();

// Makes sure a path ends with "/" (empty stays empty).
QString IncludeTrailingPathDelimiter(const QString& path);
