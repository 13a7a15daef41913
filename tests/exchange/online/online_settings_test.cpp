// The synchronization server's settings: defaults, stored values and the certificate check they
// configure.
#include "core/options_manager.h"
#include "exchange/online/online_settings.h"
#include "exchange/online/online_transport.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

TEST(OnlineSyncSettingsTest, DefaultsStoredValuesAndBadValues) {
    TempHome home;
    TRegistryOptionsManager store;
    store.SetRootPath("Software\\Brellwick\\Quarn Favorites");

    TOnlineSyncSettings d = ReadOnlineSyncSettings(store);
    EXPECT_EQ(d.Host, "sync.quarnfavorites.com");
    EXPECT_EQ(d.Port, 443);
    EXPECT_TRUE(d.CAFile.isEmpty());
    EXPECT_TRUE(d.PinnedPublicKey.isEmpty());
    EXPECT_EQ(d.ClientGUID, RMPDefaultClientGUID());
    EXPECT_EQ(d.ClientGUID.ToString(), "{6F1C3A52-8E0D-4B7A-9C21-5D4E3F2A1B90}");

    const TGUID client = TGUID::Create();
    store.WriteWideString("OnlineSynchro\\ServerHost", "sync.example.org");
    store.WriteInteger("OnlineSynchro\\ServerPort", 8443);
    store.WriteWideString("OnlineSynchro\\ServerCAFile", "/etc/quarn/ca.pem");
    store.WriteWideString("OnlineSynchro\\ServerPinnedKey", "sha256//AAAA");
    store.WriteGUID("OnlineSynchro\\ClientGUID", client);
    const TOnlineSyncSettings s = ApplyOnlineSyncSettings(store);
    EXPECT_EQ(s.Host, "sync.example.org");
    EXPECT_EQ(s.Port, 8443);
    EXPECT_EQ(s.ClientGUID, client);
    EXPECT_EQ(RMPTransportSecurity().CAFile, "/etc/quarn/ca.pem");
    EXPECT_EQ(RMPTransportSecurity().PinnedPublicKey, "sha256//AAAA");
    SetRMPTransportSecurity({});

    store.WriteInteger("OnlineSynchro\\ServerPort", 70000);
    store.WriteWideString("OnlineSynchro\\ClientGUID", "not a guid");
    const TOnlineSyncSettings bad = ReadOnlineSyncSettings(store);
    EXPECT_EQ(bad.Port, 443);
    EXPECT_EQ(bad.ClientGUID, RMPDefaultClientGUID());
}
