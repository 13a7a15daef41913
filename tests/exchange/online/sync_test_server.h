#pragma once
// A synchronization server for tests, on the loopback test peer: accounts, login by the CRC-64
// password digest, sessions, the account lock, stored rows per account with replica numbers,
// and failure injection per step.
#include "exchange/online/online_transport.h"
#include "exchange/online/rmp_storage.h"
#include "rmp_test_peer.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>
#include <map>
#include <mutex>
#include <optional>

class TSyncTestServer {
public:
    // Result codes of this server.
    enum : uint32_t {
        ErrUnknownAccount = 0x100001,
        ErrLoginRefused = 0x100002,
        ErrAccountExists = 0x100003,
        ErrNoSession = 0x100004,
        ErrLocked = 0x100005,
        ErrNotLocked = 0x100006,
        ErrInjected = 0x100007,
        ErrBadRequest = 0x100008,
    };

    struct TOptions {
        TGUID ClientGUID;
        bool EchoUploads = false;    // downloads also bring back the run's own uploads
        int FavoritesPerPacket = 40; // rows per "LoadFavoritiesDocuments" reply
    };

    // A stored row: column name → value (types as the row tables give them); REPLICA_ID apart.
    struct TRow {
        QMap<QString, QVariant> Values;
        int64_t Replica = 0;
        TGUID WriterSession;
    };

    TSyncTestServer(const TTestCertificate& Cert, const TOptions& Options);

    QString Host() const { return QStringLiteral("127.0.0.1"); }
    int Port() const { return FPeer.Port(); }
    TRMPTestPeer& Peer() { return FPeer; }

    void AddAccount(const QString& Login, const QString& Password);

    // Step names: "replybylogin", "open", and the session commands ("InitLock", ...).
    void FailStep(const QString& Step, int Count = 1);
    void StallStep(const QString& Step, int Ms);
    void CorruptArchiveAt(const QString& Step);
    void SetServerDBID(const QString& Login, const TGUID& ID);
    void SetSpecialFolder(const QString& Login, int ObjType, const TGUID& ID);
    void SetNextReplica(const QString& Login, int64_t Replica); // the next run's replica id - 1

    // Inspection.
    std::optional<TRow> Favorite(const QString& Login, const TGUID& ID) const;
    std::optional<TRow> SearchButton(const QString& Login, const TGUID& ID) const;
    int FavoriteCount(const QString& Login) const;
    int64_t LastReplica(const QString& Login) const;
    QStringList Commands() const; // every step received, in order
    void ClearCommands();
    int OpenSessions() const;
    bool Locked(const QString& Login) const;
    QList<QPair<int64_t, int64_t>> LoadRanges() const; // ReplicaFrom, ReplicaTo of each PrepareForDataLoad
    QList<int64_t> StoreReplicaIds() const;            // ReplicaId of each PrepareForDataStore
    int UploadedRows() const;                          // rows received in favorites uploads

private:
    struct TAccount {
        QString Login;
        uint64_t PasswdCRC = 0;
        QString DbPath;
        TGUID DBID;
        int64_t Replica = 0;
        std::map<TGUID, TRow> Favorites;
        std::map<TGUID, TRow> SearchButtons;
        QMap<int, TGUID> SpecialFolders;
        TGUID LockedBy;
    };
    struct TSession {
        QString Login;
        int64_t Replica = 0;
        QList<TGUID> PendingButtons, PendingFavorites;
        bool Prepared = false;
    };

    TMCMessage Handle(const TMCMessage& Request, bool IsPost);
    uint32_t HandleCommand(const QString& Step, TRMPStorage& Req, TRMPStorage& Reply,
                           const TMCMessage& Request, bool& Corrupt);
    uint32_t SessionCommand(const QString& Cmd, TSession& S, TAccount& A, TSkinElement* Req,
                            TSkinElement* Reply);
    TAccount* FindAccount(const QString& Login);

    TOptions FOptions;
    mutable std::recursive_mutex FLock;
    std::map<QString, TAccount> FAccounts; // by lower-case login
    std::map<TGUID, TSession> FSessions;
    QMap<QString, int> FFail;
    QMap<QString, int> FStall;
    QSet<QString> FCorrupt;
    QStringList FCommands;
    QList<QPair<int64_t, int64_t>> FLoadRanges;
    QList<int64_t> FStoreReplicaIds;
    int FUploadedRows = 0;
    TRMPTestPeer FPeer; // last: its threads call Handle
};
