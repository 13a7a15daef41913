#pragma once
// Quarnrig's program block: the command line and the order of the installation steps.
//
//   (no argument)   install everything, printing "service", "langs", "ie", "ff", "opera",
//                   "google", "google chrome", "ok!!!"
//   /u (any case)   remove everything, printing nothing
//   ...\/f<flags>   (anything whose lower-cased form holds "/f") repair the browsers the flags
//                   name: decimal, or hexadecimal after "$"; 0x1 Internet Explorer, 0x2 Firefox,
//                   0x4 Opera, 0x8 Google Toolbar, 0x10 Chrome, 0x80 Google Toolbar for all
//                   users, 0x100 open in a new tab. Nothing after "/f", or a value that is not a
//                   32-bit number (logged), does nothing more.
//   anything else   nothing
// Only the first argument counts; the exit code is always 0.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TAbstractOptionsManager;

enum TInstallFlags : int {
    ifInternetExplorer = 0x1,
    ifFirefox = 0x2,
    ifOpera = 0x4,
    ifGoogleToolbar = 0x8,
    ifChrome = 0x10,
    ifToolbarAllUsers = 0x80,
    ifNewTab = 0x100,
};

// The steps the program block runs; each does nothing when its browser or files are missing.
class TInstallerSteps {
public:
    virtual ~TInstallerSteps() = default;
    virtual void InstallService() = 0;
    virtual void UninstallService() = 0;
    virtual void LoadLanguageFiles() = 0;
    virtual void InstallIE(bool newTab) = 0;
    virtual void UninstallIE() = 0;
    virtual void InstallFirefox(bool newTab) = 0;
    virtual void UninstallFirefox() = 0;
    virtual void InstallOpera() = 0;
    virtual void UninstallOpera() = 0;
    virtual void InstallGoogleToolbar(bool allUsers) = 0;
    virtual void UninstallGoogleToolbar() = 0;
    virtual void InstallChrome(bool newTab) = 0;
    virtual void UninstallChrome() = 0;
};

// The flags of an argument holding "/f": nullopt when there is nothing after it or it is not a
// number (isNumber tells which).
std::optional<int> ParseInstallFlags(const QString& argument, bool& isNumber);

// Runs the program block; print receives each printed line. Returns the exit code (always 0).
int RunInstaller(const QStringList& arguments, TInstallerSteps& steps, TAbstractOptionsManager& settings,
                 const std::function<void(const QString&)>& print);
