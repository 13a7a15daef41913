#pragma once
// Internet Explorer's toolbar buttons and start page, in the emulated registry. There is no
// Internet Explorer on Linux: what is built is what the manager and the add-in read (the button
// extension keys, the add-in's class registration, the command-bar layout and the start-page
// values with their backups) and the files the keys point at, in the shared install folder.
//
//   HKLM\Software\Microsoft\Internet Explorer\Extensions\{E3CB497B-...} (open) and {9BEF3FB8-...}
//   (add): "ButtonText", "CLSID", "Default Visible", "HotIcon", "Icon", and a "lang%04X" subkey with
//   the caption of every other installed language; the add button runs the add-in's class
//   ("ClsidExtension"), the open button the script OpenQRN.js ("Script": it has no library).
//   HKCU\Software\Microsoft\Internet Explorer\LowRegistry\CommandBar "ButtonLayout" (ids from
//   271) and, for version 8 or an unknown one, "CommandBandLayout" (ids from 360).
//   HKCU\Software\Microsoft\Internet Explorer\Main "Start Page" and \TabbedBrowsing
//   "UseHomepageForNewTab", "NewTabPageShow", with "_QN" backups (a value the user did not have
//   is listed in "_QN_Absent"), only with a new tab. Uninstalling puts them back and deletes the
//   keys the install made and left empty.
#include "installer/installer_languages.h"

#include <QString>

#include <functional>

inline const char* const IEOpenButtonId = "{E3CB497B-E230-4445-8B34-13476822F867}";
inline const char* const IEAddButtonId = "{9BEF3FB8-E5E0-4494-BC59-7BAC1C9AD503}";

// The position of extensionId among the Extensions subkeys (case-insensitive order, names
// compared ignoring case) plus base; -1 when the key or the id is missing.
int GetIEButtonId(const QString& extensionId, int base);
void DeleteIEExtSettings(const QString& extensionId);
// The major number of HKLM\SOFTWARE\Microsoft\Internet Explorer "Version"; 0 when unknown.
int GetIEMajorVersion();
// Puts the button first in the layout value (the whole value, however long); false when the
// button has no id, the CommandBar key is missing or the value holds no id.
bool PlaceIEButton(int base, const QString& valueName, const QString& extensionId);
bool AddIEButtonToToolbar(const QString& extensionId);

void SetIEHomePageSettings(const QString& startPage, int useHomepageForNewTab, int newTabPageShow,
                           bool backupStartPage, bool backupNewTab);
void SetIEHomePage(bool newTab);
void RestoreIEHomePageSettings();

struct TIEButtons {
    // Registers or unregisters a library (RegisterComLibrary by default).
    std::function<bool(const QString& library, bool doRegister)> RegisterLibrary;
    // Prints a progress line (to the console by default).
    std::function<void(const QString& line)> Print;

    TIEButtons();

    // The shared install folder with a trailing "/", else the program folder (then nothing is
    // copied).
    static QString InstallFolder(bool* shared = nullptr);

    void InstallIEButtons(bool newTab, const TInstallerLanguages& languages);
    void UninstallIEButtons();
};
