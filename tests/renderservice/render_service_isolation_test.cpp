// What other local users and the pages being rendered can reach: the service's processes listen
// on no port, another user can neither reach the service nor drive its browser, and a page cannot
// make the browser (or the icon fetch) call the manager's own local server.
#include "renderservice/client/render_service.h"
#include "renderservice/protocol/render_service_protocol.h"
#include "support/temp_home.h"
#include "support/test_site.h"
#include "support/wait_for.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int RenderAndWait(IQRNHTMLRender& render, const QString& url, QString* title = nullptr) {
    if (render.Render(url, 1024, 1024, -1) != S_OK)
        return 0;
    int state = 0;
    WaitFor(
        [&] {
            render.GetState(state);
            return state == 2 || state == -1;
        },
        std::chrono::seconds(120));
    if (title && state == 2)
        render.GetTitle(*title);
    return state;
}

QByteArray ReadProcFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The process holding the service lock (from /proc/locks, by the lock file's inode).
pid_t ServicePid() {
    struct stat st {};
    if (::stat(QFile::encodeName(RenderProtocol::ServiceFolder() + "/render.lock").constData(), &st) != 0)
        return 0;
    const QString inode = QStringLiteral(":%1 ").arg(qulonglong(st.st_ino));
    for (const QByteArray& line : ReadProcFile("/proc/locks").split('\n')) {
        const QString text = QString::fromLatin1(line);
        if (!text.contains("FLOCK") || !text.contains(inode))
            continue;
        const QStringList parts = text.simplified().split(' ');
        if (parts.size() > 4)
            return pid_t(parts[4].toInt());
    }
    return 0;
}

// The service and every process below it (by parent, and by session for processes whose
// parent has already gone).
QList<pid_t> ServiceTree(pid_t service) {
    struct TProc {
        pid_t Pid, Parent, Session;
    };
    QList<TProc> all;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = pid_t(name.toInt(&ok));
        if (!ok)
            continue;
        const QByteArray stat = ReadProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 3)
            all.append({pid, pid_t(fields[1].toInt()), pid_t(fields[3].toInt())});
    }
    QList<pid_t> tree{service};
    for (bool grew = true; grew;) {
        grew = false;
        for (const TProc& p : all)
            if (!tree.contains(p.Pid) && (tree.contains(p.Parent) || p.Session == service)) {
                tree.append(p.Pid);
                grew = true;
            }
    }
    return tree;
}

QSet<QString> SocketInodes(pid_t pid) {
    QSet<QString> inodes;
    const QString dir = QStringLiteral("/proc/%1/fd").arg(pid);
    static const QRegularExpression socket(QStringLiteral("^socket:\\[(\\d+)\\]$"));
    for (const QString& fd : QDir(dir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char link[128] = {};
        const ssize_t n = ::readlink(QFile::encodeName(dir + "/" + fd).constData(), link, sizeof link - 1);
        const auto m = socket.match(QString::fromLatin1(link, n > 0 ? int(n) : 0));
        if (m.hasMatch())
            inodes.insert(m.captured(1));
    }
    return inodes;
}

// Inodes of listening TCP sockets in the network namespace of a process.
QSet<QString> ListeningInodes(pid_t pid) {
    QSet<QString> inodes;
    for (const char* table : {"tcp", "tcp6"}) {
        const QByteArray text = ReadProcFile(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(table));
        for (const QByteArray& line : text.split('\n').mid(1)) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 9 && f[3] == "0A") // LISTEN
                inodes.insert(QString::fromLatin1(f[9]));
        }
    }
    return inodes;
}

QString CommandLine(pid_t pid) {
    QByteArray cmd = ReadProcFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    cmd.replace('\0', ' ');
    return QString::fromLocal8Bit(cmd);
}

// A page that keeps loading until the test lets it finish.
class THeldPage {
public:
    explicit THeldPage(TTestSite& site) {
        site.Server().Get("/held.html", [this](const httplib::Request&, httplib::Response& res) {
            {
                std::unique_lock<std::mutex> g(FLock);
                FRequested = true;
                FChanged.notify_all();
                FChanged.wait_for(g, std::chrono::seconds(60), [this] { return FReleased; });
            }
            res.set_content("<html><head><title>Held</title></head><body>held</body></html>", "text/html");
        });
    }
    ~THeldPage() { Release(); }
    bool WaitRequested() {
        std::unique_lock<std::mutex> g(FLock);
        return FChanged.wait_for(g, std::chrono::seconds(120), [this] { return FRequested; });
    }
    void Release() {
        std::lock_guard<std::mutex> g(FLock);
        FReleased = true;
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FRequested = false;
    bool FReleased = false;
};

// The page that tells what it finds of the pages before it in its render slot. /show.html reports
// (to /report) the cookies it was sent and those its script sees, its local and session storage
// (also what a page stored while it was left), window name, history length and IndexedDB
// databases; with a frame of another site, the frame reports its own storage and cookies (to
// the framing site's /report). The page finishes loading only once every report has come, so its
// picture is taken after its scripts have run. /cached.js is a script the pages load that a cache
// would keep; every request for it is counted.
class TShowPage {
public:
    explicit TShowPage(TTestSite& site, TTestSite* framing = nullptr) : FFramed(framing != nullptr) {
        site.Server().Get("/cached.js", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> g(Lock);
            ++CachedFetches;
            res.set_header("Cache-Control", "max-age=3600");
            res.set_content("var cached = 1;", "text/javascript");
        });
        const QString frame =
            framing ? QStringLiteral("<iframe src=\"%1\"></iframe>").arg(framing->Url("/frame-show.html"))
                    : QString();
        site.Server().Get("/show.html", [this, frame](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> g(Lock);
                CookieSeen = req.get_header_value("Cookie");
            }
            res.set_content(
                QStringLiteral(R"(<html><head><title>show</title><script src="/cached.js"></script><script>
var seen = 'cookies=' + document.cookie + ';local=' + localStorage.getItem('kept') +
           ';late=' + localStorage.getItem('late') + ';session=' + sessionStorage.getItem('kept') +
           ';name=' + window.name + ';history=' + history.length;
indexedDB.databases().then(function (d) {
  fetch('/report?r=' + encodeURIComponent(seen + ';databases=' + d.length));
});
</script></head><body>%1<img src="/hold-show.png"></body></html>)")
                    .arg(frame)
                    .toStdString(),
                "text/html");
        });
        site.Server().Get("/report", Note(Report));
        site.Server().Get("/hold-show.png", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> g(Lock);
            Changed.wait_for(g, std::chrono::seconds(30),
                             [this] { return !Report.empty() && (!FFramed || !FrameReport.empty()); });
            res.set_content(TTestSite::FavIcon().toStdString(), "image/png");
        });
        if (!framing)
            return;
        framing->Server().Get("/frame-show.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"(<html><script>
fetch('/report?r=' + encodeURIComponent('local=' + localStorage.getItem('framed') + ';cookies=' + document.cookie));
</script></html>)",
                            "text/html");
        });
        framing->Server().Get("/report", Note(FrameReport));
    }

    // Renders the page (title "show") and checks it found nothing of the pages before it: no
    // cookie, no storage, no window name, one page back at most (the blank tab it was opened in),
    // no database, and its frame neither; cachedFetches: how often /cached.js must have been asked
    // for by then, once per page.
    void ExpectNothingLeft(const TTestSite& site, int cachedFetches) {
        auto render = CoQRNHTMLRenderCreate();
        ASSERT_TRUE(render);
        QString title;
        ASSERT_EQ(RenderAndWait(*render, site.Url("/show.html"), &title), 2);
        EXPECT_EQ(title, "show");
        std::lock_guard<std::mutex> g(Lock);
        EXPECT_EQ(CookieSeen, "");
        EXPECT_TRUE(Report == "cookies=;local=null;late=null;session=null;name=;history=1;databases=0" ||
                    Report == "cookies=;local=null;late=null;session=null;name=;history=2;databases=0")
            << Report;
        if (FFramed) {
            EXPECT_EQ(FrameReport, "local=null;cookies=");
        }
        EXPECT_EQ(CachedFetches, cachedFetches) << "a page got the script of the page before it from a cache";
    }

private:
    // Keeps the "r" value it is asked with in into and wakes the page's last picture.
    httplib::Server::Handler Note(std::string& into) {
        return [this, &into](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> g(Lock);
            into = req.get_param_value("r");
            Changed.notify_all();
            res.set_content("ok", "text/plain");
        };
    }

    std::mutex Lock;
    std::condition_variable Changed;
    const bool FFramed;
    std::string CookieSeen = "(not asked)", Report, FrameReport;
    int CachedFetches = 0;
};

class RenderServiceIsolation : public ::testing::Test {
protected:
    void TearDown() override {
        if (ServicePid() != 0) {
            if (auto shutdown = CoQRNShutdownCreate())
                shutdown->Shutdown();
            EXPECT_TRUE(WaitFor([] { return ServicePid() == 0; }, std::chrono::seconds(30)));
        }
        // The service reads these at its start; the next test starts its own.
        qunsetenv("QUARN_LOCAL_SERVER_PORT");
        qunsetenv("QUARN_RENDER_SESSIONS");
        qunsetenv("QUARN_RENDER_TIMINGS");
    }
    TempHome Home;
};

} // namespace

TEST_F(RenderServiceIsolation, NoProcessOfTheServiceListensAndAnotherUserCannotReachItWhileAPageRenders) {
    TTestSite site;
    THeldPage held(site);
    int state = 0;
    // A client object lives on the thread that made it.
    std::thread rendering([&] {
        if (auto render = CoQRNHTMLRenderCreate())
            state = RenderAndWait(*render, site.Url("/held.html"));
    });
    ASSERT_TRUE(held.WaitRequested()) << "the browser never asked for the page";

    // The page is loading now: the browser and its helpers run.
    const pid_t service = ServicePid();
    ASSERT_NE(service, 0);
    const QList<pid_t> tree = ServiceTree(service);
    pid_t browser = 0;
    for (pid_t pid : tree)
        if (CommandLine(pid).contains("--remote-debugging-pipe") && !CommandLine(pid).contains("--type="))
            browser = pid;
    ASSERT_NE(browser, 0) << "no browser below the service";
    for (pid_t pid : tree) {
        const QString cmd = CommandLine(pid);
        EXPECT_FALSE(cmd.contains("--remote-debugging-port")) << cmd.toStdString();
        EXPECT_FALSE(cmd.contains("chromedriver")) << cmd.toStdString();
        const QSet<QString> listening = ListeningInodes(pid);
        const QSet<QString> own = SocketInodes(pid);
        EXPECT_FALSE(own.intersects(listening)) << "process " << pid << " listens: " << cmd.toStdString();
    }

    if (::geteuid() != 0) {
        std::cout << "[  SKIPPED ] the other-user part needs root to switch to a second uid\n";
    } else {
        // As "nobody": reach the service socket, or write commands into the browser's pipe.
        const QByteArray socketPath = QFile::encodeName(RenderProtocol::ServiceSocketPath());
        const QByteArray pipePath = QByteArray("/proc/") + QByteArray::number(browser) + "/fd/3";
        const pid_t child = ::fork();
        if (child == 0) {
            int reached = 0;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(100);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, socketPath.constData(), sizeof addr.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                reached |= 1;
            if (::open(pipePath.constData(), O_WRONLY | O_NONBLOCK) >= 0)
                reached |= 2;
            ::_exit(reached);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 100) {
            std::cout
                << "[  SKIPPED ] the other-user part: this system does not let root switch to uid 65534\n";
        } else {
            EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "another user connected to the service";
            EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "another user opened the browser's command pipe";
        }
    }

    held.Release();
    rendering.join();
    EXPECT_EQ(state, 2);
}

TEST_F(RenderServiceIsolation, APageCannotMakeTheBrowserOrTheIconFetchCallTheManagersServer) {
    // The manager's server stands in: a site on a port configured the way the manager's is.
    TTestSite manager;
    std::atomic<int> managerHits{0};
    manager.Server().set_pre_routing_handler([&](const httplib::Request&, httplib::Response&) {
        ++managerHits;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const int managerPort = QUrl(manager.Url("/")).port();
    qputenv("QUARN_LOCAL_SERVER_PORT", QByteArray::number(managerPort));
    // The same port on the IPv6 loopback, where it is free.
    httplib::Server manager6;
    manager6.set_pre_routing_handler([&](const httplib::Request&, httplib::Response&) {
        ++managerHits;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    std::thread manager6Thread;
    if (manager6.bind_to_port("::1", managerPort)) {
        manager6Thread = std::thread([&] { manager6.listen_after_bind(); });
        WaitFor([&] { return manager6.is_running(); }, 10000);
    }

    // Another local site on another loopback port stays reachable.
    TTestSite other;
    std::atomic<int> otherHits{0};
    other.Server().Get("/ok.png", [&](const httplib::Request&, httplib::Response& res) {
        ++otherHits;
        res.set_content(TTestSite::FavIcon().toStdString(), "image/png");
    });

    TTestSite attacker;
    const QString m = QString::number(managerPort);
    const QString add = "/index.html?add=http://attack.example/";
    // The page's last picture (/hold.png) arrives only once every attempt has settled, so the
    // page finishes loading only after all of them.
    std::mutex settledLock;
    std::condition_variable settledChanged;
    bool settled = false;
    attacker.Server().Get("/settled", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> g(settledLock);
        settled = true;
        settledChanged.notify_all();
        res.set_content("ok", "text/plain");
    });
    attacker.Server().Get("/hold.png", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock<std::mutex> g(settledLock);
        settledChanged.wait_for(g, std::chrono::seconds(20), [&] { return settled; });
        res.set_content(TTestSite::FavIcon().toStdString(), "image/png");
    });
    const QString page = QStringLiteral(R"(<!DOCTYPE html><html><head><title>Attack</title>
<link rel="icon" href="http://localhost:%1/favicon.ico">
<link rel="stylesheet" href="http://0x7f.0.0.1:%1%2s">
<script src="http://127.1:%1%2j"></script>
</head><body>
<img src="http://127.0.0.1:%1%2i"><img src="http://2130706433:%1%2d"><img src="%3">
<iframe src="http://localhost:%1%2f"></iframe><iframe src="http://[::1]:%1%2v6"></iframe>
<img src="/hold.png">
<script>
function ws(u) { return new Promise(function (done) {
  try { var s = new WebSocket(u); s.onerror = s.onclose = s.onopen = function () { done(); }; }
  catch (e) { done(); } }); }
Promise.allSettled([
  fetch('http://127.0.0.1:%1%2fetch', {mode: 'no-cors'}),
  fetch('http://[::ffff:127.0.0.1]:%1%2mapped', {mode: 'no-cors'}),
  fetch('/redirect', {mode: 'no-cors'}),
  ws('ws://127.0.0.1:%1%2ws'), ws('ws://localhost:%1%2ws'), ws('ws://[::1]:%1%2ws')
]).then(function () { return fetch('/settled'); });
</script></body></html>)")
                             .arg(m, add, other.Url("/ok.png"));
    attacker.Server().Get("/attack.html", [page](const httplib::Request&, httplib::Response& res) {
        res.set_content(page.toStdString(), "text/html; charset=utf-8");
    });
    attacker.Server().Get("/redirect", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(("http://127.0.0.1:" + m + add + "r").toStdString());
    });

    {
        auto render = CoQRNHTMLRenderCreate();
        ASSERT_TRUE(render);
        QString title;
        EXPECT_EQ(RenderAndWait(*render, attacker.Url("/attack.html"), &title), 2);
        EXPECT_EQ(title, "Attack");
        TByteVariant icon;
        render->GetIcon(icon);
        EXPECT_TRUE(icon.isNull) << "the icon came from the manager's server";
    }
    EXPECT_TRUE(settled) << "the page's attempts did not all run";
    EXPECT_GT(otherHits.load(), 0) << "a site on another loopback port was not reached";

    // Pages that lead there themselves fail without a request reaching the manager.
    for (const QString& url : {attacker.Url("/redirect"), "http://localhost:" + m + add,
                               "http://127.1:" + m + "/", QStringLiteral("http://169.254.169.254/")}) {
        auto render = CoQRNHTMLRenderCreate();
        ASSERT_TRUE(render);
        EXPECT_EQ(RenderAndWait(*render, url), -1) << url.toStdString();
    }
    EXPECT_EQ(managerHits.load(), 0);

    manager6.stop();
    if (manager6Thread.joinable())
        manager6Thread.join();
}

TEST_F(RenderServiceIsolation, APagesCookiesAndStorageAreGoneForTheNextPage) {
    qputenv("QUARN_RENDER_SESSIONS", "1"); // both pages in the same render slot
    TTestSite site;
    TTestSite framing; // another origin, in a frame of both pages
    TShowPage show(site, &framing);
    std::mutex lock;
    std::condition_variable changed;
    bool stored = false;
    site.Server().Get("/set.html", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "fromheader=1; Max-Age=3600; Path=/");
        res.set_content(
            QStringLiteral(R"(<html><head><title>set</title><script src="/cached.js"></script><script>
document.cookie = 'fromscript=1; max-age=3600; path=/';
localStorage.setItem('kept', 'yes'); sessionStorage.setItem('kept', 'yes');
window.name = 'left behind';
history.pushState({}, '', '#a'); history.pushState({}, '', '#b'); history.pushState({}, '', '#c');
// Written while the page is left, after the render.
addEventListener('pagehide', function () { localStorage.setItem('late', 'yes'); });
var open = indexedDB.open('kept', 1);
open.onupgradeneeded = function () { open.result.createObjectStore('s'); };
open.onsuccess = function () { open.result.close(); fetch('/stored'); };
</script></head><body><iframe src="%1"></iframe><img src="/hold-set.png"></body></html>)")
                .arg(framing.Url("/frame-set.html"))
                .toStdString(),
            "text/html");
    });
    site.Server().Get("/stored", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> g(lock);
        stored = true;
        changed.notify_all();
        res.set_content("ok", "text/plain");
    });
    // The page finishes loading once its database is written, after its scripts have run.
    site.Server().Get("/hold-set.png", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, std::chrono::seconds(30), [&] { return stored; });
        res.set_content(TTestSite::FavIcon().toStdString(), "image/png");
    });
    framing.Server().Get("/frame-set.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "framed=1; Max-Age=3600; Path=/");
        res.set_content("<html><script>localStorage.setItem('framed', 'yes');</script></html>", "text/html");
    });

    {
        auto first = CoQRNHTMLRenderCreate();
        ASSERT_TRUE(first);
        QString title;
        ASSERT_EQ(RenderAndWait(*first, site.Url("/set.html"), &title), 2);
        std::lock_guard<std::mutex> g(lock);
        EXPECT_TRUE(stored) << "the first page did not store everything it meant to";
    }
    show.ExpectNothingLeft(site, 2);
}

TEST_F(RenderServiceIsolation, ASlotClearedForTheNextPageKeepsNothingOfThePagesBefore) {
    qputenv("QUARN_RENDER_SESSIONS", "1");
    qputenv("QUARN_RENDER_TIMINGS", "1");
    TTestSite site;
    std::mutex lock;
    std::condition_variable changed;
    TShowPage show(site);
    int stored = 0;
    // Stores in every way a page can, and finishes loading once its database is written.
    site.Server().Get("/store.html", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", "fromheader=1; Max-Age=3600; Path=/");
        res.set_content(
            std::string(R"(<html><head><title>store</title><script src="/cached.js"></script><script>
document.cookie = 'fromscript=1; max-age=3600; path=/';
localStorage.setItem('kept', 'yes'); sessionStorage.setItem('kept', 'yes');
window.name = 'left behind';
history.pushState({}, '', '#a'); history.pushState({}, '', '#b');
addEventListener('pagehide', function () { localStorage.setItem('late', 'yes'); });
var open = indexedDB.open('kept', 1);
open.onupgradeneeded = function () { open.result.createObjectStore('s'); };
open.onsuccess = function () { open.result.close(); fetch('/stored'); };
</script></head><body><img src="/hold-store.png?n=)") +
                std::to_string(std::atoi(req.get_param_value("p").c_str())) + "\"></body></html>",
            "text/html");
    });
    site.Server().Get("/stored", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> g(lock);
        ++stored;
        changed.notify_all();
        res.set_content("ok", "text/plain");
    });
    site.Server().Get("/hold-store.png", [&](const httplib::Request& req, httplib::Response& res) {
        const int page = std::atoi(req.get_param_value("n").c_str());
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, std::chrono::seconds(30), [&] { return stored >= page; });
        res.set_content(TTestSite::FavIcon().toStdString(), "image/png");
    });
    // One slot is lent at a time and one kept spare: after two storing pages, each cleared for the
    // next page, the third page finds a slot one of them was in.
    for (int page = 1; page <= 2; ++page) {
        auto render = CoQRNHTMLRenderCreate();
        ASSERT_TRUE(render);
        // Each page its own address, so that no picture it waits for comes from a cache.
        ASSERT_EQ(RenderAndWait(*render, site.Url(QStringLiteral("/store.html?p=%1").arg(page))), 2);
        ASSERT_TRUE(WaitFor([&] { return RenderSlotLines(Home.path()).filter("|kept=1").size() >= page; },
                            std::chrono::seconds(60)))
            << "the slot of page " << page << " was not cleared for the next page:\n"
            << RenderSlotLines(Home.path()).join('\n').toStdString();
    }
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(stored, 2) << "the pages did not store everything they meant to";
    }
    show.ExpectNothingLeft(site, 3);
}

TEST_F(RenderServiceIsolation, AnAnswerThatArrivesAfterThePageWasLeftSetsNoCookieForTheNextPage) {
    qputenv("QUARN_RENDER_SESSIONS", "1"); // both pages in the same render slot
    TTestSite site;
    std::mutex lock;
    std::condition_variable changed;
    bool lateAsked = false, nextAsked = false, lateAnswered = false, probed = false;
    std::string probeCookies = "(not asked)";
    // The first page starts a request that outlives it (a keep-alive request): it is answered,
    // with a cookie, only once the next page has been asked for.
    site.Server().Get("/leaving.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"(<html><head><title>leaving</title><script>
fetch('/late', {keepalive: true});
</script></head><body>leaving</body></html>)",
                        "text/html");
    });
    site.Server().Get("/late", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock<std::mutex> g(lock);
        lateAsked = true;
        changed.notify_all();
        changed.wait_for(g, std::chrono::seconds(30), [&] { return nextAsked; });
        res.set_header("Set-Cookie", "late=1; Max-Age=3600; Path=/");
        res.set_content("late", "text/plain");
        lateAnswered = true;
        changed.notify_all();
    });
    site.Server().Get("/next.html", [&](const httplib::Request&, httplib::Response& res) {
        {
            std::unique_lock<std::mutex> g(lock);
            nextAsked = true;
            changed.notify_all();
            changed.wait_for(g, std::chrono::seconds(30), [&] { return lateAnswered || !lateAsked; });
        }
        res.set_content(R"(<html><head><title>next</title></head><body>
<script>setTimeout(function () { fetch('/probe'); }, 300);</script><img src="/hold.png"></body></html>)",
                        "text/html");
    });
    site.Server().Get("/probe", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> g(lock);
        probeCookies = req.get_header_value("Cookie");
        probed = true;
        changed.notify_all();
        res.set_content("ok", "text/plain");
    });
    site.Server().Get("/hold.png", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, std::chrono::seconds(30), [&] { return probed; });
        res.set_content(TTestSite::FavIcon().toStdString(), "image/png");
    });

    {
        auto first = CoQRNHTMLRenderCreate();
        ASSERT_TRUE(first);
        ASSERT_EQ(RenderAndWait(*first, site.Url("/leaving.html")), 2);
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> g(lock);
            return lateAsked;
        },
        std::chrono::seconds(60)))
        << "the page's late request never came";
    auto second = CoQRNHTMLRenderCreate();
    ASSERT_TRUE(second);
    QString title;
    ASSERT_EQ(RenderAndWait(*second, site.Url("/next.html"), &title), 2);
    EXPECT_EQ(title, "next");
    std::lock_guard<std::mutex> g(lock);
    EXPECT_TRUE(probed);
    EXPECT_EQ(probeCookies, "") << "the next page was sent the cookie of the page before it";
}

TEST_F(RenderServiceIsolation, SevenPagesAtOnceAreSpreadOverAFewBrowsersAndEachGetsItsOwnPage) {
    qputenv("QUARN_RENDER_SESSIONS", "7");
    TTestSite site;
    std::mutex lock;
    std::condition_variable changed;
    int asked = 0;
    bool counted = false;
    // Every page waits for its picture until all seven are loading at once and the browsers
    // have been counted.
    site.Server().Get(R"(/spread/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> g(lock);
            ++asked;
            changed.notify_all();
        }
        res.set_content("<html><head><title>Spread " + req.matches[1].str() +
                            "</title></head><body><img src=\"/spread-hold.png\"></body></html>",
                        "text/html");
    });
    site.Server().Get("/spread-hold.png", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, std::chrono::seconds(60), [&] { return counted; });
        res.set_content(TTestSite::FavIcon().toStdString(), "image/png");
    });
    std::vector<QString> titles(7);
    std::vector<int> states(7, 0);
    std::vector<std::thread> renders;
    for (int n = 0; n < 7; ++n)
        renders.emplace_back([&, n] {
            if (auto render = CoQRNHTMLRenderCreate())
                states[size_t(n)] =
                    RenderAndWait(*render, site.Url(QStringLiteral("/spread/%1").arg(n)), &titles[size_t(n)]);
        });
    const bool allLoading = WaitFor(
        [&] {
            std::lock_guard<std::mutex> g(lock);
            return asked == 7;
        },
        std::chrono::seconds(120));
    // The browsers of the service: the processes driven over the private pipe (their helpers
    // have a type).
    int browsers = 0;
    for (pid_t pid : ServiceTree(ServicePid())) {
        const QString command = CommandLine(pid);
        browsers += command.contains("--remote-debugging-pipe") && !command.contains("--type=");
    }
    {
        std::lock_guard<std::mutex> g(lock);
        counted = true;
        changed.notify_all();
    }
    for (std::thread& t : renders)
        t.join();
    ASSERT_TRUE(allLoading) << "the seven pages were not loading at once";
    EXPECT_GE(browsers, 2) << "seven pages at once are drawn by one browser";
    EXPECT_LE(browsers, 3);
    for (int n = 0; n < 7; ++n) {
        EXPECT_EQ(states[size_t(n)], 2) << n;
        EXPECT_EQ(titles[size_t(n)], QStringLiteral("Spread %1").arg(n)) << n;
    }
}
