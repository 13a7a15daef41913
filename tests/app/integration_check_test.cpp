// The start-up checks and the first-run work: when the page-render service counts as configured
// (canonical paths, links resolved, letter case kept), the question and the installer run; the
// browsers' new-tab check and its repair argument; the folder "Top Links" on a real favorites
// database; a failing first-run step; favorites without pictures.
#include "app/integration_check.h"
#include "app/message_dialogs.h"
#include "app/web_links.h"
#include "common/base/logger.h"
#include "common/db/db_firebird.h"
#include "common/db/db_session.h"
#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "core/options_manager.h"
#include "core/xml_options_manager.h"
#include "exchange/browsers/browser_utils.h"
#include "exchange/browsers/firefox_extension.h"
#include "platform/file_utils.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/url_opener.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "ui/dialogs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <mutex>
#include <signal.h>
#include <stdexcept>
#include <zip.h>

namespace {

// Our Firefox package in a profile as the installer leaves it: the package with or without the
// new-tab line, and (loadable) user.js with the preferences that let Firefox load it.
void WriteFirefoxPackage(const QString& profile, bool newTab, bool loadable) {
    const QString package = FirefoxExtensionPackage(profile);
    QDir().mkpath(QFileInfo(package).absolutePath());
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(package).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    static const char manifest[] = "{}";
    static const char prefs[] = "pref(\"qrnbuttons.ManagerPage\", \"x\");\n";
    static const char prefsNewTab[] =
        "pref(\"qrnbuttons.ManagerPage\", \"x\");\npref(\"qrnbuttons.OpenQNInNewTab\", true);\n";
    const char* chosen = newTab ? prefsNewTab : prefs;
    zip_file_add(z, "manifest.json", zip_source_buffer(z, manifest, sizeof manifest - 1, 0), 0);
    zip_file_add(z, FirefoxNewTabPrefEntry, zip_source_buffer(z, chosen, strlen(chosen), 0), 0);
    ASSERT_EQ(zip_close(z), 0);
    if (!loadable)
        return;
    QFile f(profile + "user.js");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(FirefoxUserJsBegin) +
            "{\"made\":true,\"before\":{}}\n"
            "user_pref(\"xpinstall.signatures.required\", false);\n"
            "user_pref(\"extensions.startupScanScopes\", 1);\n"
            "user_pref(\"extensions.autoDisableScopes\", 2);\n" +
            FirefoxUserJsEnd + "\n");
}

// Copies every file below source to target.
void CopyFolder(const QString& source, const QString& target) {
    QDirIterator it(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString to = target + "/" + QDir(source).relativeFilePath(it.filePath());
        QDir().mkpath(QFileInfo(to).absolutePath());
        ASSERT_TRUE(QFile::copy(it.filePath(), to)) << to.toStdString();
    }
}

// The program log in a temporary folder for the life of the object.
class LogCapture {
public:
    LogCapture() { SetGlobalLogger(new TLogger(dir.filePath("debug.log"), dir.filePath("error.log"))); }
    ~LogCapture() { SetGlobalLogger(nullptr); }
    QString ErrorText() const { return Text("error.log"); }
    QString DebugText() const { return Text("debug.log"); }
    QString Text(const QString& name) const {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray b = f.readAll().mid(2); // UTF-16LE after its byte-order mark
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
    }
    QTemporaryDir dir;
};

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void Register(const QString& path) {
    TRegistry reg(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey(RenderServiceServerKey, true));
    reg.WriteString(QString(), path);
}

// A configured page-render service: the program in the shared folder, registered there.
void InstallService() {
    WriteFile(RenderServiceProgram(), "service");
    Register(RenderServiceProgram());
}

// Questions, installer runs and opened pages of one test, restored afterwards.
struct TRecorder {
    QStringList Boxes;   // message box texts
    QStringList Options; // ShowMessageWithOption texts
    QStringList Runs;    // "program arg..." of each installer run
    QStringList Opened;  // addresses handed to the browser
    int BoxAnswer = IDNO;
    TModalResult OptionAnswer = mrNo;
    bool RunnerStarts = true;
    TRecorder() {
        SetMessageBoxHandler([this](const QString& text, const QString& caption, UINT flags) {
            EXPECT_EQ(caption, "Quarn Favorites");
            EXPECT_TRUE(flags & MB_YESNO);
            Boxes << text;
            return BoxAnswer;
        });
        SetMessageFormRunner([this](TMessageWithOptionForm* form) {
            Options << form->lblMessage->Caption();
            return OptionAnswer;
        });
        SetInstallerRunner([this](const QString& program, const QStringList& args) {
            QStringList line{program};
            line += args;
            Runs << line.join(' ');
            return RunnerStarts;
        });
        SetURLOpenerHookForTests([this](const QString& url) {
            Opened << url;
            return true;
        });
    }
    ~TRecorder() {
        SetMessageBoxHandler(nullptr);
        SetMessageFormRunner(nullptr);
        SetInstallerRunner(nullptr);
        SetURLOpenerHookForTests(nullptr);
        SetTopHistoryReader(nullptr);
    }
};

struct IntegrationCheck : ::testing::Test {
    TempHome home;
    QString program = home.file("program/");
    std::unique_ptr<TXMLOptionsManager> store;
    void SetUp() override {
        if (LanguageChangedMessage == 0)
            InitGlobalTexts();
        QDir().mkpath(program);
        SetProgramFolder(program);
        store = std::make_unique<TXMLOptionsManager>();
        store->SetFileName(home.file("options.xml"));
        OptionsManager = store.get();
    }
    void TearDown() override {
        OptionsManager = nullptr;
        SetProgramFolder(QString());
    }
};

} // namespace

TEST_F(IntegrationCheck, TheServiceCountsAsConfiguredOnlyWhenItsRegistrationNamesTheInstalledFile) {
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        bool Configured;
    };
    const TCase cases[] = {
        {"no shared folder at all", [] {}, false},
        {"the folder without the program", [] { QDir().mkpath(RenderServiceFolder()); }, false},
        {"the program without a registration", [] { WriteFile(RenderServiceProgram(), "service"); }, false},
        {"an empty registration",
         [] {
             WriteFile(RenderServiceProgram(), "service");
             Register(QString());
         },
         false},
        {"registered at the program", [] { InstallService(); }, true},
        {"registered through a link to the program",
         [this] {
             WriteFile(RenderServiceProgram(), "service");
             const QString link = home.file("links/service");
             QDir().mkpath(home.file("links"));
             ASSERT_TRUE(QFile::link(RenderServiceProgram(), link));
             Register(link);
         },
         true},
        {"registered through a linked folder",
         [this] {
             WriteFile(RenderServiceProgram(), "service");
             ASSERT_TRUE(QFile::link(RenderServiceFolder(), home.file("shared")));
             Register(home.file("shared/") + QFileInfo(RenderServiceProgram()).fileName());
         },
         true},
        {"registered at another file",
         [this] {
             WriteFile(RenderServiceProgram(), "service");
             WriteFile(home.file("elsewhere/QUARNFavoritiesService"), "other");
             Register(home.file("elsewhere/QUARNFavoritiesService"));
         },
         false},
        {"registered at a name differing in letter case",
         [] {
             WriteFile(RenderServiceProgram(), "service");
             Register(RenderServiceFolder() + "quarnfavoritiesservice");
         },
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempHome caseHome; // a registry and shared folder of its own
        c.Arrange();
        EXPECT_EQ(RenderServiceConfigured(), c.Configured);
        TRecorder recorder; // answers No
        CheckBrowserIntegration();
        EXPECT_EQ(recorder.Boxes.size(), c.Configured ? 0 : 1);
        if (!recorder.Boxes.isEmpty()) {
            EXPECT_TRUE(recorder.Boxes[0].startsWith("Quarn Favorites needs its page-capture service"))
                << recorder.Boxes[0].toStdString();
        }
        EXPECT_TRUE(recorder.Runs.isEmpty()) << recorder.Runs.join("; ").toStdString();
    }
}

// The question says what Yes does before the person answers: the installer, the browsers and
// profiles it changes, Firefox's signature check turned off in user.js, that No changes nothing and
// that the question comes again; in English and in Russian, in lines of their own.
TEST_F(IntegrationCheck, TheStartUpQuestionSaysWhatYesInstallsAndChangesInBothLanguages) {
    struct TRestore { // the texts as before, whatever happens below
        QList<TLangFile> Files = LangFiles;
        int Index = CurrentLanguageIndex;
        ~TRestore() {
            LangFiles = Files;
            CurrentLanguageIndex = Index;
            FinalizeGlobalTexts();
            InitGlobalTexts();
        }
    } restore;
    LangFiles = ScanLanguageFiles(QStringLiteral(QUARN_SOURCE_DIR "/resources/Languages/"));
    const struct {
        const char* File;
        QStringList Says;
    } languages[] = {
        {"English.ini",
         {"Quarnrig", "every Firefox profile", "user.js", "signatures", "Chromium", "Google Chrome",
          "close a browser", "No changes nothing", "next start"}},
        {"Russian.ini",
         {"Quarnrig", "каждый профиль Firefox", "user.js", "подписей", "Chromium", "Google Chrome",
          "закрыть запущенный браузер", "ничего не меняет", "следующем запуске"}},
    };
    QStringList asked;
    for (const auto& language : languages) {
        SCOPED_TRACE(language.File);
        ASSERT_TRUE(ApplyLanguage(FindLanguageFile(LangFiles, QLatin1String(language.File))));
        TRecorder recorder; // answers No
        CheckBrowserIntegration();
        ASSERT_EQ(recorder.Boxes.size(), 1);
        const QString text = recorder.Boxes[0];
        for (const QString& words : language.Says)
            EXPECT_TRUE(text.contains(words)) << words.toStdString() << " is not in: " << text.toStdString();
        // Lines, not the language file's escapes.
        EXPECT_FALSE(text.contains("\\n")) << text.toStdString();
        EXPECT_GE(text.count('\n'), 6) << text.toStdString();
        EXPECT_TRUE(recorder.Runs.isEmpty());
        asked << text;
    }
    EXPECT_NE(asked.value(0), asked.value(1));
}

TEST_F(IntegrationCheck, YesRunsTheInstallerWithoutArgumentsAndLogsItsStartAndEnd) {
    for (const bool starts : {true, false}) {
        SCOPED_TRACE(starts ? "the installer runs" : "the installer cannot be started");
        LogCapture log;
        TRecorder recorder;
        recorder.BoxAnswer = IDYES;
        recorder.RunnerStarts = starts;
        CheckBrowserIntegration();
        ASSERT_EQ(recorder.Boxes.size(), 1);
        EXPECT_EQ(recorder.Runs, QStringList{program + "Quarnrig"});
        // The start and the end are progress, in the debug log; the error log has only a start
        // that failed.
        const QString progress = log.DebugText(), errors = log.ErrorText();
        EXPECT_TRUE(progress.contains("Starting " + program + "Quarnrig")) << progress.toStdString();
        EXPECT_EQ(progress.contains("has ended"), starts) << progress.toStdString();
        EXPECT_EQ(errors.contains("could not be started"), !starts) << errors.toStdString();
        EXPECT_EQ(errors.isEmpty(), starts) << errors.toStdString();
    }
}

TEST_F(IntegrationCheck, NewTabSettingsOfTheBrowsers) {
    struct TCase {
        const char* Name;
        const char* StartPage; // null: no value
        int UseHomepage;       // -1: no value
        int NewTabPageShow;    // -1: no value
        const char* Pref;      // the first extension's preferences file; null: none
        int Package;           // our Firefox package: 0 none, 1 loadable with a new tab, 2 loadable
                               // without, 3 without the preferences that load it, 4 only the
                               // unpacked folder of earlier installs
        int Flags;
        const char* Browsers;
    };
    const TCase cases[] = {
        {"nothing set", nullptr, -1, -1, nullptr, 0, 0, ""},
        {"an empty start page", "", -1, -1, nullptr, 0, 0, ""},
        {"our page, any letter case", "HTTP://127.0.0.1:8998/", 1, 1, nullptr, 0, 0, ""},
        {"another start page", "http://example.org/", -1, -1, nullptr, 0, 1, "IE"},
        {"new tabs without the start page", "", 0, -1, nullptr, 0, 1, "IE"},
        {"the new-tab page hidden", "", -1, 0, nullptr, 0, 1, "IE"},
        {"the preference in other letters", nullptr, -1, -1, "pref(\"qrnbuttons.OpenQNInNewTab\", true);\r\n",
         0, 0, ""},
        {"the preference missing", nullptr, -1, -1, "pref(\"qrnbuttons.other\", true);\n", 0, 2, "Firefox"},
        {"the preference false", nullptr, -1, -1, "pref(\"qrnbuttons.openqninnewtab\", false);\n", 0, 2,
         "Firefox"},
        {"both", "about:blank", -1, -1, "", 0, 3, "IE, Firefox"},
        {"the package with a new tab", nullptr, -1, -1, nullptr, 1, 0, ""},
        {"the package without a new tab", nullptr, -1, -1, nullptr, 2, 2, "Firefox"},
        {"a package Firefox does not load", nullptr, -1, -1, nullptr, 3, 2, "Firefox"},
        {"only the unpacked folder Firefox never loaded", nullptr, -1, -1, nullptr, 4, 2, "Firefox"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempHome caseHome;
        const QString profile = caseHome.file("profile/");
        QDir().mkpath(profile);
        if (c.StartPage) {
            TRegistry reg(HKEY_CURRENT_USER);
            ASSERT_TRUE(reg.OpenKey("Software\\Microsoft\\Internet Explorer\\Main", true));
            reg.WriteString("Start Page", QString::fromUtf8(c.StartPage));
        }
        for (const auto& [name, value] : {std::pair{"UseHomepageForNewTab", c.UseHomepage},
                                          std::pair{"NewTabPageShow", c.NewTabPageShow}}) {
            if (value < 0)
                continue;
            TRegistry reg(HKEY_CURRENT_USER);
            ASSERT_TRUE(reg.OpenKey("Software\\Microsoft\\Internet Explorer\\TabbedBrowsing", true));
            reg.WriteInteger(name, value);
        }
        if (c.Pref)
            WriteFile(FirefoxExtensionPrefFiles(profile).first(), c.Pref);
        if (c.Package == 4)
            WriteFile(profile + "extensions/{A001AE6F-2978-4C71-95D5-79F3E08898C2}/manifest.json", "{}");
        else if (c.Package != 0)
            WriteFirefoxPackage(profile, c.Package == 1, c.Package != 3);
        const TNewTabCheck check = CheckNewTabSettings(profile);
        EXPECT_EQ(check.Flags, c.Flags);
        EXPECT_EQ(check.Browsers, QString::fromUtf8(c.Browsers));
    }

    const std::pair<int, const char*> arguments[] = {{0, "/f256"}, {1, "/f257"}, {2, "/f258"}, {3, "/f259"}};
    for (const auto& [flags, text] : arguments)
        EXPECT_EQ(InstallerRepairArgument(flags), text);
}

TEST_F(IntegrationCheck, TheRepairIsOfferedOnlyWithTheOptionOnAndRunsWithItsFlags) {
    InstallService();
    {
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey("Software\\Microsoft\\Internet Explorer\\Main", true));
        reg.WriteString("Start Page", "http://example.org/");
    }
    // A translated template: the browsers go in place of "%s"; "%d" and "%n" stay text.
    const QString langFile = home.file("Languages/Test.lng");
    WriteFile(langFile,
              QString::fromUtf8("[Language]\nLanguage=Test\n[Strings]\n25=Fix %s? 100%d %n\n").toUtf8());
    const QList<TLangFile> savedFiles = LangFiles;
    const int savedIndex = CurrentLanguageIndex;

    struct TCase {
        const char* Name;
        bool Option;
        bool Silenced;
        bool Translated;
        TModalResult Answer;
        const char* Asked; // null: no question
        const char* Run;   // null: nothing started
    };
    const TCase cases[] = {
        {"option off", false, false, false, mrYes, nullptr, nullptr},
        {"answered No", true, false, false, mrNo,
         "You have chosen \"Open Quarn Favorites in a new tab\" option, but the following browsers are not "
         "configured properly: IE. Do you want to correct the configuration?",
         nullptr},
        {"answered Yes", true, false, true, mrYes, "Fix IE? 100%d %n", "/f257"},
        {"silenced", true, true, false, mrYes, nullptr, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        store->WriteBoolean("OpenQNInNewTab", c.Option);
        store->WriteBoolean(MessageShowSettingPath("CheckOpenQNInNewTab"), !c.Silenced);
        if (c.Translated) {
            TLangFile file;
            file.FileName = "Test.lng";
            file.FilePath = langFile;
            file.LanguageName = "Test";
            LangFiles = {file};
            ASSERT_TRUE(ApplyLanguage(0));
        }
        TRecorder recorder;
        recorder.OptionAnswer = c.Answer;
        CheckBrowserIntegration();
        EXPECT_TRUE(recorder.Boxes.isEmpty()); // the service is configured
        EXPECT_EQ(recorder.Options, c.Asked ? QStringList{QString::fromUtf8(c.Asked)} : QStringList());
        EXPECT_EQ(recorder.Runs, c.Run ? QStringList{program + "Quarnrig " + c.Run} : QStringList());
        if (c.Translated) {
            LangFiles = savedFiles;
            CurrentLanguageIndex = savedIndex;
            FinalizeGlobalTexts();
            InitGlobalTexts();
        }
    }
}

TEST_F(IntegrationCheck, TheInstallersSettingsAreReadAgainAfterItRan) {
    // The installer writes the new-tab settings into the same options.xml while the manager waits.
    InstallService();
    TRecorder recorder;
    recorder.BoxAnswer = IDYES;
    Register(QString()); // not configured: the question comes and the installer runs
    SetInstallerRunner([this](const QString&, const QStringList&) {
        TXMLOptionsManager installer;
        installer.SetFileName(home.file("options.xml"));
        installer.WriteBoolean("OpenQNInNewTab", true);
        installer.WriteInteger("LinkOpenMode", 1);
        return true;
    });
    CheckBrowserIntegration();
    store->WriteBoolean("FirstRun", false); // the manager's own next write
    TXMLOptionsManager after;
    after.SetFileName(home.file("options.xml"));
    EXPECT_TRUE(after.ReadBoolean("OpenQNInNewTab", false));
    EXPECT_EQ(after.ReadInteger("LinkOpenMode", 0), 1);
    EXPECT_FALSE(after.ReadBoolean("FirstRun", true));
}

// The wait for Quarnrig (a script here that runs until the file "go" is there) serves the waiting
// thread's events: a timer that fires meanwhile lets it end, and the check goes on to the new-tab
// question only then. When the program is told to end, the wait ends at once: Quarnrig is left
// running and nothing more is asked.
TEST_F(IntegrationCheck, TheWaitForTheInstallerServesEventsAndEndsWhenTheProgramIsToEnd) {
    {
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey("Software\\Microsoft\\Internet Explorer\\Main", true));
        reg.WriteString("Start Page", "http://example.org/"); // the new-tab check asks
    }
    store->WriteBoolean("OpenQNInNewTab", true);
    const QString pidFile = home.file("rig.pid"), go = home.file("go");
    WriteFile(InstallerProgram(), "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + ".new' && mv '" +
                                      QFile::encodeName(pidFile) + ".new' '" + QFile::encodeName(pidFile) +
                                      "'\nwhile [ ! -e '" + QFile::encodeName(go) +
                                      "' ]; do sleep 0.05; done\n");
    ASSERT_TRUE(QFile::setPermissions(InstallerProgram(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const auto running = [&] {
        const qint64 pid =
            QString::fromUtf8(ReadWholeFile(pidFile).value_or(QByteArray())).trimmed().toLongLong();
        return pid > 0 && ::kill(pid_t(pid), 0) == 0;
    };
    const struct {
        const char* Name;
        bool Exit; // the program is told to end while Quarnrig runs
    } cases[] = {{"Quarnrig ends by itself", false}, {"the program is to end", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(pidFile);
        QFile::remove(go);
        LogCapture log;
        TRecorder recorder;
        recorder.BoxAnswer = IDYES;
        SetInstallerRunner(nullptr); // the real runner
        // What the thread does while it waits: once Quarnrig runs, the timer lets it end or tells the
        // program to end.
        QTimer during;
        QObject::connect(&during, &QTimer::timeout, [&] {
            if (!running())
                return;
            during.stop();
            if (c.Exit)
                EndInstallerWaits(true);
            else
                WriteFile(go, "go");
        });
        during.start(20);
        CheckBrowserIntegration();
        EXPECT_FALSE(during.isActive()) << "the wait returned before Quarnrig ran";
        if (c.Exit) {
            EXPECT_TRUE(running()) << "Quarnrig was ended";
            EXPECT_TRUE(recorder.Options.isEmpty()) << "a question came while the program was ending";
            EXPECT_TRUE(log.DebugText().contains("is left running")) << log.DebugText().toStdString();
            WriteFile(go, "go");
            EXPECT_TRUE(WaitFor([&] { return !running(); }, std::chrono::seconds(30), true))
                << "Quarnrig was not collected once it ended";
            EndInstallerWaits(false);
        } else {
            EXPECT_FALSE(running()) << "the wait returned before Quarnrig ended";
            EXPECT_EQ(recorder.Options.size(), 1) << "the new-tab question did not come after Quarnrig";
            EXPECT_TRUE(log.DebugText().contains("has ended")) << log.DebugText().toStdString();
        }
    }
}

TEST_F(IntegrationCheck, ScriptDebuggerValuesBecomeYes) {
    const char* const key = "Software\\Microsoft\\Internet explorer\\Main";
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "yes"}, {"no", "yes"}, {"YES", "YES"}, {"", "yes"}};
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before ? before : "(missing)");
        TempHome caseHome;
        if (before) {
            TRegistry reg(HKEY_CURRENT_USER);
            ASSERT_TRUE(reg.OpenKey(key, true));
            reg.WriteString("Disable Script Debugger", before);
            reg.WriteString("DisableScriptDebuggerIE", before);
        }
        CheckIEScriptDebugging();
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKeyReadOnly(key));
        EXPECT_EQ(reg.ReadString("Disable Script Debugger"), after);
        EXPECT_EQ(reg.ReadString("DisableScriptDebuggerIE"), after);
    }
}

// ---- On a favorites database -------------------------------------------------------------------

namespace {

struct FavoritesDatabase : ::testing::Test {
    TempHome home;
    QString path = home.file("qrn.fdb");
    TConnectionManager manager;
    TEntityProvider provider;
    std::unique_ptr<TFavEntityController> controller;
    std::unique_ptr<TFIBDatabaseShell> db;
    void SetUp() override {
        if (LanguageChangedMessage == 0)
            InitGlobalTexts();
        CopyFreshDatabase(path);
        manager.SetDBPath(path);
        controller = std::make_unique<TFavEntityController>(&manager, &provider);
        db = OpenTestShell(path);
    }
    TGUID RootID() {
        auto root = controller->FindSpecialFolder(fetFavRootFolder);
        return root ? root->ID() : TGUID();
    }
    int RootSortOrder() {
        return Scalar(*db, "select SORTORDERNUM from FAVORITIES_DOCUMENTS where OBJECT_TYPE = 2").toInt();
    }
    // "link x,y refresh" of the live children of a folder, in stored order of their places.
    QStringList Children(const TGUID& folder) {
        return Column(
            *db,
            "select LINK || ' ' || POS_X || ',' || POS_Y || ' ' || WIDTH || 'x' || HEIGHT || ' ' || "
            "coalesce(REFRESHSITE, 0) from FAVORITIES_DOCUMENTS where FID = :FID and DELETED is null "
            "and ID <> FID order by POS_Y, POS_X",
            {folder.ToBytes()});
    }
    TGUID AddBookmark(const QString& link, bool deleted = false) {
        TFavDoc doc(TGUID::Create());
        doc.SetParentID(RootID());
        doc.SetLink(link);
        controller->Store(doc);
        if (deleted) {
            std::unique_ptr<TAbstractEntity> e = controller->FindById(doc.ID());
            controller->Delete(e);
        }
        return doc.ID();
    }
};

QStringList Addresses(int n) {
    QStringList urls;
    for (int i = 1; i <= n; ++i)
        urls << QStringLiteral("https://site%1.example/").arg(i);
    return urls;
}

} // namespace

TEST(TopLinksGrid, FourTilesARowAtTheWidthOf1024Pixels) {
    ASSERT_EQ(DefaultTileWidthFor(1024), 33);
    ASSERT_EQ(DefaultTileHeightFor(1024), 24);
    const std::vector<QPoint> places = TopLinksGrid(17, 33, 24);
    ASSERT_EQ(places.size(), 17u);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(places[size_t(i)], QPoint((i % 4) * 33, (i / 4) * 24)) << i;
    // A tile wider than the grid takes a row of its own.
    EXPECT_EQ(TopLinksGrid(2, 200, 10), (std::vector<QPoint>{{0, 0}, {0, 10}}));
}

TEST_F(FavoritesDatabase, TopLinksHoldsTheAddressesOnTheGridWithTheirCapturesQueued) {
    const TGUID root = RootID();
    ASSERT_NE(root, TGUID());
    const int sortOrder = RootSortOrder();
    std::vector<TGUID> queued;
    TTopLinksOptions options;
    options.TileWidth = DefaultTileWidthFor(1024);
    options.TileHeight = DefaultTileHeightFor(1024);
    options.QueueCapture = [&](const TGUID& id) { queued.push_back(id); };
    ASSERT_TRUE(CreateTopLinksFolder(*controller, Addresses(17), options));

    const TGUID folder = DBSchema::TopLinksFolderID();
    EXPECT_EQ(Column(*db,
                     "select NAME || ' ' || POS_X || ',' || POS_Y || ' ' || WIDTH || 'x' || HEIGHT || ' ' || "
                     "OBJECT_TYPE from FAVORITIES_DOCUMENTS where ID = :ID and FID = :FID",
                     {folder.ToBytes(), root.ToBytes()}),
              QStringList{"Top Links 0,0 33x24 1"});
    EXPECT_EQ(RootSortOrder(), sortOrder + 1);
    QStringList expected;
    for (int i = 0; i < 17; ++i)
        expected << QStringLiteral("https://site%1.example/ %2,%3 33x24 1")
                        .arg(i + 1)
                        .arg((i % 4) * 33)
                        .arg((i / 4) * 24);
    EXPECT_EQ(Children(folder), expected);
    // One capture per favorite, in the order of the addresses.
    ASSERT_EQ(queued.size(), 17u);
    for (size_t i = 0; i < queued.size(); ++i) {
        std::unique_ptr<TAbstractEntity> e = controller->FindById(queued[i]);
        auto* doc = dynamic_cast<TFavDoc*>(e.get());
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->Link(), QStringLiteral("https://site%1.example/").arg(i + 1));
        EXPECT_EQ(doc->ParentID(), folder);
        EXPECT_TRUE(doc->Name().isEmpty());
    }
}

TEST_F(FavoritesDatabase, TopLinksInLinksOnlyModeAndWithoutAddresses) {
    std::vector<TGUID> queued;
    TTopLinksOptions options;
    options.TileWidth = 33;
    options.TileHeight = 24;
    options.QueueCapture = [&](const TGUID& id) { queued.push_back(id); };

    const int sortOrder = RootSortOrder();
    ASSERT_TRUE(CreateTopLinksFolder(*controller, {}, options));
    EXPECT_TRUE(controller->FindById(DBSchema::TopLinksFolderID()) == nullptr);
    EXPECT_EQ(RootSortOrder(), sortOrder);

    options.LinksOnly = true;
    ASSERT_TRUE(CreateTopLinksFolder(*controller, Addresses(2), options));
    EXPECT_EQ(Children(DBSchema::TopLinksFolderID()),
              (QStringList{"https://site1.example/ 0,0 33x24 0", "https://site2.example/ 33,0 33x24 0"}));
    EXPECT_TRUE(queued.empty());
}

TEST_F(FavoritesDatabase, TopLinksStoreFailuresAreLoggedAndLeaveNoFavoriteWithoutItsFolder) {
    // The database refuses what a trigger names, as a full disk or a damaged file would.
    const auto refuse = [&](const QString& condition) {
        TFBDatabase fb;
        fb.SetDatabaseName(path);
        fb.Connect();
        TFBQuery q(&fb);
        for (const QString& sql :
             {QStringLiteral("create or alter exception E_REFUSED 'refused by the test'"),
              QStringLiteral("create or alter trigger T_REFUSE for FAVORITIES_DOCUMENTS before insert as "
                             "begin if (%1) then exception E_REFUSED; end")
                  .arg(condition)}) {
            fb.DefaultTransaction()->StartTransaction();
            q.SetSQLText(sql);
            q.ExecQuery();
            fb.DefaultTransaction()->Commit();
        }
    };
    const auto orphans = [&] {
        return Scalar(*db, "select count(*) from FAVORITIES_DOCUMENTS d where d.ID <> d.FID and not exists "
                           "(select 1 from FAVORITIES_DOCUMENTS p where p.ID = d.FID)")
            .toInt();
    };
    TTopLinksOptions options;
    options.TileWidth = 33;
    options.TileHeight = 24;
    options.LinksOnly = true;
    {
        SCOPED_TRACE("the folder is refused");
        LogCapture log;
        refuse("new.ID = x'" + QString::fromLatin1(DBSchema::TopLinksFolderID().ToBytes().toHex()) + "'");
        EXPECT_FALSE(CreateTopLinksFolder(*controller, Addresses(3), options));
        EXPECT_TRUE(log.ErrorText().contains("TMainForm.CreateTopLinksFolder"))
            << log.ErrorText().toStdString();
        EXPECT_TRUE(controller->FindById(DBSchema::TopLinksFolderID()) == nullptr);
        EXPECT_EQ(orphans(), 0) << "favorites were stored without their folder";
        EXPECT_EQ(
            Scalar(*db, "select count(*) from FAVORITIES_DOCUMENTS where LINK like 'https://site%'").toInt(),
            0);
    }
    {
        SCOPED_TRACE("one favorite is refused");
        LogCapture log;
        refuse("new.LINK = 'https://site2.example/'");
        EXPECT_FALSE(CreateTopLinksFolder(*controller, Addresses(3), options));
        EXPECT_TRUE(log.ErrorText().contains("https://site2.example/")) << log.ErrorText().toStdString();
        EXPECT_EQ(Children(DBSchema::TopLinksFolderID()),
                  (QStringList{"https://site1.example/ 0,0 33x24 0", "https://site3.example/ 66,0 33x24 0"}));
        EXPECT_EQ(orphans(), 0);
    }
}

TEST_F(FavoritesDatabase, TheFirstRunWorkIsDoneOnceAndAStopLeavesItUndone) {
    LogCapture log;
    TRecorder recorder;
    const bool linksOnly = LoadLinksOnlyMode;
    LoadLinksOnlyMode = true; // nothing queued into a pool that does not exist here
    const int sortOrder = RootSortOrder();
    int reads = 0;
    const QStringList history{"https://a.example/", "https://b.example/", "https://a.example/"};
    const auto failing = [&](int count) -> QStringList {
        ++reads;
        EXPECT_EQ(count, TopLinksCount);
        throw std::runtime_error("the history cannot be read");
    };
    const auto working = [&](int) {
        ++reads;
        return history;
    };
    struct TCase {
        const char* name;
        std::function<QStringList(int)> reader;
        bool stop;
        bool done;      // what RunFirstRunWork returns
        int children;   // favorites in "Top Links" afterwards (-1: no folder)
        int readsAfter; // history reads so far
    } cases[] = {
        // A failure is logged and counts as done: no folder.
        {"the history cannot be read", failing, false, true, -1, 1},
        // Stopped while it read: nothing is stored, the work is to be done again.
        {"stopped", working, true, false, -1, 2},
        // The folder from the addresses, duplicates merged.
        {"done", working, false, true, 2, 3},
        // A run after one that made the folder keeps it and reads nothing.
        {"again", working, false, true, 2, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetTopHistoryReader(c.reader);
        EXPECT_EQ(RunFirstRunWork(controller.get(), [&] { return c.stop; }), c.done);
        EXPECT_EQ(reads, c.readsAfter);
        if (c.children < 0)
            EXPECT_TRUE(controller->FindById(DBSchema::TopLinksFolderID()) == nullptr);
        else
            EXPECT_EQ(Children(DBSchema::TopLinksFolderID()).size(), c.children);
    }
    EXPECT_TRUE(log.ErrorText().contains("TMainForm.CreateTopLinksFolder|the history cannot be read"))
        << log.ErrorText().toStdString();
    EXPECT_EQ(RootSortOrder(), sortOrder + 1) << "the root's sort number was raised more than once";
    // The first-run page is the main form's to open, after the work.
    EXPECT_TRUE(recorder.Opened.isEmpty());
    LoadLinksOnlyMode = linksOnly;
}

// The program may end (killed, the power fails) while the first run stores "Top Links": the
// folder is never kept without all its favorites, and the next start makes it whole.
TEST_F(FavoritesDatabase, AnEndBetweenTheTopLinksFolderAndItsFavoritesLeavesTheWholeFolderToTheNextStart) {
    LogCapture log;
    const bool linksOnly = LoadLinksOnlyMode;
    LoadLinksOnlyMode = true; // nothing queued into a pool that does not exist here
    const int sortOrder = RootSortOrder();
    const QStringList history = Addresses(6);
    SetTopHistoryReader([&](int) { return history; });
    SetTopLinksFolderStoredHook([] { throw std::runtime_error("the program ends here"); });
    RunFirstRunWork(controller.get());
    SetTopLinksFolderStoredHook(nullptr);
    EXPECT_TRUE(controller->FindById(DBSchema::TopLinksFolderID()) == nullptr)
        << "the folder was kept without its favorites";
    EXPECT_EQ(RootSortOrder(), sortOrder);

    // The next start.
    EXPECT_TRUE(RunFirstRunWork(controller.get()));
    const QStringList links =
        Column(*db,
               "select LINK from FAVORITIES_DOCUMENTS where FID = :FID and DELETED is null and ID <> FID "
               "order by POS_Y, POS_X",
               {DBSchema::TopLinksFolderID().ToBytes()});
    EXPECT_EQ(links, history);
    EXPECT_EQ(RootSortOrder(), sortOrder + 1);
    SetTopHistoryReader(nullptr);
    LoadLinksOnlyMode = linksOnly;
}

TEST_F(FavoritesDatabase, AStopEndsTheWaitForTheDefaultBrowser) {
    // An xdg-settings that does not answer (it says it has started, then sleeps); the work is told
    // to stop once it runs.
    LogCapture log;
    const QString bin = home.file("bin");
    const QString started = home.file("xdg-settings-started");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(WriteFileAtomically(
        bin + "/xdg-settings", "#!/bin/sh\ntouch '" + QFile::encodeName(started) + "'\nexec sleep 120\n",
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ":" + path);
    SetTopHistoryReader(nullptr); // the program's own: the default browser, then its history
    const bool done = RunFirstRunWork(controller.get(), [&] { return QFileInfo::exists(started); });
    qputenv("PATH", path);
    EXPECT_TRUE(QFileInfo::exists(started)) << "xdg-settings was not asked";
    EXPECT_FALSE(done);
    // Ended by the stop, not by the query's own time limit.
    EXPECT_FALSE(log.ErrorText().contains("xdg-settings did not answer")) << log.ErrorText().toStdString();
    EXPECT_TRUE(controller->FindById(DBSchema::TopLinksFolderID()) == nullptr);
}

TEST_F(FavoritesDatabase, FavoritesWithoutPicturesAreMarkedAndQueuedOnYesOnly) {
    const TGUID a = AddBookmark("https://a.example/");
    const TGUID b = AddBookmark("https://b.example/");
    const TGUID gone = AddBookmark("https://gone.example/", true);
    const std::vector<TGUID> found = FavoritesWithoutPictures(manager);
    EXPECT_NE(std::find(found.begin(), found.end(), a), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), b), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), gone), found.end());
    const QString places =
        "select POS_NUM || ' ' || coalesce(REFRESHSITE, 0) from FAVORITIES_DOCUMENTS where ID = :ID";
    const QStringList before = Column(*db, places, {a.ToBytes()});

    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        TRecorder recorder;
        recorder.BoxAnswer = answer;
        std::mutex lock;
        std::vector<TGUID> queued;
        std::unique_ptr<TPictureRequestRun> run =
            CheckThumbnailsWithEmptyImages(*controller, [&](const TGUID& id) {
                std::lock_guard<std::mutex> guard(lock);
                queued.push_back(id);
            });
        ASSERT_EQ(recorder.Boxes.size(), 1);
        EXPECT_TRUE(recorder.Boxes[0].startsWith("Thumbnails without images were found."));
        if (answer == IDNO) {
            EXPECT_EQ(run, nullptr);
            EXPECT_TRUE(queued.empty());
            EXPECT_EQ(Column(*db, places, {a.ToBytes()}), before);
            continue;
        }
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(WaitFor([&] { return run->Finished(); }));
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(queued, found);
        // Only the mark changed: the favorite keeps its place.
        EXPECT_EQ(Column(*db, places, {a.ToBytes()}), QStringList{before[0].section(' ', 0, 0) + " 1"});
        EXPECT_EQ(Scalar(*db, "select REFRESHSITE from FAVORITIES_DOCUMENTS where ID = :ID", {gone.ToBytes()})
                      .toInt(),
                  0);
    }
}

// The real installer and the manager's check agree: after an install with a new tab the check
// asks nothing, after the removal nothing of ours is left to repair, and a repair the check asks
// for satisfies it. Quarnrig is the program of the build, on a home with a Firefox profile made by
// firefox-esr.
TEST(IntegrationCheckWithTheInstaller, InstallCheckUninstallCheckForEachBrowser) {
    if (LanguageChangedMessage == 0)
        InitGlobalTexts();
    const QString quarnrig = InstallerProgram();
    ASSERT_TRUE(QFileInfo(quarnrig).isExecutable()) << quarnrig.toStdString();
    auto run = [&](const QString& argument) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(quarnrig, argument.isEmpty() ? QStringList() : QStringList{argument});
        return p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    struct TCase {
        const char* Name;
        const char* Install;
        int RepairBeforeCheck; // a plain install that the check then repairs; 0: none
    };
    const TCase cases[] = {
        {"Internet Explorer", "/f$101", 0},
        {"Firefox", "/f$102", 0},
        {"both", "/f$103", 0},
        {"Firefox without a new tab, repaired", "/f$2", rfFirefox},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempHome home;
        CopyFolder(QStringLiteral(QUARN_FIXTURES_DIR "/installer/firefox-esr"),
                   home.file(".config/mozilla/firefox"));
        ASSERT_FALSE(FindFirefoxProfileFolder().isEmpty());
        TRegistryOptionsManager store;
        store.SetRootKey(HKEY_CURRENT_USER);
        store.SetRootPath("Software\\Brellwick\\Quarn Favorites");
        OptionsManager = &store;
        TRecorder recorder;
        recorder.RunnerStarts = false;

        ASSERT_TRUE(run(c.Install));
        if (c.RepairBeforeCheck) {
            store.WriteBoolean("OpenQNInNewTab", true); // the person's own choice in the manager
            const TNewTabCheck check = CheckNewTabSettings();
            EXPECT_EQ(check.Flags, c.RepairBeforeCheck);
            ASSERT_TRUE(run(InstallerRepairArgument(check.Flags)));
        }
        EXPECT_TRUE(store.ReadBoolean("OpenQNInNewTab", false));
        EXPECT_EQ(CheckNewTabSettings().Flags, 0);
        CheckBrowserIntegration();
        EXPECT_TRUE(recorder.Boxes.isEmpty()) << recorder.Boxes.join('\n').toStdString();
        EXPECT_TRUE(recorder.Options.isEmpty()) << recorder.Options.join('\n').toStdString();
        EXPECT_TRUE(recorder.Runs.isEmpty()) << recorder.Runs.join('\n').toStdString();

        ASSERT_TRUE(run("/u"));
        EXPECT_FALSE(store.ReadBoolean("OpenQNInNewTab", false)) << "the installer's setting goes with it";
        EXPECT_EQ(CheckNewTabSettings().Flags, 0) << "nothing of ours is left to repair";
        OptionsManager = nullptr;
    }
}

// Many favorites: the main thread handles its events while their marks are stored and their
// captures queued; afterwards every one is marked and queued, in the order found, and the progress
// reached the main thread ending with all of them done.
TEST_F(FavoritesDatabase, PicturesOfManyFavoritesAreRequestedWhileTheMainThreadGoesOn) {
    constexpr int count = 150;
    {
        std::unique_ptr<TFavStoreBatch> batch = controller->BeginBatch();
        ASSERT_NE(batch, nullptr);
        for (int i = 0; i < count; ++i) {
            TFavDoc doc(TGUID::Create());
            doc.SetParentID(RootID());
            doc.SetLink(QStringLiteral("https://site%1.example/").arg(i));
            ASSERT_TRUE(batch->Store(doc));
        }
        ASSERT_TRUE(batch->Commit());
    }
    const std::vector<TGUID> ids = FavoritesWithoutPictures(manager);
    ASSERT_EQ(int(ids.size()), count);

    std::mutex lock;
    std::vector<TGUID> queued;
    std::atomic<bool> mainThreadHandledEvent{false};
    bool queuedOnMainThread = false;
    bool waitedTooLong = false;
    std::vector<std::pair<int, int>> progress;
    QThread* const mainThread = QThread::currentThread();
    TPictureRequestRun run(
        *controller, ids,
        [&](const TGUID& id) {
            std::lock_guard<std::mutex> guard(lock);
            queuedOnMainThread = queuedOnMainThread || QThread::currentThread() == mainThread;
            // The first capture waits until the main thread has handled an event posted after the
            // run began: with the work on the main thread this would never come.
            if (queued.empty())
                waitedTooLong = !WaitFor([&] { return mainThreadHandledEvent.load(); });
            queued.push_back(id);
        },
        [&](int done, int total) {
            EXPECT_EQ(QThread::currentThread(), mainThread);
            progress.emplace_back(done, total);
        });
    QTimer::singleShot(0, [&] { mainThreadHandledEvent = true; });
    ASSERT_TRUE(WaitFor([&] { return run.Finished() && !progress.empty() && progress.back().first == count; },
                        std::chrono::seconds(120), true));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_FALSE(waitedTooLong);
    EXPECT_FALSE(queuedOnMainThread);
    EXPECT_EQ(queued, ids);
    EXPECT_EQ(run.Done(), count);
    EXPECT_EQ(
        Scalar(*db, "select count(*) from FAVORITIES_DOCUMENTS where REFRESHSITE = 1 and OBJECT_TYPE = 0")
            .toInt(),
        count);
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_LT(progress[i - 1].first, progress[i].first);
    EXPECT_EQ(progress.back(), std::make_pair(count, count));
}
