#pragma once
// Operating-system services for the programs: file copy and delete, special folders, the version
// code, the user's language, running processes and whole-file reads and writes.
//
// Linux mapping:
// - the Windows version code is computed from fixed values (NT platform 6.1, build 7601), so the
//   code is 10 ("WindowsVista") and IsWinXPOrLater is true;
// - special folders come from the XDG table of platform/paths.h;
// - deletion "with undo" moves to the freedesktop trash;
// - processes are read from /proc and Windows program names ("firefox.exe") stand for their
//   Linux programs (platform/processes.h); a process is identified by its id (no handles);
// - the user's interface language is the locale of LANGUAGE/LC_ALL/LC_MESSAGES/LANG, given as a
//   Windows language id through one table.
#include "platform/paths.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// Windows version codes and names.
enum TWindowsVersion : uint8_t {
    wvUnknown = 0,
    wvWin95 = 1,
    wvWin95OSR2 = 2,
    wvWin98 = 3,
    wvWin98SE = 4,
    wvWinNT3 = 5,
    wvWinNT4 = 6,
    wvWin2000 = 7,
    wvWinME = 8,
    wvWinXP = 9,
    wvWinVista = 10,
};

struct TOSVersionInfo {
    bool NTPlatform = true; // false: the 9x platform
    uint32_t Major = 0;
    uint32_t Minor = 0;
    uint32_t Build = 0;
    QString ServiceText;
};

// The version code of a version record, by the rules of the version table.
TWindowsVersion ComputeWindowsVersion(const TOSVersionInfo& info);
bool ComputeIsWinXPOrLater(const TOSVersionInfo& info, TWindowsVersion code);
// The fixed version record this system reports on Linux.
TOSVersionInfo HostVersionInfo();

void InitWindowsVersion(); // module initialization; idempotent
TWindowsVersion WindowsVersion();
bool IsWinXPOrLater();
QString GetWindowsVersionName();
QString WindowsVersionName(TWindowsVersion code);

// Shell-like file operations. Copy runs only when the source exists or ends with "*" (all entries of
// that folder); folders are copied recursively, existing files replaced. Delete removes a file or a
// folder tree, to the trash when allowUndo is set. Both return false when something failed.
bool CopyFilesShell(const QString& source, const QString& destination, bool silent = true);
bool DeleteFilesShell(const QString& path, bool silent = true, bool allowUndo = false);

QString GetTempDirW();

// Locale values by Windows information type.
enum : uint32_t {
    LOCALE_ILANGUAGE = 0x0001,
    LOCALE_SNATIVELANGNAME = 0x0004,
    LOCALE_SDECIMAL = 0x000E,
    LOCALE_STIME = 0x001E,
    LOCALE_SENGLANGUAGE = 0x1001,
    LOCALE_SISO639LANGNAME = 0x0059,
    LOCALE_SISO3166CTRYNAME = 0x005A,
};
QString GetLocaleInfoString(uint32_t infoType);

using LANGID = uint16_t;
// The Windows language id of a locale name such as "ru_RU.UTF-8", "de", "pt_BR"; 0 when unknown.
LANGID LanguageIdFromLocaleName(const QString& localeName);
// The locale name ("ru_RU") of a Windows language id; empty when unknown.
QString LocaleNameFromLanguageId(LANGID id);
// The user's interface language; false when none can be determined.
bool TryGetUserDefaultUILanguage(LANGID& language);

// The 52-byte fixed version block of a program file. Linux files carry no version resource: the
// block of the system's own programs (in ProgramFolder) holds the project version, any other
// file gets a zero-filled block.
struct TVSFixedFileInfo {
    uint32_t dwSignature = 0;
    uint32_t dwStrucVersion = 0;
    uint32_t dwFileVersionMS = 0;
    uint32_t dwFileVersionLS = 0;
    uint32_t dwProductVersionMS = 0;
    uint32_t dwProductVersionLS = 0;
    uint32_t dwFileFlagsMask = 0;
    uint32_t dwFileFlags = 0;
    uint32_t dwFileOS = 0;
    uint32_t dwFileType = 0;
    uint32_t dwFileSubtype = 0;
    uint32_t dwFileDateMS = 0;
    uint32_t dwFileDateLS = 0;
};
static_assert(sizeof(TVSFixedFileInfo) == 52);
void GetFixedFileVersionInfo(const QString& fileName, TVSFixedFileInfo& info);

// Processes.
QString GetProcessExePath(qint64 pid);
// True when a running process's program stands for the given name or path. Without
// compareFullPaths a process matches by program file name; with it, only the process started
// from that very file matches.
bool IsProcessRunning(const QString& nameOrPath, bool compareFullPaths = false);
// The id of the first matching process, 0 when none.
qint64 OpenProcessByExeName(const QString& nameOrPath, bool compareFullPaths = false);

// Whole files. ReadFileToString: empty when the file cannot be read. WriteStringToFile: writes
// through a temporary file and a rename; false for an empty name or any failed or short write.
QByteArray ReadFileToString(const QString& fileName);
bool WriteStringToFile(const QString& fileName, const QByteArray& data);
