// The local server and the other users of the machine: requests of another local user are refused
// whatever they ask, and a loopback address that someone else holds is reported with its holder.
// The other user is made for the test (useradd, as root) and removed afterwards; its clients and
// listeners run in forked children that change to that user.
#include "app/browser_window_host.h"
#include "app/local_http_server.h"
#include "app/main_form.h"
#include "common/db/db_session.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "core/stack_controller.h"
#include "platform/paths.h"
#include "support/favdb_test_support.h"
#include "support/http_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <arpa/inet.h>
#include <atomic>
#include <grp.h>
#include <gtest/gtest.h>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A local user made for the test and removed with the object. Reason() says why there is none.
class TTestUser {
public:
    TTestUser() {
        if (::geteuid() != 0) {
            FReason = "needs root to create a second local user";
            return;
        }
        const QString useradd = QStringLiteral("/usr/sbin/useradd");
        if (!QFileInfo(useradd).isExecutable()) {
            FReason = "no useradd to create a second local user";
            return;
        }
        FName = QStringLiteral("quarnpeer%1").arg(::getpid());
        QProcess add;
        add.start(useradd, {"-M", "-N", "-r", "-s", "/usr/sbin/nologin", FName});
        if (!add.waitForFinished(60000) || add.exitStatus() != QProcess::NormalExit || add.exitCode() != 0) {
            FReason = "useradd failed: " + QString::fromLocal8Bit(add.readAllStandardError()).toStdString();
            FName.clear();
            return;
        }
        const passwd* user = ::getpwnam(FName.toLocal8Bit().constData());
        if (!user) {
            FReason = "the new user cannot be looked up";
            return;
        }
        FUid = user->pw_uid;
        FGid = user->pw_gid;
    }
    ~TTestUser() {
        if (!FName.isEmpty()) {
            QProcess del;
            del.start(QStringLiteral("/usr/sbin/userdel"), {FName});
            del.waitForFinished(60000);
        }
    }
    bool Exists() const { return FReason.empty(); }
    const std::string& Reason() const { return FReason; }
    QString Name() const { return FName; }
    uid_t Uid() const { return FUid; }

    // In a forked child: becomes this user. Only system calls from here on.
    bool BecomeInChild() const {
        return ::setgroups(0, nullptr) == 0 && ::setresgid(FGid, FGid, FGid) == 0 &&
               ::setresuid(FUid, FUid, FUid) == 0;
    }

private:
    std::string FReason;
    QString FName;
    uid_t FUid = 0;
    gid_t FGid = 0;
};

// Lets queued calls and posted messages run.
void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Sends one GET request as the user from a forked child and returns the answer's status (-1: no
// answer), processing events meanwhile.
int StatusAsUser(const TTestUser& user, bool v6, int port, const std::string& target) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    socklen_t length = 0;
    const sockaddr_storage address = LoopbackAddress(v6, port, length);
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        int status = -2;
        if (user.BecomeInChild()) {
            const int fd = ::socket(address.ss_family, SOCK_STREAM, 0);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
                char answer[64] = {};
                size_t got = 0;
                while (got < 12) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 20000) <= 0)
                        break;
                    const ssize_t n = ::recv(fd, answer + got, sizeof answer - 1 - got, 0);
                    if (n <= 0)
                        break;
                    got += size_t(n);
                }
                if (got >= 12 && answer[0] == 'H' && answer[8] == ' ')
                    status = (answer[9] - '0') * 100 + (answer[10] - '0') * 10 + (answer[11] - '0');
                else
                    status = -1;
            }
        }
        [[maybe_unused]] const ssize_t w = ::write(channel[1], &status, sizeof status);
        ::_exit(0);
    }
    ::close(channel[1]);
    int status = -1;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        pollfd p{channel[0], POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
            if (::read(channel[0], &status, sizeof status) != sizeof status)
                status = -1;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ::close(channel[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    return status;
}

// Holds a listening socket on a loopback address: in this process, or in a forked child of the
// user when one is given.
class TListener {
public:
    TListener(bool v6, int port, const TTestUser* user) {
        socklen_t length = 0;
        const sockaddr_storage address = LoopbackAddress(v6, port, length);
        if (!user) {
            FSocket = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            FReady = FSocket >= 0 &&
                     ::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                     ::listen(FSocket, 4) == 0;
            return;
        }
        int channel[2];
        if (::pipe(channel) != 0)
            return;
        FChild = ::fork();
        if (FChild == 0) {
            ::close(channel[0]);
            char ready = 0;
            if (user->BecomeInChild()) {
                const int fd = ::socket(address.ss_family, SOCK_STREAM, 0);
                if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                    ::listen(fd, 4) == 0)
                    ready = 1;
            }
            [[maybe_unused]] const ssize_t w = ::write(channel[1], &ready, 1);
            for (int i = 0; i < 600; ++i) // ended by the parent; never longer than ten minutes
                ::sleep(1);
            ::_exit(0);
        }
        ::close(channel[1]);
        char ready = 0;
        pollfd p{channel[0], POLLIN, 0};
        FReady = ::poll(&p, 1, 30000) > 0 && ::read(channel[0], &ready, 1) == 1 && ready == 1;
        ::close(channel[0]);
    }
    ~TListener() {
        if (FSocket >= 0)
            ::close(FSocket);
        if (FChild > 0) {
            ::kill(FChild, SIGKILL);
            int wstatus = 0;
            ::waitpid(FChild, &wstatus, 0);
        }
    }
    bool Ready() const { return FReady; }

private:
    int FSocket = -1;
    pid_t FChild = -1;
    bool FReady = false;
};

bool HasIPv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_storage a = LoopbackAddress(true, 0, length);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

class TPeersHost : public ILocalServerHost {
public:
    void PageRequested() override {}
    QString TakePendingAddress() override { return {}; }
    void ShowAddMessage(const QString&) override {}
    void QueueCapture(const TGUID&) override {}
    bool LinksOnlyMode() const override { return true; }
};

// The real main form with its server on a free port, in a temporary HOME.
class LocalServerPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!user.Exists())
            GTEST_SKIP() << user.Reason();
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
        Settle(150);
    }
    void TearDown() override {
        LoadLinksOnlyMode = false;
        if (form)
            form->FinalizeModules();
        form.reset();
        FreeMsgProvider();
        FreeDBConnectionManagers();
        SetBrowserWindowHost(nullptr);
        qunsetenv("QUARN_LOCAL_SERVER_PORT");
    }
    int StoredFavorites() {
        IDBSession session = ConnectionManager()->GetDBSession(true);
        session->Query().SetSQLText("select count(*) from FAVORITIES_DOCUMENTS");
        session->Query().ExecQuery();
        const int n = session->Query().Field(0).AsInteger();
        session->Query().Close();
        session->Commit();
        return n;
    }

    TempHome home;
    TTestUser user;
    int port = 0;
    TSimulatedBrowserWindowHost* host = nullptr;
    std::unique_ptr<TMainForm> form;
};

TEST_F(LocalServerPeers, AnotherUsersRequestsAreRefusedAndChangeNothing) {
    std::vector<bool> families{false};
    if (form->HttpServer()->ListensOnIPv6())
        families.push_back(true);
    const int favorites = StoredFavorites();
    const int stacked = StackController()->Count();
    const int lookups = host->LookupCount();
    for (const bool v6 : families) {
        SCOPED_TRACE(v6 ? "::1" : "127.0.0.1");
        form->SetPendingAddress("http://example.org/pending");
        EXPECT_EQ(StatusAsUser(user, v6, port, QueryTarget("add", "http://example.org/from-another-user")),
                  403);
        EXPECT_EQ(StatusAsUser(user, v6, port, QueryTarget("addh", "a message from another user")), 403);
        EXPECT_EQ(StatusAsUser(user, v6, port, "/index.html?ol=1"), 403);
        EXPECT_EQ(StatusAsUser(user, v6, port, "/index.html"), 403);
        Settle(200);
        EXPECT_EQ(StoredFavorites(), favorites);
        EXPECT_EQ(StackController()->Count(), stacked);
        EXPECT_EQ(form->AddMessageBox(), nullptr);
        EXPECT_EQ(form->PendingAddress(), "http://example.org/pending");
        EXPECT_EQ(host->LookupCount(), lookups); // no page request reached the main form
    }
    // The user the manager runs as is still served (the pending address goes to them).
    EXPECT_EQ(HttpGet("127.0.0.1", port, "/index.html?ol=1").Status, 302);
    EXPECT_TRUE(form->PendingAddress().isEmpty());
}

// Who holds which loopback address before the server starts, and what the server says.
TEST(LocalServerBinding, AnAddressHeldBySomeoneElseIsReportedWithItsHolder) {
    TTestUser user;
    const bool v6Available = HasIPv6Loopback();
    struct TCase {
        const char* Name;
        bool HeldV6;    // which address is held: ::1 or 127.0.0.1
        bool OtherUser; // by the test user, or by this process
        bool Held;      // false: nothing held
    };
    const TCase cases[] = {
        {"nothing held", false, false, false},          {"127.0.0.1 held by this user", false, false, true},
        {"::1 held by this user", true, false, true},   {"127.0.0.1 held by another user", false, true, true},
        {"::1 held by another user", true, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.HeldV6 && !v6Available)
            continue; // no IPv6 loopback here
        if (c.OtherUser && !user.Exists()) {
            std::cout << "[ SKIPPED  ] " << c.Name << ": " << user.Reason() << "\n";
            continue;
        }
        const int port = FreeLoopbackPort();
        std::unique_ptr<TListener> holder;
        if (c.Held) {
            holder = std::make_unique<TListener>(c.HeldV6, port, c.OtherUser ? &user : nullptr);
            ASSERT_TRUE(holder->Ready());
        }
        TPeersHost host;
        TLocalHttpServer server(host, ProgramFolder());
        const bool started = server.Start(port);
        const QString problem = server.BindProblem();
        if (!c.Held) {
            EXPECT_TRUE(started);
            EXPECT_EQ(server.ListensOnIPv6(), v6Available);
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            continue;
        }
        // IPv4 is the address the page and the buttons use: without it the server does not run.
        // The other address is served meanwhile, and the held one is tried again later.
        EXPECT_EQ(started, c.HeldV6);
        EXPECT_EQ(server.ListensOnIPv4(), c.HeldV6);
        EXPECT_EQ(server.ListensOnIPv6(), !c.HeldV6 && v6Available);
        EXPECT_TRUE(problem.contains("tries it again")) << problem.toStdString();
        EXPECT_TRUE(server.BindHolderKnown());
        const QString shown =
            c.HeldV6 ? QStringLiteral("[::1]:%1").arg(port) : QStringLiteral("127.0.0.1:%1").arg(port);
        EXPECT_TRUE(problem.contains(shown)) << problem.toStdString();
        if (c.OtherUser)
            EXPECT_TRUE(problem.contains(user.Name())) << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains("another program of yours")) << problem.toStdString();
        EXPECT_FALSE(problem.contains("firewall"));
    }
}

} // namespace
