// The converter's protocol against a loopback HTTPS peer with a certificate of a test authority.
#include "converter/conv_protocol.h"

#include "common/base/check_sum.h"
#include "common/base/logger.h"
#include "common/proptree/skin_properties.h"
#include "converter/conv_texts.h"
#include "https_test_peer.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

std::string ReplyXml(const std::function<void(TSkinElement*)>& fill) {
    TRMPStorage reply;
    reply.SetReadableFormat(false);
    fill(reply.EnsureRoot());
    return reply.SaveToXML().toStdString();
}

std::unique_ptr<TRMPStorage> ParseRequest(const TPeerRequest& r) {
    auto s = std::make_unique<TRMPStorage>();
    EXPECT_TRUE(s->LoadFromXML(QByteArray::fromStdString(r.Body))) << r.Body;
    return s;
}

QStringList FieldNames(TRMPStorage& s) {
    QStringList names;
    TSkinElement* root = s.EnsureRoot();
    for (int i = 0; i < root->PropertiesCount(); ++i)
        names << root->GetProperty(i)->PropertyName();
    return names;
}

class ConverterProtocol : public ::testing::Test {
protected:
    ConverterProtocol() : Peer(Ca.Issue({"localhost"}, {"127.0.0.1"})) {
        CaFile = Ca.WriteCertFile(Home.file("ca.pem"));
        TConvServiceSettings settings;
        settings.EntryAddress = Peer.Url("/entry");
        settings.Security.CAFile = CaFile;
        SetConvServiceSettings(settings);
        SetGlobalLogger(new TLogger(Home.file("debug.log"), Home.file("error.log")));
    }
    ~ConverterProtocol() override {
        SetGlobalLogger(nullptr);
        SetConvServiceSettings(TConvServiceSettings());
    }
    // The text of the program's logs (written as UTF-16LE with a byte order mark).
    QString Logs() const {
        QString all;
        for (const char* name : {"debug.log", "error.log"}) {
            QFile f(Home.file(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll().mid(2);
            all += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        }
        return all;
    }

    TempHome Home;
    TTestCA Ca{"Converter test CA"};
    THttpsTestPeer Peer;
    QString CaFile;
};

} // namespace

// What each kind of answer gives: the codes of SendCommand for one request each.
TEST_F(ConverterProtocol, AnswersGiveTheirCodes) {
    struct TCase {
        const char* Path;
        TPeerReply Reply;
        uint32_t Code;
        const char* Location; // the redirect location kept afterwards
        bool HasReply;
    };
    const std::string withCode =
        ReplyXml([](TSkinElement* r) { r->WriteIntegerProperty("Result", int32_t(0x100004), true); });
    const std::string withoutResult =
        ReplyXml([](TSkinElement* r) { r->WriteWideStringProperty("Other", "x", true); });
    const std::string resultAsText =
        ReplyXml([](TSkinElement* r) { r->WriteWideStringProperty("Result", "7", true); });
    const TCase cases[] = {
        {"/host-lower",
         {204, "", "", {{"location", "https://data.example/base"}}},
         0,
         "https://data.example/base",
         false},
        {"/host-missing", {204, "", "", {}}, ConvCode::ServerError, "", false},
        {"/server-failure", {500, "oops", "text/plain", {}}, ConvCode::ServerError, "", false},
        {"/moved",
         {302, "", "", {{"Location", "https://elsewhere.example/"}}},
         ConvCode::ServerError,
         "",
         false},
        {"/code", {200, withCode, "text/xml", {}}, 0x100004, "", true},
        {"/no-result", {200, withoutResult, "text/xml", {}}, 0, "", true},
        {"/result-as-text", {200, resultAsText, "text/xml", {}}, 0, "", true},
        {"/html-page", {200, "<html><body>Proxy error</body>", "text/html", {}}, ConvCode::Error, "", false},
        {"/empty", {200, "", "text/xml", {}}, ConvCode::Error, "", false},
        // Readable XML that is not the service's document is no answer either.
        {"/foreign-root", {200, "<error/>", "text/xml", {}}, ConvCode::Error, "", false},
        {"/xhtml-page",
         {200,
          "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"/>",
          "application/xhtml+xml",
          {}},
         ConvCode::Error,
         "",
         false},
        {"/truncated",
         {200, withCode.substr(0, withCode.size() - 12), "text/xml", {}},
         ConvCode::Error,
         "",
         false},
        {"/plain-text", {200, "0", "text/plain", {}}, ConvCode::Error, "", false},
        {"/document-as-html", {200, withCode, "text/html; charset=utf-8", {}}, ConvCode::Error, "", false},
        {"/document-as-xml-with-charset",
         {200, withCode, "application/xml; charset=UTF-8", {}},
         0x100004,
         "",
         true},
    };
    for (const TCase& c : cases)
        Peer.Handle("POST", c.Path, [reply = c.Reply](const TPeerRequest&) { return reply; });
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        THttpDataSender sender;
        std::unique_ptr<TRMPStorage> out;
        EXPECT_EQ(sender.SendCommand(Peer.Url(c.Path), "probe", nullptr, out, nullptr), c.Code);
        EXPECT_EQ(sender.RedirectLocation(), c.Location);
        EXPECT_EQ(out != nullptr, c.HasReply);
    }
    // The redirect was not followed; every request carried the document with its command first.
    for (const TPeerRequest& r : Peer.Requests()) {
        EXPECT_EQ(r.Headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
        auto doc = ParseRequest(r);
        EXPECT_EQ(doc->Command(), "probe");
    }
    EXPECT_EQ(Peer.RequestCount(), int(std::size(cases)));
}

TEST_F(ConverterProtocol, AccountCallsSendTheirFieldsAndThePasswordNeverReachesTheLogs) {
    const QString password = QString::fromUtf8("Pa55-w\xC3\xB6rd secret");
    Peer.Handle("POST", "/entry/gethost", [&](const TPeerRequest&) {
        return TPeerReply{204, "", "", {{"Location", Peer.Url("/data").toStdString()}}};
    });
    const TGUID session = TGUID::Create();
    Peer.Handle("POST", "/data/conv.func", [&](const TPeerRequest& r) {
        auto doc = ParseRequest(r);
        TSkinElement* root = doc->EnsureRoot();
        const QString command = doc->Command();
        const QString login = root->ReadWideStringProperty("Login", "");
        int32_t result = 0;
        if (command == "addnewaccount" && login == "taken@example.org")
            result = 0x100003;
        if (command == "replybylogin" &&
            root->ReadInt64Property("PasswdCRC", 0) != int64_t(WideStringCRC64(password)))
            result = 0x100004;
        return TPeerReply{200, ReplyXml([&](TSkinElement* reply) {
                              reply->WriteIntegerProperty("Result", result, true);
                              if (result == 0 && command != "closesession")
                                  reply->WriteGUIDProperty("SessionID", session, true);
                          })};
    });

    TConvAccountClient client;
    EXPECT_EQ(client.CreateNewAccount("Ann Example", "taken@example.org", password, true, false, nullptr),
              ConvCode::AccountExists);
    EXPECT_TRUE(client.SessionID().IsNull());
    EXPECT_EQ(client.CreateNewAccount("Ann Example", "ann@example.org", password, true, false, nullptr), 0u);
    EXPECT_EQ(client.SessionID(), session);
    EXPECT_EQ(client.DataHost(), Peer.Url("/data"));

    EXPECT_EQ(client.ConnectToExistingAccount("ann@example.org", "wrong password", nullptr),
              ConvCode::WrongPassword);
    EXPECT_EQ(GetAccountErrorText(ConvCode::WrongPassword), "Incorrect password\r\nError code: 1048580");
    EXPECT_EQ(client.ConnectToExistingAccount("ann@example.org", password, nullptr), 0u);
    EXPECT_EQ(client.SessionID(), session);

    EXPECT_EQ(client.CloseUserSession(nullptr), 0u);
    EXPECT_TRUE(client.SessionID().IsNull());
    const int before = Peer.RequestCount();
    EXPECT_EQ(client.CloseUserSession(nullptr), 0u); // no session: nothing is sent
    EXPECT_EQ(Peer.RequestCount(), before);

    // The fields as the service reads them, in order.
    std::vector<QStringList> commands;
    for (const TPeerRequest& r : Peer.Requests())
        if (r.Path == "/data/conv.func") {
            auto doc = ParseRequest(r);
            commands.push_back(FieldNames(*doc));
            if (doc->Command() == "closesession") {
                EXPECT_EQ(doc->EnsureRoot()->ReadGUIDProperty("SessionID", TGUID()), session);
            }
        }
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[1], (QStringList{"Command", "UserName", "Login", "Passwd", "RegInfo", "AdminInfo",
                                        "PartnersInfo", "InfoLang"}));
    EXPECT_EQ(commands[2], (QStringList{"Command", "Login", "PasswdCRC"}));
    EXPECT_EQ(commands[4], (QStringList{"Command", "SessionID"}));
    EXPECT_FALSE(Logs().contains(password));
    EXPECT_FALSE(Logs().contains(QString::number(qlonglong(WideStringCRC64(password)))));
}

// The data host and the peer are checked: a host lookup that names a plain http host, and a peer
// whose certificate the configured authority did not issue, get no command (and no password).
TEST_F(ConverterProtocol, AnInsecureDataHostAndAnUntrustedCertificateAreRefused) {
    Peer.Handle("POST", "/entry/gethost", [&](const TPeerRequest&) {
        return TPeerReply{204, "", "", {{"Location", "http://127.0.0.1:1/data"}}};
    });
    TConvAccountClient client;
    EXPECT_EQ(client.CreateNewAccount("Ann", "ann@example.org", "secret-pw", false, false, nullptr),
              ConvCode::ServerError);
    EXPECT_EQ(Peer.RequestCount(), 1); // only the host lookup

    TTestCA other("Some other CA");
    TConvServiceSettings settings = ConvServiceSettings();
    settings.Security.CAFile = other.WriteCertFile(Home.file("other.pem"));
    SetConvServiceSettings(settings);
    EXPECT_EQ(client.ConnectToExistingAccount("ann@example.org", "secret-pw", nullptr),
              ConvCode::ServerError);
    EXPECT_EQ(Peer.RequestCount(), 1); // the handshake failed before any request
    EXPECT_FALSE(Logs().contains("secret-pw"));
}

TEST_F(ConverterProtocol, ACancelDuringTheWaitAndASilentPeerEndTheRequest) {
    std::atomic<int> held{0};
    Peer.Handle("POST", "/silent", [&](const TPeerRequest&) {
        ++held;
        Peer.HoldUntilStopped();
        return TPeerReply{};
    });
    {
        THttpDataSender sender;
        std::unique_ptr<TRMPStorage> out;
        // The user cancels once the request is with the peer.
        EXPECT_EQ(
            sender.SendCommand(Peer.Url("/silent"), "probe", nullptr, out, [&] { return held.load() == 1; }),
            ConvCode::Breaked);
        EXPECT_FALSE(out);
    }
    {
        THttpDataSender sender(ConvServiceSettings().Security, 300);
        std::unique_ptr<TRMPStorage> out;
        EXPECT_EQ(sender.SendCommand(Peer.Url("/silent"), "probe", nullptr, out, nullptr),
                  ConvCode::ServerTimeout);
    }
    EXPECT_EQ(held.load(), 2);
    EXPECT_EQ(GetAccountErrorText(ConvCode::ServerTimeout),
              "There is no connection with server.\r\nError code: 16385");
    EXPECT_EQ(GetAccountErrorText(ConvCode::Error), "Error code: 16386");
    EXPECT_EQ(GetTransferErrorText(3), "Cannot transfer bookmark.\r\nError code: 3");
    Peer.Stop();
}
