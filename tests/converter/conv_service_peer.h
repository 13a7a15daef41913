#pragma once
// The online service as the converter sees it, on a loopback HTTPS peer: host lookup, account
// creation, login, password reminder, end of session and the bookmarks the transfer stores. The
// test sets the accounts and the answer to each stored item; the peer keeps what it stored.
#include "converter/conv_protocol.h"
#include "https_test_peer.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

class TConvServicePeer {
public:
    // Answers to "StoreBookmark" by the item's name (0 stores it); null: every item is stored.
    using TStoreAnswer = std::function<int(const QString& Name)>;

    explicit TConvServicePeer(const TTestCertificate& ServerCert);
    ~TConvServicePeer();

    // Points the converter's service settings at the peer (CA file written to CaFile).
    void Configure(const QString& CaFile, const TTestCA& Ca);

    void AddAccount(const QString& Login, const QString& Password);
    void SetStoreAnswer(TStoreAnswer Answer);
    // The raw HTTP answer to "StoreBookmark" by the item's name, instead of the service's own
    // document (nothing: the service answers as usual). The item is not stored.
    using TStoreReply = std::function<std::optional<TPeerReply>(const QString& Name)>;
    void SetStoreReply(TStoreReply Reply);
    // Holds every "StoreBookmark" until the peer stops (a service that never answers).
    void HoldStores();
    // Holds every request of this command until the peer stops.
    void HoldCommand(const QString& Command);

    // Names of the stored items (in order), and the commands received (in order).
    QStringList Stored() const;
    // Names of the stored items that came with a page picture.
    QStringList StoredWithPicture() const;
    QStringList Commands() const;
    int StoreRequests() const;
    THttpsTestPeer& Peer() { return FPeer; }
    void Stop() { FPeer.Stop(); }

private:
    TPeerReply Func(const TPeerRequest& Request);

    THttpsTestPeer FPeer;
    mutable std::mutex FLock;
    std::map<QString, QString> FAccounts;
    TStoreAnswer FStoreAnswer;
    TStoreReply FStoreReply;
    bool FHold = false;
    QStringList FHeldCommands;
    QStringList FStored, FWithPicture, FCommands;
    int FStoreRequests = 0;
    TGUID FSession = TGUID::Create();
};
