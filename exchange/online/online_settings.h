#pragma once
// Where the synchronization server is and how it is trusted. Read from the settings store under
// "OnlineSynchro\" (see docs/online_transport.md); the defaults are the service's own.
#include "exchange/online/online_messenger.h"
#include "platform/guid.h"

#include <QString>

struct TOnlineSyncSettings {
    QString Host = QStringLiteral("sync.quarnfavorites.com"); // "OnlineSynchro\ServerHost"
    int Port = 443;                                           // "OnlineSynchro\ServerPort"
    QString CAFile;                                           // "OnlineSynchro\ServerCAFile"
    QString PinnedPublicKey;                                  // "OnlineSynchro\ServerPinnedKey"
    TGUID ClientGUID;                                         // "OnlineSynchro\ClientGUID"

    TOnlineSyncSettings();
    TRMPTransportSecurity Security() const { return {CAFile, PinnedPublicKey}; }
};

class TAbstractOptionsManager;
// Reads the settings (defaults for missing values; a malformed client GUID keeps the default).
TOnlineSyncSettings ReadOnlineSyncSettings(TAbstractOptionsManager& Store);
// Reads the settings and makes their certificate check the one new connections use.
TOnlineSyncSettings ApplyOnlineSyncSettings(TAbstractOptionsManager& Store);
