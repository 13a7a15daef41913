#include "exchange/online/online_settings.h"

#include "core/options_manager.h"
#include "exchange/online/online_transport.h"

TOnlineSyncSettings::TOnlineSyncSettings() : ClientGUID(RMPDefaultClientGUID()) {}

TOnlineSyncSettings ReadOnlineSyncSettings(TAbstractOptionsManager& Store) {
    TOnlineSyncSettings s;
    s.Host = Store.ReadWideString("OnlineSynchro\\ServerHost", s.Host).trimmed();
    s.Port = Store.ReadInteger("OnlineSynchro\\ServerPort", s.Port);
    if (s.Port <= 0 || s.Port > 65535)
        s.Port = 443;
    s.CAFile = Store.ReadWideString("OnlineSynchro\\ServerCAFile", QString());
    s.PinnedPublicKey = Store.ReadWideString("OnlineSynchro\\ServerPinnedKey", QString()).trimmed();
    const TGUID g = Store.ReadGUID("OnlineSynchro\\ClientGUID", s.ClientGUID);
    if (!g.IsNull())
        s.ClientGUID = g;
    return s;
}

TOnlineSyncSettings ApplyOnlineSyncSettings(TAbstractOptionsManager& Store) {
    const TOnlineSyncSettings s = ReadOnlineSyncSettings(Store);
    SetRMPTransportSecurity(s.Security());
    return s;
}
