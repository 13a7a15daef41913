#pragma once
// Opera's buttons and skin, in the files of the Opera generation that kept its toolbars in ini
// files and its button pictures in a skin archive. The program folder comes from the registry
// ("Software\Opera Software", "Last CommandLine v2" or "Last CommandLine"), the profile from its
// "Multi User" setting (exchange/browsers finds both); the preferences file ("operaprefs.ini",
// else "opera6.ini") names the toolbar file and the skin archive.
//
// Install writes the two buttons into the toolbar file's "Customize Toolbar Custom.content" and
// "Document Toolbar.content" sections (the latter copied line by line from Opera's default toolbar
// file when the user's has none), and adds the two pictures to a copy of the skin in the profile
// ("Skin/qrn_skin.zip"), or to the user's own skin in place. Every other line of the ini files and
// every other entry of the archive stays as it is; files are replaced through a temporary file and
// a rename. Uninstall removes the two button keys from both sections; the skin stays.
#include "installer/browser_files.h"

#include <QString>

struct TOperaButtons {
    TBrowserPrompt Prompt; // only Ask is used: a skin archive that cannot be opened or saved

    // The profile's preferences file, empty when Opera or its profile is not there.
    static QString PreferencesFile();

    void InstallOperaButtons(const QString& openCaption, const QString& addCaption);
    void UninstallOperaButtons();

    // Adds the pictures and their [Images] lines to archive, only when it holds "skin.ini".
    // False when nothing was changed.
    bool PatchOperaSkin(const QString& archive);
};

// The values of the two button keys.
QString OperaOpenButtonValue(const QString& caption);
QString OperaAddButtonValue(const QString& caption);
