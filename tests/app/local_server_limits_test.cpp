// The local server against callers that do not play by the rules: requests for other host names,
// clients that send their request a byte at a time, a flood of connections from another local
// user, bursts of connections, a second server on the same port. The server runs here on a
// host without a main form; only loopback addresses are used.
#include "app/local_http_server.h"
#include "platform/paths.h"
#include "support/http_test_support.h"
#include "support/wait_for.h"

#include <QProcess>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class TQuietHost : public ILocalServerHost {
public:
    void PageRequested() override { ++Pages; }
    QString TakePendingAddress() override { return {}; }
    void ShowAddMessage(const QString&) override {}
    void QueueCapture(const TGUID&) override {}
    bool LinksOnlyMode() const override { return true; }
    std::atomic<int> Pages{0};
};

int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Sends the bytes on a new connection and reads the answer until the server closes it; the
// status code of the answer, or -1 when none came within the limit.
int RawStatus(int port, const std::string& request, int limitMs = 20000) {
    const std::string answer = RawExchange(false, port, request, limitMs);
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12)
        return -1;
    return std::stoi(answer.substr(9, 3));
}

std::string GetWithHost(const std::string& host) {
    return "GET /index.html HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

// Connections that send a request one byte every interval, for at most a bounded time. In a
// child process of another user when Uid is given.
class TSlowClients {
public:
    TSlowClients(int port, int count, std::chrono::milliseconds interval) {
        for (int i = 0; i < count; ++i)
            FSockets.push_back(ConnectLoopback(port));
        FThread = std::thread([this, interval] {
            const std::string request = GetWithHost("127.0.0.1") + std::string(4000, 'x');
            for (size_t at = 0; at < request.size() && !FStop; ++at) {
                for (const int fd : FSockets)
                    if (fd >= 0)
                        ::send(fd, request.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                for (int waited = 0; waited < interval.count() && !FStop; waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~TSlowClients() { Stop(); }
    void Stop() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        for (int& fd : FSockets)
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
    }

private:
    std::vector<int> FSockets;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// A child process of the user "nobody" that keeps Count connections open and sends a byte on
// each every 200 ms, for at most LimitMs; fork is used because only the child changes its user.
pid_t StartSlowClientsOfAnotherUser(uid_t uid, int port, int count, int limitMs) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
        ::_exit(3);
    int sockets[64];
    for (int i = 0; i < count && i < 64; ++i)
        sockets[i] = ConnectLoopback(port);
    const char request[] =
        "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
        "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
        "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
    for (int elapsed = 0, at = 0; elapsed < limitMs && request[at]; elapsed += 200, ++at) {
        for (int i = 0; i < count && i < 64; ++i)
            if (sockets[i] >= 0)
                ::send(sockets[i], request + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        const timespec pause{0, 200 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    ::_exit(0);
}

class LocalServerLimits : public ::testing::Test {
protected:
    void StartServer(const TLocalServerLimits& limits) {
        port = FreeLoopbackPort();
        server = std::make_unique<TLocalHttpServer>(host, ProgramFolder(), limits);
        ASSERT_TRUE(server->Start(port));
    }
    void TearDown() override {
        if (server)
            server->Stop();
    }
    int Status(const std::string& target = "/index.html?sh=1", int limitMs = 20000) {
        return RawStatus(
            port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n",
            limitMs);
    }

    TQuietHost host;
    std::unique_ptr<TLocalHttpServer> server;
    int port = 0;
};

TEST_F(LocalServerLimits, OnlyRequestsForTheServersOwnHostAreAnswered) {
    StartServer({});
    const std::string p = ":" + std::to_string(port);
    const struct {
        std::string request;
        int status;
    } cases[] = {
        {GetWithHost("127.0.0.1" + p), 200},
        {GetWithHost("LOCALHOST" + p), 200},
        {GetWithHost("[::1]" + p), 200},
        {GetWithHost("rebound.example" + p), 403}, // a name that an attacker resolves to 127.0.0.1
        {GetWithHost("127.0.0.1"), 403},
        {GetWithHost("127.0.0.1:1" + p), 403},
        {GetWithHost("localhost.rebound.example" + p), 403},
        {"GET /index.html?ol=1 HTTP/1.0\r\n\r\n", 403}, // no Host at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(RawStatus(port, c.request), c.status);
    }
    EXPECT_EQ(host.Pages, 3) << "refused requests do nothing";
}

TEST_F(LocalServerLimits, TheOwnPageIsRecognisedByItsParsedHostAndPort) {
    const struct {
        const char* address;
        bool own;
    } cases[] = {
        {"http://127.0.0.1:8998/", true},
        {"HTTP://127.0.0.1:8998/index.html?x=1", true},
        {"http://localhost:8998/", true},
        {"http://LocalHost.:8998/", true},
        {"http://app.localhost:8998/", true},
        {"http://127.1:8998/", true},
        {"http://127.0.0.2:8998/", true},
        {"http://2130706433:8998/", true},
        {"http://0x7f.0.0.1:8998/", true},
        {"http://0.0.0.0:8998/", true},
        {"http://[::1]:8998/", true},
        {"http://[0:0:0:0:0:0:0:1]:8998/", true},
        {"http://[::ffff:127.0.0.1]:8998/", true},
        {"http://[::]:8998/", true},
        {"http://user@127.0.0.1:8998/", true},
        {"https://localhost:8998/", true},
        {"http://127.0.0.1:8999/", false},   // another local server of the user
        {"http://localhost:3000/", false},   // a development server
        {"http://localhost/", false},        // port 80
        {"http://192.168.1.1:8998/", false}, // the router
        {"http://127.0.0.1.example.org:8998/", false},
        {"http://127.0.0.1:8998@example.org/", false}, // the host is example.org
        {"http://example.org/?u=http://127.0.0.1:8998/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TLocalHttpServer::IsOwnPage(QString::fromLatin1(c.address), 8998), c.own) << c.address;
}

TEST_F(LocalServerLimits, ARequestTricklingInIsCutOffAtItsDeadline) {
    TLocalServerLimits limits;
    limits.ConnectionThreads = 4;
    limits.RequestDeadlineMs = 1500;
    limits.ConnectionsPerPeer = 1000;
    StartServer(limits);
    // Many more slow clients than connection threads, each sending a byte every 300 ms: with a
    // timeout per read they would hold every thread for the next 20 minutes.
    TSlowClients slow(port, 12, std::chrono::milliseconds(300));
    std::atomic<bool> answered{false};
    EXPECT_TRUE(WaitFor([&] { return (answered = Status() == 200); }, 60000));
    EXPECT_TRUE(answered) << "a normal request got through while the slow clients were still sending";
}

TEST_F(LocalServerLimits, AnotherUserCannotTakeEveryConnectionThread) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run clients as another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user 'nobody' to run the other user's clients";
    TLocalServerLimits limits;
    limits.RequestDeadlineMs = 120000; // the deadline alone would not help within this test
    StartServer(limits);
    const int clients = 40;
    const pid_t child = StartSlowClientsOfAnotherUser(nobody->pw_uid, port, clients, 40000);
    ASSERT_GT(child, 0);
    // The other user's connections reach the server; only the cap's worth are served.
    EXPECT_TRUE(WaitFor(
        [&] { return server->ConnectionsOf(long(nobody->pw_uid)) >= limits.ConnectionsPerPeer; }, 30000));
    // Our own requests are answered while the other user's clients are still connected.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Status("/index.html?sh=1", 10000), 200);
    EXPECT_LE(server->ConnectionsOf(long(nobody->pw_uid)), limits.ConnectionsPerPeer);
    int wstatus = 0;
    EXPECT_EQ(::waitpid(child, &wstatus, WNOHANG), 0) << "the other user's clients were still running";
    ::kill(child, SIGKILL);
    ::waitpid(child, &wstatus, 0);
}

TEST_F(LocalServerLimits, TheManagersOwnUserIsNotCappedAndWaitsForAThreadInstead) {
    TLocalServerLimits limits;
    limits.ConnectionThreads = 4;
    limits.ConnectionsPerPeer = 2;
    StartServer(limits);
    // More connections of our own user than the cap, and more than there are threads.
    TSlowClients slow(port, 4, std::chrono::milliseconds(300));
    ASSERT_TRUE(WaitFor([&] { return server->ConnectionsOf(long(::geteuid())) == 4; }, 30000));
    slow.Stop();
    // Queued behind the slow ones, still answered once a thread is free, never refused.
    std::vector<std::thread> clients;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&] { ok += Status("/index.html?sh=1", 30000) == 200; });
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(ok, 8);
}

TEST_F(LocalServerLimits, ListensWithTheFullQueueAndAloneOnItsPort) {
    StartServer({});
    // The queue of pending connections: "ss" shows it as Send-Q of the listening socket.
    QProcess ss;
    ss.start("ss", {"-ltnH", QStringLiteral("sport = :%1").arg(port)});
    ASSERT_TRUE(ss.waitForFinished(30000));
    const QString table = QString::fromLocal8Bit(ss.readAllStandardOutput());
    const QStringList lines = table.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << table.toStdString();
    for (const QString& line : lines) {
        const QStringList fields = line.simplified().split(' ');
        ASSERT_GE(fields.size(), 3) << line.toStdString();
        EXPECT_EQ(fields[2].toInt(), 256) << line.toStdString();
    }
    // A second server of the same user cannot bind the port beside the first.
    TQuietHost otherHost;
    TLocalHttpServer second(otherHost, ProgramFolder());
    EXPECT_FALSE(second.Start(port));
    EXPECT_EQ(Status(), 200);
}

TEST_F(LocalServerLimits, StoppingDoesNotWaitForSlowClients) {
    TLocalServerLimits limits;
    limits.RequestDeadlineMs = 600000;
    StartServer(limits);
    TSlowClients slow(port, 4, std::chrono::milliseconds(500));
    ASSERT_TRUE(WaitFor([&] { return server->ConnectionsOf(long(::getuid())) == 4; }, 30000));
    const auto start = std::chrono::steady_clock::now();
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(server->ConnectionsOf(long(::getuid())), 0);
}

TEST_F(LocalServerLimits, AStopRightAfterTheStartEndsTheServer) {
    // Stop() may come before the listening threads run; it must still end them.
    TQuietHost host;
    for (int i = 0; i < 50; ++i) {
        TLocalHttpServer quick(host, ProgramFolder());
        ASSERT_TRUE(quick.Start(FreeLoopbackPort()));
        quick.Stop();
    }
}

} // namespace
