// Quarnshift as a real process on a throw-away HOME: a Firefox profile (the places file Firefox
// made, its bookmarks replaced by one loopback page) and the manager's older database (one
// loopback page) are imported, both pages are captured through the page-render service, and the
// tree is sent to an account on the loopback online-service peer.
#include "common/db/db_firebird.h"
#include "conv_service_peer.h"
#include "converter/conv_settings.h"
#include "core/db_schema.h"
#include "core/options_manager.h"
#include "platform/paths.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "support/test_site.h"
#include "support/wait_for.h"
#include "wizard_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

const QString kLogin = QStringLiteral("ann@example.org");
const QString kPassword = QStringLiteral("e2e secret password");

bool SqlExec(const QString& file, const QString& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
        return false;
    char* error = nullptr;
    const bool ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        ADD_FAILURE() << (error ? error : "sqlite error");
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

// The current Firefox layout below $XDG_CONFIG_HOME, with one bookmark in the menu.
void MakeFirefoxProfile(const TempHome& home, const QString& url) {
    const QString base = home.path() + "/.config/mozilla/firefox";
    QDir().mkpath(base + "/e2e.default-esr");
    QFile ini(base + "/profiles.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Install3B6073811A6ABF12]\nDefault=e2e.default-esr\nLocked=1\n");
    ini.close();
    const QString places = base + "/e2e.default-esr/places.sqlite";
    ASSERT_TRUE(QFile::copy(QUARN_FIXTURES_DIR "/bookmarks/firefox_esr_places.sqlite", places));
    QFile::setPermissions(places, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(SqlExec(
        places, QStringLiteral("DELETE FROM moz_bookmarks WHERE type = 1;"
                               "INSERT INTO moz_places (url, title, rev_host, hidden, frecency, guid, "
                               "url_hash, foreign_count) VALUES ('%1', 'Loopback page one', '.1.0.0.721', 0, "
                               "100, 'e2eplace0001', 0, 1);"
                               "INSERT INTO moz_bookmarks (type, fk, parent, position, title, guid, "
                               "dateAdded, lastModified) VALUES (1, last_insert_rowid(), (SELECT id FROM "
                               "moz_bookmarks WHERE guid = 'menu________'), 0, 'Loopback page one', "
                               "'e2ebookmk001', 0, 0);")
                    .arg(url)));
}

// The manager's database in its data folder with one bookmark in the root.
void MakeOlderDatabase(const QString& url) {
    const QString folder =
        IncludeTrailingPathDelimiter(GetSpecialFolderPath(CSIDL_APPDATA)) + "Quarn Favorites";
    QDir().mkpath(folder);
    const QString path = folder + "/qrn.fdb";
    CopyFreshDatabase(path);
    TFBDatabase db;
    db.SetDatabaseName(path);
    db.Connect();
    TFBTransaction tr(&db);
    tr.StartTransaction();
    TFBQuery q(&db, &tr);
    q.SetSQLText("insert into FAVORITIES_DOCUMENTS (ID, FID, NAME, LINK, OBJECT_TYPE, SORTORDERNUM, CREATED, "
                 "MODIFIED, POS_NUM) values (:ID, :FID, :NAME, :LINK, 0, 1, current_timestamp, "
                 "current_timestamp, 10)");
    q.ParamByName("ID").SetAsGUID(TGUID::Create());
    q.ParamByName("FID").SetAsGUID(DBSchema::RootFolderID());
    q.ParamByName("NAME").SetAsString("Loopback page two");
    q.ParamByName("LINK").SetAsString(url);
    q.ExecQuery();
    q.Close();
    tr.Commit();
    db.Disconnect();
}

} // namespace

TEST(QuarnshiftProgram, ImportsCapturesAndTransfersThroughItsWizard) {
    TempHome home;
    TTestSite site;
    TTestCA ca("Quarnshift e2e CA");
    TConvServicePeer service(ca.Issue({"localhost"}, {"127.0.0.1"}));
    service.AddAccount(kLogin, kPassword);
    const QString caFile = ca.WriteCertFile(home.file("ca.pem"));
    {
        TRegistryOptionsManager settings;
        settings.SetRootPath("Software\\Brellwick\\Quarn Favorites Converter");
        settings.WriteWideString("Service\\EntryAddress", service.Peer().Url("/entry"));
        settings.WriteWideString("Service\\CAFile", caFile);
    }
    MakeFirefoxProfile(home, site.Url("/page1.html"));
    MakeOlderDatabase(site.Url("/page2.html"));

    const QString script = home.file("wizard.script");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("click btnNextWelcome\n"
                               "click btnLicAgree\n"
                               "show tsAccSelect\n"
                               "set edAccSelectLogin %1\n"
                               "set edAccSelectPassword %2\n"
                               "click btnSelectAccount\n"
                               "# the older database is chosen on the first run; Firefox is added\n"
                               "check chkImportSource2 1\n"
                               "click btnNextImport\n"
                               "click btnStartNowGetSites\n"
                               "wait tsReady\n"
                               "click btnClose\n")
                    .arg(kLogin, kPassword)
                    .toUtf8());
    }

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QUARNSHIFT_PROGRAM, {"--script", script});
    ASSERT_TRUE(program.waitForStarted(30000));
    const bool finished = program.waitForFinished(400000);
    const QString output = QString::fromUtf8(program.readAll());
    if (!finished) {
        program.kill();
        program.waitForFinished(30000);
    }
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    for (const char* page :
         {"page: tsLicense", "page: tsAccCreateSelect", "page: tsImport", "page: tsGetSites",
          "page: tsGetSitesProcessing", "page: tsTransfer", "page: tsReady"})
        EXPECT_TRUE(output.contains(page)) << page << "\n" << output.toStdString();
    EXPECT_FALSE(output.contains("box: ")) << output.toStdString();

    // The peer holds both pages, each with its captured picture.
    const QStringList stored = service.Stored();
    EXPECT_TRUE(stored.contains("Loopback page one")) << stored.join("|").toStdString();
    EXPECT_TRUE(stored.contains("Loopback page two")) << stored.join("|").toStdString();
    EXPECT_TRUE(service.StoredWithPicture().contains("Loopback page one"));
    EXPECT_TRUE(service.StoredWithPicture().contains("Loopback page two"));
    EXPECT_TRUE(service.Commands().contains("closesession"));

    // The transfer completed: the work database is gone, the import list stays, the next start
    // shows the welcome page.
    const QString work =
        IncludeTrailingPathDelimiter(GetSpecialFolderPath(CSIDL_APPDATA)) + "Quarn Favorites Converter/";
    EXPECT_FALSE(QFileInfo::exists(work + "conv.fdb"));
    EXPECT_TRUE(QFileInfo::exists(work + "ImportTree.sbt"));
    EXPECT_EQ(TConvSettings().StoredPage(), "tsWelcome");
    // It started with a language file of the program folder and keeps the choice.
    EXPECT_TRUE(TConvSettings().LangFile().endsWith(".ini")) << TConvSettings().LangFile().toStdString();
    // The logs (UTF-16LE) never hold the password.
    for (const char* name : {"debug.log", "error.log"}) {
        QFile log(work + name);
        if (!log.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = log.readAll().mid(2);
        EXPECT_FALSE(
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
                .contains(kPassword));
    }
    service.Stop();
}

namespace {

// True when the process holds the file open (the embedded engine attaches to it in-process).
bool HoldsFileOpen(qint64 pid, const QString& file) {
    const QString target = QFileInfo(file).canonicalFilePath();
    if (target.isEmpty())
        return false;
    QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target)
            return true;
    return false;
}

} // namespace

// SIGTERM and SIGINT end a converter that has its work database open (the capture of a page that
// never loads is under way, so the Firebird engine has put its signal handlers in place) the way
// closing its window does: the process ends by itself, the import list and the page to resume
// are saved, the work database is kept.
TEST(QuarnshiftProgram, ATerminationSignalEndsItCleanlyWhileItWorksOnItsDatabase) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        TempHome home;
        const QString work =
            IncludeTrailingPathDelimiter(GetSpecialFolderPath(CSIDL_APPDATA)) + "Quarn Favorites Converter/";
        {
            TConvSettings settings;
            settings.SetFirstRun(false);
            settings.SetStoredPage("tsGetSitesProcessing");
        }
        ASSERT_TRUE(
            WriteImportList(work + "ImportTree.sbt", {{"never", true, false, false, "http://169.254.1.1/"}}));

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QUARNSHIFT_PROGRAM, {});
        ASSERT_TRUE(program.waitForStarted(30000));
        const bool attached = WaitFor([&] { return HoldsFileOpen(program.processId(), work + "conv.fdb"); },
                                      std::chrono::seconds(120));
        if (!attached)
            program.kill();
        ASSERT_TRUE(attached) << QString::fromUtf8(program.readAll()).toStdString();

        ASSERT_EQ(::kill(pid_t(program.processId()), signal), 0);
        // It ends on its own; a converter whose signals the engine took would run on.
        const bool ended = program.waitForFinished(20000);
        if (!ended) {
            program.kill();
            program.waitForFinished(30000);
        }
        ASSERT_TRUE(ended) << QString::fromUtf8(program.readAll()).toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << QString::fromUtf8(program.readAll()).toStdString();
        EXPECT_EQ(TConvSettings().StoredPage(), "tsGetSitesProcessing");
        const TSavedFlags saved = SavedFlags(work + "ImportTree.sbt", "never");
        EXPECT_TRUE(saved.Found);
        EXPECT_FALSE(saved.Rendered);
        EXPECT_TRUE(QFileInfo::exists(work + "conv.fdb"));
    }
}
