#pragma once
// What the installer's steps share: starting a server program with its registration switch,
// calling a library's registration exports, and the message-box caption.
#include "platform/com_types.h"
#include "platform/registry.h"

#include <QByteArray>
#include <QString>

inline const char* const InstallerBoxCaption = "Quarn Favorites Tool Buttons Installation";

// The longest wait for a registration run: a program that hangs does not hang the installer (nor
// the manager that waits for it); it is ended and logged.
constexpr int RegistrationTimeoutMs = 120000;

// Runs exe with the single argument "/regserver" (register) or "/unregserver", in exe's folder,
// without a shell and with its output discarded, and waits for it to end (at most timeoutMs; a
// program still running then is ended and logged). False when it cannot be started or had to
// be ended.
bool RunComServerSwitch(const QString& exe, bool doRegister, int timeoutMs = RegistrationTimeoutMs);

// Loads the library and calls its "DllRegisterServer" (register) or "DllUnregisterServer"; true
// only when the export exists and answers S_OK. The reason for a false is logged.
bool RegisterComLibrary(const QString& library, bool doRegister);

// Deletes key when it holds neither values nor sub-keys, then each of its parents that is left
// empty so, up to the root: what an install made and an uninstall emptied goes with it.
void DeleteEmptyKeys(HKEY root, const QString& key);

// The running program's folder, with a trailing "/".
QString GetProgramFolder();

// The page the browsers' "open" button shows, and that becomes the start page and the home page
// when the buttons open in a new tab: the running manager's own page on the local server, the
// address the manager's integration check looks for.
QString OpenPageAddress();

struct zip;
// Adds (or replaces) the entry Name of an archive open for writing with a copy of Data, which the
// archive frees once it is written; false when libzip refuses.
bool AddZipEntry(struct zip* Archive, const char* Name, const QByteArray& Data);
