#include "addin/addin_settings.h"

#include "platform/registry.h"

TAddinSettings ReadAddinSettings() {
    TAddinSettings s;
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(QLatin1String(AddinSettingsKey)))
        return s;
    if (reg.GetDataType(QStringLiteral("ServiceAddress")) == rdString) {
        const QString address = reg.ReadString(QStringLiteral("ServiceAddress")).trimmed();
        if (!address.isEmpty())
            s.ServiceAddress = address;
    }
    if (reg.GetDataType(QStringLiteral("ServiceCAFile")) == rdString)
        s.ServiceCAFile = reg.ReadString(QStringLiteral("ServiceCAFile")).trimmed();
    return s;
}
