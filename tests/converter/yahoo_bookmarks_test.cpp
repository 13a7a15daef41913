// The online bookmark service reader against a loopback HTTPS peer playing the service: its login
// form, its cookie and its XML export.
#include "converter/yahoo_bookmarks.h"

#include "https_test_peer.h"
#include "support/bookmark_test_util.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using bmtest::Titles;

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

TEST(OnlineBookmarkFile, EscapesTitlesAndAddressesSoNoneAddsMarkup) {
    TBookmarkTree tree;
    TBookmarkItem* root = tree.RootItem();
    TBookmarkItem* folder = TBookmarkItem::Create(root, bkFolder, R"(Tom & "Jerry" <b>)");
    TBookmarkItem::Create(folder, bkBookmark, "</A><script>alert(1)</script>",
                          R"(javascript:alert("x")<a href=&>)");
    TBookmarkItem::Create(root, bkBookmark, "Loose", "https://loose.example/?a=1&b=2");
    TBookmarkItem::Create(folder, bkFolder, "Sub");
    EXPECT_EQ(
        BuildNetscapeHtml(root, 1234),
        "<!DOCTYPE NETSCAPE-Bookmark-file-1> \r\n<TITLE>Bookmarks</TITLE> \r\n<H1>Bookmarks</H1> \r\n"
        "<DT><H3 FOLDED ADD_DATE=\"1234\">Tom &amp; &quot;Jerry&quot; &lt;b&gt;</H3>\r\n<DL><p>\r\n"
        "<DT><H3 FOLDED ADD_DATE=\"1234\">Sub</H3>\r\n<DL><p>\r\n</DL><p>\r\n"
        "<DT><A HREF=\"javascript:alert(&quot;x&quot;)&lt;a href=&amp;&gt;\" ADD_DATE=\"1234\" "
        "LAST_VISIT=\"1234\" LAST_MODIFIED=\"1234\">&lt;/A&gt;&lt;script&gt;alert(1)&lt;/script&gt;</A>\r\n"
        "</DL><p>\r\n"
        "<DT><A HREF=\"https://loose.example/?a=1&amp;b=2\" ADD_DATE=\"1234\" LAST_VISIT=\"1234\" "
        "LAST_MODIFIED=\"1234\">Loose</A>\r\n"
        "</DL><p>");
}

namespace {

struct TUploadOutcome {
    TYahooConnectionError Error;
    uint32_t Code;
    QStringList Informed;
    bool Ended;
};

} // namespace

class OnlineBookmarkUpload : public OnlineBookmarkService {
protected:
    OnlineBookmarkUpload() {
        SetCrumb("crumb-42<!-- issued -->");
        SetImport(200, "<p>Your bookmarks were successfully submitted for import.</p>");
    }
    void SetCrumb(const std::string& body) {
        Peer.Handle("GET", "/toolbar/issuecrumb", [body](const TPeerRequest&) {
            return TPeerReply{200, body, "text/html"};
        });
    }
    void SetImport(int status, const std::string& body) {
        Peer.Handle("POST", "/tools/import", [status, body](const TPeerRequest&) {
            return TPeerReply{status, body, "text/html"};
        });
    }
    TUploadOutcome Upload(TYahooBookmarkTree& tree) {
        TUploadOutcome out{yheNone, 0, {}, false};
        tree.SetOnInform([&out](const QString& text) { out.Informed << text; });
        tree.SetOnConnectionEnd([&out] { out.Ended = true; });
        EXPECT_FALSE(tree.Save()); // the upload runs in the background
        EXPECT_TRUE(WaitFor([&] { return out.Ended; }, std::chrono::seconds(60), true));
        EXPECT_FALSE(tree.IsUploading());
        out.Error = tree.Error();
        out.Code = tree.ErrorCode();
        return out;
    }
};

TEST_F(OnlineBookmarkUpload, SendsTheBookmarkFileThroughTheImportForm) {
    auto tree = Tree("right pw!");
    TBookmarkItem* folder = TBookmarkItem::Create(tree->RootItem(), bkFolder, "News <&>");
    TBookmarkItem::Create(folder, bkBookmark, "Paper", "https://paper.example/");
    const TUploadOutcome out = Upload(*tree);
    EXPECT_EQ(out.Error, yheNone) << out.Code;
    EXPECT_TRUE(out.Informed.isEmpty());

    std::vector<TPeerRequest> imports;
    for (const TPeerRequest& r : Peer.Requests())
        if (r.Method == "POST" && r.Path == "/tools/import")
            imports.push_back(r);
    ASSERT_EQ(imports.size(), 1u);
    const TPeerRequest& r = imports[0];
    EXPECT_EQ(r.Parts.at("crumbs").first, "crumb-42");
    EXPECT_EQ(r.Parts.at("fid").first, "selectFolder");
    EXPECT_EQ(r.Parts.at("Submit").first, "Import");
    EXPECT_EQ(r.Parts.at("bookmarks_file").second, "bookmark.htm");
    const std::string& file = r.Parts.at("bookmarks_file").first;
    EXPECT_NE(file.find(">News &lt;&amp;&gt;</H3>"), std::string::npos) << file;
    EXPECT_NE(file.find("<DT><A HREF=\"https://paper.example/\""), std::string::npos) << file;
    const auto referer = r.Headers.find("Referer");
    ASSERT_NE(referer, r.Headers.end());
    EXPECT_EQ(referer->second, Peer.Url("/tools/showimport").toStdString());
    EXPECT_NE(r.Headers.find("Content-Type")
                  ->second.find("multipart/form-data; boundary=---------------------------"),
              std::string::npos);
}

TEST_F(OnlineBookmarkUpload, FailuresEndTheUploadWithTheirErrors) {
    struct TCase {
        const char* Name;
        const char* Password;
        std::string Crumb;
        int ImportStatus;
        std::string ImportBody;
        TYahooConnectionError Error;
        uint32_t Code;
        int Imports;
        bool Informed;
    };
    const TCase cases[] = {
        {"wrong password", "wrong", "c", 200, "successfully submitted for import", yheLogin, 0, 0, false},
        {"empty crumb", "right pw!", "<!-- none -->", 200, "successfully submitted for import", yheYahoo, 0,
         0, false},
        {"import not found", "right pw!", "c", 404, "gone", yheHttp, 404, 1, false},
        {"never confirmed", "right pw!", "c", 200, "try again later", yheYahoo, 0,
         TYahooBookmarkTree::MaxUploadAttempts, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetCrumb(c.Crumb);
        SetImport(c.ImportStatus, c.ImportBody);
        const int importsBefore = Requests("POST", "/tools/import");
        auto tree = Tree(c.Password);
        TBookmarkItem::Create(tree->RootItem(), bkBookmark, "One", "https://one.example/");
        const TUploadOutcome out = Upload(*tree);
        EXPECT_EQ(out.Error, c.Error);
        EXPECT_EQ(out.Code, c.Code);
        EXPECT_EQ(Requests("POST", "/tools/import") - importsBefore, c.Imports);
        EXPECT_EQ(out.Informed,
                  c.Informed ? QStringList{"Save o Yahoo failed. (was make 5 attempts)"} : QStringList{});
    }
}

TEST_F(OnlineBookmarkUpload, ARefusedLoginSendsNothingAndDestroyingTheTreeStopsTheUpload) {
    auto refused = std::make_unique<TYahooBookmarkTree>();
    refused->SetOnConnectionLogin([](QString&, QString&) { return false; });
    EXPECT_FALSE(refused->Save());
    EXPECT_FALSE(refused->IsUploading());
    EXPECT_EQ(Peer.RequestCount(), 0);

    // An import that never answers: the tree's end stops the upload instead of waiting for it.
    Peer.Handle("POST", "/tools/import", [this](const TPeerRequest&) {
        Peer.HoldUntilStopped();
        return TPeerReply{500};
    });
    auto tree = Tree("right pw!");
    EXPECT_FALSE(tree->Save());
    ASSERT_TRUE(WaitFor([&] { return Requests("POST", "/tools/import") == 1; }));
    EXPECT_TRUE(tree->IsUploading());
    tree.reset(); // returns once the request was cancelled
    Peer.Stop();
}

// The time-out is a read time-out: an export that keeps arriving is read however long it takes,
// one that stops arriving fails ("Error - 28", the transfer's time-out).
TEST_F(OnlineBookmarkService, AnExportThatKeepsArrivingIsReadAndOneThatStallsFails) {
    TYahooSettings s = YahooSettings();
    s.TimeOutMs = 2000;
    SetYahooSettings(s);
    struct TCase {
        const char* Name;
        int Pieces, PauseMs;
        bool Read;
    };
    for (const TCase& c : {TCase{"slow, 4 s in all", 5, 1000, true}, TCase{"stalled", 2, -1, false}}) {
        SCOPED_TRACE(c.Name);
        Peer.Handle("GET", "/tools/export", [c](const TPeerRequest&) {
            TPeerReply reply{200, kExport, "text/xml"};
            reply.Pieces = c.Pieces;
            reply.PauseMs = c.PauseMs;
            return reply;
        });
        auto tree = Tree("right pw!");
        EXPECT_EQ(tree->Load(), c.Read);
        if (c.Read) {
            EXPECT_EQ(tree->Error(), yheNone);
        } else {
            EXPECT_EQ(tree->ErrorMessage(), "Error - 28");
        }
    }
    Peer.Stop();
}
