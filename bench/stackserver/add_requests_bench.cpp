// "add" requests against the running manager, with page capture off (links-only mode), compared
// with the same number of bare inserts through the favorites controller (the floor).
//   stackserver_add_bench [requests=10000] [clients=32]
// Runs Quarnhive (beside this program) in a temporary HOME on a free loopback port, sends the
// requests from the client threads (one keep-alive connection each), then counts the rows the
// manager stored. The floor stores as many documents into the stack folder of a second database
// from as many threads, each through the per-operation connection manager.
#include <QMutex>

#include "core/db_schema.h"
#include "core/db_upgrade.h"
#include "core/fav_entity_controller.h"
#include "core/options_manager.h"
#include "platform/paths.h"
#include "search/index_db_shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct TRun {
    double Seconds = 0;
    std::vector<double> LatenciesMs;
    int Failures = 0;
};

void Report(const char* name, int count, const TRun& run) {
    std::vector<double> l = run.LatenciesMs;
    std::sort(l.begin(), l.end());
    auto pct = [&](double p) {
        return l.empty() ? 0.0 : l[std::min(l.size() - 1, size_t(p / 100.0 * l.size()))];
    };
    std::printf(
        "%-22s %6d in %7.2f s: %8.1f per second; latency ms p50 %.2f p90 %.2f p99 %.2f max %.2f; %d failed\n",
        name, count, run.Seconds, count / run.Seconds, pct(50), pct(90), pct(99), l.empty() ? 0.0 : l.back(),
        run.Failures);
    std::fflush(stdout);
}

template <class Op> TRun RunConcurrently(int count, int threads, Op op) {
    TRun run;
    run.LatenciesMs.resize(size_t(count));
    std::atomic<int> next{0}, failures{0};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            auto state = op.Begin(t);
            for (int i = next++; i < count; i = next++) {
                const auto s = Clock::now();
                if (!op.Do(state, i))
                    ++failures;
                run.LatenciesMs[size_t(i)] =
                    std::chrono::duration<double, std::milli>(Clock::now() - s).count();
            }
        });
    for (auto& w : workers)
        w.join();
    run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.Failures = failures;
    return run;
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

int CountStackRows(
    const QString& path,
    const QString& sql = QStringLiteral(
        "select count(*) from FAVORITIES_DOCUMENTS where OBJECT_TYPE = 0 and DELETED is null")) {
    TFIBDatabaseShell db;
    db.SetDatabaseName(path);
    db.DBParams() << QStringLiteral("lc_ctype=UTF8") << QStringLiteral("password=plumtwine")
                  << QStringLiteral("user_name=SYSDBA");
    db.SetConnected(true);
    db.SetSQL(sql);
    db.Open();
    const int n = db.Eof() ? -1 : db.FieldByIndex(0).toInt();
    db.Close();
    db.Commit();
    return n;
}

// The server serves at most eight connections of one local user at once and answers the others
// "503 Service Unavailable" at once: such a request is sent again (its latency runs from the first
// attempt) and counted as a busy answer, not as lost.
std::atomic<int> gBusyAnswers{0};

struct TAddRequests {
    int Port;
    std::unique_ptr<httplib::Client> Begin(int) {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", Port);
        c->set_keep_alive(true);
        c->set_read_timeout(60);
        return c;
    }
    bool Do(std::unique_ptr<httplib::Client>& c, int i) {
        const std::string target =
            "/index.html?add=" +
            QUrl::toPercentEncoding(QStringLiteral("http://example.com/page/%1").arg(i)).toStdString();
        for (;;) {
            auto res = c->Get(target.c_str());
            if (res && res->status == 503) {
                ++gBusyAnswers;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            return res && res->status == 204;
        }
    }
};

struct TBareInserts {
    TFavEntityController* Controller;
    int Begin(int) { return 0; }
    bool Do(int&, int i) {
        TFavDoc doc(CreateEntityGUID());
        doc.SetParentID(DBSchema::TemporalRootFolderID());
        doc.SetSortOrderNum(999999000 - i);
        doc.SetLink(QStringLiteral("http://example.com/page/%1").arg(i));
        return Controller->StoreFavorite(doc);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int clients = argc > 2 ? std::atoi(argv[2]) : 32;
    QTemporaryDir home;
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                            "QUARN_COMMON_DIR"})
        qputenv(var, (home.path() + "/" + var).toUtf8());
    QDir().mkpath(home.path() + "/XDG_RUNTIME_DIR");
    QFile::setPermissions(home.path() + "/XDG_RUNTIME_DIR",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The floor: bare inserts through the favorites controller.
    {
        const QString path = home.path() + "/floor.fdb";
        TDBInitializationContext ctx;
        DBInitialization(path, ctx);
        TConnectionManager manager;
        manager.SetDBPath(path);
        TFavEntityController controller(&manager, nullptr);
        const TRun floor = RunConcurrently(count, clients, TBareInserts{&controller});
        Report("bare inserts (floor)", count, floor);
        std::printf("%-22s %d rows stored\n", "", CountStackRows(path));
    }

    // The manager in links-only mode (no page capture).
    {
        TRegistryOptionsManager settings;
        settings.SetRootKey(HKEY_CURRENT_USER);
        settings.SetRootPath(QStringLiteral("Software\\Brellwick\\Quarn Favorites"));
        settings.WriteBoolean(QStringLiteral("LoadLinksOnly"), true);
    }
    const int port = FreePort();
    QProcess manager;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
    manager.setProcessEnvironment(env);
    manager.setProcessChannelMode(QProcess::ForwardedChannels);
    manager.start(ProgramFolder() + "Quarnhive", {});
    if (!manager.waitForStarted(10000)) {
        std::printf("Quarnhive did not start\n");
        return 1;
    }
    httplib::Client probe("127.0.0.1", port);
    QElapsedTimer waited;
    waited.start();
    while (!probe.Get("/test.html") && waited.elapsed() < 120000)
        QThread::msleep(100);
    const TRun added = RunConcurrently(count, clients, TAddRequests{port});
    Report("add requests", count, added);
    std::printf("%-22s %d busy answers (503) sent again\n", "", gBusyAnswers.load());
    QElapsedTimer stopping;
    stopping.start();
    ::kill(pid_t(manager.processId()), SIGTERM);
    const bool ended = manager.waitForFinished(60000);
    if (ended)
        std::printf("%-22s the manager ended %.2f s after SIGTERM\n", "", stopping.nsecsElapsed() / 1e9);
    else
        std::printf("%-22s the manager had not ended 60 s after SIGTERM\n", "");
    const QString dbPath = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/qrn.fdb";
    const int rows = CountStackRows(dbPath);
    std::printf("%-22s %d rows stored (%s)\n", "", rows, rows == count ? "none lost" : "REQUESTS LOST");
    // Pages not indexed yet when the manager ended are indexed after its next start.
    std::printf("%-22s %d of them indexed when the manager ended\n", "",
                CountStackRows(dbPath, QStringLiteral("select count(*) from DOCUMENT")));
    return rows == count ? 0 : 1;
}
