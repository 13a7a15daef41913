#include "installer/installer_command_line.h"

#include "common/base/logger.h"
#include "core/options_manager.h"

#include <optional>

std::optional<int> ParseInstallFlags(const QString& argument, bool& isNumber) {
    isNumber = false;
    const qsizetype at = argument.toLower().indexOf(QLatin1String("/f"));
    if (at < 0)
        return std::nullopt;
    const QString rest = argument.mid(at + 2);
    if (rest.isEmpty())
        return std::nullopt;
    bool ok = false;
    qlonglong value = 0;
    if (rest.startsWith(QLatin1Char('$')))
        value = rest.mid(1).toLongLong(&ok, 16);
    else
        value = rest.toLongLong(&ok, 10);
    // A 32-bit integer, as the flags always were; hexadecimal may use all 32 bits.
    const bool hex = rest.startsWith(QLatin1Char('$'));
    if (!ok || (!hex && (value < INT32_MIN || value > INT32_MAX)) ||
        (hex && (value < 0 || value > 0xFFFFFFFFLL)))
        return std::nullopt;
    isNumber = true;
    return int(quint32(value));
}

int RunInstaller(const QStringList& arguments, TInstallerSteps& steps, TAbstractOptionsManager& settings,
                 const std::function<void(const QString&)>& print) {
    try {
        if (arguments.isEmpty()) {
            print(QStringLiteral("service"));
            steps.InstallService();
            print(QStringLiteral("langs"));
            steps.LoadLanguageFiles();
            print(QStringLiteral("ie"));
            steps.InstallIE(false);
            print(QStringLiteral("ff"));
            steps.InstallFirefox(false);
            print(QStringLiteral("opera"));
            steps.InstallOpera();
            print(QStringLiteral("google"));
            steps.InstallGoogleToolbar(false);
            print(QStringLiteral("google chrome"));
            steps.InstallChrome(false);
            print(QStringLiteral("ok!!!"));
            return 0;
        }
        const QString argument = arguments.first();
        if (argument.compare(QLatin1String("/u"), Qt::CaseInsensitive) == 0) {
            steps.UninstallIE();
            steps.UninstallFirefox();
            steps.UninstallOpera();
            steps.UninstallGoogleToolbar();
            steps.UninstallChrome();
            steps.UninstallService();
            // The settings a new-tab install stored go with the buttons.
            if (settings.DeleteNode(QStringLiteral("OpenQNInNewTab")))
                settings.DeleteNode(QStringLiteral("LinkOpenMode"));
            return 0;
        }
        if (!argument.toLower().contains(QLatin1String("/f")))
            return 0;
        bool isNumber = false;
        const std::optional<int> parsed = ParseInstallFlags(argument, isNumber);
        if (!parsed) {
            if (!argument.toLower().endsWith(QLatin1String("/f")))
                ErrorLog(QStringLiteral("Quarnrig"),
                         QStringLiteral("The flags of %1 are not a number").arg(argument));
            return 0;
        }
        const int flags = *parsed;
        print(QStringLiteral("flags: %1").arg(flags));
        const bool allUsers = flags & ifToolbarAllUsers;
        print(QStringLiteral("installing service"));
        steps.InstallService();
        print(QStringLiteral("service installed"));
        const bool newTab = flags & ifNewTab;
        settings.WriteBoolean(QStringLiteral("OpenQNInNewTab"), newTab);
        settings.WriteInteger(QStringLiteral("LinkOpenMode"), newTab ? 1 : 0);
        steps.LoadLanguageFiles();
        if (flags & ifInternetExplorer)
            steps.InstallIE(newTab);
        if (flags & ifFirefox)
            steps.InstallFirefox(newTab);
        if (flags & ifOpera)
            steps.InstallOpera();
        if (flags & ifGoogleToolbar)
            steps.InstallGoogleToolbar(allUsers);
        if (flags & ifChrome)
            steps.InstallChrome(newTab);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Quarnrig"), e);
    }
    return 0;
}
