// The message bodies and the two client kinds against the loopback synchronization server.
#include "common/base/check_sum.h"
#include "exchange/online/rmp_client.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>

namespace {

class RMPClientTest : public SyncTestBase {
protected:
    RMPClientTest() { Server->AddAccount("user@example.com", "s3cret-Passw0rd"); }

    std::unique_ptr<TRMPStorage> OpenBody(const QString& password) {
        auto b = CreateRMPStorage();
        TSkinElement* r = b->EnsureRoot();
        r->WriteWideStringProperty("DbPath", "accounts/1.fdb", true);
        r->WriteWideStringProperty("Login", "user@example.com", true);
        r->WriteInt64Property("Passwd", int64_t(WideStringCRC64(password)), true);
        return b;
    }
    std::unique_ptr<TRMPSessionClient> Open(const QString& password, int32_t& code) {
        auto body = OpenBody(password);
        std::unique_ptr<TRMPStorage> reply;
        return std::make_unique<TRMPSessionClient>(Server->Host(), Server->Port(), ClientGUID(), body.get(),
                                                   TRMPNeedToBreak(), nullptr, code, reply);
    }
};

} // namespace

TEST(RMPStorageTest, BodyRoundTripAndAccessors) {
    auto s = CreateRMPStorage();
    EXPECT_EQ(s->Command(), "");
    EXPECT_TRUE(s->SessionGUID().IsNull());
    s->SetCommand("InitLock");
    const TGUID g = TGUID::Create();
    s->SetSessionGUID(g);
    s->EnsureRoot()->WriteInt64Property("ReplicaId", int64_t(3000000000LL), true);
    TMCMessage m;
    ASSERT_TRUE(StoreRMPMessageIntoMCMessageData(s.get(), m));
    ASSERT_FALSE(m.Data.isEmpty());
    std::unique_ptr<TRMPStorage> back;
    ASSERT_TRUE(LoadRMPMessageFromMCMessageData(m, back));
    EXPECT_EQ(back->GetRootSkinElement()->SkinName(), "RMPRoot");
    EXPECT_EQ(back->Command(), "InitLock");
    EXPECT_EQ(back->SessionGUID(), g);
    EXPECT_EQ(back->EnsureRoot()->ReadInt64Property("ReplicaId", 0), 3000000000LL);

    // A "SessionGuid" of another type reads as the null GUID; writing replaces it.
    back->EnsureRoot()->WriteWideStringProperty("SessionGuid", g.ToString(), true);
    EXPECT_TRUE(back->SessionGUID().IsNull());
    back->SetSessionGUID(g);
    EXPECT_EQ(back->SessionGUID(), g);

    // No block, or a block that is no archive: no body.
    TMCMessage empty;
    EXPECT_FALSE(LoadRMPMessageFromMCMessageData(empty, back));
    EXPECT_FALSE(back);
    TMCMessage junk;
    junk.Data = "PK\x03\x04 not really";
    EXPECT_FALSE(LoadRMPMessageFromMCMessageData(junk, back));
    EXPECT_FALSE(back);
}

TEST_F(RMPClientTest, SingleCommandsAndTheirCodes) {
    TRMPSingleMessageClient c(Server->Host(), Server->Port());
    EXPECT_EQ(c.GetDestination(), QStringLiteral("HTTPS:127.0.0.1:%1|RmpQuery").arg(Server->Port()));
    std::unique_ptr<TRMPStorage> reply;

    EXPECT_EQ(c.SendCommand("", nullptr, {}, nullptr, reply), 2147483647);
    EXPECT_EQ(Server->Peer().RequestCount(), 0);

    TRMPStorage req;
    req.EnsureRoot()->WriteWideStringProperty("Login", "USER@example.com", true);
    ASSERT_EQ(c.SendCommand("replybylogin", &req, {}, nullptr, reply), 0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(req.Command(), "replybylogin"); // the caller's body received the command
    EXPECT_EQ(reply->EnsureRoot()->ReadWideStringProperty("Host", ""), "127.0.0.1");
    EXPECT_EQ(reply->EnsureRoot()->ReadIntegerProperty("Port", 0), Server->Port());
    EXPECT_EQ(reply->EnsureRoot()->ReadWideStringProperty("DbPath", ""), "accounts/1.fdb");

    req.EnsureRoot()->WriteWideStringProperty("Login", "nobody@example.com", true);
    EXPECT_EQ(c.SendCommand("replybylogin", &req, {}, nullptr, reply),
              int32_t(TSyncTestServer::ErrUnknownAccount));
    EXPECT_FALSE(reply);

    auto account = [&](const QString& login) {
        TRMPStorage a;
        TSkinElement* r = a.EnsureRoot();
        r->WriteWideStringProperty("UserName", "Someone", true);
        r->WriteWideStringProperty("Login", login, true);
        r->WriteInt64Property("Passwd", int64_t(WideStringCRC64("pw")), true);
        r->WriteWideStringProperty("PasswdStr", "pw", true);
        r->WriteBooleanProperty("SendInfo", true, true);
        r->WriteIntegerProperty("InfoLang", 2, true);
        return c.SendCommand("addnewaccount", &a, {}, nullptr, reply);
    };
    EXPECT_EQ(account("new@example.com"), 0);
    EXPECT_EQ(account("new@example.com"), 0x100003);

    // A success whose body is no archive is a failure, with no reply.
    Server->CorruptArchiveAt("replybylogin");
    req.EnsureRoot()->WriteWideStringProperty("Login", "user@example.com", true);
    EXPECT_EQ(c.SendCommand("replybylogin", &req, {}, nullptr, reply), 0x4002);
    EXPECT_FALSE(reply);
}

TEST_F(RMPClientTest, SessionOpenCommandsAndClose) {
    int32_t code = 0;
    auto refused = Open("wrong password", code);
    EXPECT_EQ(code, int32_t(TSyncTestServer::ErrLoginRefused));
    EXPECT_FALSE(refused->SessionOpen());
    const int before = Server->Peer().RequestCount();
    std::unique_ptr<TRMPStorage> reply;
    EXPECT_EQ(refused->SendCommand("InitLock", nullptr, {}, nullptr, reply), 2147483647);
    EXPECT_EQ(Server->Peer().RequestCount(), before); // nothing sent
    refused.reset();
    EXPECT_TRUE(Server->Peer().Posted().empty()); // a closed session posts no close

    auto s = Open("s3cret-Passw0rd", code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(s->SessionOpen());
    EXPECT_FALSE(s->SessionGUID().IsNull());
    EXPECT_EQ(Server->OpenSessions(), 1);
    ASSERT_EQ(s->SendCommand("InitLock", nullptr, {}, nullptr, reply), 0);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->EnsureRoot()->ReadGUIDProperty("DB_ID", TGUID::Null()).IsNull());
    EXPECT_TRUE(Server->Locked("user@example.com"));

    s->CloseSession({}, nullptr);
    EXPECT_FALSE(s->SessionOpen());
    s->CloseSession({}, nullptr);
    s.reset();
    const auto posted = Server->Peer().Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].MsgCode, 0x40000000u);
    EXPECT_EQ(posted[0].Param2, 2u);
    EXPECT_EQ(Server->OpenSessions(), 0);
    EXPECT_FALSE(Server->Locked("user@example.com"));
}

TEST_F(RMPClientTest, EnvelopeValuesOfEachKind) {
    // A raw peer records the envelopes and answers an empty body without "SessionGuid".
    std::vector<TMCMessage> seen;
    std::mutex lock;
    TRMPTestPeer peer(ServerCert, [&](const TMCMessage& r, bool) {
        std::lock_guard<std::mutex> g(lock);
        seen.push_back(r);
        TMCMessage reply;
        TRMPStorage body;
        body.EnsureRoot()->WriteWideStringProperty("Echo", "x", true);
        StoreRMPMessageIntoMCMessageData(&body, reply);
        return reply;
    });
    int32_t code = -1;
    std::unique_ptr<TRMPStorage> reply;
    TRMPSessionClient s("127.0.0.1", peer.Port(), ClientGUID(), nullptr, {}, nullptr, code, reply);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(s.SessionOpen());
    EXPECT_TRUE(s.SessionGUID().IsNull()); // a reply without "SessionGuid" opens with the null GUID
    EXPECT_EQ(s.SendCommand("Complete", nullptr, {}, nullptr, reply), 0);
    TRMPSingleMessageClient single("127.0.0.1", peer.Port());
    EXPECT_EQ(single.SendCommand("replybylogin", nullptr, {}, nullptr, reply), 0);

    ASSERT_EQ(seen.size(), 3u);
    struct Want {
        uint32_t code, p1, p2;
        const char* command;
    };
    const Want want[] = {
        {0x40000000, 1, 1, ""}, {0x40000000, 1, 2, "Complete"}, {0x40000001, 1, 0, "replybylogin"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].MsgCode, want[i].code) << i;
        EXPECT_EQ(seen[i].Param1, want[i].p1) << i;
        EXPECT_EQ(seen[i].Param2, want[i].p2) << i;
        std::unique_ptr<TRMPStorage> body;
        ASSERT_TRUE(LoadRMPMessageFromMCMessageData(seen[i], body)) << i;
        EXPECT_EQ(body->Command(), QString::fromLatin1(want[i].command)) << i;
    }
    std::unique_ptr<TRMPStorage> openBody;
    ASSERT_TRUE(LoadRMPMessageFromMCMessageData(seen[0], openBody));
    EXPECT_EQ(openBody->SessionGUID(), ClientGUID());
}

TEST_F(RMPClientTest, PasswordAndDigestNeverReachTheLog) {
    int32_t code = 0;
    const QString password = "s3cret-Passw0rd";
    Server->FailStep("open");
    auto s = Open(password, code);
    EXPECT_NE(code, 0);
    SetRMPTransportSecurity({}); // untrusted: the handshake fails and is logged
    TRMPSingleMessageClient c(Server->Host(), Server->Port());
    std::unique_ptr<TRMPStorage> reply;
    EXPECT_EQ(c.SendCommand("replybylogin", nullptr, {}, nullptr, reply), 0x4000);
    const QString log = ErrorLogText();
    EXPECT_FALSE(log.isEmpty());
    EXPECT_FALSE(log.contains(password));
    EXPECT_FALSE(log.contains(QString::number(int64_t(WideStringCRC64(password)))));
    EXPECT_FALSE(log.contains(QString::number(WideStringCRC64(password))));
}
