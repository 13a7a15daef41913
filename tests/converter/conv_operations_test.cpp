// The capture pass and the transfer on the import tree: pages of a loopback site captured into
// conv.fdb through the real page-render service, and the tree sent to a loopback HTTPS peer
// playing the online service.
#include "converter/conv_operations.h"

#include "common/proptree/skin_properties.h"
#include "converter/conv_db.h"
#include "converter/conv_protocol.h"
#include "https_test_peer.h"
#include "support/temp_home.h"
#include "support/test_site.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

TConvBookmarkItem* Add(TBookmarkItem* parent, TBookmarkKind kind, const QString& title,
                       const QString& url = {}) {
    auto* item = TBookmarkItem::Create<TConvBookmarkItem>(parent, kind, title, url);
    item->SetID(TGUID::Create());
    return item;
}

struct TOutcome {
    bool Completed = false;
    int Status = -1;
    std::vector<int> Statuses;
    QStringList Texts;
    int Images = 0;
};

// Runs an operation to its end, answering each failure report with Answer (0 ignore, 1 retry,
// 2 abort).
TOutcome RunOperation(TBaseOperationManager& manager, const std::function<int()>& Answer = {}) {
    TOutcome out;
    manager.SetOnProgress(
        [&](TBaseOperationThread* sender, int status, int, int, const QString& text, const QImage* image) {
            out.Statuses.push_back(status);
            out.Texts << text;
            out.Images += image != nullptr;
            if (status == 3 && Answer) {
                const int answer = Answer();
                if (answer == 1)
                    manager.SetNeedToRepeat(true);
                else if (answer == 2)
                    manager.StopOperation();
            }
            (void)sender;
        });
    manager.SetOnComplete([&](TBaseOperationThread*, int status) {
        out.Completed = true;
        out.Status = status;
    });
    EXPECT_TRUE(manager.StartOperation());
    EXPECT_TRUE(
        WaitFor([&] { return out.Completed || !manager.InOperation(); }, std::chrono::seconds(180), true));
    return out;
}

std::string ReplyXml(int result) {
    TRMPStorage reply;
    reply.SetReadableFormat(false);
    reply.EnsureRoot()->WriteIntegerProperty("Result", result, true);
    return reply.SaveToXML().toStdString();
}

struct TSentItem {
    TGUID ID, FID, Session;
    QString Name, Link;
    int Type = -1, Pos = -1, Hits = -1;
    bool HasThumb = false, HasIcon = false, HasDescription = false;
    QByteArray Icon;
    QString Description;
};

TSentItem Parse(const TPeerRequest& r) {
    TRMPStorage s;
    EXPECT_TRUE(s.LoadFromXML(QByteArray::fromStdString(r.Body)));
    TSkinElement* e = s.EnsureRoot();
    TSentItem i;
    i.Session = e->ReadGUIDProperty("SessionID", TGUID());
    i.ID = e->ReadGUIDProperty("ID", TGUID());
    i.FID = e->ReadGUIDProperty("FID", TGUID());
    i.Name = e->ReadWideStringProperty("NAME", "");
    i.Link = e->ReadWideStringProperty("LINK", "");
    i.Type = e->ReadIntegerProperty("OBJECT_TYPE", -1);
    i.Pos = e->ReadIntegerProperty("POS_NUM", -1);
    i.Hits = e->ReadIntegerProperty("USER_ACCESS_COUNT", -1);
    i.HasThumb = e->FindPropertyByName("THUMBNAIL");
    i.HasIcon = e->FindPropertyByName("ICON");
    i.HasDescription = e->FindPropertyByName("DECRIPTION");
    i.Description = e->ReadWideStringProperty("DECRIPTION", "");
    if (i.HasIcon) {
        QBuffer b;
        b.open(QIODevice::ReadWrite);
        e->ReadBinaryProperty("ICON", &b, true);
        i.Icon = b.data();
    }
    return i;
}

class ConverterTransfer : public ::testing::Test {
protected:
    ConverterTransfer() : Peer(Ca.Issue({"localhost"}, {"127.0.0.1"})) {
        TConvServiceSettings settings;
        settings.Security.CAFile = Ca.WriteCertFile(Home.file("ca.pem"));
        SetConvServiceSettings(settings);
        DBPath = Home.file("conv.fdb");
        EXPECT_TRUE(ConvDBInitialization(DBPath));
        Tree = std::make_shared<TConvBookmarkTree>();
        Tree->RootItem()->SetID(ConvRootFolderID);
        Manager.BookmarkTree = Tree;
        Manager.DBPath = DBPath;
        Manager.Host = Peer.Url("");
        Manager.SessionID = Session;
        Answer([](const TSentItem&) { return 0; });
    }
    ~ConverterTransfer() override { SetConvServiceSettings(TConvServiceSettings()); }

    void Answer(std::function<int(const TSentItem&)> result) {
        Peer.Handle("POST", "/conv.func", [result](const TPeerRequest& r) {
            return TPeerReply{200, ReplyXml(result(Parse(r)))};
        });
    }
    std::vector<TSentItem> Sent() {
        std::vector<TSentItem> items;
        for (const TPeerRequest& r : Peer.Requests())
            items.push_back(Parse(r));
        return items;
    }

    TempHome Home;
    TTestCA Ca{"Transfer test CA"};
    THttpsTestPeer Peer;
    QString DBPath;
    TGUID Session = TGUID::Create();
    std::shared_ptr<TConvBookmarkTree> Tree;
    TTransferManager Manager;
};

} // namespace

TEST_F(ConverterTransfer, SendsFoldersAndBookmarksWithTheirCapturedFacts) {
    TBookmarkItem* root = Tree->RootItem();
    TConvBookmarkItem* bar = Add(root, bkFolder, "Bar");
    bar->SetFolderType(ftBookmarkBar);
    TConvBookmarkItem* onBar = Add(bar, bkBookmark, "on bar", "https://bar.example/");
    onBar->SetHitCount(150);
    TConvBookmarkItem* folder = Add(root, bkFolder, "Work");
    TConvBookmarkItem* captured = Add(folder, bkBookmark, "captured", "https://cap.example/");
    Add(folder, bkBookmark, "unchecked", "https://no.example/")->Checked = false;
    Add(folder, bkSeparator, "");
    TConvBookmarkItem* stack = Add(root, bkFolder, "Stack");
    stack->SetID(ConvStackFolderID);
    std::vector<TConvBookmarkItem*> stacked;
    for (const char* t : {"s1", "s2", "s3"})
        stacked.push_back(Add(stack, bkBookmark, t, QString("https://%1.example/").arg(t)));
    {
        TConnectionManager cm;
        cm.SetDBPath(DBPath);
        cm.SetPassword(ConvDBPassword());
        TConvFavEntityController controller(&cm);
        TConvFavEntity e(captured->ID());
        e.SetName("captured");
        QImage picture(40, 30, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        const TGPBitmap thumb = TGPBitmap::FromImage(picture);
        e.SetThumb(&thumb);
        const QByteArray icon("\x00\x00\x01\x00icon", 8);
        e.SetIconStream(&icon);
        e.SetDescription("About the page");
        controller.Store(e);
    }

    const TOutcome out = RunOperation(Manager);
    EXPECT_TRUE(out.Completed);
    EXPECT_EQ(out.Status, 0);
    EXPECT_TRUE(out.Texts.contains("Sending: https://cap.example/")) << out.Texts.join("|").toStdString();

    std::map<QString, TSentItem> byName;
    for (const TSentItem& i : Sent()) {
        EXPECT_EQ(i.Session, Session);
        byName[i.Name] = i;
    }
    // Neither the bar nor the stack is sent; the bar's content lands in the account's root.
    EXPECT_EQ(byName.size(), 6u);
    EXPECT_FALSE(byName.count("Bar"));
    EXPECT_FALSE(byName.count("Stack"));
    EXPECT_FALSE(byName.count("unchecked"));
    EXPECT_EQ(byName["on bar"].FID, ConvRootFolderID);
    EXPECT_EQ(byName["on bar"].Pos, 10);
    EXPECT_EQ(byName["on bar"].Hits, 150);
    EXPECT_FALSE(byName["on bar"].HasDescription); // never captured: no facts at all
    EXPECT_EQ(byName["Work"].Type, 1);
    EXPECT_EQ(byName["Work"].FID, ConvRootFolderID);
    EXPECT_EQ(byName["Work"].Pos, 20);
    EXPECT_EQ(byName["Work"].Link, "");
    EXPECT_EQ(byName["Work"].Hits, -1);
    const TSentItem& c = byName["captured"];
    EXPECT_EQ(c.ID, captured->ID());
    EXPECT_EQ(c.FID, folder->ID());
    EXPECT_EQ(c.Type, 0);
    EXPECT_EQ(c.Pos, 10);
    EXPECT_TRUE(c.HasThumb);
    EXPECT_EQ(c.Icon, QByteArray("\x00\x00\x01\x00icon", 8));
    EXPECT_EQ(c.Description, "About the page");
    // Under the stack the positions count down.
    EXPECT_EQ(byName["s1"].Pos, 30);
    EXPECT_EQ(byName["s3"].Pos, 10);
    EXPECT_EQ(byName["s1"].FID, ConvStackFolderID);

    EXPECT_EQ(bar->ID(), ConvRootFolderID);
    EXPECT_TRUE(onBar->Sent && captured->Sent && folder->Sent && stacked[2]->Sent);
    EXPECT_EQ(CountUnsent(root), 0);

    // A second run finds nothing to send and completes at once.
    const int before = Peer.RequestCount();
    const TOutcome again = RunOperation(Manager);
    EXPECT_EQ(again.Status, 0);
    EXPECT_EQ(Peer.RequestCount(), before);
}

TEST_F(ConverterTransfer, OutcomesOfFailedItems) {
    struct TCase {
        const char* Name;
        std::vector<int> Results; // the peer's answer to each request in turn (0 success)
        std::vector<int> Answers; // the user's answer to each failure (0 ignore, 1 retry, 2 abort)
        bool Completed;
        int Status;
        std::vector<bool> Sent; // of the three bookmarks
        int Requests;
    };
    const TCase cases[] = {
        {"all sent", {0, 0, 0}, {}, true, 0, {true, true, true}, 3},
        {"retry sends the same item again", {0x100001, 0, 0, 0}, {1}, true, 0, {true, true, true}, 4},
        {"an ignored item then success is still not complete",
         {0x100001, 0, 0},
         {0},
         true,
         3,
         {false, true, true},
         3},
        {"the last item ignored", {0, 0, 0x100001}, {0}, true, 3, {true, true, false}, 3},
        {"abort stops the walk without completion",
         {0, 0x100001, 0},
         {2},
         false,
         -1,
         {true, false, false},
         2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Tree->RootItem()->Clear();
        std::vector<TConvBookmarkItem*> items;
        for (const char* t : {"one", "two", "three"})
            items.push_back(Add(Tree->RootItem(), bkBookmark, t, QString("https://%1.example/").arg(t)));
        auto results = std::make_shared<std::vector<int>>(c.Results);
        auto next = std::make_shared<std::atomic<size_t>>(0);
        Answer([results, next](const TSentItem&) {
            const size_t n = (*next)++;
            return n < results->size() ? (*results)[n] : 0;
        });
        size_t answered = 0;
        const int before = Peer.RequestCount();
        const TOutcome out =
            RunOperation(Manager, [&] { return answered < c.Answers.size() ? c.Answers[answered++] : 0; });
        EXPECT_EQ(out.Completed, c.Completed);
        if (c.Completed) {
            EXPECT_EQ(out.Status, c.Status);
        }
        ASSERT_TRUE(Manager.WaitForThreads(30000));
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->Sent, c.Sent[i]) << i;
        EXPECT_EQ(Peer.RequestCount() - before, c.Requests);
    }
}

TEST(ConverterCapturePass, CapturesCheckedPagesOnceAndResumesWithTheRest) {
    TempHome home;
    TTestSite site;
    const QString path = home.file("conv.fdb");
    ASSERT_TRUE(ConvDBInitialization(path));
    auto tree = std::make_shared<TConvBookmarkTree>();
    TBookmarkItem* folder = Add(tree->RootItem(), bkFolder, "Folder");
    TConvBookmarkItem* first = Add(folder, bkBookmark, "First", site.Url("/page1.html"));
    first->SetSource(bsFF);
    first->SetID(TGUID()); // gets an ID when captured
    TConvBookmarkItem* second = Add(tree->RootItem(), bkBookmark, "Second", site.Url("/page2.html"));
    TConvBookmarkItem* skipped = Add(tree->RootItem(), bkBookmark, "Unchecked", site.Url("/page1.html"));
    skipped->Checked = false;

    TRenderManager manager;
    manager.BookmarkTree = tree;
    manager.DBPath = path;
    // The first run stops after the first page.
    manager.SetOnProgress([&](TBaseOperationThread*, int, int, int, const QString&, const QImage* image) {
        if (image)
            manager.StopOperation();
    });
    ASSERT_TRUE(manager.StartOperation());
    ASSERT_TRUE(WaitFor([&] { return !manager.InOperation(); }, std::chrono::seconds(120), true));
    ASSERT_TRUE(manager.WaitForThreads(30000));
    EXPECT_TRUE(first->Rendered);
    EXPECT_FALSE(second->Rendered);
    EXPECT_FALSE(first->ID().IsNull());
    EXPECT_EQ(CountToCapture(tree->RootItem()), 1);

    const TOutcome out = RunOperation(manager);
    EXPECT_TRUE(out.Completed);
    EXPECT_EQ(out.Status, 0);
    EXPECT_TRUE(second->Rendered);
    EXPECT_FALSE(skipped->Rendered);
    EXPECT_EQ(out.Texts.value(0), "Importing: " + site.Url("/page2.html"));
    EXPECT_EQ(out.Images, 1);

    TConnectionManager cm;
    cm.SetDBPath(path);
    cm.SetPassword(ConvDBPassword());
    TConvFavEntityController controller(&cm);
    for (TConvBookmarkItem* item : {first, second}) {
        std::unique_ptr<TAbstractEntity> e = controller.FindById(item->ID(), true);
        ASSERT_TRUE(e) << item->Title().toStdString(); // the first run's row was kept
        EXPECT_FALSE(static_cast<TConvFavEntity*>(e.get())->Thumb().IsEmpty());
    }
    EXPECT_FALSE(controller.FindById(skipped->ID(), true));
}

TEST_F(ConverterTransfer, StoppingDuringARequestWithoutAnswerEndsAtOnce) {
    std::atomic<int> held{0};
    Peer.Handle("POST", "/conv.func", [&](const TPeerRequest&) {
        ++held;
        Peer.HoldUntilStopped();
        return TPeerReply{};
    });
    Add(Tree->RootItem(), bkBookmark, "one", "https://one.example/");
    bool completed = false;
    Manager.SetOnComplete([&](TBaseOperationThread*, int) { completed = true; });
    ASSERT_TRUE(Manager.StartOperation());
    ASSERT_TRUE(WaitFor([&] { return held.load() == 1; }, std::chrono::seconds(60), true));
    Manager.StopOperation();
    // Far below the sender's own time-out: the stop cancels the request.
    EXPECT_TRUE(Manager.WaitForThreads(10000));
    EXPECT_FALSE(completed);
    EXPECT_FALSE(static_cast<TConvBookmarkItem*>(Tree->RootItem()->GetItem(0))->Sent);
    Peer.Stop();
}

TEST(ConverterCapturePass, StoppingWhileAPageNeverFinishesEndsAtOnce) {
    TempHome home;
    const QString path = home.file("conv.fdb");
    ASSERT_TRUE(ConvDBInitialization(path));
    auto tree = std::make_shared<TConvBookmarkTree>();
    TConvBookmarkItem* page = Add(tree->RootItem(), bkBookmark, "Unreachable", "http://169.254.1.1/");
    TRenderManager manager;
    manager.BookmarkTree = tree;
    manager.DBPath = path;
    int reports = 0;
    manager.SetOnProgress(
        [&](TBaseOperationThread*, int, int, int, const QString&, const QImage*) { ++reports; });
    ASSERT_TRUE(manager.StartOperation());
    ASSERT_TRUE(WaitFor([&] { return reports == 1; }, std::chrono::seconds(60), true)); // the page is queued
    manager.StopOperation();
    EXPECT_TRUE(manager.WaitForThreads(20000)); // far below the page's own limit of 60 s
    EXPECT_FALSE(page->Rendered);               // the next run captures it again
}
