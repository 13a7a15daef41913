#include "conv_service_peer.h"

#include "common/base/check_sum.h"
#include "common/proptree/skin_properties.h"

namespace {

std::string Reply(int32_t result, const TGUID* session = nullptr) {
    TRMPStorage reply;
    reply.SetReadableFormat(false);
    reply.EnsureRoot()->WriteIntegerProperty("Result", result, true);
    if (session)
        reply.EnsureRoot()->WriteGUIDProperty("SessionID", *session, true);
    return reply.SaveToXML().toStdString();
}

} // namespace

TConvServicePeer::TConvServicePeer(const TTestCertificate& ServerCert) : FPeer(ServerCert) {
    FPeer.Handle("POST", "/entry/gethost", [this](const TPeerRequest&) {
        return TPeerReply{204, "", "", {{"Location", FPeer.Url("/data").toStdString()}}};
    });
    FPeer.Handle("POST", "/data/conv.func", [this](const TPeerRequest& r) { return Func(r); });
}

TConvServicePeer::~TConvServicePeer() {
    FPeer.Stop();
}

void TConvServicePeer::Configure(const QString& CaFile, const TTestCA& Ca) {
    TConvServiceSettings settings;
    settings.EntryAddress = FPeer.Url("/entry");
    settings.Security.CAFile = Ca.WriteCertFile(CaFile);
    SetConvServiceSettings(settings);
}

void TConvServicePeer::AddAccount(const QString& Login, const QString& Password) {
    std::lock_guard g(FLock);
    FAccounts[Login] = Password;
}

void TConvServicePeer::SetStoreAnswer(TStoreAnswer Answer) {
    std::lock_guard g(FLock);
    FStoreAnswer = std::move(Answer);
}

void TConvServicePeer::SetStoreReply(TStoreReply Reply) {
    std::lock_guard g(FLock);
    FStoreReply = std::move(Reply);
}

void TConvServicePeer::HoldCommand(const QString& Command) {
    std::lock_guard g(FLock);
    FHeldCommands << Command;
}

void TConvServicePeer::HoldStores() {
    std::lock_guard g(FLock);
    FHold = true;
}

QStringList TConvServicePeer::Stored() const {
    std::lock_guard g(FLock);
    return FStored;
}

QStringList TConvServicePeer::StoredWithPicture() const {
    std::lock_guard g(FLock);
    return FWithPicture;
}

QStringList TConvServicePeer::Commands() const {
    std::lock_guard g(FLock);
    return FCommands;
}

int TConvServicePeer::StoreRequests() const {
    std::lock_guard g(FLock);
    return FStoreRequests;
}

TPeerReply TConvServicePeer::Func(const TPeerRequest& Request) {
    TRMPStorage doc;
    if (!doc.LoadFromXML(QByteArray::fromStdString(Request.Body)))
        return TPeerReply{400};
    TSkinElement* root = doc.EnsureRoot();
    const QString command = doc.Command();
    const QString login = root->ReadWideStringProperty("Login", "");
    std::unique_lock g(FLock);
    FCommands << command;
    if (FHeldCommands.contains(command)) {
        g.unlock();
        FPeer.HoldUntilStopped();
        return TPeerReply{};
    }
    if (command == "addnewaccount") {
        if (FAccounts.count(login))
            return TPeerReply{200, Reply(int32_t(ConvCode::AccountExists))};
        FAccounts[login] = root->ReadWideStringProperty("Passwd", "");
        return TPeerReply{200, Reply(0, &FSession)};
    }
    if (command == "replybylogin") {
        const auto it = FAccounts.find(login);
        if (it == FAccounts.end())
            return TPeerReply{200, Reply(int32_t(ConvCode::NoSuchAccount))};
        if (root->ReadInt64Property("PasswdCRC", 0) != int64_t(WideStringCRC64(it->second)))
            return TPeerReply{200, Reply(int32_t(ConvCode::WrongPassword))};
        return TPeerReply{200, Reply(0, &FSession)};
    }
    if (command == "remindpasswd")
        return TPeerReply{200, Reply(FAccounts.count(login) ? 0 : int32_t(ConvCode::NoSuchAccount))};
    if (command == "closesession")
        return TPeerReply{200, Reply(0)};
    if (command == "StoreBookmark") {
        ++FStoreRequests;
        if (root->ReadGUIDProperty("SessionID", TGUID()) != FSession)
            return TPeerReply{200, Reply(0x100006)};
        if (FHold) {
            g.unlock();
            FPeer.HoldUntilStopped();
            return TPeerReply{};
        }
        const QString name = root->ReadWideStringProperty("NAME", "");
        if (FStoreReply)
            if (std::optional<TPeerReply> raw = FStoreReply(name))
                return *raw;
        const int result = FStoreAnswer ? FStoreAnswer(name) : 0;
        if (result == 0) {
            FStored << name;
            if (root->FindPropertyByName("THUMBNAIL"))
                FWithPicture << name;
        }
        return TPeerReply{200, Reply(result)};
    }
    return TPeerReply{200, Reply(int32_t(ConvCode::IncorrectInput))};
}
