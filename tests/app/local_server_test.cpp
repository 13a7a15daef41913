// The local HTTP server behind the real main form, in this process: the main form does its whole
// start-up in a temporary HOME (on a copy of a fresh database) and its server listens on a free
// loopback port; requests come from worker threads while the main thread processes events.
#include "app/browser_window_host.h"
#include "app/local_http_server.h"
#include "app/main_form.h"
#include "common/base/logger.h"
#include "common/db/db_session.h"
#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "core/stack_controller.h"
#include "platform/paths.h"
#include "support/favdb_test_support.h"
#include "support/http_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "ui/dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString LogText(const QString& Name);

class LocalServer : public ::testing::Test {
protected:
    void SetUp() override {
        port = FreeLoopbackPort();
        qputenv("QUARN_LOCAL_SERVER_PORT", QByteArray::number(port));
        const QString dataFolder = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/";
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        CopyFreshDatabase(dataFolder + "qrn.fdb");
        InitGlobalTexts();
        auto hostOwner = std::make_unique<TSimulatedBrowserWindowHost>();
        host = hostOwner.get();
        SetBrowserWindowHost(std::move(hostOwner));
        CreateMsgProvider();
        form = std::make_unique<TMainForm>();
        ASSERT_TRUE(form->StartupSucceeded());
        ASSERT_TRUE(form->HttpServer() && form->HttpServer()->Active());
        Settle();
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        LoadLinksOnlyMode = false;
        if (form)
            form->FinalizeModules();
        form.reset();
        FreeMsgProvider();
        FreeDBConnectionManagers();
        SetBrowserWindowHost(nullptr);
        qunsetenv("QUARN_LOCAL_SERVER_PORT");
    }
    TTestResponse Get(const std::string& target) { return HttpGet("127.0.0.1", port, target); }
    // Lets queued calls and posted messages run.
    void Settle(int ms = 150) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    std::unique_ptr<TFavDoc> LoadDoc(const TGUID& id) {
        std::unique_ptr<TAbstractEntity> e = FavEntityController()->FindById(id);
        auto* doc = dynamic_cast<TFavDoc*>(e.get());
        if (!doc)
            return nullptr;
        e.release();
        return std::unique_ptr<TFavDoc>(doc);
    }
    QString ProgramFile(const QString& name) {
        QFile f(ProgramFolder() + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    TempHome home;
    int port = 0;
    TSimulatedBrowserWindowHost* host = nullptr;
    std::unique_ptr<TMainForm> form;
};

TEST_F(LocalServer, AddPutsHttpAddressesOnTopOfTheStack) {
    const QString own = QStringLiteral("HTTP://127.0.0.1:%1/index.html").arg(port);
    struct Case {
        QString address;
        bool linksOnly;
        int status;
        bool added;
    };
    const std::vector<Case> cases{
        {"http://example.org/first", false, 204, true},
        {"HTTPS://example.org/second?q=a b&x=1", true, 204, true},
        // What a click opens (encoded for the browser) is what an add takes, as it was sent.
        {"http://example.org/a b|{c}\"^<d>`100%", true, 204, true},
        {"http://a b/", false, 400, false},
        {"http://a|b/", false, 400, false},
        {own, false, 204, false},
        {QStringLiteral("http://localhost:%1/").arg(port), false, 204, false},
        {QStringLiteral("http://127.1:%1/").arg(port), false, 204, false},
        {QStringLiteral("http://[::1]:%1/index.html?x").arg(port), false, 204, false},
        {QStringLiteral("http://0.0.0.0:%1/").arg(port), false, 204, false},
        {QStringLiteral("http://127.0.0.1:%1/").arg(port + 1), true, 204, true}, // another local server
        {"http://192.168.1.1/", true, 204, true},                                // the router
        {QStringLiteral("see http://127.0.0.1:%1/").arg(port), false, 400, false},
        {"http:127.0.0.1", false, 400, false},
        {"http://example.org/a\r\nb", false, 400, false},
        {"http://example.org/a\nb", false, 400, false},
        {QString("http://example.org/a") + QChar(0) + "b", false, 400, false},
        {"http://example.org/a\tb", false, 400, false},
        {"http://example.org/a\x7f", false, 400, false},
        {"http://example.org/" + QString(4096 - 19, 'a'), true, 204, true}, // the stored limit
        {"http://example.org/" + QString(4096 - 18, 'a'), true, 400, false},
        {"javascript:alert(1)", false, 400, false},
        {"file:///etc/passwd", false, 400, false},
        {"", false, 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        LoadLinksOnlyMode = c.linksOnly;
        const int before = StackController()->Count();
        const int lookups = host->LookupCount();
        EXPECT_EQ(Get(QueryTarget("add", c.address)).Status, c.status);
        ASSERT_EQ(StackController()->Count(), before + (c.added ? 1 : 0));
        if (!c.added)
            continue;
        std::unique_ptr<TFavDoc> doc = LoadDoc(StackController()->ItemIDs().front());
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->Link(), c.address);
        EXPECT_EQ(doc->Name(), "");
        EXPECT_EQ(doc->ParentID(), DBSchema::TemporalRootFolderID());
        EXPECT_EQ(doc->RefreshSite(), !c.linksOnly);
        EXPECT_EQ(doc->SortOrderNum(), StackController()->ItemSortOrders().front());
        Settle(50);
        EXPECT_EQ(host->LookupCount(), lookups) << "an add request does not look for browser windows";
    }
    // An ordinary add leaves its indexing to the background: the debug log says so, and calls
    // nothing cancelled.
    const QString debug = LogText("debug.log");
    EXPECT_TRUE(debug.contains("changes commits, its indexing left to the index's background worker"))
        << debug.toStdString();
    EXPECT_FALSE(debug.contains("cancelled")) << debug.toStdString();
}

// A store that fails answers 500 with its cause in plain words, which the browsers' buttons show.
TEST_F(LocalServer, AFailedStoreAnswers500WithItsCause) {
    const QString path = ConnectionManager()->DBPath();
    ConnectionManager()->SetConnectAttempts(1);
    struct TRestore {
        QString Path;
        ~TRestore() {
            SetDatabaseRoomNeededForTests(-1);
            ConnectionManager()->SetDBPath(Path);
        }
    } restore{path};
    struct TCase {
        const char* Name;
        std::function<void()> Break;
        std::string Cause;
    };
    const TCase cases[] = {
        {"the file is gone", [&] { ConnectionManager()->SetDBPath(home.file("gone.fdb")); },
         "the database could not store it; error.log says why"},
        {"the disk lacks room", [] { SetDatabaseRoomNeededForTests(std::numeric_limits<qint64>::max()); },
         "the disk of the database is full"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Break();
        const TTestResponse answer = Get(QueryTarget("add", "http://example.org/lost"));
        EXPECT_EQ(answer.Status, 500);
        EXPECT_EQ(answer.Body.rfind(c.Cause, 0), 0u) << answer.Body;
        EXPECT_EQ(answer.Header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(StackController()->Count(), 0);
        SetDatabaseRoomNeededForTests(-1);
        ConnectionManager()->SetDBPath(path);
    }
    EXPECT_EQ(Get(QueryTarget("add", "http://example.org/kept")).Status, 204);
    EXPECT_EQ(StackController()->Count(), 1);
}

TEST_F(LocalServer, DocumentsAreServedUncachedAndMakeTheMainFormLookForBrowserWindows) {
    struct Case {
        std::string target;
        QString file;
        std::string type;
    };
    const std::vector<Case> cases{
        {"/", "index.html", "text/html"},
        {"/index.html", "index.html", "text/html"},
        {"/some/other.html?x=1", "index.html", "text/html"},
        {"/FAVICON.ICO", "index.html", "text/html"}, // names keep their letter case
        {"/test.html", "test.html", "text/html"},
        {"/favicon.ico", "quarn.ico", "image/x-icon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Settle(50);
        const int lookups = host->LookupCount();
        const TTestResponse r = Get(c.target);
        EXPECT_EQ(r.Status, 200);
        QFile f(ProgramFolder() + c.file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(r.Body, f.readAll().toStdString());
        EXPECT_EQ(r.Header("Content-Type"), c.type);
        EXPECT_EQ(r.Header("Server"), "Quarn Favorites Server");
        EXPECT_EQ(r.Header("Cache-Control"), "no-cache, no-store, must-revalidate");
        EXPECT_EQ(r.Header("Pragma"), "no-cache");
        // At once, then every 100 ms for 5 s after the request.
        EXPECT_TRUE(
            WaitFor([&] { return form->FastIntegrationActive() && host->LookupCount() >= lookups + 2; },
                    std::chrono::seconds(4), true))
            << "fast integration " << form->FastIntegrationActive() << ", " << host->LookupCount() - lookups
            << " look-ups";
    }
    EXPECT_TRUE(ProgramFile("index.html").contains("<title>" + PageTitlePrefix));
}

TEST_F(LocalServer, ShAnswersWithNothing) {
    const int lookups = host->LookupCount();
    const TTestResponse r = Get("/index.html?SH=1");
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.Body, "");
    EXPECT_EQ(r.Header("Server"), "Quarn Favorites Server");
    Settle(250);
    EXPECT_EQ(host->LookupCount(), lookups) << "only document requests look for browser windows";
    EXPECT_FALSE(form->FastIntegrationActive());
}

TEST_F(LocalServer, ThePagesAreaGoesToTheBrowserWindowItLiesIn) {
    TSimulatedWindow browser;
    browser.Title = "Quarn Favorites: My Favorites - Chromium";
    browser.Rect = QRect(40, 30, 1100, 720);
    const THostWindowHandle window = host->Simulation().AddWindow(browser);
    ASSERT_NE(window, 0u);
    const auto area = [&] { return host->Simulation().Window(window)->ContentRect(); };
    const std::string good = "/index.html?pa=1&sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1";
    const int lookups = host->LookupCount();

    // Refused: not numbers, a negative size, a viewport larger than its window, values missing.
    for (const char* bad : {"/index.html?pa=1&sx=x&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1",
                            "/index.html?pa=1&sx=40&sy=30&ow=1100&oh=-720&iw=1100&ih=577&dpr=1",
                            "/index.html?pa=1&sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=900&dpr=1&mx=40&my=30",
                            "/index.html?pa=1&sx=40&sy=30"}) {
        EXPECT_EQ(Get(bad).Status, 400) << bad;
    }
    // A request the browser marks as another site's.
    const std::string crossSite = "GET " + good + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                  "\r\nSec-Fetch-Site: cross-site\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(RawExchange(false, port, crossSite).substr(0, 12), "HTTP/1.1 403");
    Settle();
    EXPECT_EQ(area(), browser.Rect) << "a refused report changed the page area";

    // The page's own report: the area below the browser's toolbars.
    const std::string sameOrigin = "GET " + good + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                   "\r\nSec-Fetch-Site: same-origin\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(RawExchange(false, port, sameOrigin).substr(0, 12), "HTTP/1.1 204");
    EXPECT_TRUE(WaitFor(
        [&] {
            QCoreApplication::processEvents(); // handed on through the main thread
            return area() == QRect(40, 173, 1100, 577);
        },
        10000));
    // The reporting page has no favorites window: the report looks for browser windows, once, and
    // starts none of a page request's quick looks.
    EXPECT_GT(host->LookupCount(), lookups) << "a reporting page without a window got none";
    EXPECT_FALSE(form->FastIntegrationActive()) << "a report taken for a page request";
}

TEST_F(LocalServer, OlRedirectsOnceToThePendingAddress) {
    struct Case {
        QString pending;
        std::string location;
    };
    const std::vector<Case> cases{
        {"example.org/page", "http://example.org/page"},
        {"https://example.org/secure", "https://example.org/secure"},
        {"http://example.org/plain", "http://example.org/plain"},
    };
    const int lookups = host->LookupCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        form->SetPendingAddress(c.pending);
        const TTestResponse first = Get("/index.html?ol=123");
        EXPECT_EQ(first.Status, 302);
        EXPECT_EQ(first.Header("Location"), c.location);
        EXPECT_TRUE(form->PendingAddress().isEmpty());
        const TTestResponse second = Get("/index.html?OL=124");
        EXPECT_EQ(second.Status, 200);
        EXPECT_EQ(second.Header("Location"), "");
    }
    Settle(50);
    EXPECT_EQ(host->LookupCount(), lookups);
}

TEST_F(LocalServer, AddhShowsOnePlainTextBoxAtATimeAndAnswersAtOnce) {
    // The answer comes while the box is still open: no connection thread waits for the user.
    const QString text = "<b>Hello</b> <img src=x> from the page";
    EXPECT_EQ(Get(QueryTarget("addh", text)).Status, 200);
    ASSERT_TRUE(WaitFor([&] { return form->AddMessageBox() != nullptr; }, std::chrono::seconds(30), true));
    QMessageBox* box = form->AddMessageBox();
    EXPECT_EQ(box->text(), text);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->isVisible());
    // While it is open another request is answered and shows nothing.
    EXPECT_EQ(Get(QueryTarget("ADDH", "second")).Status, 200);
    Settle(100);
    EXPECT_EQ(form->AddMessageBox(), box);
    EXPECT_EQ(box->text(), text);
    // Once closed, the next one is shown.
    box->close();
    ASSERT_TRUE(WaitFor([&] { return form->AddMessageBox() == nullptr; }, std::chrono::seconds(30), true));
    EXPECT_EQ(Get(QueryTarget("addh", "third")).Status, 200);
    ASSERT_TRUE(WaitFor([&] { return form->AddMessageBox() != nullptr; }, std::chrono::seconds(30), true));
    EXPECT_EQ(form->AddMessageBox()->text(), "third");
}

TEST_F(LocalServer, ListensOnLoopbackOnly) {
    EXPECT_TRUE(CanConnect("127.0.0.1", port));
    if (form->HttpServer()->ListensOnIPv6()) {
        EXPECT_TRUE(CanConnect("::1", port));
    }
    const QStringList others = NonLoopbackAddresses();
    if (others.isEmpty())
        GTEST_SKIP() << "this machine has no address besides loopback";
    for (const QString& address : others)
        EXPECT_FALSE(CanConnect(address, port)) << address.toStdString();
}

// ---- Loopback addresses that other programs held --------------------------------------------

// A listening socket on a loopback address, as another program of the user would hold one; -1
// when the address cannot be bound. With AReuse it sets SO_REUSEADDR (as most servers do), with
// AShare SO_REUSEPORT as well.
int ListenOn(bool v6, int port, bool AReuse, bool AShare = false) {
    socklen_t length = 0;
    const sockaddr_storage a = LoopbackAddress(v6, port, length);
    const int fd = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (fd < 0 || (AReuse && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) ||
        (AShare && ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0) ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&a), length) != 0 || ::listen(fd, 4) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// A port free on 127.0.0.1 and on ::1, or 0 when the machine has no IPv6 loopback.
int FreePortOnBothFamilies() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = FreeLoopbackPort();
        const int fd = ListenOn(true, port, false);
        if (fd >= 0) {
            ::close(fd);
            return port;
        }
    }
    return 0;
}

// Serves one connection on [::1]:port and closes its own end first, then the listener: the
// address is left with a connection that the system keeps for a while (TIME_WAIT) and no program
// listening. False when that could not be made.
bool LeaveClosedConnection(int port, bool AReuse) {
    const int listener = ListenOn(true, port, AReuse);
    if (listener < 0)
        return false;
    socklen_t length = 0;
    const sockaddr_storage a = LoopbackAddress(true, port, length);
    const int client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = client >= 0 && ::connect(client, reinterpret_cast<const sockaddr*>(&a), length) == 0;
    const int served = ok ? ::accept(listener, nullptr, nullptr) : -1;
    ok = ok && served >= 0;
    if (served >= 0)
        ::close(served); // the serving side closes first: it is the one left waiting
    ::close(listener);
    if (ok) {
        pollfd p{client, POLLIN, 0};
        char c;
        ok = ::poll(&p, 1, 20000) > 0 && ::recv(client, &c, 1, 0) == 0; // the end of the connection
    }
    if (client >= 0)
        ::close(client);
    return ok;
}

// The answer to a GET request sent to [::1]:port ("" when none), read while the caller's thread
// processes events.
std::string GetOverIPv6(int port, const std::string& target) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: [::1]:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    auto future = std::async(std::launch::async, [=] { return RawExchange(true, port, request); });
    while (future.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.get();
}

QString LogText(const QString& Name) {
    QFile f(DataFolder + Name);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray b = f.readAll().mid(2); // after the byte order mark
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
}

QString ErrorLogText() {
    return LogText("error.log");
}

// A page reports every 2 seconds, and any web page can send a report: a refused one is written to
// the log at most once a minute per reason, whatever window it names, and the next line of the
// reason counts those left out; a window of 0x0 (a browser window still being made) goes to the
// debug log; a window partly past the screen's top left corner reports negative positions, which
// are taken.
TEST_F(LocalServer, ARefusedReportIsLoggedAtMostOnceAMinutePerReason) {
    std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::now()};
    TRefusalLog::SetClockForTests([&] { return now.load(); });
    struct RestoreClock {
        ~RestoreClock() { TRefusalLog::SetClockForTests(nullptr); }
    } restore;
    TSimulatedWindow browser;
    browser.Title = "Quarn Favorites: My Favorites - Chromium";
    browser.Rect = QRect(-40, -30, 1100, 720);
    const THostWindowHandle window = host->Simulation().AddWindow(browser);
    ASSERT_NE(window, 0u);
    const auto area = [&] { return host->Simulation().Window(window)->ContentRect(); };
    const auto request = [&](const std::string& query, const char* site) {
        return RawExchange(false, port,
                           "GET /index.html?" + query +
                               " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                               "\r\nSec-Fetch-Site: " + site + "\r\nConnection: close\r\n\r\n")
            .substr(0, 12);
    };
    const std::string noNumber = "pa=1&sx=x&sy=-30&ow=1100&oh=720&iw=1100&ih=577&dpr=1";
    const std::string otherWindow = "pa=1&sx=x&sy=-30&ow=900&oh=600&iw=900&ih=457&dpr=1";
    const std::string larger = "pa=1&sx=-40&sy=-30&ow=1100&oh=720&iw=1100&ih=900&dpr=1"; // Chromium's units
    const std::string beingMade = "pa=1&sx=0&sy=0&ow=0&oh=0&iw=0&ih=0&dpr=1&mx=0&my=0";
    const std::string good = "pa=1&sx=-40&sy=-30&ow=1100&oh=720&iw=1100&ih=577&dpr=1";
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(request(noNumber, "same-origin"), "HTTP/1.1 400");
        EXPECT_EQ(request(otherWindow, "same-origin"), "HTTP/1.1 400");
        EXPECT_EQ(request(good, "cross-site"), "HTTP/1.1 403");
        EXPECT_EQ(request(larger, "same-origin"), "HTTP/1.1 204");
        EXPECT_EQ(request(beingMade, "same-origin"), "HTTP/1.1 400");
    }
    // Many windows of odd sizes silence no reason.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(request("pa=1&sx=40&sy=30&ow=" + std::to_string(300 + i) + "&oh=720&iw=1e9&ih=577&dpr=1",
                          "same-origin"),
                  "HTTP/1.1 400");
    Settle();
    EXPECT_EQ(area(), browser.Rect) << "a refused report changed the page area";
    EXPECT_EQ(request(good, "same-origin"), "HTTP/1.1 204");
    EXPECT_TRUE(WaitFor(
        [&] {
            QCoreApplication::processEvents();
            return area() == QRect(-40, 113, 1100, 577);
        },
        10000))
        << "a window past the screen's corner: " << area().x() << "," << area().y();
    QString log = ErrorLogText();
    EXPECT_EQ(log.count("Refused a page area: sx is no number (a window of 1100x720"), 1)
        << log.toStdString();
    EXPECT_EQ(log.count("Refused a page area: sx is no number"), 1) << log.toStdString();
    EXPECT_EQ(log.count("Refused a page area: iw is out of range (a window of 300x720"), 1)
        << log.toStdString();
    EXPECT_EQ(log.count("Refused a page area: iw is out of range"), 1) << log.toStdString();
    EXPECT_EQ(log.count("Refused a page area reported by another site"), 1) << log.toStdString();
    EXPECT_EQ(log.count("Refused a page area: a viewport larger than its window"), 1) << log.toStdString();
    EXPECT_FALSE(log.contains("an empty window or viewport")) << log.toStdString();
    EXPECT_EQ(LogText("debug.log").count("Refused a page area: an empty window or viewport (a window of 0x0"),
              1)
        << LogText("debug.log").toStdString();

    // A minute on, each reason is logged again with the count of those left out meanwhile.
    now = now.load() + TRefusalLog::Interval;
    EXPECT_EQ(request(otherWindow, "same-origin"), "HTTP/1.1 400");
    EXPECT_EQ(request(good, "cross-site"), "HTTP/1.1 403");
    EXPECT_EQ(request(larger, "same-origin"), "HTTP/1.1 204");
    EXPECT_EQ(request(good, "same-origin"), "HTTP/1.1 204"); // the page's own, handed on after the one before
    Settle();
    log = ErrorLogText();
    EXPECT_EQ(log.count("Refused a page area: sx is no number (a window of 900x600; the same again is logged "
                        "at most once a minute; 7 more of these were left out since the last such line)"),
              1)
        << log.toStdString();
    EXPECT_EQ(log.count("Refused a page area reported by another site"), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("(cross-site); more of these are logged at most once a minute; 3 more of these "
                             "were left out since the last such line"))
        << log.toStdString();
    EXPECT_TRUE(WaitFor(
        [&] {
            QCoreApplication::processEvents();
            return ErrorLogText().count("Refused a page area: a viewport larger than its window") == 2;
        },
        10000))
        << ErrorLogText().toStdString();
    EXPECT_TRUE(ErrorLogText().contains("; 3 more of these were left out since the last such line)"))
        << ErrorLogText().toStdString();
}

// Any web page can send requests that are refused: a flood of them (refused adds, a foreign name
// of the server, refused page areas of every window size) does not take the lines written before
// it out of the error log.
TEST_F(LocalServer, FiveThousandRefusedRequestsLeaveTheErrorLogsEarlierLinesReadable) {
    ErrorLog(QStringLiteral("TEarlier.Line"), QStringLiteral("written before the flood"));
    const std::string longPath(200, 'p');
    for (int i = 0; i < 5000; ++i) {
        std::string request;
        switch (i % 3) {
        case 0: // an address that is no web page
            request = "GET " +
                      QueryTarget("add", QStringLiteral("javascript:%1/").arg(i) +
                                             QString::fromStdString(longPath)) +
                      " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port);
            break;
        case 1: // a name of another site that leads here
            request = "GET /index.html HTTP/1.1\r\nHost: attacker" + std::to_string(i) +
                      ".example:" + std::to_string(port) + "/" + longPath;
            break;
        default: // a refused page area of a window of its own size
            request = "GET /index.html?pa=1&sx=x&sy=0&ow=" + std::to_string(i) +
                      "&oh=" + longPath.substr(0, 12) +
                      "&iw=1&ih=1&dpr=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nSec-Fetch-Site: same-origin";
            break;
        }
        const std::string answer = RawExchange(false, port, request + "\r\nConnection: close\r\n\r\n");
        ASSERT_TRUE(answer.rfind("HTTP/1.1 4", 0) == 0) << i << ": " << answer.substr(0, 40);
    }
    Settle();
    const QString log = ErrorLogText();
    EXPECT_TRUE(log.contains("|TEarlier.Line|written before the flood")) << log.left(2000).toStdString();
    EXPECT_TRUE(log.contains("Refused to add an address that is not http or https: javascript:0/"))
        << log.left(2000).toStdString();
    EXPECT_TRUE(log.contains("Refused a request for another host: attacker1.example"))
        << log.left(2000).toStdString();
    EXPECT_TRUE(log.contains("Refused a page area: sx is no number (a window of 2x"))
        << log.left(2000).toStdString();
}

// A connection that ended on [::1] leaves the address to the server: at once when the program
// that served it shared the address (SO_REUSEADDR, as the server does), else as soon as the system
// frees it. The server never says a program holds it.
TEST_F(LocalServer, AConnectionThatEndedOnIPv6DoesNotKeepTheServerFromIt) {
    for (const bool reuse : {true, false}) {
        SCOPED_TRACE(reuse ? "the program shared the address" : "the program did not share the address");
        const int other = FreePortOnBothFamilies();
        if (other == 0)
            GTEST_SKIP() << "this machine has no IPv6 loopback";
        ASSERT_TRUE(LeaveClosedConnection(other, reuse));
        TLocalServerLimits limits;
        limits.RebindIntervalMs = 200;
        TLocalHttpServer server(*form, ProgramFolder(), limits);
        ASSERT_TRUE(server.Start(other));
        if (reuse) {
            EXPECT_TRUE(server.ListensOnIPv6());
            EXPECT_TRUE(server.BindProblem().isEmpty()) << server.BindProblem().toStdString();
            continue;
        }
        // The system keeps a connection closed this way for a minute and lets no socket bind the
        // address that does not share it; the server tries again meanwhile.
        const QString problem = server.BindProblem();
        EXPECT_FALSE(server.ListensOnIPv6());
        EXPECT_TRUE(problem.contains(QStringLiteral("[::1]:%1").arg(other))) << problem.toStdString();
        EXPECT_TRUE(problem.contains("still being closed")) << problem.toStdString();
        EXPECT_FALSE(problem.contains("held by")) << problem.toStdString();
        EXPECT_FALSE(problem.contains("may reach")) << problem.toStdString();
        EXPECT_TRUE(server.BindHolderKnown());
        EXPECT_TRUE(WaitFor([&] { return server.ListensOnIPv6(); }, std::chrono::seconds(150)));
        EXPECT_TRUE(server.BindProblem().isEmpty());
    }
}

// An address another program held while the server started is taken within the retry interval
// once it is free; from then on no other program can listen there, and the add requests sent to
// it reach the favorites.
TEST_F(LocalServer, AnAddressHeldAtTheStartIsTakenOnceItIsFree) {
    const int other = FreePortOnBothFamilies();
    if (other == 0)
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    int holder = ListenOn(true, other, true);
    ASSERT_GE(holder, 0);
    TLocalServerLimits limits;
    limits.RebindIntervalMs = 200;
    TLocalHttpServer server(*form, ProgramFolder(), limits);
    ASSERT_TRUE(server.Start(other));
    EXPECT_TRUE(server.ListensOnIPv4());
    EXPECT_FALSE(server.ListensOnIPv6());
    EXPECT_TRUE(server.BindProblem().contains("another program of yours"))
        << server.BindProblem().toStdString();

    ::close(holder);
    ASSERT_TRUE(WaitFor([&] { return server.ListensOnIPv6(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(server.BindProblem().isEmpty());
    const QString taken = QStringLiteral("The address [::1]:%1 is free now").arg(other);
    // The address freed is progress: the debug log says so, the error log does not.
    EXPECT_TRUE(WaitFor([&] { return LogText("debug.log").contains(taken); }, std::chrono::seconds(30)))
        << LogText("debug.log").toStdString();
    EXPECT_FALSE(ErrorLogText().contains(taken)) << ErrorLogText().toStdString();

    // Nobody listens beside the server, on either address, whatever the socket shares.
    for (const bool v6 : {false, true}) {
        holder = ListenOn(v6, other, true, true);
        EXPECT_LT(holder, 0) << (v6 ? "::1" : "127.0.0.1");
        if (holder >= 0)
            ::close(holder);
    }
    LoadLinksOnlyMode = true;
    const int before = StackController()->Count();
    const std::string answer = GetOverIPv6(other, QueryTarget("add", "http://example.org/over-ipv6"));
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 204") << answer;
    EXPECT_NE(answer.find("Quarn Favorites Server"), std::string::npos) << answer;
    ASSERT_EQ(StackController()->Count(), before + 1);
    std::unique_ptr<TFavDoc> doc = LoadDoc(StackController()->ItemIDs().front());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Link(), "http://example.org/over-ipv6");
}

} // namespace
