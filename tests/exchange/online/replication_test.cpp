// Whole synchronization runs: two favorites databases synchronize through the loopback server.
#include "common/db/db_firebird.h"
#include "common/db/db_session.h"
#include "core/db_schema.h"
#include "core/db_upgrade.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/utc_time.h"
#include "exchange/online/replication_thread.h"
#include "support/wait_for.h"
#include "sync_test_support.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <climits>
#include <gtest/gtest.h>

namespace {

const QString kReplicationLogin = "user@example.com";
constexpr std::chrono::minutes kRunLimit{3}; // how long a test waits for one run to end
const QString kReplicationPassword = "s3cret-Passw0rd";

// A favorites database file as the user's side of the program changes it: every change is its
// own committed transaction and leaves the row unreplicated, as the favorites store does.
class TFavFile {
public:
    // A copy of one freshly created database with a DB_ID of its own (creating a database for
    // every side of every test would take most of the test's time).
    explicit TFavFile(const QString& path) : Path(path) {
        static QTemporaryDir templateDir;
        static const QString templatePath = [] {
            const QString p = templateDir.filePath("template.fdb");
            TDBInitializationContext ctx;
            CreateDatabase(p, ctx);
            return p;
        }();
        if (!QFile::copy(templatePath, path))
            throw std::runtime_error("cannot copy the template database");
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        Exec([&](TFBQuery& q) {
            q.SetSQLText("update SYSTEMDATA set SYSTEMVALUE = :V where NAME = 'DB_ID'");
            q.ParamByName("V").SetAsString(TGUID::Create().ToString());
            q.ExecQuery();
        });
        Manager.SetDBPath(path);
    }

    template <class F> void Exec(F&& f) {
        TFBDatabase db;
        db.SetDatabaseName(Path);
        db.Connect();
        db.DefaultTransaction()->StartTransaction();
        TFBQuery q(&db);
        f(q);
        q.Close();
        db.DefaultTransaction()->Commit();
    }

    TGUID AddFavorite(const TGUID& parent, const QString& name, int type = 0,
                      const QString& link = "https://example.com/") {
        const TGUID id = TGUID::Create();
        Exec([&](TFBQuery& q) {
            q.SetSQLText(
                "insert into FAVORITIES_DOCUMENTS(ID, FID, NAME, LINK, OBJECT_TYPE, DESCRIPTION, CREATED, "
                "MODIFIED, REPLICATED) values(:ID, :FID, :NAME, :LINK, :T, :D, :C, :C, 0)");
            q.ParamByName("ID").SetAsGUID(id);
            q.ParamByName("FID").SetAsGUID(parent);
            q.ParamByName("NAME").SetAsString(name);
            q.ParamByName("LINK").SetAsString(link);
            q.ParamByName("T").SetAsInteger(type);
            q.ParamByName("D").SetAsString("about " + name);
            q.ParamByName("C").SetAsDateTime(NowUTC());
            q.ExecQuery();
        });
        return id;
    }
    void Update(const TGUID& id, const QString& column, const QVariant& value) {
        Exec([&](TFBQuery& q) {
            q.SetSQLText("update FAVORITIES_DOCUMENTS set " + column +
                         " = :V, MODIFIED = :M, REPLICATED = 0 where ID = :ID");
            if (value.typeId() == QMetaType::QString)
                q.ParamByName("V").SetAsString(value.toString());
            else if (value.canConvert<TGUID>())
                q.ParamByName("V").SetAsGUID(value.value<TGUID>());
            else
                q.ParamByName("V").SetAsDateTime(value.toDouble());
            q.ParamByName("M").SetAsDateTime(NowUTC());
            q.ParamByName("ID").SetAsGUID(id);
            q.ExecQuery();
        });
    }
    void Rename(const TGUID& id, const QString& name) { Update(id, "NAME", name); }
    void Move(const TGUID& id, const TGUID& parent) { Update(id, "FID", QVariant::fromValue(parent)); }
    void Delete(const TGUID& id) { Update(id, "DELETED", NowUTC()); }
    TGUID AddSearchButton(const QString& name) {
        const TGUID id = TGUID::Create();
        Exec([&](TFBQuery& q) {
            q.SetSQLText("insert into SEARCH_BUTTONS(ID, NAME, LINK, SORTORDERNUM, MODIFIED, REPLICATED) "
                         "values(:ID, :N, 'https://search.example/?q=<search>', 9, :M, 0)");
            q.ParamByName("ID").SetAsGUID(id);
            q.ParamByName("N").SetAsString(name);
            q.ParamByName("M").SetAsDateTime(NowUTC());
            q.ExecQuery();
        });
        return id;
    }

    // Every row and the replication bookkeeping, as text, for "nothing changed" comparisons.
    QStringList State(bool withReplicaLast = true) {
        QStringList out;
        Exec([&](TFBQuery& q) {
            q.SetSQLText(
                "select ID, FID, NAME, LINK, OBJECT_TYPE, DELETED, REPLICATED, DESCRIPTION, REFRESHSITE "
                "from FAVORITIES_DOCUMENTS order by ID");
            for (q.ExecQuery(); !q.Eof(); q.Next()) {
                QStringList r;
                for (int i = 0; i < q.FieldCount(); ++i)
                    r << (i < 2 ? q.Field(i).AsGUID().ToString() : q.Field(i).AsString());
                out << "F " + r.join("|");
            }
            q.Close();
            q.SetSQLText(
                "select ID, NAME, LINK, SORTORDERNUM, DELETED, REPLICATED from SEARCH_BUTTONS order by ID");
            for (q.ExecQuery(); !q.Eof(); q.Next())
                out << "S " + q.Field(0).AsGUID().ToString() + "|" + q.Field(1).AsString() + "|" +
                           q.Field(2).AsString() + "|" + q.Field(4).AsString() + "|" + q.Field(5).AsString();
            q.Close();
            q.SetSQLText(withReplicaLast ? "select NAME, SYSTEMVALUE from SYSTEMDATA where NAME in ('DB_ID', "
                                           "'Replica_Last') order by NAME"
                                         : "select NAME, SYSTEMVALUE from SYSTEMDATA where NAME = 'DB_ID'");
            for (q.ExecQuery(); !q.Eof(); q.Next())
                out << "D " + q.Field(0).AsString() + "=" + q.Field(1).AsString();
        });
        return out;
    }
    // What the two sides must agree on: rows without the local bookkeeping columns.
    QStringList Content() {
        QStringList out;
        Exec([&](TFBQuery& q) {
            q.SetSQLText(
                "select ID, FID, NAME, LINK, OBJECT_TYPE, DELETED from FAVORITIES_DOCUMENTS order by ID");
            for (q.ExecQuery(); !q.Eof(); q.Next())
                out << "F " + q.Field(0).AsGUID().ToString() + "|" + q.Field(1).AsGUID().ToString() + "|" +
                           q.Field(2).AsString() + "|" + q.Field(3).AsString() + "|" + q.Field(4).AsString() +
                           "|" + (q.Field(5).IsNull() ? "live" : "deleted");
            q.Close();
            q.SetSQLText("select ID, NAME, LINK, DELETED from SEARCH_BUTTONS order by ID");
            for (q.ExecQuery(); !q.Eof(); q.Next())
                out << "S " + q.Field(0).AsGUID().ToString() + "|" + q.Field(1).AsString() + "|" +
                           q.Field(2).AsString() + "|" + (q.Field(3).IsNull() ? "live" : "deleted");
        });
        return out;
    }
    QString Value(const TGUID& id, const QString& column) {
        QString v;
        Exec([&](TFBQuery& q) {
            q.SetSQLText("select " + column + " from FAVORITIES_DOCUMENTS where ID = :ID");
            q.ParamByName("ID").SetAsGUID(id);
            q.ExecQuery();
            v = q.Eof() ? QStringLiteral("<none>")
                        : (column == "FID" ? q.Field(0).AsGUID().ToString() : q.Field(0).AsString());
        });
        return v;
    }

    QString Path;
    TConnectionManager Manager;
};

struct TRunResult {
    int ErrorCode = -100;
    std::vector<int> Progress;
    size_t AcceptedFavorites = 0;
    size_t AcceptedButtons = 0;
};

class ReplicationTest : public SyncTestBase {
protected:
    ReplicationTest() : A(Dir.filePath("a.fdb")), B(Dir.filePath("b.fdb")) {
        Server->AddAccount(kReplicationLogin, kReplicationPassword);
    }
    ~ReplicationTest() override { EXPECT_TRUE(TReplicationThread::WaitForAllThreads(10000)); }

    std::unique_ptr<TClientReplicationManager> MakeManager(TFavFile& side) {
        auto m = std::make_unique<TClientReplicationManager>(
            ReplicationThreadClass<TIncrementalReplicationThread_V1>());
        m->Host = Server->Host();
        m->Port = Server->Port();
        m->Login = kReplicationLogin;
        m->Password = kReplicationPassword;
        m->ClientGUID = ClientGUID();
        m->ConnectionManager = &side.Manager;
        return m;
    }

    // Runs one synchronization and processes events until the thread has ended.
    TRunResult Run(TFavFile& side,
                   const std::function<void(TClientReplicationManager&, int)>& onProgress = {},
                   uint32_t replyTimeOut = RMP_REPLY_TIMEOUT_MS) {
        TRunResult r;
        auto m = MakeManager(side);
        m->ReplyTimeOut = replyTimeOut;
        bool completed = false;
        m->OnProgress = [&](TReplicationThread*, int p, int e) {
            r.Progress.push_back(p * 100 + e);
            if (onProgress)
                onProgress(*m, p);
        };
        m->OnComplete = [&](TReplicationThread*, int code, TAcceptedGuidPool* pool) {
            completed = true;
            r.ErrorCode = code;
            if (auto* p = dynamic_cast<TAcceptedGuidPool_V1*>(pool)) {
                r.AcceptedFavorites = p->FavDocs.size();
                r.AcceptedButtons = p->SearchButtons.size();
            }
        };
        EXPECT_TRUE(m->StartReplication());
        // A run of hundreds of rows with pictures on a loaded machine may take a while.
        EXPECT_TRUE(WaitFor([&] { return !m->IsRunning(); }, kRunLimit, true));
        (void)completed;
        return r;
    }

    TFavFile A, B;
};

} // namespace

TEST_F(ReplicationTest, TwoDatabasesSynchronizeBothWays) {
    ASSERT_EQ(Run(A).ErrorCode, 0);
    ASSERT_EQ(Run(B).ErrorCode, 0);
    ASSERT_EQ(Run(A).ErrorCode, 0);
    EXPECT_EQ(A.Content(), B.Content());

    const TGUID root = DBSchema::RootFolderID();
    const TGUID folder = A.AddFavorite(root, "Work", 1);
    const TGUID page = A.AddFavorite(folder, "Quarn docs");
    const TGUID button = B.AddSearchButton("Dictionary");
    ASSERT_EQ(Run(A).ErrorCode, 0);
    ASSERT_EQ(Run(B).ErrorCode, 0);
    EXPECT_EQ(B.Value(page, "NAME"), "Quarn docs");
    EXPECT_EQ(B.Value(page, "FID"), folder.ToString());
    EXPECT_EQ(B.Value(page, "REFRESHSITE"), "1"); // a live document from the server is captured anew
    ASSERT_EQ(Run(A).ErrorCode, 0);
    EXPECT_EQ(A.Content(), B.Content());
    EXPECT_TRUE(A.Content().join("\n").contains("Dictionary"));

    A.Rename(page, "Quarn documentation");
    A.Move(page, root);
    ASSERT_EQ(Run(A).ErrorCode, 0);
    ASSERT_EQ(Run(B).ErrorCode, 0);
    EXPECT_EQ(B.Value(page, "NAME"), "Quarn documentation");
    EXPECT_EQ(B.Value(page, "FID"), root.ToString());

    B.Delete(page);
    ASSERT_EQ(Run(B).ErrorCode, 0);
    ASSERT_EQ(Run(A).ErrorCode, 0);
    EXPECT_NE(A.Value(page, "DELETED"), "");
    EXPECT_EQ(A.Value(page, "DESCRIPTION"), ""); // a deleted row's text and pictures are cleared
    EXPECT_EQ(A.Content(), B.Content());

    // A third round changes no row on either side (only the replica numbers move on).
    const QStringList a = A.State(false), b = B.State(false);
    Server->ClearCommands();
    const TRunResult ra = Run(A), rb = Run(B);
    EXPECT_EQ(ra.ErrorCode, 0);
    EXPECT_EQ(rb.ErrorCode, 0);
    EXPECT_EQ(ra.AcceptedFavorites + rb.AcceptedFavorites + ra.AcceptedButtons + rb.AcceptedButtons, 0u);
    EXPECT_EQ(Server->UploadedRows(), 0);
    EXPECT_EQ(A.State(false), a);
    EXPECT_EQ(B.State(false), b);
    (void)button;
}

TEST_F(ReplicationTest, StepsAndProgressOfARun) {
    const TRunResult r = Run(A);
    EXPECT_EQ(r.ErrorCode, 0);
    EXPECT_EQ(r.Progress, (std::vector<int>{500, 1000, 1500, 2500, 5000, 5500, 6500, 9000, 10000}));
    const QStringList cmds = Server->Commands();
    EXPECT_EQ(cmds.first(), "replybylogin");
    EXPECT_EQ(cmds.mid(1, 4), (QStringList{"open", "InitLock", "PrepareForDataStore", "StoreSearchButtons"}));
    EXPECT_TRUE(cmds.contains("Complete"));
    // The first run of a database whose DB_ID differs from the account's uploads everything and
    // loads from -1; afterwards the database holds the account's DB_ID.
    ASSERT_FALSE(Server->LoadRanges().isEmpty());
    EXPECT_EQ(Server->LoadRanges().first().first, -1);
    EXPECT_TRUE(A.State().join("\n").contains("D Replica_Last=1"));
}

TEST_F(ReplicationTest, AFailedStepLeavesTheDatabaseAsItWas) {
    ASSERT_EQ(Run(A).ErrorCode, 0);
    ASSERT_EQ(Run(B).ErrorCode, 0);
    struct Step {
        const char* name;
        int code;
    };
    const Step steps[] = {{"replybylogin", 1},
                          {"open", 1},
                          {"InitLock", 2},
                          {"PrepareForDataStore", 3},
                          {"StoreSearchButtons", 4},
                          {"StoreFavoritiesDocuments", 5},
                          {"PrepareForDataLoad", 6},
                          {"LoadSearchButtons", 7},
                          {"LoadFavoritiesDocuments", 8},
                          {"Complete", 9}};
    for (const Step& s : steps) {
        // Work in both directions is pending: A has a new row, B has sent one.
        A.AddFavorite(DBSchema::RootFolderID(), QString("from A before ") + s.name);
        B.AddFavorite(DBSchema::RootFolderID(), QString("from B before ") + s.name);
        ASSERT_EQ(Run(B).ErrorCode, 0);
        const QStringList before = A.State();
        Server->FailStep(s.name);
        EXPECT_EQ(Run(A).ErrorCode, s.code) << s.name;
        EXPECT_EQ(A.State(), before) << s.name;
        EXPECT_EQ(Run(A).ErrorCode, 0) << s.name;
        EXPECT_TRUE(A.Content().join("\n").contains(QString("from B before ") + s.name));
    }
    ASSERT_EQ(Run(B).ErrorCode, 0);
    EXPECT_EQ(A.Content(), B.Content());
}

TEST_F(ReplicationTest, CorruptReplyAndStalledServerFailTheRun) {
    ASSERT_EQ(Run(A).ErrorCode, 0);
    B.AddFavorite(DBSchema::RootFolderID(), "from B");
    ASSERT_EQ(Run(B).ErrorCode, 0);
    const QStringList before = A.State();

    Server->CorruptArchiveAt("LoadFavoritiesDocuments");
    EXPECT_EQ(Run(A).ErrorCode, 8);
    EXPECT_EQ(A.State(), before);
    Server->CorruptArchiveAt("InitLock");
    EXPECT_EQ(Run(A).ErrorCode, 2);
    EXPECT_EQ(A.State(), before);

    Server->StallStep("PrepareForDataLoad", 8000);
    EXPECT_EQ(Run(A, {}, 2500).ErrorCode, 6);
    EXPECT_EQ(A.State(), before);

    EXPECT_EQ(Run(A).ErrorCode, 0);
    EXPECT_TRUE(A.Content().join("\n").contains("from B"));
}

TEST_F(ReplicationTest, ARowChangedDuringARunIsSentNextTime) {
    ASSERT_EQ(Run(A).ErrorCode, 0);
    const TGUID page = A.AddFavorite(DBSchema::RootFolderID(), "version 1");
    // The run reads "version 1"; after the lock the user renames the page again.
    const TRunResult r = Run(A, [&](TClientReplicationManager&, int progress) {
        if (progress == 10)
            A.Rename(page, "version 2");
    });
    EXPECT_EQ(r.ErrorCode, 0);
    EXPECT_EQ(A.Value(page, "NAME"), "version 2");
    EXPECT_EQ(A.Value(page, "REPLICATED"), "0");
    ASSERT_EQ(Run(A).ErrorCode, 0);
    ASSERT_EQ(Run(B).ErrorCode, 0);
    EXPECT_EQ(B.Value(page, "NAME"), "version 2");
}

TEST_F(ReplicationTest, AnEditAfterTheUploadNeitherWaitsNorIsLost) {
    ASSERT_EQ(Run(A).ErrorCode, 0);
    const TGUID page = A.AddFavorite(DBSchema::RootFolderID(), "version 1");
    const TGUID gone = A.AddFavorite(DBSchema::RootFolderID(), "deleted during the run");
    QString editError = "not edited";
    // Once the rows went up (progress 50) the user renames one and deletes the other, as the
    // favorites store does (a deletion leaves MODIFIED as it was).
    const TRunResult r = Run(A, [&](TClientReplicationManager&, int progress) {
        if (progress != 50)
            return;
        try {
            A.Rename(page, "version 2");
            A.Exec([&](TFBQuery& q) {
                q.SetSQLText("update FAVORITIES_DOCUMENTS set DELETED = :D, REPLICATED = 0 where ID = :ID");
                q.ParamByName("D").SetAsDateTime(NowUTC());
                q.ParamByName("ID").SetAsGUID(gone);
                q.ExecQuery();
            });
            editError.clear();
        } catch (const std::exception& e) {
            editError = QString::fromUtf8(e.what());
        }
    });
    EXPECT_EQ(r.ErrorCode, 0);
    EXPECT_EQ(editError, "");
    EXPECT_EQ(A.Value(page, "NAME"), "version 2");
    EXPECT_EQ(A.Value(page, "REPLICATED"), "0");
    EXPECT_NE(A.Value(gone, "DELETED"), "");
    EXPECT_EQ(A.Value(gone, "REPLICATED"), "0");
    // The next run sends both changes; the other side gets them.
    ASSERT_EQ(Run(A).ErrorCode, 0);
    EXPECT_EQ(A.Value(page, "REPLICATED"), "1");
    EXPECT_EQ(A.Value(gone, "REPLICATED"), "1");
    ASSERT_EQ(Run(B).ErrorCode, 0);
    EXPECT_EQ(B.Value(page, "NAME"), "version 2");
    EXPECT_NE(B.Value(gone, "DELETED"), "");
}

// The user renames a page through the favorites controller on the main thread while the run waits
// for a progress hand-over: in the middle of a full run (which sends every row), of an incremental
// run, and right after the run downloaded the other computer's version of the page. The run holds
// no lock on the page, so the store neither waits (a store that met a run's lock would wait for the
// 10 s lock time-out and fail) nor loses the rename; the next run sends it.
TEST_F(ReplicationTest, AUsersEditDuringARunNeitherWaitsNorIsLost) {
    TEntityProvider provider;
    TFavEntityController controller(&A.Manager, &provider);
    ASSERT_EQ(Run(A).ErrorCode, 0);
    ASSERT_EQ(Run(B).ErrorCode, 0);
    const struct {
        const char* name;
        bool full;     // the account's DB_ID changed: the run sends and loads everything
        int at;        // the progress hand-over during which the user stores
        bool download; // the other computer changed the page before the run
    } cases[] = {
        {"the middle of a full run", true, 25, false},
        {"the middle of an incremental run", false, 50, false},
        {"a row the run has just downloaded", false, 90, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TGUID page = A.AddFavorite(DBSchema::RootFolderID(), "before the run");
        A.AddFavorite(DBSchema::RootFolderID(), QString("sent during ") + c.name);
        ASSERT_EQ(Run(A).ErrorCode, 0);
        ASSERT_EQ(Run(B).ErrorCode, 0);
        if (c.download) {
            B.Rename(page, "from the other computer");
            ASSERT_EQ(Run(B).ErrorCode, 0);
        }
        const TGUID accountDBID = TGUID::Create();
        if (c.full)
            Server->SetServerDBID(kReplicationLogin, accountDBID);
        const QString edit = QString("renamed during ") + c.name;
        bool stored = false;
        qint64 storeMs = -1;
        const TRunResult r = Run(A, [&](TClientReplicationManager&, int progress) {
            if (progress != c.at)
                return;
            std::unique_ptr<TAbstractEntity> entity = controller.FindById(page, false);
            auto* doc = dynamic_cast<TFavDoc*>(entity.get());
            ASSERT_NE(doc, nullptr);
            doc->SetName(edit);
            QElapsedTimer t;
            t.start();
            stored = controller.StoreFavorite(*doc);
            storeMs = t.elapsed();
        });
        EXPECT_EQ(r.ErrorCode, 0);
        EXPECT_TRUE(stored);
        EXPECT_LT(storeMs, 5000); // far below the lock time-out
        EXPECT_EQ(A.Value(page, "NAME"), edit);
        EXPECT_EQ(A.Value(page, "REPLICATED"), "0");
        if (c.full) {
            EXPECT_TRUE(A.State().contains("D DB_ID=" + accountDBID.ToString()));
        }
        // The next run sends the rename.
        ASSERT_EQ(Run(A).ErrorCode, 0);
        EXPECT_EQ(A.Value(page, "REPLICATED"), "1");
        const std::optional<TSyncTestServer::TRow> onServer = Server->Favorite(kReplicationLogin, page);
        ASSERT_TRUE(onServer);
        EXPECT_EQ(onServer->Values.value("NAME").toString(), edit);
        // (After a change of the account's DB_ID the other computer's run is a full one too: it
        // sends its own older version of the page, and the server keeps what came last.)
        ASSERT_EQ(Run(B).ErrorCode, 0);
        if (!c.full) {
            EXPECT_EQ(B.Value(page, "NAME"), edit);
        }
    }
}

TEST_F(ReplicationTest, SpecialFoldersTakeTheServersIdentitiesWithTheirChildren) {
    // Every test database carries the fixed identities; the account's differ.
    const TGUID serverRoot = TGUID::Create(), serverStack = TGUID::Create();
    Server->SetSpecialFolder(kReplicationLogin, 2, serverRoot);
    Server->SetSpecialFolder(kReplicationLogin, 3, serverStack);
    const TGUID child = A.AddFavorite(DBSchema::RootFolderID(), "under the root");
    ASSERT_EQ(Run(A).ErrorCode, 0);
    EXPECT_EQ(A.Value(serverRoot, "OBJECT_TYPE"), "2");
    EXPECT_EQ(A.Value(serverStack, "OBJECT_TYPE"), "3");
    EXPECT_EQ(A.Value(DBSchema::RootFolderID(), "NAME"), "<none>");
    EXPECT_EQ(A.Value(child, "FID"), serverRoot.ToString());
    // The other computer of the account gets the same identities and the child below them.
    ASSERT_EQ(Run(B).ErrorCode, 0);
    EXPECT_EQ(B.Value(serverRoot, "OBJECT_TYPE"), "2");
    EXPECT_EQ(B.Value(child, "FID"), serverRoot.ToString());
}

TEST_F(ReplicationTest, UploadsAreSplitByCostAndEndWithOneCompletePacket) {
    ASSERT_EQ(Run(A).ErrorCode, 0);
    // Rows added in one transaction (a connection per row would make the test slow).
    QByteArray png;
    {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::green);
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
    }
    auto addRows = [&](int plain, int pictures) {
        A.Exec([&](TFBQuery& q) {
            q.SetSQLText(
                "insert into FAVORITIES_DOCUMENTS(ID, FID, NAME, LINK, OBJECT_TYPE, CREATED, MODIFIED, "
                "USECUSTOMPICTURE, ORIGINALPICTURE, REPLICATED) values(:ID, :FID, :NAME, "
                "'https://example.com/', 0, :C, :C, :U, :P, 0)");
            for (int i = 0; i < plain + pictures; ++i) {
                q.ParamByName("ID").SetAsGUID(TGUID::Create());
                q.ParamByName("FID").SetAsGUID(DBSchema::RootFolderID());
                q.ParamByName("NAME").SetAsString("row " + QString::number(i));
                q.ParamByName("C").SetAsDateTime(NowUTC());
                q.ParamByName("U").SetAsInteger(i < plain ? 0 : 1);
                if (i < plain)
                    q.ParamByName("P").SetNull();
                else
                    q.ParamByName("P").SetAsBytes(png);
                q.ExecQuery();
            }
        });
    };
    const struct {
        const char* name;
        int plain, pictures;
        int packets; // "StoreFavoritiesDocuments" commands of the run
    } cases[] = {
        {"nothing to send: one empty, complete packet", 0, 0, 1},
        {"101 plain rows fill one packet exactly", 101, 0, 1},
        {"102 plain rows need a second packet", 102, 0, 2},
        {"a picture costs 50: three rows fill a packet", 0, 5, 2},
        {"pictures and plain rows", 60, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addRows(c.plain, c.pictures);
        Server->ClearCommands();
        ASSERT_EQ(Run(A).ErrorCode, 0);
        EXPECT_EQ(Server->Commands().count("StoreFavoritiesDocuments"), c.packets);
        EXPECT_EQ(Server->UploadedRows(), c.plain + c.pictures);
        int unsent = -1;
        A.Exec([&](TFBQuery& q) {
            q.SetSQLText("select count(*) from FAVORITIES_DOCUMENTS where REPLICATED = 0");
            q.ExecQuery();
            unsent = q.Field(0).AsInteger();
        });
        EXPECT_EQ(unsent, 0); // every row that went up is marked
    }
    ASSERT_EQ(Run(B).ErrorCode, 0);
    EXPECT_EQ(A.Content(), B.Content());
}

TEST_F(ReplicationTest, ServerThumbnailOriginsOutsideThePictureAreRefused) {
    ASSERT_EQ(Run(A).ErrorCode, 0);
    QByteArray png; // an 8 x 8 custom picture travels with its row
    {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::green);
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
    }
    const struct {
        const char* name;
        int x, y;
        bool picture;
        int storedX, storedY; // on the other computer
    } cases[] = {
        {"inside a page picture", 300, 1200, false, 300, 1200},
        {"X near INT_MAX", INT_MAX - 5, 40, false, 0, 40},
        {"Y near INT_MAX", 40, INT_MAX, false, 40, 0},
        {"negative", -1, -2147483647 - 1, false, 0, 0},
        {"inside the custom picture", 8, 3, true, 8, 3},
        {"below the custom picture", 2, 9, true, 2, 0},
    };
    std::vector<TGUID> ids;
    for (const auto& c : cases) {
        const TGUID id = A.AddFavorite(DBSchema::RootFolderID(), c.name);
        A.Exec([&](TFBQuery& q) {
            q.SetSQLText("update FAVORITIES_DOCUMENTS set THUMB_X = :X, THUMB_Y = :Y, USECUSTOMPICTURE = :U, "
                         "ORIGINALPICTURE = :P where ID = :ID");
            q.ParamByName("X").SetAsInteger(c.x);
            q.ParamByName("Y").SetAsInteger(c.y);
            q.ParamByName("U").SetAsInteger(c.picture ? 1 : 0);
            if (c.picture)
                q.ParamByName("P").SetAsBytes(png);
            else
                q.ParamByName("P").SetNull();
            q.ParamByName("ID").SetAsGUID(id);
            q.ExecQuery();
        });
        ids.push_back(id);
    }
    ASSERT_EQ(Run(A).ErrorCode, 0);
    ASSERT_EQ(Run(B).ErrorCode, 0);
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(B.Value(ids[i], "NAME"), cases[i].name); // the row itself is taken
        EXPECT_EQ(B.Value(ids[i], "THUMB_X"), QString::number(cases[i].storedX)) << cases[i].name;
        EXPECT_EQ(B.Value(ids[i], "THUMB_Y"), QString::number(cases[i].storedY)) << cases[i].name;
    }
}

TEST_F(ReplicationTest, ReplicaIdsBeyondThirtyTwoBitsAreKept) {
    const int64_t big = int64_t(5) * 1000 * 1000 * 1000;
    Server->SetNextReplica(kReplicationLogin, big);
    ASSERT_EQ(Run(A).ErrorCode, 0);
    EXPECT_TRUE(A.State().contains("D Replica_Last=" + QString::number(big + 1)));
    Server->ClearCommands();
    A.AddFavorite(DBSchema::RootFolderID(), "after the big number");
    ASSERT_EQ(Run(A).ErrorCode, 0);
    ASSERT_FALSE(Server->StoreReplicaIds().isEmpty());
    EXPECT_EQ(Server->StoreReplicaIds().last(), big + 1);
    ASSERT_FALSE(Server->LoadRanges().isEmpty());
    EXPECT_EQ(Server->LoadRanges().last().first, big + 1);
    EXPECT_EQ(Server->LoadRanges().last().second, big + 2);
}

TEST_F(ReplicationTest, StopFromInsideCallbacksDoesNotDeadlock) {
    ASSERT_EQ(Run(A).ErrorCode, 0);
    A.AddFavorite(DBSchema::RootFolderID(), "pending");
    const QStringList before = A.State();
    QElapsedTimer t;
    t.start();
    Run(A, [&](TClientReplicationManager& m, int progress) {
        if (progress == 25) {
            EXPECT_TRUE(m.StopReplication());
        }
    });
    EXPECT_LT(t.elapsed(), 4500);
    EXPECT_EQ(A.State(), before);

    // A stop from the completion callback.
    auto m = MakeManager(A);
    bool done = false;
    m->OnComplete = [&](TReplicationThread*, int, TAcceptedGuidPool*) {
        done = true;
        m->StopReplication();
    };
    ASSERT_TRUE(m->StartReplication());
    EXPECT_TRUE(WaitFor([&] { return !m->IsRunning(); }, kRunLimit, true));
    EXPECT_TRUE(done);
    EXPECT_FALSE(m->IsRunning());
    m.reset();
    EXPECT_TRUE(TReplicationThread::WaitForAllThreads(5000));
}
