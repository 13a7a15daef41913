#include "sync_test_server.h"

#include "common/base/check_sum.h"
#include "core/utc_time.h"

#include <QBuffer>
#include <algorithm>

namespace {

struct TColumn {
    const char* Name;
    char Type; // w text, i 32-bit integer, f double, g GUID, d date-time, b binary
};

const std::vector<TColumn>& FavoriteColumns() {
    static const std::vector<TColumn> c = {{"ID", 'g'},
                                           {"FID", 'g'},
                                           {"NAME", 'w'},
                                           {"LINK", 'w'},
                                           {"POS_X", 'i'},
                                           {"POS_Y", 'i'},
                                           {"WIDTH", 'i'},
                                           {"HEIGHT", 'i'},
                                           {"THUMB_SCALE", 'f'},
                                           {"THUMB_X", 'i'},
                                           {"THUMB_Y", 'i'},
                                           {"THUMB_WIDTH", 'i'},
                                           {"THUMB_HEIGHT", 'i'},
                                           {"SHOWPICTURE", 'i'},
                                           {"SHOWLINK", 'i'},
                                           {"SHOWNAME", 'i'},
                                           {"SORTORDERNUM", 'i'},
                                           {"POS_NUM", 'i'},
                                           {"USECUSTOMPICTURE", 'i'},
                                           {"USECUSTOMNAME", 'i'},
                                           {"CUSTOMNAME", 'w'},
                                           {"OBJECT_TYPE", 'i'},
                                           {"DELETED", 'd'},
                                           {"CREATED", 'd'},
                                           {"MODIFIED", 'd'},
                                           {"ORIGINALPICTURE", 'b'}};
    return c;
}

const std::vector<TColumn>& SearchButtonColumns() {
    static const std::vector<TColumn> c = {{"ID", 'g'},           {"NAME", 'w'},     {"LINK", 'w'},
                                           {"SORTORDERNUM", 'i'}, {"MODIFIED", 'd'}, {"DELETED", 'd'}};
    return c;
}

QMap<QString, QVariant> ReadRow(TSkinElement* e, const std::vector<TColumn>& cols) {
    QMap<QString, QVariant> row;
    for (const TColumn& c : cols) {
        const QString n = QString::fromLatin1(c.Name);
        if (!e->FindPropertyByName(n))
            continue;
        switch (c.Type) {
        case 'w':
            row[n] = e->ReadWideStringProperty(n, QString());
            break;
        case 'i':
            row[n] = e->ReadIntegerProperty(n, 0);
            break;
        case 'f':
            row[n] = e->ReadDoubleProperty(n, 0.0);
            break;
        case 'g':
            row[n] = e->ReadGUIDProperty(n, TGUID::Null()).ToString();
            break;
        case 'd':
            row[n] = e->ReadDateTimeProperty(n, 0.0);
            break;
        case 'b': {
            QBuffer b;
            b.open(QIODevice::ReadWrite);
            if (e->ReadBinaryProperty(n, &b, true))
                row[n] = b.data();
            break;
        }
        }
    }
    return row;
}

void WriteRow(TSkinElement* e, const QMap<QString, QVariant>& row, const std::vector<TColumn>& cols) {
    for (const TColumn& c : cols) {
        const QString n = QString::fromLatin1(c.Name);
        if (!row.contains(n))
            continue;
        const QVariant v = row[n];
        switch (c.Type) {
        case 'w':
            e->WriteWideStringProperty(n, v.toString(), true);
            break;
        case 'i':
            e->WriteIntegerProperty(n, v.toInt(), true);
            break;
        case 'f':
            e->WriteDoubleProperty(n, v.toDouble(), true);
            break;
        case 'g':
            e->WriteGUIDProperty(n, TGUID::FromString(v.toString()), true);
            break;
        case 'd':
            e->WriteDateTimeProperty(n, v.toDouble(), true);
            break;
        case 'b': {
            QBuffer b;
            b.setData(v.toByteArray());
            b.open(QIODevice::ReadOnly);
            e->WriteBinaryProperty(n, &b, true, true);
            break;
        }
        }
    }
}

} // namespace

TSyncTestServer::TSyncTestServer(const TTestCertificate& Cert, const TOptions& Options)
    : FOptions(Options), FPeer(Cert, [this](const TMCMessage& r, bool p) { return Handle(r, p); }) {}

void TSyncTestServer::AddAccount(const QString& Login, const QString& Password) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    TAccount a;
    a.Login = Login;
    a.PasswdCRC = WideStringCRC64(Password);
    a.DbPath = "accounts/" + QString::number(FAccounts.size() + 1) + ".fdb";
    a.DBID = TGUID::Create();
    FAccounts[Login.toLower()] = a;
}

TSyncTestServer::TAccount* TSyncTestServer::FindAccount(const QString& Login) {
    auto it = FAccounts.find(Login.toLower());
    return it == FAccounts.end() ? nullptr : &it->second;
}

void TSyncTestServer::FailStep(const QString& Step, int Count) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FFail[Step] = Count;
}
void TSyncTestServer::StallStep(const QString& Step, int Ms) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FStall[Step] = Ms;
}
void TSyncTestServer::CorruptArchiveAt(const QString& Step) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FCorrupt.insert(Step);
}
void TSyncTestServer::SetServerDBID(const QString& Login, const TGUID& ID) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FindAccount(Login)->DBID = ID;
}
void TSyncTestServer::SetSpecialFolder(const QString& Login, int ObjType, const TGUID& ID) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FindAccount(Login)->SpecialFolders[ObjType] = ID;
}
void TSyncTestServer::SetNextReplica(const QString& Login, int64_t Replica) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FindAccount(Login)->Replica = Replica;
}

std::optional<TSyncTestServer::TRow> TSyncTestServer::Favorite(const QString& Login, const TGUID& ID) const {
    std::lock_guard<std::recursive_mutex> g(FLock);
    auto a = FAccounts.find(Login.toLower());
    if (a == FAccounts.end() || !a->second.Favorites.count(ID))
        return std::nullopt;
    return a->second.Favorites.at(ID);
}
std::optional<TSyncTestServer::TRow> TSyncTestServer::SearchButton(const QString& Login,
                                                                   const TGUID& ID) const {
    std::lock_guard<std::recursive_mutex> g(FLock);
    auto a = FAccounts.find(Login.toLower());
    if (a == FAccounts.end() || !a->second.SearchButtons.count(ID))
        return std::nullopt;
    return a->second.SearchButtons.at(ID);
}
int TSyncTestServer::FavoriteCount(const QString& Login) const {
    std::lock_guard<std::recursive_mutex> g(FLock);
    auto a = FAccounts.find(Login.toLower());
    return a == FAccounts.end() ? 0 : int(a->second.Favorites.size());
}
int64_t TSyncTestServer::LastReplica(const QString& Login) const {
    std::lock_guard<std::recursive_mutex> g(FLock);
    auto a = FAccounts.find(Login.toLower());
    return a == FAccounts.end() ? 0 : a->second.Replica;
}
QStringList TSyncTestServer::Commands() const {
    std::lock_guard<std::recursive_mutex> g(FLock);
    return FCommands;
}
void TSyncTestServer::ClearCommands() {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FCommands.clear();
    FLoadRanges.clear();
    FStoreReplicaIds.clear();
    FUploadedRows = 0;
}
int TSyncTestServer::OpenSessions() const {
    std::lock_guard<std::recursive_mutex> g(FLock);
    return int(FSessions.size());
}
bool TSyncTestServer::Locked(const QString& Login) const {
    std::lock_guard<std::recursive_mutex> g(FLock);
    auto a = FAccounts.find(Login.toLower());
    return a != FAccounts.end() && !a->second.LockedBy.IsNull();
}
QList<QPair<int64_t, int64_t>> TSyncTestServer::LoadRanges() const {
    std::lock_guard<std::recursive_mutex> g(FLock);
    return FLoadRanges;
}
QList<int64_t> TSyncTestServer::StoreReplicaIds() const {
    std::lock_guard<std::recursive_mutex> g(FLock);
    return FStoreReplicaIds;
}
int TSyncTestServer::UploadedRows() const {
    std::lock_guard<std::recursive_mutex> g(FLock);
    return FUploadedRows;
}

TMCMessage TSyncTestServer::Handle(const TMCMessage& Request, bool IsPost) {
    TMCMessage reply;
    reply.MsgCode = Request.MsgCode;
    reply.Param1 = Request.Param1;
    reply.Param2 = Request.Param2;
    std::unique_ptr<TRMPStorage> req;
    if (!Request.Data.isEmpty() && !LoadRMPMessageFromMCMessageData(Request, req)) {
        reply.Result = ErrBadRequest;
        return reply;
    }
    if (!req)
        req = std::make_unique<TRMPStorage>();
    const bool open = Request.MsgCode == RMP_MSG_SESSION && Request.Param2 == RMP_PARAM2_SESSION_OPEN;
    const QString step = open ? QStringLiteral("open") : req->Command();

    int stall = 0;
    {
        std::lock_guard<std::recursive_mutex> g(FLock);
        FCommands << step;
        stall = FStall.take(step);
    }
    if (stall > 0)
        FPeer.InterruptibleSleep(stall);

    std::lock_guard<std::recursive_mutex> g(FLock);
    if (IsPost) {
        if (step == QLatin1String("RMPCloseSession")) {
            auto s = FSessions.find(req->SessionGUID());
            if (s != FSessions.end()) {
                if (TAccount* a = FindAccount(s->second.Login); a && a->LockedBy == s->first)
                    a->LockedBy = TGUID::Null();
                FSessions.erase(s);
            }
        }
        return reply;
    }
    if (FFail.value(step) > 0) {
        FFail[step] -= 1;
        reply.Result = ErrInjected;
        return reply;
    }
    TRMPStorage out;
    out.EnsureRoot();
    bool corrupt = FCorrupt.remove(step);
    reply.Result = HandleCommand(step, *req, out, Request, corrupt);
    if (corrupt)
        reply.Data = QByteArrayLiteral("PK\x03\x04 this is not an archive");
    else if (reply.Result == 0)
        StoreRMPMessageIntoMCMessageData(&out, reply);
    return reply;
}

uint32_t TSyncTestServer::HandleCommand(const QString& Step, TRMPStorage& ReqStorage,
                                        TRMPStorage& ReplyStorage, const TMCMessage& Request, bool&) {
    TSkinElement* req = ReqStorage.EnsureRoot();
    TSkinElement* rep = ReplyStorage.EnsureRoot();
    if (Request.MsgCode == RMP_MSG_SINGLE) {
        if (Step == QLatin1String("replybylogin")) {
            TAccount* a = FindAccount(req->ReadWideStringProperty("Login", QString()));
            if (!a)
                return ErrUnknownAccount;
            rep->WriteWideStringProperty("Host", Host(), true);
            rep->WriteIntegerProperty("Port", Port(), true);
            rep->WriteWideStringProperty("DbPath", a->DbPath, true);
            return 0;
        }
        if (Step == QLatin1String("addnewaccount")) {
            const QString login = req->ReadWideStringProperty("Login", QString());
            const QString password = req->ReadWideStringProperty("PasswdStr", QString());
            if (login.isEmpty() || uint64_t(req->ReadInt64Property("Passwd", 0)) != WideStringCRC64(password))
                return ErrBadRequest;
            if (FindAccount(login))
                return ErrAccountExists;
            AddAccount(login, password);
            return 0;
        }
        return ErrBadRequest;
    }
    if (Request.MsgCode != RMP_MSG_SESSION)
        return ErrBadRequest;
    if (Request.Param2 == RMP_PARAM2_SESSION_OPEN) {
        TAccount* a = FindAccount(req->ReadWideStringProperty("Login", QString()));
        if (!a || ReqStorage.SessionGUID() != FOptions.ClientGUID ||
            uint64_t(req->ReadInt64Property("Passwd", 0)) != a->PasswdCRC ||
            req->ReadWideStringProperty("DbPath", QString()) != a->DbPath)
            return ErrLoginRefused;
        // One connection per account: a new login ends the account's older sessions and their lock.
        std::erase_if(FSessions, [&](const auto& kv) { return kv.second.Login == a->Login; });
        a->LockedBy = TGUID::Null();
        const TGUID id = TGUID::Create();
        FSessions[id].Login = a->Login;
        rep->WriteGUIDProperty("SessionGuid", id, true);
        return 0;
    }
    auto s = FSessions.find(ReqStorage.SessionGUID());
    if (s == FSessions.end())
        return ErrNoSession;
    TAccount* a = FindAccount(s->second.Login);
    if (!a)
        return ErrNoSession;
    if (Step == QLatin1String("InitLock")) {
        if (!a->LockedBy.IsNull() && a->LockedBy != s->first && FSessions.count(a->LockedBy))
            return ErrLocked;
        a->LockedBy = s->first;
        rep->WriteGUIDProperty("DB_ID", a->DBID, true);
        rep->WriteDateTimeProperty("ServerTime", NowUTC(), true);
        if (!a->SpecialFolders.isEmpty()) {
            TSkinElement* sf = rep->CreateAndAddChild("SpecialFolder");
            int n = 0;
            for (auto it = a->SpecialFolders.begin(); it != a->SpecialFolders.end(); ++it) {
                TSkinElement* c = sf->CreateAndAddChild(QString::number(n++));
                c->WriteIntegerProperty("ObjType", it.key(), true);
                c->WriteGUIDProperty("Id", it.value(), true);
            }
        }
        return 0;
    }
    if (a->LockedBy != s->first)
        return ErrNotLocked;
    return SessionCommand(Step, s->second, *a, req, rep);
}

uint32_t TSyncTestServer::SessionCommand(const QString& Cmd, TSession& S, TAccount& A, TSkinElement* Req,
                                         TSkinElement* Reply) {
    const TGUID sessionId = A.LockedBy;
    if (Cmd == QLatin1String("PrepareForDataStore")) {
        FStoreReplicaIds << Req->ReadInt64Property("ReplicaId", -100);
        S.Replica = ++A.Replica;
        S.Prepared = true;
        Reply->WriteInt64Property("ReplicaId", S.Replica, true);
        return 0;
    }
    if (!S.Prepared)
        return ErrBadRequest;
    const bool buttons = Cmd == QLatin1String("StoreSearchButtons");
    if (buttons || Cmd == QLatin1String("StoreFavoritiesDocuments")) {
        TSkinElement* folder = Req->FindChildByName("TBFolder");
        const int n = folder ? folder->ChildsCount() : 0;
        for (int i = 0; i < n; ++i) {
            TSkinElement* e = folder->GetChild(i);
            TRow row;
            row.Values = ReadRow(e, buttons ? SearchButtonColumns() : FavoriteColumns());
            const TGUID id = TGUID::FromString(row.Values.value("ID").toString());
            if (id.IsNull())
                continue;
            row.Replica = S.Replica;
            row.WriterSession = sessionId;
            if (buttons) {
                A.SearchButtons[id] = row;
            } else {
                ++FUploadedRows;
                const int type = row.Values.value("OBJECT_TYPE").toInt();
                if ((type == 2 || type == 3 || type == 5) && !row.Values.contains("DELETED") &&
                    !A.SpecialFolders.contains(type))
                    A.SpecialFolders[type] = id;
                A.Favorites[id] = row;
            }
        }
        return 0;
    }
    if (Cmd == QLatin1String("PrepareForDataLoad")) {
        const int64_t from = Req->ReadInt64Property("ReplicaFrom", -100);
        const int64_t to = Req->ReadInt64Property("ReplicaTo", -100);
        FLoadRanges << qMakePair(from, to);
        auto pick = [&](const std::map<TGUID, TRow>& rows, QList<TGUID>& out) {
            std::vector<std::pair<int64_t, TGUID>> list;
            for (const auto& [id, row] : rows)
                if (row.Replica > from && row.Replica <= to &&
                    (FOptions.EchoUploads || row.WriterSession != sessionId))
                    list.emplace_back(row.Replica, id);
            std::sort(list.begin(), list.end()); // by replica, then by ID: children may come before parents
            out.clear();
            for (const auto& p : list)
                out << p.second;
        };
        pick(A.SearchButtons, S.PendingButtons);
        pick(A.Favorites, S.PendingFavorites);
        return 0;
    }
    if (Cmd == QLatin1String("LoadSearchButtons") || Cmd == QLatin1String("LoadFavoritiesDocuments")) {
        const bool btn = Cmd == QLatin1String("LoadSearchButtons");
        QList<TGUID>& pending = btn ? S.PendingButtons : S.PendingFavorites;
        const auto& rows = btn ? A.SearchButtons : A.Favorites;
        TSkinElement* folder = Reply->CreateAndAddChild("TBFolder");
        const int count =
            btn ? int(pending.size()) : std::min<int>(FOptions.FavoritesPerPacket, int(pending.size()));
        for (int i = 0; i < count; ++i) {
            const TRow& row = rows.at(pending.takeFirst());
            TSkinElement* e = folder->CreateAndAddChild(QString::number(i));
            WriteRow(e, row.Values, btn ? SearchButtonColumns() : FavoriteColumns());
            e->WriteIntegerProperty("REPLICA_ID", int32_t(row.Replica), true);
        }
        if (pending.isEmpty())
            Reply->WriteBooleanProperty("Complete", true, true);
        return 0;
    }
    if (Cmd == QLatin1String("Complete")) {
        A.LockedBy = TGUID::Null();
        return 0;
    }
    return ErrBadRequest;
}
