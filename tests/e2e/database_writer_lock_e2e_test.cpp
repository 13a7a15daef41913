// One writer per database file, with real managers: a second manager that reaches a running one's
// data folder through another runtime folder (another session, another machine over a shared
// home) is refused with the holder named, and the first one goes on and keeps a sound file; a
// killed manager's lock is taken over by the next start; and a lock folder without room for the
// engine's tables is refused in plain words instead of ending the program by SIGBUS.
#include "common/db/db_file_lock.h"
#include "common/db/db_firebird.h"
#include "core/options_manager.h"
#include "manager_logs.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "program_settings.h"
#include "support/favdb_test_support.h"
#include "support/http_test_support.h"
#include "support/program_processes.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct OneWriterPerDatabase : ::testing::Test {
    void SetUp() override {
        // No page is captured: the adds write rows only.
        TProgramSettings options;
        ASSERT_TRUE(options.WriteBoolean("LoadLinksOnly", true));
        ASSERT_TRUE(QDir().mkpath(dataFolder));
    }
    void TearDown() override {
        proctest::EndAll(running);
        for (const QString& mount : mounts)
            ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
    }
    // A private folder of the test's home.
    QString Folder(const QString& name) {
        const QString folder = home.file(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        return folder;
    }
    // The environment of a manager: the test's home, its runtime folder (and the engine's lock
    // folder) in Runtime, its server on Port.
    QProcessEnvironment Env(const QString& runtime, int port) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "FIREBIRD_LOCK", "FIREBIRD"})
            env.remove(name);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
        return env;
    }
    QProcess* Start(const QProcessEnvironment& env, const QStringList& args = {}) {
        auto* p = new QProcess;
        running.append(p);
        p->setProcessEnvironment(env);
        p->start(QUARNHIVE_PROGRAM, args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    // Ends a manager with "exit" from its own runtime folder; true when it ended by itself with 0.
    bool Exit(QProcess* manager, const QProcessEnvironment& env) {
        QProcess* exit = Start(env, {"exit"});
        EXPECT_TRUE(exit->waitForFinished(30000));
        return (manager->state() == QProcess::NotRunning || manager->waitForFinished(60000)) &&
               manager->exitStatus() == QProcess::NormalExit && manager->exitCode() == 0;
    }
    // Adds Count pages through the manager's server; the addresses answered 204.
    std::set<QString> Add(int port, const QString& tag, int count) {
        std::set<QString> stored;
        for (int i = 0; i < count; ++i) {
            const QString address = QStringLiteral("http://127.0.0.1:9/%1/%2/").arg(tag).arg(i);
            if (HttpGet("127.0.0.1", port, QueryTarget("add", address), 20000).Status == 204)
                stored.insert(address);
        }
        return stored;
    }
    std::set<QString> StoredLinks() {
        const QStringList links =
            Column(*OpenTestShell(database), "SELECT LINK FROM FAVORITIES_DOCUMENTS WHERE OBJECT_TYPE = 0");
        return {links.begin(), links.end()};
    }
    // What the engine's validation says of the database, checked on a copy as docs/database.md tells
    // a person to (empty when sound).
    QString Validation() {
        const QString copy = home.file("validated.fdb");
        QFile::remove(copy);
        if (!QFile::copy(database, copy))
            return "the database could not be copied";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FIREBIRD_LOCK", Folder("tool-locks"));
        QProcess gfix;
        gfix.setProcessEnvironment(env);
        gfix.start("gfix", {"-v", "-full", copy, "-user", "SYSDBA"});
        if (!gfix.waitForFinished(120000))
            return "gfix did not end";
        const QString said =
            QString::fromLocal8Bit(gfix.readAllStandardOutput() + gfix.readAllStandardError());
        if (gfix.exitStatus() != QProcess::NormalExit || gfix.exitCode() != 0 || !said.trimmed().isEmpty())
            return QStringLiteral("exit %1: %2").arg(gfix.exitCode()).arg(said);
        return QString();
    }
    // Whether the process has ended (by now, or within 30 s).
    static bool Ended(QProcess* p) { return p->state() == QProcess::NotRunning || p->waitForFinished(30000); }
    static QString HostName() {
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        return QString::fromLocal8Bit(name);
    }

    TempHome home;
    const QString dataFolder = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites";
    const QString database = dataFolder + "/qrn.fdb";
    QList<QProcess*> running;
    QStringList mounts;
};

// The second manager reaches the data folder of the first through another runtime folder: only
// the lock beside the file can tell it that the file is in use.
TEST_F(OneWriterPerDatabase, ASecondManagerThroughAnotherRuntimeFolderIsRefusedAndTheFirstKeepsASoundFile) {
    struct Row {
        const char* name;
        // The second manager's environment beside the first's.
        std::function<QProcessEnvironment(OneWriterPerDatabase&, int port)> second;
        bool russian; // the second manager's settings choose Russian
    };
    const Row rows[] = {
        {"another session's runtime folder",
         [](OneWriterPerDatabase& t, int port) { return t.Env(t.Folder("run-second"), port); }, false},
        {"another home whose XDG_DATA_HOME is the first one's",
         [](OneWriterPerDatabase& t, int port) {
             const QString other = t.Folder("other-home");
             QProcessEnvironment env = t.Env(t.Folder("other-home/.run"), port);
             env.insert("HOME", other);
             env.insert("XDG_CONFIG_HOME", other + "/.config");
             env.insert("XDG_CACHE_HOME", other + "/.cache");
             env.insert("XDG_STATE_HOME", other + "/.local/state");
             env.insert("QUARN_COMMON_DIR", other + "/common");
             env.insert("XDG_DATA_HOME", QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")));
             // That home's settings, in Russian.
             const QString registry = other + "/.config/quarn/registry";
             env.insert("QUARN_REGISTRY_DIR", registry);
             qputenv("QUARN_REGISTRY_DIR", QFile::encodeName(registry));
             TProgramSettings options;
             EXPECT_TRUE(options.WriteWideString("LangFile", "Russian.ini"));
             qunsetenv("QUARN_REGISTRY_DIR");
             return env;
         },
         true},
    };
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++round;
        QFile::remove(database);
        CopyFreshDatabase(database);
        const int firstPort = FreeLoopbackPort();
        const QProcessEnvironment firstEnv =
            Env(Folder(QStringLiteral("run-first-%1").arg(round)), firstPort);
        QProcess* first = Start(firstEnv);
        ASSERT_TRUE(proctest::ServingOrEnded(*first, firstPort));
        ASSERT_EQ(first->state(), QProcess::Running) << ManagerLogs();

        const int secondPort = FreeLoopbackPort();
        QProcess* second = Start(row.second(*this, secondPort));
        ASSERT_TRUE(proctest::ServingOrEnded(*second, secondPort));
        ASSERT_TRUE(Ended(second)) << "the second manager serves beside the first";
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 1);
        const QString said = QString::fromLocal8Bit(second->readAllStandardError());
        const QString expected =
            row.russian ? QString::fromUtf8("база данных избранного «%1» занята программой Quarn Favorites "
                                            "(процесс %2 на компьютере «%3»)")
                        : QStringLiteral("the favorites database \"%1\" is in use by Quarn Favorites "
                                         "(process %2 on the computer \"%3\")");
        EXPECT_TRUE(said.contains(expected.arg(database).arg(first->processId()).arg(HostName())))
            << said.toStdString();

        const std::set<QString> added = Add(firstPort, QStringLiteral("round%1").arg(round), 30);
        EXPECT_EQ(added.size(), 30u) << ManagerLogs();
        ASSERT_TRUE(Exit(first, firstEnv)) << ManagerLogs();
        EXPECT_EQ(Validation().toStdString(), "");
        const std::set<QString> stored = StoredLinks();
        for (const QString& address : added)
            EXPECT_TRUE(stored.count(address)) << address.toStdString();
    }
}

// A manager killed outright leaves its lock file behind: the next manager, from another runtime
// folder, takes the lock over, names itself in it and works.
TEST_F(OneWriterPerDatabase, AKilledManagersLockIsTakenOverByTheNextStart) {
    CopyFreshDatabase(database);
    const int firstPort = FreeLoopbackPort();
    QProcess* first = Start(Env(Folder("run-first"), firstPort));
    ASSERT_TRUE(proctest::ServingOrEnded(*first, firstPort));
    ASSERT_EQ(first->state(), QProcess::Running) << ManagerLogs();
    ::kill(pid_t(first->processId()), SIGKILL);
    ASSERT_TRUE(Ended(first));
    ASSERT_TRUE(QFile::exists(DatabaseLockPath(database)));

    const int secondPort = FreeLoopbackPort();
    const QProcessEnvironment secondEnv = Env(Folder("run-second"), secondPort);
    QProcess* second = Start(secondEnv);
    ASSERT_TRUE(proctest::ServingOrEnded(*second, secondPort));
    ASSERT_EQ(second->state(), QProcess::Running)
        << second->readAllStandardError().toStdString() << ManagerLogs();
    QFile lock(DatabaseLockPath(database));
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    const std::optional<TDatabaseLockText> text = ParseDatabaseLockText(lock.readAll());
    ASSERT_TRUE(text);
    ASSERT_EQ(text->Holders.size(), 1);
    EXPECT_EQ(text->Holders.first().Pid, second->processId());
    EXPECT_EQ(QFileInfo(text->LockFolder.Folder).canonicalFilePath(),
              QFileInfo(home.file("run-second/quarn-firebird")).canonicalFilePath());

    EXPECT_EQ(Add(secondPort, "after-kill", 10).size(), 10u) << ManagerLogs();
    ASSERT_TRUE(Exit(second, secondEnv)) << ManagerLogs();
    EXPECT_EQ(Validation().toStdString(), "");
}

// The engine's lock tables are mapped files in the runtime folder: on a full file system there the
// manager says so and ends, and ends by no signal.
TEST_F(OneWriterPerDatabase, AFullLockFolderIsRefusedInPlainWords) {
    const QString runtime = Folder("small-run");
    if (::mount("tmpfs", QFile::encodeName(runtime).constData(), "tmpfs", 0, "size=2m,mode=0700") != 0)
        GTEST_SKIP() << "a small file system cannot be made here (mount needs root): "
                     << std::strerror(errno);
    mounts << runtime;
    {
        QFile filler(runtime + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const int port = FreeLoopbackPort();
    QProcess* manager = Start(Env(runtime, port));
    ASSERT_TRUE(proctest::ServingOrEnded(*manager, port));
    ASSERT_TRUE(Ended(manager)) << "the manager serves without room for its lock tables";
    EXPECT_EQ(manager->exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(manager->exitCode(), 1);
    const QString said = QString::fromLocal8Bit(manager->readAllStandardError());
    EXPECT_TRUE(
        said.contains(QStringLiteral("the folder \"%1/quarn-firebird\", where the database engine keeps "
                                     "its lock tables, has less than 4 MB free")
                          .arg(runtime)))
        << said.toStdString();
}

} // namespace
