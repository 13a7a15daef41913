// The messenger over HTTPS against a loopback peer: framing, certificate checks, blocking send
// with cancel and time-out, posts.
#include "exchange/online/online_transport.h"
#include "rmp_test_peer.h"
#include "test_ca.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

TMCMessage Echo(const TMCMessage& req, bool) {
    TMCMessage r;
    r.MsgCode = req.MsgCode;
    r.Param1 = req.Param1;
    r.Param2 = req.Param2;
    r.Result = 7;
    r.Data = req.Data;
    std::reverse(r.Data.begin(), r.Data.end());
    return r;
}

struct TransportFixture : ::testing::Test {
    QTemporaryDir Dir;
    TTestCA CA{"Quarn test CA"};
    TTestCertificate ServerCert = CA.Issue({"localhost"}, {"127.0.0.1"});
    QString CAFile = CA.WriteCertFile(Dir.filePath("ca.pem"));

    TRMPTransportSecurity Trusted() const { return {CAFile, {}}; }

    // Generous by default: a handshake that loads the system's trust store is slow on a busy machine
    // under the sanitizers, and a time-out would hide which answer the call gave.
    TRMPSendMsgResult Send(TRMPMessenger& m, const QString& dest, TMCMessage& msg, uint32_t timeout = 60000,
                           TRMPNeedToBreak brk = {}) {
        return SendMessageWithCanToBreak(m, dest, msg, brk, nullptr, timeout);
    }
    static TMCMessage Request(const QByteArray& data = "abc") {
        TMCMessage m;
        m.MsgCode = RMP_MSG_SINGLE;
        m.Param1 = 1;
        m.Data = data;
        return m;
    }
};

} // namespace

TEST(RMPFrameTest, RoundTripAndDamagedFramesAreRefused) {
    TMCMessage m;
    m.MsgCode = 0x40000000;
    m.Param1 = 1;
    m.Param2 = 2;
    m.Result = 0x100003;
    m.MsgID = 42;
    m.Data = QByteArray("\0\1body\xff", 7);
    const QByteArray f = RMPFrame::Encode(m, RMPFrame::FlagReply);
    ASSERT_EQ(f.size(), RMPFrame::HeaderSize + 7 + RMPFrame::TrailerSize);
    uint16_t flags = 0;
    auto back = RMPFrame::Decode(f, &flags);
    ASSERT_TRUE(back);
    EXPECT_EQ(flags, RMPFrame::FlagReply);
    EXPECT_EQ(back->MsgCode, m.MsgCode);
    EXPECT_EQ(back->Param1, 1u);
    EXPECT_EQ(back->Param2, 2u);
    EXPECT_EQ(back->Result, 0x100003u);
    EXPECT_EQ(back->MsgID, 42u);
    EXPECT_EQ(back->Data, m.Data);

    auto flipped = [&](int at) {
        QByteArray b = f;
        b[at] = char(b[at] ^ 1);
        return b;
    };
    QByteArray hugeLen = f;
    hugeLen[31] = char(0x7F); // data size far beyond the bytes present
    const QList<QByteArray> bad = {QByteArray(),
                                   f.left(10),
                                   f.left(f.size() - 1),
                                   f + "x",
                                   flipped(0),
                                   flipped(4),
                                   flipped(9),
                                   flipped(RMPFrame::HeaderSize + 2),
                                   flipped(f.size() - 1),
                                   hugeLen};
    for (const QByteArray& b : bad)
        EXPECT_FALSE(RMPFrame::Decode(b)) << b.toHex().toStdString();
}

TEST(RMPDestinationTest, ParsesOnlyWellFormedDestinations) {
    auto d = TRMPDestination::Parse("HTTPS:sync.example.com:443|RmpQuery");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Host, "sync.example.com");
    EXPECT_EQ(d->Port, 443);
    EXPECT_EQ(d->Url(), "https://sync.example.com:443/rmp/RmpQuery");
    for (const char* bad : {"", "HTTPS:host:443", "HTTPS:host|RmpQuery", "HTTPS::443|RmpQuery",
                            "HTTPS:host:0|RmpQuery", "HTTPS:host:70000|RmpQuery", "HTTPS:ho/st:443|RmpQuery",
                            "HTTPS:host:443|Rmp/../x", "HTTPS:h@st:443|RmpQuery"})
        EXPECT_FALSE(TRMPDestination::Parse(bad)) << bad;
}

TEST(RMPResultTest, OutcomesMapToCodes) {
    EXPECT_EQ(RMPResultToCode(smrCompleted, 0), 0);
    EXPECT_EQ(RMPResultToCode(smrCompleted, 0x100003), 0x100003);
    EXPECT_EQ(RMPResultToCode(smrServerError, 5), 0x4000);
    EXPECT_EQ(RMPResultToCode(smrServerTimeout, 5), 0x4001);
    EXPECT_EQ(RMPResultToCode(smrError, 5), 0x4002);
    EXPECT_EQ(RMPResultToCode(smrProcessing, 5), 0x4002);
    EXPECT_EQ(RMPResultToCode(smrBreaked, 5), 0x4003);
}

TEST(RMPCallbackTest, FirstCallbackWins) {
    TRMPCompletionRecord rec;
    TMCMessage reply;
    reply.Result = 9;
    reply.Data = "body";
    RMPCanToBreak_SendMessageComplete(&rec, reply);
    EXPECT_TRUE(reply.Data.isEmpty()); // the record took the data block
    TMCMessage late;
    late.Result = 1;
    RMPCanToBreak_SendMessageError(&rec, late);
    RMPCanToBreak_SendMessageTimeOut(&rec, late);
    EXPECT_EQ(rec.State, smrCompleted);
    EXPECT_EQ(rec.Reply.Result, 9u);
    EXPECT_EQ(rec.Reply.Data, "body");
}

TEST_F(TransportFixture, SendDeliversEnvelopeAndReply) {
    TMCMessage seen;
    TRMPTestPeer peer(ServerCert, [&](const TMCMessage& r, bool p) {
        seen = r;
        return Echo(r, p);
    });
    TRMPMessenger m(Trusted());
    TMCMessage msg = Request(QByteArray(300000, 'q') + "end");
    EXPECT_EQ(Send(m, peer.Destination(), msg), smrCompleted);
    EXPECT_EQ(seen.MsgCode, RMP_MSG_SINGLE);
    EXPECT_EQ(seen.Param1, 1u);
    EXPECT_EQ(seen.Data.size(), 300003);
    EXPECT_EQ(msg.Result, 7u);
    EXPECT_TRUE(msg.Data.startsWith("dne"));
    EXPECT_EQ(msg.Data.size(), 300003);
    EXPECT_EQ(m.PendingCount(), 0);

    // Also by host name, which the certificate names too.
    TMCMessage again = Request();
    EXPECT_EQ(Send(m, peer.Destination("localhost"), again), smrCompleted);
    EXPECT_EQ(again.Data, "cba");
}

TEST_F(TransportFixture, ServerCertificateMustBeTrusted) {
    TTestCA other("Some other CA");
    const QString otherCA = other.WriteCertFile(Dir.filePath("other.pem"));
    TRMPTestPeer good(ServerCert, Echo);
    TRMPTestPeer wrongName(CA.Issue({"sync.example.com"}, {}), Echo);
    const QString pin = ServerCert.PublicKeyPin();
    const QString otherPin = other.Issue({"localhost"}, {}).PublicKeyPin();

    struct Case {
        const char* what;
        TRMPTransportSecurity sec;
        TRMPTestPeer* peer;
        TRMPSendMsgResult want;
    };
    const Case cases[] = {
        {"chain to the configured CA", {CAFile, {}}, &good, smrCompleted},
        {"chain to another CA", {otherCA, {}}, &good, smrServerError},
        {"system trust store only", {{}, {}}, &good, smrServerError},
        {"host name not in certificate", {CAFile, {}}, &wrongName, smrServerError},
        {"matching pin without CA", {{}, pin}, &good, smrCompleted},
        {"other key's pin", {{}, otherPin}, &good, smrServerError},
        {"matching pin but chain to another CA", {otherCA, pin}, &good, smrServerError},
    };
    for (const Case& c : cases) {
        TRMPMessenger m(c.sec);
        TMCMessage msg = Request();
        EXPECT_EQ(Send(m, c.peer->Destination(), msg), c.want) << c.what;
    }
}

TEST_F(TransportFixture, FailuresEndAsServerErrorOrTimeOut) {
    TRMPTestPeer peer(ServerCert, Echo);
    TRMPMessenger m(Trusted());
    {
        peer.CorruptNextFrame();
        TMCMessage msg = Request();
        EXPECT_EQ(Send(m, peer.Destination(), msg), smrServerError);
    }
    {
        peer.FailNextWithStatus(500);
        TMCMessage msg = Request();
        EXPECT_EQ(Send(m, peer.Destination(), msg), smrServerError);
    }
    {
        TMCMessage msg = Request();
        EXPECT_EQ(Send(m, "HTTPS:127.0.0.1:x|RmpQuery", msg), smrServerError);
    }
    {
        // A stalled reply: the call returns after the time-out, long before the reply would come
        // (the peer's stall ends when it stops).
        peer.StallReplies(60000);
        TMCMessage msg = Request();
        const auto start = TRMPClock::now();
        EXPECT_EQ(Send(m, peer.Destination(), msg, 300), smrServerTimeout);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(TRMPClock::now() - start).count();
        // The transfer's time-out is reckoned on the transfer library's own clock and rounding,
        // so it can end a fraction of a millisecond before this clock reads 300.
        EXPECT_GE(ms, 295);
        EXPECT_LT(ms, 30000);
    }
    {
        // The next send works again on the same messenger.
        TMCMessage msg = Request();
        EXPECT_EQ(Send(m, peer.Destination(), msg), smrCompleted);
    }
    const int port = peer.Port();
    peer.Stop();
    TMCMessage msg = Request();
    EXPECT_EQ(Send(m, QStringLiteral("HTTPS:127.0.0.1:%1|RmpQuery").arg(port), msg), smrServerError);
}

TEST_F(TransportFixture, CancelStopsTheWaitAndTimeOutWinsOverCancel) {
    TRMPTestPeer peer(ServerCert, Echo);
    TRMPMessenger m(Trusted());
    peer.StallReplies(3000, 2);
    int asked = 0;
    TMCMessage msg = Request();
    const auto start = TRMPClock::now();
    EXPECT_EQ(Send(m, peer.Destination(), msg, 5000, [&](void*) { return ++asked >= 3; }), smrBreaked);
    EXPECT_EQ(asked, 3);
    EXPECT_LT(TRMPClock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(m.PendingCount(), 0);

    // A cancel asked in the pass in which the time-out elapses reports the time-out.
    TMCMessage msg2 = Request();
    EXPECT_EQ(Send(m, peer.Destination(), msg2, 100,
                   [](void*) {
                       std::this_thread::sleep_for(std::chrono::milliseconds(150));
                       return true;
                   }),
              smrServerTimeout);
}

TEST_F(TransportFixture, PostWaitsUntilTheMessageHasLeft) {
    TRMPTestPeer peer(ServerCert, Echo);
    TRMPMessenger m(Trusted());
    TMCMessage msg = Request("closing");
    msg.MsgCode = RMP_MSG_SESSION;
    msg.Param2 = 2;
    PostMessageWithWaitForSent(m, peer.Destination(), msg, {}, nullptr, true, 5000);
    const auto posted = peer.Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].Data, "closing");
    EXPECT_EQ(posted[0].Param2, 2u);
    EXPECT_EQ(m.PendingCount(), 0);
    EXPECT_TRUE(m.IsMessageSent(12345)); // unknown ids count as sent
}
