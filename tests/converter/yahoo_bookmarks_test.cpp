// The online bookmark service reader against a loopback HTTPS peer playing the service: its login
// form, its cookie and its XML export.
#include "converter/yahoo_bookmarks.h"

#include "https_test_peer.h"
#include "support/temp_home.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

const char* kLoginPage = R"(<html><body><form method="post">
<input type="hidden" xname="decoy" name=".u" value="U-Token9">
<INPUT TYPE="hidden" NAME=".challenge" VALUE="MiXeD/Case+Chal">
<input type="hidden" name=".pd" value="">
</form></body></html>)";

const char* kExport = R"(<?xml version="1.0" encoding="UTF-8"?>
<bookmarks>
 <folder name="Uncategorized" fid="1"><items>
  <bookmark title="Loose one" url="https://loose.example/"/>
 </items></folder>
 <folder name="Work" fid="7"><items>
  <bookmark title="Wiki" url="https://wiki.example/"/>
  <BOOKMARK title="Upper" url="https://upper.example/"/>
  <folder name="Sub" fid="8"><items><bookmark title="Deep" url="https://deep.example/"/></items></folder>
 </items></folder>
</bookmarks>)";

class OnlineBookmarkService : public ::testing::Test {
protected:
    OnlineBookmarkService() : Peer(Ca.Issue({"localhost"}, {"127.0.0.1"})) {
        TYahooSettings s;
        s.BookmarkHost = Peer.Url("");
        s.LoginAddress = Peer.Url("/config/login");
        s.StartPage = "https://bookmarks.example/start page";
        s.Security.CAFile = Ca.WriteCertFile(Home.file("ca.pem"));
        SetYahooSettings(s);
        Peer.Handle("GET", "/config/login", [](const TPeerRequest&) {
            return TPeerReply{200, kLoginPage, "text/html"};
        });
        Peer.Handle("POST", "/config/login", [this](const TPeerRequest& r) {
            const bool good = r.Body.find("passwd=right+pw!") != std::string::npos;
            return TPeerReply{302,
                              "",
                              "text/html",
                              {{"Set-Cookie", good ? "Y=abc123; path=/; secure" : "Y=EXPIRED; path=/"},
                               {"Location", Peer.Url("/welcome").toStdString()}}};
        });
        Peer.Handle("GET", "/welcome", [](const TPeerRequest&) {
            return TPeerReply{200, "welcome", "text/html"};
        });
        SetExport(200, kExport);
    }
    ~OnlineBookmarkService() override { SetYahooSettings(TYahooSettings()); }

    void SetExport(int status, const std::string& body) {
        Peer.Handle("GET", "/tools/export", [status, body](const TPeerRequest& r) {
            const auto cookie = r.Headers.find("Cookie");
            if (cookie == r.Headers.end() || cookie->second.find("Y=abc123") == std::string::npos)
                return TPeerReply{401, "", "text/html"};
            return TPeerReply{status, body, "text/xml"};
        });
    }
    std::unique_ptr<TYahooBookmarkTree> Tree(const QString& password) {
        auto tree = std::make_unique<TYahooBookmarkTree>();
        tree->SetOnConnectionLogin([password](QString& user, QString& pw) {
            user = "ann@example.org";
            pw = password;
            return true;
        });
        return tree;
    }
    int Requests(const std::string& method, const std::string& path) {
        int n = 0;
        for (const TPeerRequest& r : Peer.Requests())
            n += r.Method == method && r.Path == path;
        return n;
    }

    TempHome Home;
    TTestCA Ca{"Bookmark service test CA"};
    THttpsTestPeer Peer;
};

QStringList Titles(const TBookmarkItem* item) {
    QStringList t;
    for (int i = 0; i < item->Count(); ++i)
        t << item->GetItem(i)->Title();
    return t;
}

} // namespace

TEST_F(OnlineBookmarkService, LogsInThroughTheFormAndReadsFoldersAndBookmarks) {
    auto tree = Tree("right pw!");
    ASSERT_TRUE(tree->Load());
    EXPECT_EQ(tree->Error(), yheNone);
    const TBookmarkItem* root = tree->RootItem();
    EXPECT_EQ(Titles(root), (QStringList{"Loose one", "Work"})); // "Uncategorized" folds into the root
    const auto* work = static_cast<const TYahooBookmarkItem*>(root->GetItem(1));
    EXPECT_EQ(work->YahooFID, "7");
    EXPECT_EQ(Titles(work), (QStringList{"Wiki", "Upper", "Sub"}));
    EXPECT_EQ(static_cast<const TYahooBookmarkItem*>(work->GetItem(2))->YahooFID, "8");
    EXPECT_EQ(work->GetItem(2)->GetItem(0)->URL(), "https://deep.example/");
    EXPECT_EQ(work->GetItem(0)->Source(), bsYahoo);

    // The form as posted: the hidden values with their letter case, then login and password.
    std::string posted;
    for (const TPeerRequest& r : Peer.Requests())
        if (r.Method == "POST")
            posted = r.Body;
    EXPECT_EQ(posted,
              ".u=U-Token9&.challenge=MiXeD%2FCase%2BChal&.pd=&login=ann@example.org&passwd=right+pw!"
              "&.tries=1&.src=bmk2&.v=0&hasMsgr=0&.chkP=Y&.done=https%3A%2F%2Fbookmarks.example%2Fstart+page"
              "&.save=Sign+In");
}

TEST_F(OnlineBookmarkService, FailuresGiveTheirErrorsAndMalformedExportsAreRefused) {
    struct TCase {
        const char* Name;
        const char* Password;
        int Status;
        std::string Body;
        TYahooConnectionError Error;
        const char* Message;
    };
    const std::string deep = [] {
        std::string s = "<bookmarks>";
        for (int i = 0; i < 10000; ++i)
            s += "<folder name=\"f\"><items>";
        return s;
    }();
    const TCase cases[] = {
        {"wrong password", "wrong", 200, kExport, yheLogin, "Invalid username or password."},
        {"service down", "right pw!", 503, "", yheYahoo, "Server unable to process request at this time."},
        {"not found", "right pw!", 404, "", yheHttp, "HTTP Error 404"},
        {"not XML", "right pw!", 200, "Service temporarily unavailable", yheYahoo, ""},
        {"cut short", "right pw!", 200, std::string(kExport).substr(0, 200), yheYahoo, ""},
        {"endless nesting", "right pw!", 200, deep, yheYahoo, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetExport(c.Status, c.Body);
        auto tree = Tree(c.Password);
        EXPECT_FALSE(tree->Load());
        EXPECT_EQ(tree->RootItem()->Count(), 0);
        EXPECT_EQ(tree->Error(), c.Error);
        if (*c.Message) {
            EXPECT_EQ(tree->ErrorMessage(), c.Message);
        }
    }
    EXPECT_EQ(Requests("GET", "/tools/export"), int(std::size(cases)) - 1); // not after a failed login
}

TEST_F(OnlineBookmarkService, ARefusedLoginOrAnUntrustedPeerGetsNoCredentials) {
    auto refused = std::make_unique<TYahooBookmarkTree>();
    refused->SetOnConnectionLogin([](QString&, QString&) { return false; });
    EXPECT_FALSE(refused->Load());
    EXPECT_EQ(Peer.RequestCount(), 0);

    TTestCA other("Some other CA");
    TYahooSettings s = YahooSettings();
    s.Security.CAFile = other.WriteCertFile(Home.file("other.pem"));
    SetYahooSettings(s);
    auto tree = Tree("right pw!");
    EXPECT_FALSE(tree->Load());
    EXPECT_EQ(tree->Error(), yheConnection);
    EXPECT_EQ(Peer.RequestCount(), 0); // the handshake failed before any request
}

TEST(OnlineBookmarkScanners, FindValuesInTheLoginPage) {
    struct TCase {
        const char* Fragment;
        const char* Name;
        bool Found;
        const char* Value;
    };
    for (const TCase& c :
         {TCase{R"( type="hidden" xname="a" name="b")", "name", true, "b"},
          TCase{R"( names="a" name="b")", "name", true, "b"},
          TCase{R"( NAME = "Mixed")", "name", true, "Mixed"}, TCase{R"( name=noquotes)", "name", true, ""},
          TCase{R"( value="x")", "name", false, ""}}) {
        QString value;
        EXPECT_EQ(FindAttributeValue(c.Fragment, c.Name, value), c.Found) << c.Fragment;
        EXPECT_EQ(value, c.Value) << c.Fragment;
    }
    EXPECT_EQ(YahooFormEncode(QString::fromUtf8("a b&\xC3\xA9!$'()*-.@_~")), "a+b%26%C3%A9!$'()*-.@_%7E");
}
