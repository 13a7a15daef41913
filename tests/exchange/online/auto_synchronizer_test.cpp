// The automatic synchronizer: the progress messages of whole runs against the loopback server,
// the 30-second wait on a manual clock, the parents-first announcements, runs that settle when
// the server sends back the client's own uploads, and no overlap with a run that is still ending.
#include "common/db/db_firebird.h"
#include "common/db/db_session.h"
#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "core/fav_entity.h"
#include "core/global_texts.h"
#include "core/utc_time.h"
#include "exchange/online/auto_synchronizer.h"
#include "support/favdb_test_support.h"
#include "support/wait_for.h"
#include "sync_test_support.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

const QString kLogin = "auto@example.com";
const QString kPassword = "Auto-Passw0rd";

using TPair = std::pair<int, int>;

// A window that records the progress messages it receives.
class TOwnerWindow {
public:
    TOwnerWindow() {
        Handle = AllocateHWnd([this](TMessage& m) {
            if (m.Msg == OnlineSynchProgressMessage())
                Received.emplace_back(int(m.WParam), int(m.LParam));
        });
    }
    ~TOwnerWindow() { DeallocateHWnd(Handle); }
    HWND Handle;
    std::vector<TPair> Received;
};

class AutoSynchronizerTest : public SyncTestBase {
protected:
    AutoSynchronizerTest() {
        Server->AddAccount(kLogin, kPassword);
        DbPath = Dir.filePath("fav.fdb");
        CopyFreshDatabase(DbPath);
        Connections.SetDBPath(DbPath);
    }
    ~AutoSynchronizerTest() override {
        Sync.reset();
        EXPECT_TRUE(TReplicationThread::WaitForAllThreads(20000));
        LoadLinksOnlyMode = false;
    }

    void MakeSynchronizer(IClock* clock = nullptr, TReplicationThreadFactory threads = {}) {
        if (!threads)
            threads = ReplicationThreadClass<TIncrementalReplicationThread_V1>();
        Sync = std::make_unique<TAutoOnlineSynchronizer>(clock, &Provider,
                                                         [this, threads](TClientReplicationManager* m) {
                                                             ++RunsMade;
                                                             return threads(m);
                                                         });
        Sync->SetServerHost(Server->Host());
        Sync->SetServerPort(Server->Port());
        Sync->SetLogin(kLogin);
        Sync->SetPassword(kPassword);
        Sync->Manager().ClientGUID = ClientGUID();
        Sync->Manager().ConnectionManager = &Connections;
        Sync->OwnerWindow = Owner.Handle;
        Sync->RenderDocument = [this](const TGUID& id) { Rendered.push_back(id); };
    }

    // Waits until no run is registered and every thread has ended, then delivers what was posted.
    void WaitRunsEnded() {
        ASSERT_TRUE(WaitFor([&] { return !Sync->Manager().IsRunning(); }, std::chrono::seconds(60), true));
        ASSERT_TRUE(TReplicationThread::WaitForAllThreads(20000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void Notice(TEntityAction action) {
        TEntityMessage m(TGUID::Create(), QStringLiteral("Replication"), action);
        Provider.SendEntityMessage(m);
    }
    TGUID AddFavorite(const QString& name) {
        const TGUID id = TGUID::Create();
        TFBDatabase db;
        db.SetDatabaseName(DbPath);
        db.Connect();
        db.DefaultTransaction()->StartTransaction();
        TFBQuery q(&db);
        q.SetSQLText("insert into FAVORITIES_DOCUMENTS(ID, FID, NAME, LINK, OBJECT_TYPE, CREATED, MODIFIED, "
                     "REPLICATED) values(:ID, :FID, :NAME, 'https://example.com/', 0, :C, :C, 0)");
        q.ParamByName("ID").SetAsGUID(id);
        q.ParamByName("FID").SetAsGUID(DBSchema::RootFolderID());
        q.ParamByName("NAME").SetAsString(name);
        q.ParamByName("C").SetAsDateTime(NowUTC());
        q.ExecQuery();
        q.Close();
        db.DefaultTransaction()->Commit();
        return id;
    }

    int Replicated(const TGUID& id) {
        TFBDatabase db;
        db.SetDatabaseName(DbPath);
        db.Connect();
        db.DefaultTransaction()->StartTransaction();
        TFBQuery q(&db);
        q.SetSQLText("select REPLICATED from FAVORITIES_DOCUMENTS where ID = :ID");
        q.ParamByName("ID").SetAsGUID(id);
        q.ExecQuery();
        const int v = q.Eof() ? -1 : q.Field(0).AsInteger();
        q.Close();
        db.DefaultTransaction()->Commit();
        return v;
    }

    QString DbPath;
    TManualClock Clock; // outlives the synchronizer that runs on it
    TConnectionManager Connections;
    TEntityProvider Provider;
    TOwnerWindow Owner;
    std::vector<TGUID> Rendered;
    int RunsMade = 0; // runs set up by the synchronizer's manager
    std::unique_ptr<TAutoOnlineSynchronizer> Sync;
};

} // namespace

TEST_F(AutoSynchronizerTest, RunsPostTheirProgressAndStatus) {
    const std::vector<TPair> success = {{0, 1},  {5, 1},  {10, 1}, {15, 1},  {25, 1}, {50, 1},
                                        {55, 1}, {65, 1}, {90, 1}, {100, 1}, {101, 4}};
    struct TCase {
        const char* Name;
        bool OneShot;
        QString FailStep;
        std::vector<TPair> Expected;
        int Status;
        bool ListenerActive;
    } cases[] = {
        {"one-shot success", true, "", success, 4, false},
        {"continuous, store preparation fails",
         false,
         "PrepareForDataStore",
         {{0, 1}, {5, 1}, {10, 1}, {15, 3}, {101, 3}},
         3,
         true},
        // The stop after the failure detaches the run: no completion message follows.
        {"one-shot, store preparation fails",
         true,
         "PrepareForDataStore",
         {{0, 1}, {5, 1}, {10, 1}, {15, 3}},
         3,
         false},
        {"one-shot, session open fails", true, "open", {{0, 1}, {5, 3}}, 3, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeSynchronizer();
        Owner.Received.clear();
        if (!c.FailStep.isEmpty())
            Server->FailStep(c.FailStep);
        Sync->Start(true, c.OneShot, true);
        EXPECT_TRUE(Sync->Running());
        WaitRunsEnded();
        EXPECT_EQ(Owner.Received, c.Expected);
        EXPECT_EQ(Sync->Status(), c.Status);
        EXPECT_FALSE(Sync->Running());
        EXPECT_EQ(Sync->ListenerActive(), c.ListenerActive);
        EXPECT_EQ(Sync->LastTime() != 0, c.Status == 4);
        if (c.Status == 3) {
            EXPECT_TRUE(ErrorLogText().contains("Online Synchro Progress"));
        }
        Sync.reset();
    }

    struct TText {
        int Code;
        const char* Text;
    } texts[] = {{0, "Ok"},
                 {1, "Cannot init session. No connection or incorrect login or password."},
                 {2, "Error code 2"},
                 {9, "Error code 9"},
                 {10, "Unknown Error"},
                 {-1, "Unknown Error"}};
    for (const TText& t : texts)
        EXPECT_EQ(TAutoOnlineSynchronizer::ResultCodeToText(t.Code), QString::fromUtf8(t.Text)) << t.Code;
}

TEST_F(AutoSynchronizerTest, ContinuousModeRunsThirtySecondsAfterTheLastChange) {
    TManualClock& clock = Clock;
    MakeSynchronizer(&clock);
    Sync->Start(false, false, false);
    EXPECT_EQ(Sync->Status(), 2);
    EXPECT_FALSE(Sync->Running());

    // Three changes 10 seconds apart start exactly one run, 30 seconds after the third.
    for (int i = 0; i < 3; ++i) {
        if (i)
            clock.Advance(10000);
        Notice(eaAsk);
    }
    clock.Advance(29999);
    EXPECT_FALSE(Sync->Running());
    clock.Advance(1);
    EXPECT_TRUE(Sync->Running());
    WaitRunsEnded();
    EXPECT_EQ(RunsMade, 1);
    EXPECT_EQ(Owner.Received.back(), TPair(101, 2));
    EXPECT_FALSE(Sync->TimerEnabled());

    // Other actions never start a run.
    Notice(eaModify);
    Notice(eaCreate);
    clock.Advance(60000);
    EXPECT_EQ(RunsMade, 1);

    // A change during a run restarts the wait; the shot during the run leaves it alone and the
    // timer fires again 30 seconds later, which starts the next run. (A run cannot complete while
    // this thread handles no events.)
    Notice(eaAsk);
    clock.Advance(30000);
    ASSERT_TRUE(Sync->Running());
    Notice(eaAsk);
    clock.Advance(30000); // fires during the run
    EXPECT_EQ(RunsMade, 2);
    WaitRunsEnded();
    EXPECT_TRUE(Sync->TimerEnabled());
    clock.Advance(30000);
    WaitRunsEnded();
    EXPECT_EQ(RunsMade, 3);

    // Muted: notices are ignored.
    Sync->Stop();
    EXPECT_EQ(Sync->Status(), 0);
    Sync->Start(false, false, true);
    Notice(eaAsk);
    clock.Advance(60000);
    EXPECT_EQ(RunsMade, 3);
}

TEST_F(AutoSynchronizerTest, AcceptedRowsAreAnnouncedParentsFirst) {
    MakeSynchronizer();
    std::vector<QString> seen;
    TEntityListener listener;
    listener.OnEntityNotify = [&](TEntityListener*, TEntityMessage* m) {
        QString s =
            m->EntitySet() + ":" + m->EntityID().ToString().mid(1, 1) + QString::number(m->EntityAction());
        if (auto* f = dynamic_cast<TFavEntityMessage*>(m))
            s += "<" + f->Parent.ToString().mid(1, 1);
        seen.push_back(s);
    };
    listener.SetEntityProvider(&Provider);

    auto id = [](char c) {
        return TGUID::FromString("{" + QString(QChar(c)) + "0000000-0000-0000-0000-000000000000}");
    };
    struct TRow {
        char ID, FID;
        int Type, Action;
    };
    struct TCase {
        const char* Name;
        std::vector<TRow> Rows;
        std::vector<QString> Expected; // set:ID action<parent
        std::vector<char> Rendered;
        bool LinksOnly = false;
    } cases[] = {
        {"children before parents in the download",
         {{'C', 'B', 0, 0}, {'B', 'A', 1, 0}, {'A', '9', 1, 1}},
         {"Favorities:A1<9", "Favorities:B0<A", "Favorities:C0<B"},
         {'C'}},
        {"own parent, absent parent, deleted document",
         {{'A', 'A', 2, 1}, {'B', '8', 0, 1}, {'C', 'A', 0, 2}},
         {"Favorities:A1<A", "Favorities:B1<8", "Favorities:C2<A"},
         {'B'}},
        {"a cycle of two", {{'A', 'B', 1, 0}, {'B', 'A', 1, 0}}, {"Favorities:B0<A", "Favorities:A0<B"}, {}},
        {"a cycle of three under a document",
         {{'D', 'A', 0, 0}, {'A', 'B', 1, 1}, {'B', 'C', 1, 1}, {'C', 'A', 1, 1}},
         {"Favorities:C1<A", "Favorities:B1<C", "Favorities:A1<B", "Favorities:D0<A"},
         {'D'}},
        {"links only: no pictures asked for", {{'A', '9', 0, 0}}, {"Favorities:A0<9"}, {}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        LoadLinksOnlyMode = c.LinksOnly;
        seen.clear();
        Rendered.clear();
        TAcceptedGuidPool_V1 pool;
        pool.AddSearchButton(id('E'), 2);
        for (const TRow& r : c.Rows)
            pool.AddFavDoc(id(r.ID), id(r.FID), r.Type, uint8_t(r.Action));
        Sync->NotifyAcceptedItems(&pool);
        std::vector<QString> expected = {"SearchBtns:E2"};
        expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
        ASSERT_TRUE(WaitFor([&] { return seen.size() >= expected.size(); }, std::chrono::seconds(30), true))
            << QStringList(seen.begin(), seen.end()).join(" ").toStdString();
        EXPECT_EQ(seen, expected);
        std::vector<TGUID> rendered;
        for (char r : c.Rendered)
            rendered.push_back(id(r));
        EXPECT_EQ(Rendered, rendered);
    }
}

TEST_F(AutoSynchronizerTest, RunsSettleWhenTheServerSendsBackOwnUploads) {
    Server = std::make_unique<TSyncTestServer>(ServerCert, TSyncTestServer::TOptions{ClientGUID(), true, 40});
    Server->AddAccount(kLogin, kPassword);
    TManualClock& clock = Clock;
    MakeSynchronizer(&clock);
    // A capture stores the document anew, which leaves it to go up and announces the change.
    Sync->RenderDocument = [this](const TGUID& id) {
        Rendered.push_back(id);
        TFBDatabase db;
        db.SetDatabaseName(DbPath);
        db.Connect();
        db.DefaultTransaction()->StartTransaction();
        TFBQuery q(&db);
        q.SetSQLText("update FAVORITIES_DOCUMENTS set MODIFIED = :M, REPLICATED = 0 where ID = :ID");
        q.ParamByName("M").SetAsDateTime(NowUTC());
        q.ParamByName("ID").SetAsGUID(id);
        q.ExecQuery();
        q.Close();
        db.DefaultTransaction()->Commit();
        Notice(eaAsk);
    };
    const TGUID doc = AddFavorite("Local page");
    Sync->Start(true, false, false);
    WaitRunsEnded();
    ASSERT_EQ(Owner.Received.back(), TPair(101, 2));
    for (int round = 0; round < 3; ++round) {
        clock.Advance(30000);
        WaitRunsEnded();
    }
    EXPECT_EQ(RunsMade, 1);
    EXPECT_TRUE(Rendered.empty());
    EXPECT_TRUE(Server->Favorite(kLogin, doc).has_value());
    EXPECT_EQ(Replicated(doc), 1);
}

namespace {
// A run that ignores the stop until the test lets it end.
std::atomic<bool> gLetEnd{false};
std::atomic<int> gThreadsMade{0};
class TStubbornThread : public TIncrementalReplicationThread_V1 {
public:
    explicit TStubbornThread(TClientReplicationManager* m) : TIncrementalReplicationThread_V1(m) {
        ++gThreadsMade;
    }

protected:
    void Execute() override {
        ::WaitFor([] { return gLetEnd.load(); }, std::chrono::seconds(60));
        SetCompleted(0);
    }
};
} // namespace

TEST_F(AutoSynchronizerTest, AStoppedRunStillEndingIsNeverOverlapped) {
    gLetEnd = false;
    gThreadsMade = 0;
    MakeSynchronizer(nullptr, ReplicationThreadClass<TStubbornThread>());
    Sync->Start(true, true, true);
    ASSERT_EQ(gThreadsMade, 1);
    Sync->Stop(); // gives up waiting after a while; the run goes on
    Sync->Start(true, true, true);
    EXPECT_EQ(gThreadsMade, 1);
    EXPECT_EQ(Sync->Status(), 3);
    EXPECT_FALSE(Sync->Running());
    gLetEnd = true;
    ASSERT_TRUE(TReplicationThread::WaitForAllThreads(20000));
    Sync->Start(true, true, true);
    EXPECT_EQ(gThreadsMade, 2);
    EXPECT_TRUE(Sync->Running());
    Sync->Stop();
}
