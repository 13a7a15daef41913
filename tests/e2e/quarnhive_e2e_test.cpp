// The Quarnhive program started as a real process in a temporary HOME: it creates its database,
// serves its page on a loopback port, adds a page from a browser button's request to the top of
// the stack, refuses its own page, serves FAVICON.ICO as the page, is unreachable from outside
// the machine and ends cleanly on a termination signal.
#include "core/db_schema.h"
#include "platform/paths.h"
#include "support/favdb_test_support.h"
#include "support/http_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <thread>

namespace {

// A page on a loopback port of this test: what a browser button would add.
class LoopbackPage {
public:
    LoopbackPage() {
        server.Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>Loopback Test Page</title>"
                            "<meta name=\"description\" content=\"A page served by the test\"></head>"
                            "<body><h1>Loopback</h1></body></html>",
                            "text/html");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~LoopbackPage() {
        server.stop();
        thread.join();
    }
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1/page.html").arg(port); }

private:
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

class QuarnhiveE2E : public ::testing::Test {
protected:
    void SetUp() override {
        port = FreeLoopbackPort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
        env.insert("QUARN_URL_OPENER", "/bin/true");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QUARNHIVE_PROGRAM, {});
        ASSERT_TRUE(process.waitForStarted(10000));
        // Creating the database takes a while the first time.
        ASSERT_TRUE(WaitFor(
            [&] { return Get("/test.html").Status == 200 || process.state() != QProcess::Running; }, 120000));
        ASSERT_EQ(process.state(), QProcess::Running) << "Quarnhive ended during its start-up";
        dbPath = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/qrn.fdb";
    }
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    TTestResponse Get(const std::string& target) { return HttpGet("127.0.0.1", port, target, 30000); }
    int StackRowsWithLink(TFIBDatabaseShell& db, const QString& link) {
        return Scalar(db, "select count(*) from FAVORITIES_DOCUMENTS where LINK = :L and DELETED is null",
                      {link})
            .toInt();
    }

    TempHome home;
    int port = 0;
    QProcess process;
    QString dbPath;
};

TEST_F(QuarnhiveE2E, AddsAPageOnTopOfTheStackAndEndsOnASignal) {
    LoopbackPage page;
    ASSERT_TRUE(QFileInfo::exists(dbPath));

    // Two pages added one after the other: the later one is on top of the stack.
    EXPECT_EQ(Get(QueryTarget("add", page.Address() + "?first")).Status, 204);
    EXPECT_EQ(Get(QueryTarget("add", page.Address())).Status, 204);
    auto db = OpenTestShell(dbPath);
    const QString stack = QString::fromLatin1(DBSchema::TemporalRootFolderID().ToBytes().toHex());
    const QStringList top = Column(*db,
                                   "select LINK from FAVORITIES_DOCUMENTS where FID = :F and ID <> FID and "
                                   "DELETED is null order by SORTORDERNUM",
                                   {DBSchema::TemporalRootFolderID().ToBytes()});
    ASSERT_EQ(top.size(), 2) << stack.toStdString();
    EXPECT_EQ(top[0], page.Address());
    EXPECT_EQ(top[1], page.Address() + "?first");
    EXPECT_EQ(
        Scalar(*db, "select REFRESHSITE from FAVORITIES_DOCUMENTS where LINK = :L", {page.Address()}).toInt(),
        1);

    // The server's own address, in any letter case, is answered but never added.
    for (const QString& own : {QStringLiteral("http://127.0.0.1:%1/index.html").arg(port),
                               QStringLiteral("Http://127.0.0.1:%1/TEST.html").arg(port)}) {
        EXPECT_EQ(Get(QueryTarget("add", own)).Status, 204);
        EXPECT_EQ(StackRowsWithLink(*db, own), 0) << own.toStdString();
    }

    // The icon's name is compared with its letter case: FAVICON.ICO is the page.
    QFile index(QString(QUARNHIVE_PROGRAM).section('/', 0, -2) + "/index.html");
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const TTestResponse icon = Get("/FAVICON.ICO");
    EXPECT_EQ(icon.Status, 200);
    EXPECT_EQ(icon.Body, index.readAll().toStdString());
    EXPECT_EQ(icon.Header("Server"), "Quarn Favorites Server");

    // Nobody outside the machine reaches the server.
    for (const QString& address : NonLoopbackAddresses())
        EXPECT_FALSE(CanConnect(address, port)) << address.toStdString();

    // A termination signal ends the program through its normal shutdown.
    db.reset();
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(HttpGet("127.0.0.1", port, "/test.html", 3000).Status, -1);
}

TEST_F(QuarnhiveE2E, CapturesTheTitleAndPictureOfAnAddedPage) {
    // The page-capture pool renders the added page through the page-render service (headless
    // Chromium) and stores its title, description and pictures; the refresh mark goes.
    LoopbackPage page;
    EXPECT_EQ(Get(QueryTarget("add", page.Address())).Status, 204);
    auto db = OpenTestShell(dbPath);
    const auto captured = [&] {
        return Scalar(*db, "select count(*) from FAVORITIES_DOCUMENTS where LINK = :L and REFRESHSITE = 0",
                      {page.Address()})
                   .toInt() == 1;
    };
    ASSERT_TRUE(WaitFor(captured, 180000)) << "the page was not captured";
    EXPECT_EQ(
        Scalar(*db, "select NAME from FAVORITIES_DOCUMENTS where LINK = :L", {page.Address()}).toString(),
        "Loopback Test Page");
    EXPECT_EQ(Scalar(*db, "select DESCRIPTION from FAVORITIES_DOCUMENTS where LINK = :L", {page.Address()})
                  .toString(),
              "A page served by the test");
    EXPECT_EQ(Scalar(*db,
                     "select count(*) from FAVORITIES_DOCUMENTS where LINK = :L and THUMBNAIL is not null",
                     {page.Address()})
                  .toInt(),
              1);
}

} // namespace
