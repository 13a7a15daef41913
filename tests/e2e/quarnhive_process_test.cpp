// The Quarnhive program started as real processes: a second start (under any name) wakes the
// running instance, a start with the exit switch ends it, a start that cannot take its lock or make
// its data folder ends with a message and an error code, the shared temporary folder taken by
// another user does not keep it from starting, its database is checked at a start only when
// the program did not leave it as it is, a database that cannot be used (damaged, of a newer
// engine or another program, a folder, not permitted) is refused with a plain message that says
// what to do and is kept byte for byte, a kill anywhere in the database's start-up makes the next
// start check the file, a manager killed during the check leaves no checker behind, and an exit
// that meets a large backlog to index ends in time with the database closed cleanly.
#include "common/db/db_firebird.h"
#include "common/db/db_open_guard.h"
#include "manager_logs.h"
#include "platform/broadcast.h"
#include "platform/file_utils.h"
#include "platform/paths.h"
#include "support/damaged_db_fixtures.h"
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
#include <QThread>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <linux/capability.h>
#include <optional>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct QuarnhiveRun : ::testing::Test {
    void SetUp() override {
        opened = home.file("opened.txt");
        const QString script = home.file("opener.sh");
        ASSERT_TRUE(WriteFileAtomically(
            script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(opened) + "'\n",
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QUARN_URL_OPENER", script);
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM"); // the program must choose the offscreen platform itself
    }
    void TearDown() override { proctest::EndAll(running); }
    QProcess* Start(const QString& program, const QStringList& args) {
        return Start(program, args, env, QProcess::ForwardedErrorChannel);
    }
    QProcess* Start(const QString& program, const QStringList& args, const QProcessEnvironment& with,
                    QProcess::ProcessChannelMode channels) {
        auto* p = new QProcess;
        running.append(p);
        p->setProcessEnvironment(with);
        p->setProcessChannelMode(channels);
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    // Starts the manager stopped at a pause point of its test control; its standard error (which
    // says when it got there) is the test's to read.
    QProcess* StartPausedAt(const QString& point) {
        QProcessEnvironment paused = env;
        paused.insert("QUARN_TEST_CONTROL", home.file("control.sock"));
        paused.insert("QUARN_TEST_PAUSE_AT", point);
        return Start(QUARNHIVE_PROGRAM, {}, paused, QProcess::SeparateChannels);
    }
    // Starts the manager with its server on port and waits until the server answers (its
    // database is open by then) or the manager ends; with the environment and channels given, or
    // the test's own.
    QProcess* StartServing(int port) { return StartServing(port, env, QProcess::ForwardedErrorChannel); }
    QProcess* StartServing(int port, const QProcessEnvironment& with, QProcess::ProcessChannelMode channels) {
        QProcess* manager = Start(QUARNHIVE_PROGRAM, {}, with, channels);
        EXPECT_TRUE(proctest::ServingOrEnded(*manager, port));
        return manager;
    }
    // Runs a short-lived start to its end; its exit code.
    int RunToEnd(const QString& program, const QStringList& args) {
        QProcess* p = Start(program, args);
        EXPECT_TRUE(p->waitForFinished(30000));
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }
    bool Listening(QProcess* p) {
        return QFileInfo::exists(BroadcastFolder() + "/" + QString::number(p->processId()) + ".sock");
    }
    // Runs a start to its end with stderr captured; its exit code (-1 when it crashed or hung).
    // WhileRunning, when given, runs once the program has started.
    int RunCapturing(const QString& program, const QStringList& args, QString& errors,
                     const std::function<void()>& childSetUp = {},
                     const std::function<void()>& whileRunning = {}) {
        QProcess p;
        p.setProcessEnvironment(env);
        if (childSetUp)
            p.setChildProcessModifier(childSetUp);
        p.start(program, args);
        const bool started = p.waitForStarted(10000);
        if (started && whileRunning)
            whileRunning();
        if (!started || !p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(5000);
            return -1;
        }
        errors = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QString OpenedText() {
        const auto bytes = ReadWholeFile(opened);
        return bytes ? QString::fromUtf8(*bytes) : QString();
    }
    // What each start's open of the database said about the check, in the order of the starts:
    // "left out", or the reason why the file was checked.
    static QStringList CheckVerdicts() {
        QStringList said;
        for (const QString& line : ManagerLogText("debug.log").split(QStringLiteral("\r\n")))
            if (line.contains("|GuardedDatabaseOpen|"))
                said << (line.contains(" is not checked: ") ? "left out" : line.section(" is checked: ", 1));
        return said;
    }

    // The checkers running on a copy of a database in folder (zombies, which have ended, aside).
    static QList<qint64> RunningCheckers(const QString& folder) {
        QList<qint64> found;
        const QByteArray copies = QFile::encodeName(folder + ".qrn.fdb.check-");
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const qint64 id = pid.toLongLong(&number);
            if (!number)
                continue;
            const std::optional<QByteArray> command = ReadWholeFile("/proc/" + pid + "/cmdline");
            const std::optional<QByteArray> stat = ReadWholeFile("/proc/" + pid + "/stat");
            if (command && stat && command->contains(copies) &&
                !stat->mid(stat->lastIndexOf(')')).startsWith(") Z"))
                found << id;
        }
        return found;
    }

    // Adds Count favorites to the root folder of the database at Path.
    static void AddFavorites(const QString& Path, int Count) {
        OpenTestShell(Path)->ExecuteScript(
            QStringLiteral(
                "SET TERM ^ ;\n"
                "EXECUTE BLOCK AS\n"
                "  DECLARE I INTEGER = 0;\n"
                "  DECLARE ROOT CHAR(16) CHARACTER SET NONE;\n"
                "BEGIN\n"
                "  SELECT FIRST 1 ID FROM FAVORITIES_DOCUMENTS WHERE OBJECT_TYPE = 2 INTO :ROOT;\n"
                "  WHILE (I < %1) DO BEGIN\n"
                "    INSERT INTO FAVORITIES_DOCUMENTS (ID, FID, NAME, LINK, OBJECT_TYPE, CREATED, MODIFIED, "
                "POS_NUM)\n"
                "      VALUES (CHAR_TO_UUID('00000000-0000-0000-0000-' || LPAD(:I, 12, '0')), :ROOT,\n"
                "        'Favorite number ' || :I || ' of a database that takes its check a while to read',\n"
                "        'http://127.0.0.1/pages/' || :I || '.html', 0, CURRENT_TIMESTAMP, "
                "CURRENT_TIMESTAMP, :I);\n"
                "    I = I + 1;\n"
                "  END\n"
                "END^\n"
                "SET TERM ; ^\n")
                .arg(Count));
    }
    // The processes that a process started (its threads' children), read without touching their
    // memory (a look at every process's command line can wait on a busy one).
    static QList<qint64> ChildrenOf(qint64 Parent) {
        QList<qint64> children;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(Parent));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QByteArray& child :
                 ReadWholeFile(tasks.filePath(task) + "/children").value_or(QByteArray()).split(' '))
                if (child.trimmed().toLongLong() > 0)
                    children << child.trimmed().toLongLong();
        return children;
    }
    // The child of Manager that has the check's copy of the database named Name among its open
    // files (0: none).
    static qint64 CheckerWithTheCopy(qint64 Manager, const QString& Name) {
        for (const qint64 checker : ChildrenOf(Manager)) {
            const QDir fds(QStringLiteral("/proc/%1/fd").arg(checker));
            for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
                const QString target = QFile::symLinkTarget(fds.filePath(fd));
                if (target.contains("/." + Name + ".check-") && target.endsWith(u'/' + Name))
                    return checker;
            }
        }
        return 0;
    }

    TempHome home;
    QString opened;
    QProcessEnvironment env;
    QList<QProcess*> running;
};

} // namespace

TEST_F(QuarnhiveRun, ASecondStartWakesTheFirstAndAnExitStartEndsIt) {
    // The exit switch with nothing running ends at once.
    EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {"/EXIT"}), 0);

    // A data folder and a log that an earlier version left readable to everyone.
    const QString dataFolder = home.file(".local/share/Quarn Favorites");
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    ASSERT_TRUE(QFile::setPermissions(dataFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                      QFile::ExeOther));
    const QString errorLog = dataFolder + "/error.log";
    ASSERT_TRUE(WriteFileAtomically(errorLog, QByteArray("\xFF\xFE", 2)));
    ASSERT_EQ(::chmod(QFile::encodeName(errorLog).constData(), 0644), 0);

    QProcess* first = Start(QUARNHIVE_PROGRAM, {});
    const QString firstSocket = BroadcastFolder() + "/" + QString::number(first->processId()) + ".sock";
    ASSERT_TRUE(WaitFor([&] { return Listening(first) || first->state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(first->state(), QProcess::Running) << "the first instance ended by itself";

    // The addresses the user keeps are the user's alone (the data folder is set up after the
    // instance starts listening).
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    EXPECT_TRUE(WaitFor([&] { return mode(dataFolder) == 0700 && mode(errorLog) == 0600; }, 60000))
        << std::oct << mode(dataFolder) << " " << mode(errorLog);

    // A second start ends by itself and makes the first open its page.
    EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {}), 0);
    EXPECT_TRUE(WaitFor([&] { return OpenedText().contains("http://127.0.0.1:8998/"); }, 120000))
        << OpenedText().toStdString();
    EXPECT_EQ(OpenedText().count('\n'), 1);
    EXPECT_EQ(first->state(), QProcess::Running);

    // The program started under another name is the same manager: it wakes the first as well.
    const QString link = home.file("QuarnhiveLink");
    ASSERT_TRUE(QFile::link(QUARNHIVE_PROGRAM, link));
    EXPECT_EQ(RunToEnd(link, {}), 0);
    EXPECT_TRUE(WaitFor([&] { return OpenedText().count('\n') == 2; }, 120000)) << OpenedText().toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);

    // A start with the exit switch ends every running instance, and itself.
    EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {"--please-Exit-now"}), 0);
    ASSERT_TRUE(first->waitForFinished(120000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(firstSocket)); // the socket went with the program
}

TEST_F(QuarnhiveRun, AStartThatCannotTakeItsLockOrMakeItsDataFolderEndsWithAMessage) {
    const QString locks = home.file(".run/quarn-locks");
    const QString lock = locks + "/Quarnhive.lock";
    const auto makeLocks = [&] { return ::mkdir(QFile::encodeName(locks).constData(), 0700) == 0; };
    const auto reset = [&] {
        QFile::setPermissions(locks, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(locks).removeRecursively();
        QFile::remove(home.file(".local/share/Quarn Favorites"));
    };
    const struct {
        const char* name;
        std::function<bool()> prepare;
        const char* said;
    } cases[] = {
        {"the lock is a folder", [&] { return makeLocks() && QDir().mkdir(lock); }, "Quarnhive.lock"},
        {"the lock is a dangling link",
         [&] { return makeLocks() && QFile::link(home.file("nowhere"), lock); }, "is a symbolic link"},
        {"the lock folder is open to others",
         [&] {
             return makeLocks() &&
                    QFile::setPermissions(locks, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                     QFile::ExeOther);
         },
         "is open to other users"},
        {"the data folder cannot be made",
         [&] {
             return QDir().mkpath(home.file(".local/share")) &&
                    WriteFileAtomically(home.file(".local/share/Quarn Favorites"), "a file in the way");
         },
         "the data folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        ASSERT_TRUE(c.prepare());
        QString errors;
        EXPECT_EQ(RunCapturing(QUARNHIVE_PROGRAM, {}, errors), 1);
        EXPECT_TRUE(errors.contains("Quarn Favorites cannot start: ")) << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.said)) << errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.file("opened.txt"))) << "nothing was woken";
    }
    reset();
}

TEST_F(QuarnhiveRun, AnotherUsersFoldersInTheSharedTemporaryFolderDoNotKeepItFromStarting) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make folders that belong to another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user 'nobody' to own the planted folders";
    struct stat session {};
    if (::stat(QFile::encodeName(QStringLiteral("/run/user/%1").arg(::getuid())).constData(), &session) == 0)
        GTEST_SKIP() << "the system gives this user /run/user/<uid>, which is used before any other folder";
    // Without XDG_RUNTIME_DIR, in a temporary folder of its own where "another user" has made
    // every folder with a name that can be guessed.
    const QString tmp = home.file("tmp");
    ASSERT_TRUE(QDir().mkpath(tmp));
    ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
    for (const QString& name : {QStringLiteral("quarn-runtime-%1"), QStringLiteral("quarn-firebird-%1")}) {
        const QByteArray planted = QFile::encodeName(tmp + "/" + name.arg(::getuid()));
        ASSERT_EQ(::mkdir(planted.constData(), 0700), 0);
        ASSERT_EQ(::chown(planted.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    env.remove("XDG_RUNTIME_DIR");
    env.remove("FIREBIRD_LOCK"); // not started by a program that has a database open
    env.insert("TMPDIR", tmp);
    const int port = FreeLoopbackPort();
    env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));

    QProcess* manager = StartServing(port);
    ASSERT_EQ(manager->state(), QProcess::Running) << "the manager ended by itself";
    // Its runtime folder is a private one with another name, and its other starts find it.
    const std::optional<QByteArray> recorded = ReadWholeFile(home.file(".cache/quarn/runtime-folder"));
    ASSERT_TRUE(recorded);
    const QString runtime = QString::fromUtf8(recorded->trimmed());
    EXPECT_TRUE(runtime.startsWith(tmp + "/quarn-runtime-")) << runtime.toStdString();
    EXPECT_NE(runtime, tmp + QStringLiteral("/quarn-runtime-%1").arg(::getuid()));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(runtime).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(runtime + "/quarn-firebird").isDir());
    EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {"exit"}), 0);
    ASSERT_TRUE(manager->waitForFinished(120000));
    EXPECT_EQ(manager->exitCode(), 0);
}

TEST_F(QuarnhiveRun, TheDatabaseIsCheckedAtAStartUnlessTheProgramClosedItCleanlyAndNothingChangedIt) {
    const int port = FreeLoopbackPort();
    env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
    const QString dataFolder = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/";
    const QString database = dataFolder + "qrn.fdb";
    const auto startManager = [&] {
        QProcess* manager = StartServing(port);
        EXPECT_EQ(manager->state(), QProcess::Running) << "the manager ended by itself" << ManagerLogs();
        return manager;
    };
    const auto endCleanly = [&](QProcess* manager, bool bySignal) {
        if (bySignal)
            ::kill(pid_t(manager->processId()), SIGTERM);
        else
            EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {"exit"}), 0);
        ASSERT_TRUE(manager->waitForFinished(120000));
        EXPECT_EQ(manager->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(manager->exitCode(), 0);
    };
    const auto verdicts = [] { return CheckVerdicts(); };

    // The first start makes the database: there is nothing to check.
    QProcess* manager = startManager();
    EXPECT_EQ(verdicts(), QStringList());
    // It is the user's alone, like every other file of the data folder.
    struct stat made {};
    ASSERT_EQ(::stat(QFile::encodeName(database).constData(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0600u);
    endCleanly(manager, false);
    EXPECT_TRUE(QFileInfo::exists(database + ".closed"));

    // Unchanged since the clean close (by the exit switch, then by a termination signal): the
    // checker does not run.
    manager = startManager();
    EXPECT_EQ(verdicts(), QStringList({"left out"})) << ManagerLogs();
    EXPECT_FALSE(QFileInfo::exists(database + ".closed")) << "the stamp outlived the open";
    endCleanly(manager, true);
    manager = startManager();
    EXPECT_EQ(verdicts(), QStringList({"left out", "left out"})) << ManagerLogs();

    // After a kill the file is checked.
    manager->kill();
    ASSERT_TRUE(manager->waitForFinished(30000));
    EXPECT_FALSE(QFileInfo::exists(database + ".closed"));
    manager = startManager();
    EXPECT_EQ(verdicts().mid(2), QStringList({"the program did not close it cleanly last time"}))
        << ManagerLogs();
    endCleanly(manager, false);

    // A file changed by someone else after the clean close is checked.
    ASSERT_TRUE(QFileInfo::exists(database + ".closed"));
    QFile file(database);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    manager = startManager();
    EXPECT_EQ(verdicts().mid(3), QStringList({"it was changed after the program's clean close"}))
        << ManagerLogs();
    endCleanly(manager, true);
    // No check folder is left beside the database.
    EXPECT_EQ(QDir(dataFolder).entryList({".qrn.fdb.check-*"}, QDir::Dirs | QDir::Hidden), QStringList());
}

// Favorites databases that cannot be used, each made from a new database with a few hundred
// favorites (the same rows at every run, so that every run damages the same bytes of the same
// pages): damaged ones (the damaged index page is what reading every row misses, only the engine's
// own validation finds it; a record whose writer the file never saw ends the validation in an
// error whose consistency-check code is not its first; a zeroed page inventory page keeps the
// validation going, growing its copy, until the check's bounds stop it), one of a newer engine,
// another program's sound database, a folder in the file's place, a file the user may not read and
// one that nobody may write; a sound file whose check the machine starves of the processor (not
// checked: the next start checks again), one whose checker is blocked while the processor is free
// (the check hung on the file), one whose checker is ended from outside (not checked), a database
// shut down by the engine's administration tool in each of its modes, locked for a backup by its
// backup tool (and a header that says so without the backup's changes file: damage), or set
// read-only, symbolic links that lead to no file (no database is made in their place) or to a
// folder, a named pipe and a socket.
// Every one is refused at the start with a message that says in plain words where the file is,
// what happened and what can be done; the program ends with exit code 1 (no crash) within a time
// set by the file's size, no check's copy or checker is left, and the file (or the link, or the
// pipe) is kept byte for byte.
TEST_F(QuarnhiveRun, ADatabaseThatCannotBeUsedIsRefusedAtTheStartWithAPlainMessageAndKeptAsItWas) {
    const QString dataFolder = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/";
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    const QString database = dataFolder + "qrn.fdb";
    const QString sound = home.file("sound.fdb");
    CopyFreshDatabase(sound);
    int table = 0;
    int index = 0;
    {
        std::unique_ptr<TFIBDatabaseShell> db = OpenTestShell(sound);
        db->ExecuteScript(
            QStringLiteral(
                "SET TERM ^ ;\n"
                "EXECUTE BLOCK AS\n"
                "  DECLARE I INTEGER = 0;\n"
                "  DECLARE ROOT CHAR(16) CHARACTER SET NONE;\n"
                "BEGIN\n"
                "  SELECT FIRST 1 ID FROM FAVORITIES_DOCUMENTS WHERE OBJECT_TYPE = 2 INTO :ROOT;\n"
                "  WHILE (I < 600) DO BEGIN\n"
                "    INSERT INTO FAVORITIES_DOCUMENTS (ID, FID, NAME, LINK, OBJECT_TYPE, CREATED,\n"
                "        MODIFIED, POS_NUM)\n"
                "      VALUES (CHAR_TO_UUID('00000000-0000-0000-0000-' || LPAD(:I, 12, '0')), :ROOT,\n"
                "        'Favorite number ' || :I || ' of the test',\n"
                "        'http://127.0.0.1/pages/' || :I || '.html', 0, CURRENT_TIMESTAMP,\n"
                "        CURRENT_TIMESTAMP, :I);\n"
                "    I = I + 1;\n"
                "  END\n"
                "  INSERT INTO FAVORITIES_DOCUMENTS (ID, FID, NAME, OBJECT_TYPE, CREATED, MODIFIED)\n"
                "    VALUES (CHAR_TO_UUID('00000000-0000-0000-0001-000000000000'), :ROOT, '%1', 0,\n"
                "      CURRENT_TIMESTAMP, CURRENT_TIMESTAMP);\n"
                "END^\n"
                "SET TERM ; ^\n")
                .arg(QString::fromLatin1(DamagedRecordName)));
        table = Scalar(*db, "select RDB$RELATION_ID from RDB$RELATIONS where RDB$RELATION_NAME = "
                            "'FAVORITIES_DOCUMENTS'")
                    .toInt();
        // The primary key's index: every favorite is looked up by it.
        index = Scalar(*db, "select RDB$INDEX_ID from RDB$INDICES where RDB$INDEX_NAME = "
                            "'PK_FAVORITIES_DOCUMENTS'")
                    .toInt();
    }
    ASSERT_GT(table, 0);
    ASSERT_GT(index, 0);
    // A sound database of another program.
    const QString other = home.file("other.fdb");
    {
        TFBDatabase db;
        db.SetDatabaseName(other);
        db.CreateDatabase();
        TFBScript::Execute(db, QStringLiteral("create table NOTES (TEXT varchar(100));\n"
                                              "insert into NOTES values ('a note of another program');\n"
                                              "commit;\n"));
        db.Disconnect();
    }
    // A root user reads every file: the start that must not may not override permissions.
    const bool root = ::geteuid() == 0;
    const auto withoutAccessOverride = [] {
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    };
    // The processor the starved check is kept on (the first this test may use).
    const int processor = FirstUsableProcessor();
    ASSERT_GE(processor, 0);
    const TProcessorClaim claim({processor});
    // Lock tables apart from this test's own engine: the manager's (shared by its starts, as a
    // person's are, also with the checkers the rows kill), and the database tools' (a person runs
    // them with a lock folder of their own). What a killed checker leaves in the manager's table
    // is then met by the next start, never by this process or a tool.
    const auto lockFolder = [&](const char* name) {
        const QString folder = home.file(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        return folder;
    };
    env.insert("FIREBIRD_LOCK", lockFolder("manager-locks"));
    QProcessEnvironment toolEnv = QProcessEnvironment::systemEnvironment();
    toolEnv.insert("FIREBIRD_LOCK", lockFolder("tool-locks"));
    const auto damage = [&](TFavDbDamage kind) {
        return [&, kind] {
            QString error;
            const bool done =
                QFile::copy(sound, database) && DamageFavoritesDatabase(database, kind, table, &error, index);
            EXPECT_TRUE(done) << error.toStdString();
            return done;
        };
    };
    const QString damaged =
        QStringLiteral("the favorites database \"%1\" is damaged, so it was not opened").arg(database);
    const QString kept = QStringLiteral("The file is kept exactly as it was");
    // A database tool's command on the database in its place.
    const auto gfix = [&](const QStringList& args) {
        return [&, args] {
            if (!QFile::copy(sound, database))
                return false;
            QProcess tool;
            tool.setProcessEnvironment(toolEnv);
            tool.start("gfix", args + QStringList{database, "-user", "SYSDBA"});
            const bool done = tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit &&
                              tool.exitCode() == 0;
            EXPECT_TRUE(done) << tool.errorString().toStdString()
                              << tool.readAllStandardError().toStdString();
            return done;
        };
    };
    const auto link = [&](const QString& target) {
        return [&, target] {
            return ::symlink(QFile::encodeName(target).constData(),
                             QFile::encodeName(database).constData()) == 0;
        };
    };
    const QString notChecked =
        QStringLiteral("Nothing is known to be wrong with the file, and it is kept exactly as it was");
    const QString shutDown =
        QStringLiteral("the favorites database \"%1\" was shut down by a database administration tool")
            .arg(database);
    const QString endedFromOutside =
        QStringLiteral("the favorites database \"%1\" was not opened, because its "
                       "check was ended from outside Quarn Favorites")
            .arg(database);
    // How the check runs: as it is; starved of the processor (the checker with the idle policy on a
    // processor the test keeps busy); stopped at its pause point (blocked while the processor is
    // free), there ended from outside by a signal when one is given.
    enum TCheckRun { crAsItIs, crStarved, crPaused };
    const QString linkSaid =
        QStringLiteral(
            "where the favorites database should be, \"%1\" is a symbolic link that leads to no file")
            .arg(database);
    const struct {
        const char* name;
        std::function<bool()> prepare;
        QString said;
        QString keptSaid;
        QString toDo;
        bool unreadable;
        TCheckRun run = crAsItIs;
        int killWith = 0;
    } cases[] = {
        {"a data page", damage(TFavDbDamage::fdDataPage), damaged, kept,
         "To start with a new, empty database", false},
        {"a record", damage(TFavDbDamage::fdRecord), damaged, kept, "To start with a new, empty database",
         false},
        {"an index leaf page", damage(TFavDbDamage::fdIndexLeafPage), damaged, kept,
         "To start with a new, empty database", false},
        {"a truncated file", damage(TFavDbDamage::fdTruncated), damaged, kept,
         "To start with a new, empty database", false},
        {"a zeroed header", damage(TFavDbDamage::fdZeroedHeader), damaged, kept,
         "To start with a new, empty database", false},
        {"a consistency check that is not the first code", damage(TFavDbDamage::fdRecordTransaction), damaged,
         kept, "To start with a new, empty database", false},
        {"a validation that cannot finish within its bounds", damage(TFavDbDamage::fdZeroedPageInventory),
         damaged, kept, "To start with a new, empty database", false},
        {"a wrong page size", damage(TFavDbDamage::fdWrongPageSize), damaged, kept,
         "To start with a new, empty database", false},
        {"an on-disk structure of a newer engine", damage(TFavDbDamage::fdNewerStructure),
         QStringLiteral("the favorites database \"%1\" was written by a newer version of the database engine")
             .arg(database),
         kept, "Use it with the newer version of Quarn Favorites", false},
        {"a sound database of another program", [&] { return QFile::copy(other, database); },
         QStringLiteral("the file \"%1\" is not a Quarn Favorites database").arg(database), kept,
         "put your favorites database in its place", false},
        {"a folder in its place",
         [&] { return QDir().mkpath(database) && WriteFileAtomically(database + "/kept.txt", "kept"); },
         QStringLiteral("where the favorites database should be, \"%1\" is a folder").arg(database),
         QStringLiteral("The folder is kept as it is"), "move the folder out of", false},
        {"a file that may not be read", [&] { return QFile::copy(sound, database); },
         QStringLiteral("Quarn Favorites is not allowed to read and write the favorites database \"%1\"")
             .arg(database),
         kept, "permission to read and write the file", true},
        {"a file that nobody may write (root may, but the engine does not)",
         [&] {
             return QFile::copy(sound, database) &&
                    QFile::setPermissions(database, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
         },
         QStringLiteral("Quarn Favorites is not allowed to read and write the favorites database \"%1\"")
             .arg(database),
         kept, "permission to read and write the file", false},
        {"a sound file whose check gets no processor time", [&] { return QFile::copy(sound, database); },
         QStringLiteral("the favorites database \"%1\" was not opened, because the computer was too busy to "
                        "check it in time")
             .arg(database),
         notChecked, "the file is checked again at the next start", false, crStarved},
        {"a sound file whose check is blocked while the processor is free",
         [&] { return QFile::copy(sound, database); },
         QStringLiteral("the favorites database \"%1\" was not opened, because its check stopped making "
                        "progress on the file")
             .arg(database),
         kept, "To start with a new, empty database", false, crPaused},
        {"a check killed from outside", [&] { return QFile::copy(sound, database); }, endedFromOutside,
         notChecked, "the file is checked again at the next start", false, crPaused, SIGKILL},
        {"a check ended by a termination signal", [&] { return QFile::copy(sound, database); },
         endedFromOutside, notChecked, "the file is checked again at the next start", false, crPaused,
         SIGTERM},
        {"a check ended by a hang-up", [&] { return QFile::copy(sound, database); }, endedFromOutside,
         notChecked, "the file is checked again at the next start", false, crPaused, SIGHUP},
        {"a database shut down by a database tool", gfix({"-shut", "full", "-force", "0"}), shutDown,
         notChecked, QStringLiteral("gfix -online normal \"%1\"").arg(database), false},
        {"a database shut down to one user", gfix({"-shut", "single", "-force", "0"}), shutDown, notChecked,
         QStringLiteral("gfix -online normal \"%1\"").arg(database), false},
        {"a database shut down to its administrators", gfix({"-shut", "multi", "-force", "0"}), shutDown,
         notChecked, QStringLiteral("gfix -online normal \"%1\"").arg(database), false},
        {"a database locked for a backup",
         [&] {
             if (!QFile::copy(sound, database))
                 return false;
             QProcess tool;
             tool.setProcessEnvironment(toolEnv);
             tool.start("nbackup", {"-U", "SYSDBA", "-L", database});
             const bool done = tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit &&
                               tool.exitCode() == 0 && QFileInfo::exists(database + ".delta");
             EXPECT_TRUE(done) << tool.errorString().toStdString()
                               << tool.readAllStandardError().toStdString();
             return done;
         },
         QStringLiteral("the favorites database \"%1\" is locked for a backup by the database's backup tool")
             .arg(database),
         notChecked, QStringLiteral("nbackup -N \"%1\"").arg(database), false},
        {"a backup lock in the header without its changes file",
         damage(TFavDbDamage::fdBackupLockWithoutDelta), damaged, kept, "To start with a new, empty database",
         false},
        {"a database set read-only by a database tool", gfix({"-mode", "read_only"}),
         QStringLiteral("the favorites database \"%1\" was set read-only by a database administration tool")
             .arg(database),
         kept, QStringLiteral("gfix -mode read_write \"%1\"").arg(database), false},
        {"a symbolic link to itself", link(database), linkSaid, QStringLiteral("The link is kept as it is"),
         "Point the link at your favorites database", false},
        {"a loop of two symbolic links",
         [&] { return link(dataFolder + "other.fdb")() && QFile::link(database, dataFolder + "other.fdb"); },
         linkSaid, QStringLiteral("The link is kept as it is"), "Point the link at your favorites database",
         false},
        {"a symbolic link to a missing file", link(home.file("missing.fdb")), linkSaid,
         QStringLiteral("The link is kept as it is"), "Point the link at your favorites database", false},
        {"a named pipe in its place",
         [&] { return ::mkfifo(QFile::encodeName(database).constData(), 0600) == 0; },
         QStringLiteral("where the favorites database should be, \"%1\" is not a regular file").arg(database),
         QStringLiteral("It is kept as it is"), "move it out of the folder", false},
        {"a socket in its place",
         [&] {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray name = QFile::encodeName(database);
             if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
                 return false;
             std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
             const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         },
         QStringLiteral("where the favorites database should be, \"%1\" is a socket").arg(database),
         QStringLiteral("It is kept as it is"), "move it out of the folder", false},
        {"a symbolic link to a folder",
         [&] { return QDir().mkpath(home.file("Documents")) && link(home.file("Documents"))(); },
         QStringLiteral(
             "where the favorites database should be, \"%1\" is a symbolic link to the folder \"%2\"")
             .arg(database, home.file("Documents")),
         QStringLiteral("The link and the folder are kept as they are"), "remove the link", false},
    };
    // What stands in the file's place: a link's target, a pipe, a folder's file or the file's bytes.
    const auto inPlace = [&]() -> std::optional<QByteArray> {
        struct stat st {};
        if (::lstat(QFile::encodeName(database).constData(), &st) != 0)
            return std::nullopt;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(QFile::encodeName(database).constData(), target, sizeof target);
            return "a link to " + QByteArray(target, int(std::max<ssize_t>(length, 0)));
        }
        if (S_ISFIFO(st.st_mode))
            return QByteArray("a named pipe");
        if (S_ISSOCK(st.st_mode))
            return QByteArray("a socket");
        return S_ISDIR(st.st_mode) ? ReadWholeFile(database + "/kept.txt") : ReadWholeFile(database);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
        if (QFileInfo(database).isDir() && !QFileInfo(database).isSymLink())
            QDir(database).removeRecursively();
        for (const QString& name : QDir(dataFolder).entryList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(dataFolder + name);
        ASSERT_TRUE(c.prepare());
        const std::optional<QByteArray> before = inPlace();
        ASSERT_TRUE(before);
        if (c.unreadable) {
            ASSERT_TRUE(QFile::setPermissions(database, {}));
        }
        const TDatabaseCheckBounds bounds = DatabaseCheckBounds(QFileInfo(database).size());

        QString errors;
        QElapsedTimer clock;
        clock.start();
        // A check starved of the processor runs beside a hog that keeps its processor busy; a
        // blocked one waits at its pause point, without using the processor. Either is given a
        // short whole time; one ended from outside is signalled at its pause point.
        const QProcessEnvironment usual = env;
        std::optional<TProcessorHog> hog;
        std::function<void()> whileRunning;
        if (c.run != crAsItIs)
            env.insert("QUARN_TEST_CONTROL", home.file("control.sock"));
        if (c.run == crStarved) {
            env.insert("QUARN_TEST_CHECK_IDLE_CPU", QString::number(processor));
            hog.emplace(processor);
        }
        if (c.run == crPaused)
            env.insert("QUARN_TEST_PAUSE_AT", "database check");
        if (c.run != crAsItIs && !c.killWith)
            env.insert("QUARN_TEST_CHECK_WALL_SECONDS", "3");
        if (c.killWith)
            whileRunning = [&, signal = c.killWith] {
                const auto paused = [&] {
                    for (const QString& folder :
                         QDir(dataFolder)
                             .entryList({".qrn.fdb.check-*"},
                                        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
                        if (QFileInfo::exists(dataFolder + folder + "/qrn.fdb.paused"))
                            return true;
                    return false;
                };
                ASSERT_TRUE(WaitFor(paused, 120000)) << "the checker gave no sign that it waits";
                const QList<qint64> checkers = RunningCheckers(dataFolder);
                ASSERT_EQ(checkers.size(), 1);
                ::kill(pid_t(checkers[0]), signal);
            };
        EXPECT_EQ(RunCapturing(QUARNHIVE_PROGRAM, {}, errors,
                               c.unreadable && root ? std::function<void()>(withoutAccessOverride)
                                                    : std::function<void()>(),
                               whileRunning),
                  1)
            << errors.toStdString() << ManagerLogs();
        hog.reset();
        env = usual;
        // The engine's start, the check within its bounds, and the program's own start and end.
        EXPECT_LT(clock.elapsed(), qint64(bounds.WallSeconds) * 1000 + 60000);
        EXPECT_TRUE(errors.contains("Quarn Favorites cannot start: " + c.said))
            << errors.toStdString() << ManagerLogs();
        EXPECT_TRUE(errors.contains(c.keptSaid)) << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.toDo)) << errors.toStdString();
        // Plain words: no name of the program's inside, the engine's words are in the error log.
        for (const char* internal : {"uDBInitialization", "CheckAndPatchDatabase", "GuardedDatabaseOpen",
                                     "failed to connect", "SYSTEMDATA", "Firebird", "Dynamic SQL",
                                     "SP_REFRESHINDEXES", "cannot rename", ".creating", "shutdown"})
            EXPECT_FALSE(errors.contains(internal)) << internal << ": " << errors.toStdString();
        if (c.unreadable) {
            ASSERT_TRUE(QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner));
        }
        EXPECT_EQ(inPlace(), before) << "the file was changed";
        // No database was made, also not where a link leads.
        EXPECT_FALSE(QFileInfo::exists(home.file("missing.fdb")));
        EXPECT_EQ(QDir(dataFolder).entryList({"*.creating"}, QDir::Files | QDir::Hidden | QDir::System),
                  QStringList());
        EXPECT_EQ(QDir(dataFolder).entryList({".qrn.fdb.check-*"}, QDir::Dirs | QDir::Hidden), QStringList());
        // The manager ended every checker it started; one it killed may still be leaving the machine
        // where the test starves it of the processor.
        EXPECT_TRUE(WaitFor([&] { return RunningCheckers(dataFolder).isEmpty(); }, 60000))
            << "checkers still running: " << RunningCheckers(dataFolder).size();
        EXPECT_FALSE(QFileInfo::exists(database + ".opening"));
        EXPECT_FALSE(QFileInfo::exists(database + ".closed")) << "a clean close was claimed";
        // The check's findings are in the error log once.
        if (c.said == damaged) {
            EXPECT_EQ(ManagerLogText("error.log").count(QStringLiteral("\" is damaged: ")), 1)
                << ManagerLogs();
        }
    }
}

// A sound database whose check is ended from outside while the checker has the copy attached (a
// termination, Ctrl+C's interrupt, the hang-up of a session), held stopped there, or given too
// little address space (as "ulimit -v" before the checker: too little for the program's libraries,
// or for the engine) is not called damaged, nor hung on: the start is refused with the message of
// what happened, the file is kept byte for byte without a clean-close stamp, and the next start
// checks it and opens it.
TEST_F(QuarnhiveRun, ACheckEndedHeldOrShortOfMemoryFromOutsideLeavesASoundFileThatTheNextStartOpens) {
    const int port = FreeLoopbackPort();
    env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
    const QString lockFolder = home.file("manager-locks");
    ASSERT_TRUE(QDir().mkpath(lockFolder));
    ASSERT_EQ(::chmod(QFile::encodeName(lockFolder).constData(), 0700), 0);
    env.insert("FIREBIRD_LOCK", lockFolder);
    const QString dataFolder = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/";
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    const QString database = dataFolder + "qrn.fdb";
    // Enough favorites that the checker has the copy attached for a while.
    const QString sound = home.file("sound.fdb");
    CopyFreshDatabase(sound);
    AddFavorites(sound, 30000);
    const std::optional<QByteArray> soundBytes = ReadWholeFile(sound);
    ASSERT_TRUE(soundBytes);
    // A program folder of the programs under test whose checker runs under an address-space limit
    // (the manager itself has none): the manager is a link of its own (its folder is where it
    // finds its checker), the checker a script that sets the limit before it starts the real one.
    const QString programs = QFileInfo(QUARNHIVE_PROGRAM).absolutePath();
    const auto limitedPrograms = [&](int megabytes) -> QString {
        const QString folder = home.file(QStringLiteral("programs-%1").arg(megabytes));
        EXPECT_TRUE(QDir().mkpath(folder));
        for (const QFileInfo& entry : QDir(programs).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            const QString to = folder + u'/' + entry.fileName();
            if (entry.fileName() == QFileInfo(QUARNHIVE_PROGRAM).fileName()) {
                EXPECT_TRUE(::link(QFile::encodeName(entry.absoluteFilePath()).constData(),
                                   QFile::encodeName(to).constData()) == 0 ||
                            QFile::copy(entry.absoluteFilePath(), to));
            } else if (entry.fileName() == "QuarnDBCheck") {
                EXPECT_TRUE(WriteFileAtomically(to,
                                                QStringLiteral("#!/bin/sh\nulimit -v %1\nexec '%2' \"$@\"\n")
                                                    .arg(megabytes * 1024)
                                                    .arg(entry.absoluteFilePath())
                                                    .toUtf8(),
                                                QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner));
            } else {
                EXPECT_TRUE(QFile::link(entry.absoluteFilePath(), to));
            }
        }
        return folder + u'/' + QFileInfo(QUARNHIVE_PROGRAM).fileName();
    };
    // A sanitizer's checker cannot start under any address-space limit (it reserves terabytes for
    // its shadow memory): the limit's rows need a checker that answers under a generous one.
    const bool limitsApply = [&] {
        QProcess probe;
        probe.start(QFileInfo(limitedPrograms(2048)).absolutePath() + "/QuarnDBCheck", {});
        return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit &&
               probe.exitCode() == 64;
    }();
    const QString endedFromOutside =
        QStringLiteral(
            "the favorites database \"%1\" was not opened, because its check was ended from outside "
            "Quarn Favorites")
            .arg(database);
    const QString heldStopped =
        QStringLiteral(
            "the favorites database \"%1\" was not opened, because its check was held stopped from "
            "outside Quarn Favorites")
            .arg(database);
    const QString shortOfMemory =
        QStringLiteral(
            "the favorites database \"%1\" was not opened, because the computer ran short of memory for "
            "its check")
            .arg(database);
    const struct {
        const char* Name;
        int Signal;         // sent once the checker has the copy attached
        int AddressSpaceMB; // the checker's limit (0: none)
        QString Said;
    } cases[] = {
        {"a termination", SIGTERM, 0, endedFromOutside},
        {"an interrupt (Ctrl+C in the terminal that started the manager)", SIGINT, 0, endedFromOutside},
        {"a hang-up of the session", SIGHUP, 0, endedFromOutside},
        {"a stop signal", SIGSTOP, 0, heldStopped},
        {"an address space too small for the program's libraries", 0, 32, shortOfMemory},
        {"an address space too small for the engine", 0, 96, shortOfMemory},
    };
    const QString copyName = QFileInfo(database).fileName();
    const auto checkerWithTheCopy = [&]() -> qint64 {
        for (const qint64 manager : ChildrenOf(::getpid()))
            if (const qint64 checker = CheckerWithTheCopy(manager, copyName))
                return checker;
        return 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.AddressSpaceMB && !limitsApply) {
            std::cout << "[ skipped  ] " << c.Name
                      << ": the checker does not start under an address-space limit\n";
            continue;
        }
        for (const QString& name : QDir(dataFolder).entryList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(dataFolder + name);
        ASSERT_TRUE(QFile::copy(sound, database));
        const QProcessEnvironment usual = env;
        if (c.Signal == SIGSTOP) {
            // A short whole time for the check (the test channel's), which the stopped checker outlasts.
            env.insert("QUARN_TEST_CONTROL", home.file("control.sock"));
            env.insert("QUARN_TEST_CHECK_WALL_SECONDS", "15");
        }
        std::function<void()> whileRunning;
        if (c.Signal)
            whileRunning = [&, signal = c.Signal] {
                qint64 checker = 0;
                const TWaitForPollInterval often(std::chrono::milliseconds(1));
                ASSERT_TRUE(WaitFor([&] { return (checker = checkerWithTheCopy()) != 0; }, 120000))
                    << "no checker was seen with the copy attached";
                ::kill(pid_t(checker), signal);
            };
        // The signals' default actions, as a terminal gives them (a test run in the background of
        // a shell may have been started with an interrupt ignored, which its children inherit).
        const auto defaultSignals = [] {
            for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
                ::signal(signal, SIG_DFL);
        };
        QString errors;
        EXPECT_EQ(
            RunCapturing(c.AddressSpaceMB ? limitedPrograms(c.AddressSpaceMB) : QString(QUARNHIVE_PROGRAM),
                         {}, errors, defaultSignals, whileRunning),
            1)
            << errors.toStdString() << ManagerLogs();
        env = usual;
        EXPECT_TRUE(errors.contains("Quarn Favorites cannot start: " + c.Said))
            << errors.toStdString() << ManagerLogs();
        EXPECT_TRUE(
            errors.contains("Nothing is known to be wrong with the file, and it is kept exactly as it was"))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains("the file is checked again at the next start")) << errors.toStdString();
        EXPECT_EQ(ReadWholeFile(database), soundBytes) << "the file was changed";
        EXPECT_FALSE(QFileInfo::exists(database + ".closed")) << "a clean close was claimed";
        EXPECT_EQ(QDir(dataFolder).entryList({".qrn.fdb.check-*"}, QDir::Dirs | QDir::Hidden), QStringList());
        EXPECT_EQ(RunningCheckers(dataFolder), QList<qint64>());
        // The next start checks the file and opens it.
        QProcess* manager = StartServing(port);
        EXPECT_EQ(manager->state(), QProcess::Running) << ManagerLogs();
        EXPECT_EQ(CheckVerdicts().value(1), QStringLiteral("the program did not close it cleanly last time"))
            << ManagerLogs();
        EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {"exit"}), 0);
        EXPECT_TRUE(manager->waitForFinished(120000));
        EXPECT_EQ(manager->exitCode(), 0);
        running.removeOne(manager);
        delete manager;
    }
}

// Ctrl+Z in the terminal that started the manager stops it together with its checker. Continued
// after longer than the check's whole time, the check goes on (that time was neither's to use) and
// the file is opened.
TEST_F(QuarnhiveRun, AManagerHeldWithItsCheckerBeyondTheChecksWholeTimeOpensTheFileWhenContinued) {
    const int port = FreeLoopbackPort();
    env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
    env.insert("QUARN_TEST_CONTROL", home.file("control.sock"));
    env.insert("QUARN_TEST_CHECK_WALL_SECONDS", "5");
    const QString dataFolder = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/";
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    const QString database = dataFolder + "qrn.fdb";
    CopyFreshDatabase(database);
    AddFavorites(database, 30000);
    QProcess* manager = Start(QUARNHIVE_PROGRAM, {});
    qint64 checker = 0;
    {
        const TWaitForPollInterval often(std::chrono::milliseconds(1));
        ASSERT_TRUE(WaitFor(
            [&] {
                return (checker = CheckerWithTheCopy(manager->processId(), QFileInfo(database).fileName())) !=
                       0;
            },
            120000))
            << "no checker was seen with the copy attached" << ManagerLogs();
    }
    ::kill(pid_t(manager->processId()), SIGSTOP);
    ::kill(pid_t(checker), SIGSTOP);
    // Held past the check's whole time.
    QElapsedTimer held;
    held.start();
    const auto stopped = [](qint64 pid) {
        const std::optional<QByteArray> stat = ReadWholeFile(QStringLiteral("/proc/%1/stat").arg(pid));
        return stat && stat->mid(stat->lastIndexOf(')')).startsWith(") T");
    };
    EXPECT_TRUE(WaitFor(
        [&] { return held.elapsed() > 8000 && stopped(manager->processId()) && stopped(checker); }, 60000));
    ::kill(pid_t(manager->processId()), SIGCONT);
    ::kill(pid_t(checker), SIGCONT);
    EXPECT_TRUE(proctest::ServingOrEnded(*manager, port));
    ASSERT_EQ(manager->state(), QProcess::Running) << ManagerLogs();
    EXPECT_EQ(CheckVerdicts().value(0), QStringLiteral("the program did not close it cleanly last time"))
        << ManagerLogs();
    EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {"exit"}), 0);
    ASSERT_TRUE(manager->waitForFinished(120000));
    EXPECT_EQ(manager->exitCode(), 0);
}

// A manager killed while its checker checks the database takes the checker with it; the file is
// kept as it was.
TEST_F(QuarnhiveRun, AManagerKilledDuringTheCheckLeavesNoCheckerRunning) {
    const QString dataFolder = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/";
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    const QString database = dataFolder + "qrn.fdb";
    CopyFreshDatabase(database); // never closed by the program: it is checked
    const std::optional<QByteArray> before = ReadWholeFile(database);
    ASSERT_TRUE(before);
    QProcess* manager = StartPausedAt("database check");
    ASSERT_TRUE(manager->waitForStarted(10000));
    // The checker's sign that it waits at its pause point: its parent-death signal is set by then,
    // so the kill proves that signal (not the checker's own look at its parent when it starts).
    const auto paused = [&] {
        for (const QString& folder :
             QDir(dataFolder)
                 .entryList({".qrn.fdb.check-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            if (QFileInfo::exists(dataFolder + folder + "/qrn.fdb.paused"))
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return paused() || manager->state() == QProcess::NotRunning; }, 120000))
        << "the checker gave no sign that it waits" << ManagerLogs();
    ASSERT_EQ(manager->state(), QProcess::Running) << ManagerLogs();
    ASSERT_FALSE(RunningCheckers(dataFolder).isEmpty());
    manager->kill();
    ASSERT_TRUE(manager->waitForFinished(30000));
    EXPECT_TRUE(WaitFor([&] { return RunningCheckers(dataFolder).isEmpty(); }, 60000))
        << "the checker outlived its manager";
    for (const qint64 left : RunningCheckers(dataFolder))
        ::kill(pid_t(left), SIGKILL); // not to outlive the test either
    EXPECT_EQ(ReadWholeFile(database), before);
}

// A manager killed in the database's start-up (the database open, the controllers not yet made)
// leaves the open marker: the next start says that the last open did not finish and checks the
// file, and its own start-up, once it has used the file, removes the marker.
TEST_F(QuarnhiveRun, AKillDuringTheDatabaseStartUpMakesTheNextStartCheckTheFile) {
    const int port = FreeLoopbackPort();
    env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
    const QString dataFolder = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/";
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    const QString database = dataFolder + "qrn.fdb";
    CopyFreshDatabase(database);

    QProcess* manager = StartPausedAt("database start-up");
    ASSERT_TRUE(manager->waitForStarted(10000));
    QByteArray said;
    ASSERT_TRUE(WaitFor(
        [&] {
            manager->waitForReadyRead(100);
            said += manager->readAllStandardError();
            return said.contains("Quarnhive paused at database start-up") ||
                   manager->state() == QProcess::NotRunning;
        },
        120000))
        << said.toStdString();
    ASSERT_EQ(manager->state(), QProcess::Running) << said.toStdString() << ManagerLogs();
    EXPECT_TRUE(QFileInfo::exists(database + ".opening")) << "the open ended before the start-up did";
    manager->kill();
    ASSERT_TRUE(manager->waitForFinished(30000));

    manager = StartServing(port);
    ASSERT_EQ(manager->state(), QProcess::Running) << ManagerLogs();
    EXPECT_EQ(CheckVerdicts().value(1), QStringLiteral("its last open did not finish")) << ManagerLogs();
    EXPECT_TRUE(ManagerLogText("error.log").contains("did not finish; the file is checked first"))
        << ManagerLogs();
    EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(database + ".opening"); }, 60000))
        << "the start-up did not end the open";
    EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {"exit"}), 0);
    ASSERT_TRUE(manager->waitForFinished(120000));
    EXPECT_EQ(manager->exitCode(), 0);
}

// A shutdown step that hangs (here the close of the database connections, held at a pause point):
// the exit deadline ends the process with code 0, and the error log names the step it was at. The
// file is not stamped as cleanly closed, so the next start checks it.
TEST_F(QuarnhiveRun, AShutdownStepThatHangsIsEndedByTheExitDeadlineAndNamedInTheErrorLog) {
    const int port = FreeLoopbackPort();
    env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
    QProcessEnvironment held = env;
    held.insert("QUARN_TEST_CONTROL", home.file("control.sock"));
    held.insert("QUARN_TEST_PAUSE_AT", "database close");
    QProcess* manager = StartServing(port, held, QProcess::SeparateChannels);
    ASSERT_EQ(manager->state(), QProcess::Running) << ManagerLogs();
    EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {"exit"}), 0);
    ASSERT_TRUE(manager->waitForFinished(120000)) << "the exit deadline did not end the program";
    EXPECT_TRUE(manager->readAllStandardError().contains("Quarnhive paused at database close"))
        << "the shutdown never reached the held step";
    EXPECT_EQ(manager->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(manager->exitCode(), 0);
    EXPECT_TRUE(ManagerLogText("error.log")
                    .contains("after the exit request (still at: closing the database connections)"))
        << ManagerLogs();
    const QString database = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/qrn.fdb";
    EXPECT_TRUE(QFileInfo::exists(database));
    EXPECT_FALSE(QFileInfo::exists(database + ".closed"))
        << "a stamp though the connections were never closed";
}

// An exit while the index works through a large backlog (favorites an import stored but did not
// index): the index's work stops at once, the whole shutdown runs within the exit deadline and the
// clean-close stamp is written; the next start indexes every favorite left. The first start's
// look for favorites without a document is made as slow as on a very large database
// (QUARN_TEST_SLOW_INDEX_LOOK), so that the exit meets it under way.
TEST_F(QuarnhiveRun, AnExitDuringALargeBacklogToIndexEndsInTimeAndTheNextStartIndexesTheRest) {
    const int port = FreeLoopbackPort();
    env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
    const QString dataFolder = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/";
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    const QString database = dataFolder + "qrn.fdb";
    CopyFreshDatabase(database);
    constexpr int Backlog = 3000;
    {
        TFBDatabase db;
        db.SetDatabaseName(database);
        db.Connect();
        TFBScript::Execute(
            db, QStringLiteral(
                    "SET TERM ^ ;\n"
                    "EXECUTE BLOCK AS\n"
                    "  DECLARE I INTEGER = 0;\n"
                    "  DECLARE ROOT CHAR(16) CHARACTER SET NONE;\n"
                    "BEGIN\n"
                    "  SELECT FIRST 1 ID FROM FAVORITIES_DOCUMENTS WHERE OBJECT_TYPE = 2 INTO :ROOT;\n"
                    "  WHILE (I < %1) DO BEGIN\n"
                    "    INSERT INTO FAVORITIES_DOCUMENTS (ID, FID, NAME, DESCRIPTION, LINK, "
                    "OBJECT_TYPE, CREATED, MODIFIED, POS_NUM)\n"
                    "      VALUES (GEN_UUID(), :ROOT, 'Backlog page ' || :I || ' about rivers',\n"
                    "        'Stored by an import that an exit cut short', 'http://127.0.0.1:9/backlog/' "
                    "|| :I, 0, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, :I);\n"
                    "    I = I + 1;\n"
                    "  END\n"
                    "END^\n"
                    "SET TERM ; ^\n"
                    "COMMIT;\n")
                    .arg(Backlog));
        db.Disconnect();
    }
    const auto documents = [&] {
        auto shell = OpenTestShell(database);
        return Scalar(*shell, "select count(*) from DOCUMENTFIELD where DOCUMENTFIELDPIMARY = 'y'").toInt();
    };
    const auto withLink = [&] {
        auto shell = OpenTestShell(database);
        return Scalar(*shell,
                      "select count(*) from FAVORITIES_DOCUMENTS where DELETED is null and LINK is not "
                      "null")
            .toInt();
    };
    const int favorites = withLink();
    ASSERT_GE(favorites, Backlog);

    QProcessEnvironment slow = env;
    slow.insert("QUARN_TEST_CONTROL", home.file("control.sock"));
    slow.insert("QUARN_TEST_SLOW_INDEX_LOOK", "1");
    QProcess* manager = StartServing(port, slow, QProcess::ForwardedErrorChannel);
    ASSERT_EQ(manager->state(), QProcess::Running) << ManagerLogs();
    EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {"exit"}), 0);
    ASSERT_TRUE(manager->waitForFinished(120000));
    EXPECT_EQ(manager->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(manager->exitCode(), 0);
    const QString notRun = ShutdownNotRun();
    EXPECT_TRUE(notRun.isEmpty()) << notRun.toStdString() << ShutdownLogLines();
    EXPECT_TRUE(QFileInfo::exists(database + ".closed")) << "no clean-close stamp" << ManagerLogs();
    EXPECT_FALSE(ManagerLogText("error.log").contains("TSearchIndexController")) << ManagerLogs();
    EXPECT_LT(documents(), favorites) << "the backlog was indexed before the exit came";

    // The next start indexes every favorite left.
    manager = StartServing(port);
    ASSERT_EQ(manager->state(), QProcess::Running) << ManagerLogs();
    int indexed = 0;
    {
        // A look a second, so that the counts do not hold the program's index writes up.
        const TWaitForPollInterval lookASecond(std::chrono::seconds(1));
        EXPECT_TRUE(WaitFor([&] { return (indexed = documents()) == favorites; }, 600000))
            << indexed << " documents for " << favorites << " favorites with a link" << ManagerLogs();
    }
    EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {"exit"}), 0);
    ASSERT_TRUE(manager->waitForFinished(120000));
    EXPECT_EQ(manager->exitCode(), 0);
    EXPECT_TRUE(ShutdownNotRun().isEmpty()) << ShutdownLogLines();
    EXPECT_TRUE(QFileInfo::exists(database + ".closed"));
}
