#pragma once
// Installation of the page-render service: the program is copied into the shared install folder
// (<common program files>/Quarn Favorites/, platform/paths.h) and registered there as the local
// server of its classes, unless it already is registered at exactly that file. Linux has no short
// file names: the registration is compared on canonical paths (links resolved); letter case
// matters, as it does for the file system. Uninstalling unregisters the service and removes the
// shared folder, only when that folder can be resolved, and only that exact folder.
#include <QString>

#include <functional>

struct TServiceInstallation {
    // Runs a service program with "/regserver" or "/unregserver" (RunComServerSwitch by default).
    std::function<bool(const QString& exe, bool doRegister)> RunSwitch;

    TServiceInstallation();

    // The shared install folder with a trailing "/", empty when the common program files folder
    // cannot be found; and the service program's paths.
    static QString SharedFolder();
    static QString SourceProgram(); // in the program folder
    static QString TargetProgram(); // in the shared folder; empty when that is unknown

    // True when the render class's LocalServer32 names the target program (canonical paths).
    static bool IsRegisteredAt(const QString& target);

    void InstallService();
    void UninstallService();
};
