// The manager as a real process under strain from outside: a data folder whose disk fills during a
// burst of adds, an exit while other programs take its processor, and another local user who keeps
// reaching the server's connection cap.
#include "common/db/db_firebird.h"
#include "core/options_manager.h"
#include "manager_logs.h"
#include "platform/file_utils.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "program_settings.h"
#include "support/favdb_test_support.h"
#include "support/http_test_support.h"
#include "support/processor_hog.h"
#include "support/program_processes.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct ManagerUnderStrain : ::testing::Test {
    void SetUp() override {
        env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        port = FreeLoopbackPort();
        env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
        // No page is captured: the adds write rows only.
        TProgramSettings options;
        ASSERT_TRUE(options.WriteBoolean("LoadLinksOnly", true));
        ASSERT_TRUE(QDir().mkpath(dataFolder));
    }
    void TearDown() override {
        proctest::EndAll(running);
        if (mounted)
            ::umount2(QFile::encodeName(dataFolder).constData(), MNT_DETACH);
    }
    QProcess* Start(const QString& program, const QStringList& args) {
        auto* p = new QProcess;
        running.append(p);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    // The manager (through a wrapper such as taskset when given), once its server answers.
    QProcess* StartServing(const QStringList& wrapper = {}) {
        QProcess* manager = wrapper.isEmpty() ? Start(QUARNHIVE_PROGRAM, {})
                                              : Start(wrapper.first(), wrapper.mid(1) << QUARNHIVE_PROGRAM);
        EXPECT_TRUE(proctest::ServingOrEnded(*manager, port));
        return manager;
    }
    // Ends the manager with "exit"; true when it ended by itself with code 0.
    bool Exit(QProcess* manager, int waitMs = 60000) {
        QProcess* exit = Start(QUARNHIVE_PROGRAM, {"exit"});
        EXPECT_TRUE(exit->waitForFinished(30000));
        return manager->waitForFinished(waitMs) && manager->exitStatus() == QProcess::NormalExit &&
               manager->exitCode() == 0;
    }
    // The stack's addresses in the database file.
    std::set<QString> StoredLinks() {
        const QStringList links =
            Column(*OpenTestShell(database), "SELECT LINK FROM FAVORITIES_DOCUMENTS WHERE OBJECT_TYPE = 0");
        return {links.begin(), links.end()};
    }
    static qint64 FreeBytes(const QString& folder) {
        struct statvfs disk {};
        if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
            return -1;
        return qint64(disk.f_bavail) * qint64(disk.f_frsize);
    }
    // Fills the file system of the data folder until Free bytes are left (a file of zeros).
    static bool FillUntil(const QString& file, qint64 free) {
        QFile filler(file);
        if (!filler.open(QIODevice::Append))
            return false;
        const QByteArray block(64 * 1024, '\0');
        for (qint64 now = FreeBytes(QFileInfo(file).absolutePath()); now > free;
             now = FreeBytes(QFileInfo(file).absolutePath())) {
            const qint64 chunk = std::min<qint64>(block.size(), now - free);
            if (filler.write(block.constData(), chunk) != chunk || !filler.flush())
                break;
        }
        return true;
    }

    TempHome home;
    const QString dataFolder = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites";
    const QString database = dataFolder + "/qrn.fdb";
    QProcessEnvironment env;
    int port = 0;
    bool mounted = false;
    QList<QProcess*> running;
};

// A burst of adds from four clients into a data folder on a small file system that fills: every
// add answered 204 is in the database file after the program's end, a 500 comes at once once the
// disk is full (the clients go on after it), the program never stops answering, and adds succeed
// again once room is made.
TEST_F(ManagerUnderStrain, AddsIntoADiskThatFillsAreAnsweredAtOnceAndEveryStoredOneIsKept) {
    if (::mount("tmpfs", QFile::encodeName(dataFolder).constData(), "tmpfs", 0, "size=40m,mode=0700") != 0)
        GTEST_SKIP() << "a small file system cannot be made here (mount needs root): "
                     << std::strerror(errno);
    mounted = true;
    CopyFreshDatabase(database);
    QProcess* manager = StartServing();
    ASSERT_EQ(manager->state(), QProcess::Running) << ManagerLogs();
    // Room for a few hundred adds before the database's writes stop.
    const QString filler = dataFolder + "/filler";
    ASSERT_TRUE(FillUntil(filler, 10 * 1024 * 1024));

    std::mutex lock;
    std::set<QString> answered204;
    std::atomic<int> refused{0}, unanswered{0}, slowRefusals{0};
    // Letters without runs, which the engine's row compression would shrink.
    QString padding;
    for (uint32_t i = 0, x = 12345; i < 3000; ++i, x = x * 1103515245u + 12345u)
        padding += QLatin1Char(char('a' + (x >> 16) % 26));
    const auto client = [&](int number) {
        int refusedHere = 0;
        for (int i = 0; i < 3000 && refusedHere < 25; ++i) {
            const QString address =
                QStringLiteral("http://127.0.0.1:9/client%1/add%2/").arg(number).arg(i) + padding;
            QElapsedTimer took;
            took.start();
            const std::string answer =
                RawExchange(false, port,
                            "GET " + QueryTarget("add", address) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(port) + "\r\nConnection: close\r\n\r\n",
                            15000);
            const int status = answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : -1;
            if (status == 204) {
                std::lock_guard<std::mutex> g(lock);
                answered204.insert(address);
            } else if (status == 500) {
                ++refusedHere;
                ++refused;
                if (took.elapsed() > 3000)
                    ++slowRefusals;
            } else {
                ++unanswered;
                return;
            }
        }
    };
    {
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c)
            clients.emplace_back(client, c);
        for (std::thread& t : clients)
            t.join();
    }
    EXPECT_EQ(unanswered.load(), 0) << "adds went without an answer" << ManagerLogs();
    EXPECT_EQ(refused.load(), 100) << "the disk never filled" << ManagerLogs();
    EXPECT_EQ(slowRefusals.load(), 0) << "a full disk was not answered at once";
    EXPECT_GT(answered204.size(), 20u);
    std::printf("%zu adds stored before the disk was full\n", answered204.size());

    // Filled to the last bytes: refused at once, and the server still answers its page.
    ASSERT_TRUE(FillUntil(filler, 64 * 1024));
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", "http://127.0.0.1:9/full/"), 15000).Status, 500);
    EXPECT_LT(took.elapsed(), 3000);
    EXPECT_EQ(HttpGet("127.0.0.1", port, "/test.html", 15000).Status, 200);

    // Room again: the adds are stored again.
    ASSERT_TRUE(QFile::remove(filler));
    const QString after = QStringLiteral("http://127.0.0.1:9/after-room-was-made/");
    EXPECT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", after), 15000).Status, 204) << ManagerLogs();
    answered204.insert(after);

    EXPECT_TRUE(Exit(manager)) << ManagerLogs();
    const std::set<QString> stored = StoredLinks();
    int missing = 0;
    for (const QString& address : answered204)
        if (!stored.count(address))
            ++missing;
    EXPECT_EQ(missing, 0) << missing << " of " << answered204.size() << " adds answered 204 are not stored"
                          << ManagerLogs();
    EXPECT_TRUE(ManagerLogText("error.log").contains("Not stored: the disk of the database has"))
        << ManagerLogs();
}

// An exit while busy programs take the manager's one processor for ten seconds: every step of the
// shutdown then is slow but goes on, so the exit deadline (4.5 s without progress) leaves it to
// end, and the file is stamped as cleanly closed. The burst is bounded: at a share of the processor
// this small (under one percent) the whole shutdown would otherwise take as long as its work needs
// divided by that share, a figure of the machine rather than of the program, and could meet the
// shutdown's upper bound of 60 s.
TEST_F(ManagerUnderStrain, AnExitBesideProcessorHogsEndsCleanlyWithTheStamp) {
    CopyFreshDatabase(database);
    // The first processor this test may use (a machine or container may not let it use processor 0).
    const QString processor = QString::number(std::max(0, FirstUsableProcessor()));
    const TProcessorClaim claim({std::max(0, FirstUsableProcessor())});
    const QStringList oneProcessor = {"taskset", "-c", processor};
    QProcess* manager = StartServing(oneProcessor);
    ASSERT_EQ(manager->state(), QProcess::Running) << ManagerLogs();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(
            HttpGet("127.0.0.1", port, QueryTarget("add", QStringLiteral("http://127.0.0.1:9/%1/").arg(i)))
                .Status,
            204);
    // Programs that want the processor all the time, at the highest priority, for ten seconds
    // (nice and taskset become the shell, which the test's kill ends; pinned only once at that
    // priority, the next one's start is not starved).
    constexpr int BurstSeconds = 10;
    for (int i = 0; i < 3; ++i)
        Start("nice", {"-n", "-19", "taskset", "-c", processor, "bash", "-c",
                       QStringLiteral("while (( SECONDS < %1 )); do :; done").arg(BurstSeconds)});
    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(Exit(manager, 120000)) << ManagerLogs();
    const qint64 exitMs = took.elapsed();
    // Held back by the burst well past the deadline for a step without progress, or the row shows
    // nothing.
    EXPECT_GT(exitMs, 4500) << "the hogs did not hold the exit back";
    for (QProcess* p : running)
        if (p != manager && p->state() != QProcess::NotRunning)
            p->kill();
    EXPECT_FALSE(ManagerLogText("error.log").contains("had not ended")) << ManagerLogs();
    EXPECT_TRUE(QFileInfo::exists(database + ".closed"))
        << "no clean-close stamp after an exit of " << exitMs << " ms" << ManagerLogs();
    std::printf("the exit beside the processor hogs took %lld ms\n", static_cast<long long>(exitMs));
}

// Another local user who holds the connection cap and makes new connections round after round
// (5,000 refused ones): the error log keeps its earlier lines and says it once a minute, not once a
// round. The other user's side runs in a child process under user 65534.
TEST_F(ManagerUnderStrain, FiveThousandConnectionCapRefusalsLeaveTheErrorLogsEarlierLinesReadable) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's connections need root to be made";
    // A line of an earlier run at the top of the log.
    {
        QFile log(dataFolder + "/error.log");
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        const QString line =
            QStringLiteral("01.01.2026 10:00:00:000|TEarlier.Line|written before the flood\r\n");
        log.write("\xFF\xFE", 2);
        log.write(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
    }
    CopyFreshDatabase(database);
    QProcess* manager = StartServing();
    ASSERT_EQ(manager->state(), QProcess::Running) << ManagerLogs();

    constexpr int Cap = 8, Refused = 8, Rounds = 625; // 5,000 refused connections
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here on: the test process has threads.
        ::alarm(300);
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        char request[128];
        const int requestLength = std::snprintf(
            request, sizeof request, "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n", port);
        for (int round = 0; round < Rounds; ++round) {
            int fds[Cap + Refused];
            bool ended[Cap + Refused] = {};
            for (int& fd : fds) {
                fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
                    ::_exit(3);
            }
            // The refused ones are answered 503 and closed at once; the others wait for a request.
            int refusedNow = 0;
            while (refusedNow < Refused) {
                pollfd polled[Cap + Refused];
                for (int k = 0; k < Cap + Refused; ++k)
                    polled[k] = {ended[k] ? -1 : fds[k], POLLIN, 0};
                if (::poll(polled, Cap + Refused, 20000) <= 0)
                    ::_exit(4);
                for (int k = 0; k < Cap + Refused; ++k)
                    if (polled[k].revents != 0) {
                        char answer[512];
                        ssize_t n = 0;
                        while ((n = ::read(fds[k], answer, sizeof answer)) > 0) {
                        }
                        ended[k] = true;
                        ++refusedNow;
                    }
            }
            if (refusedNow != Refused)
                ::_exit(5);
            // The served ones are refused as another user's (403) and closed.
            for (int k = 0; k < Cap + Refused; ++k) {
                if (!ended[k]) {
                    if (::write(fds[k], request, size_t(requestLength)) != requestLength)
                        ::_exit(6);
                    char answer[512];
                    while (::read(fds[k], answer, sizeof answer) > 0) {
                    }
                }
                ::close(fds[k]);
            }
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 300000));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0)
        << "the other user's rounds ended early (step " << WEXITSTATUS(status) << ")";
    EXPECT_EQ(HttpGet("127.0.0.1", port, "/test.html", 15000).Status, 200);
    EXPECT_TRUE(Exit(manager)) << ManagerLogs();
    const QString log = ManagerLogText("error.log");
    EXPECT_TRUE(log.contains("|TEarlier.Line|written before the flood")) << log.left(2000).toStdString();
    EXPECT_EQ(log.count("Too many connections of user 65534"), 1) << log.left(2000).toStdString();
}

} // namespace

// The engine's tools take the database away from a running manager, as a person joins the
// manager's file (its engine configuration and lock folder): gfix shuts it down in each of its
// modes, or nbackup locks it for a backup. The adds are refused at once with the cause in the
// answer, nothing is written into the file, the error log says it in a few lines, and once the
// tool gives the file back the manager stores adds again without a restart.
namespace {

struct TTakenAway {
    const char* Name;
    QStringList Take, GiveBack; // tool and arguments; the file is put after them
    const char* Cause;          // in the answer's body
};

void PrintTo(const TTakenAway& Row, std::ostream* Out) {
    *Out << Row.Name;
}

struct ManagerWhileAToolHasTheFile : ManagerUnderStrain, ::testing::WithParamInterface<TTakenAway> {};

const QStringList kOnline = {"gfix", "-user", "SYSDBA", "-online", "normal"};

} // namespace

TEST_P(ManagerWhileAToolHasTheFile, AddsAreRefusedAtOnceNothingIsStoredAndAddsAreStoredOnceItIsBack) {
    const TTakenAway& row = GetParam();
    const QString lockFolder = home.file("engine-locks");
    ASSERT_TRUE(QDir().mkpath(lockFolder));
    ASSERT_EQ(::chmod(QFile::encodeName(lockFolder).constData(), 0700), 0);
    env.insert("FIREBIRD_LOCK", lockFolder);
    QProcessEnvironment toolEnv = QProcessEnvironment::systemEnvironment();
    toolEnv.insert("FIREBIRD_LOCK", lockFolder);
    toolEnv.insert("FIREBIRD", QFileInfo(QUARNHIVE_PROGRAM).absolutePath() + "/firebird");
    const auto tool = [&](const QStringList& command) {
        QProcess run;
        run.setProcessEnvironment(toolEnv);
        run.start(command.first(), command.mid(1) << database);
        const bool done =
            run.waitForFinished(120000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
        EXPECT_TRUE(done) << command.join(' ').toStdString() << ": " << run.errorString().toStdString()
                          << run.readAllStandardError().toStdString();
        return done;
    };
    const auto add = [&](const QString& address) {
        return HttpGet("127.0.0.1", port, QueryTarget("add", address), 60000);
    };
    CopyFreshDatabase(database);
    QProcess* manager = StartServing();
    ASSERT_EQ(manager->state(), QProcess::Running) << ManagerLogs();
    // An add before: the manager's connections are attached when the tool comes.
    const QString before = QStringLiteral("http://127.0.0.1:9/before/");
    ASSERT_EQ(add(before).Status, 204) << ManagerLogs();
    ASSERT_TRUE(tool(row.Take));
    const qsizetype logBefore = ManagerLogText("error.log").size();
    std::vector<QString> refused;
    for (int i = 0; i < 10; ++i) {
        const QString address = QStringLiteral("http://127.0.0.1:9/while-taken/%1/").arg(i);
        QElapsedTimer took;
        took.start();
        const TTestResponse answer = add(address);
        EXPECT_EQ(answer.Status, 500) << address.toStdString();
        EXPECT_LT(took.elapsed(), 3000) << "not refused at once: " << address.toStdString();
        EXPECT_NE(answer.Body.find(row.Cause), std::string::npos)
            << "the answer does not say why: \"" << answer.Body << "\"";
        refused.push_back(address);
    }
    // The refusals in the log: a line for each place that met the file, not one for each add or
    // attempt.
    const QString logged = ManagerLogText("error.log").mid(logBefore);
    EXPECT_TRUE(logged.contains(QStringLiteral("Not stored: ") + row.Cause)) << ManagerLogs();
    EXPECT_LE(logged.count(QString::fromUtf8(row.Cause)), 4) << logged.toStdString();
    EXPECT_LT(logged.size(), 4000) << logged.size() << " characters logged";

    ASSERT_TRUE(tool(row.GiveBack));
    const QString after = QStringLiteral("http://127.0.0.1:9/after/");
    EXPECT_EQ(add(after).Status, 204) << ManagerLogs();
    EXPECT_TRUE(Exit(manager)) << ManagerLogs();
    const std::set<QString> stored = StoredLinks();
    for (const QString& address : refused)
        EXPECT_EQ(stored.count(address), 0u) << "stored while taken away: " << address.toStdString();
    EXPECT_EQ(stored.count(before), 1u);
    EXPECT_EQ(stored.count(after), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    EachTool, ManagerWhileAToolHasTheFile,
    ::testing::Values(TTakenAway{"ShutDownSingle",
                                 {"gfix", "-user", "SYSDBA", "-shut", "single", "-force", "0"},
                                 kOnline,
                                 "the database is shut down for maintenance (gfix -shut single)"},
                      TTakenAway{"ShutDownMulti",
                                 {"gfix", "-user", "SYSDBA", "-shut", "multi", "-force", "0"},
                                 kOnline,
                                 "the database is shut down for maintenance (gfix -shut multi)"},
                      TTakenAway{"ShutDownFull",
                                 {"gfix", "-user", "SYSDBA", "-shut", "full", "-force", "0"},
                                 kOnline,
                                 "the database is shut down for maintenance (gfix -shut full)"},
                      TTakenAway{"LockedForABackup",
                                 {"nbackup", "-U", "SYSDBA", "-L"},
                                 {"nbackup", "-U", "SYSDBA", "-N"},
                                 "the database is locked for a backup (nbackup -L)"}),
    [](const auto& Row) { return std::string(Row.param.Name); });
