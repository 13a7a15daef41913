// Opera's buttons and skin on a fixture installation (program folder with its default toolbar and
// skin, a single-user or multi-user profile): a fresh profile, installing twice, uninstalling back
// to the same bytes, the default toolbar section copied whole, and the skin archive patched only
// when it is a skin, with the prompt when it cannot be opened.
#include "browser_test_files.h"
#include "common/base/logger.h"
#include "installer/installer_helpers.h"
#include "installer/opera_buttons.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/temp_home.h"

#include <QTemporaryDir>

#include <zip.h>

#include <functional>

#include <gtest/gtest.h>

using namespace rigtest;

namespace {

using TEntries = QMap<QString, QByteArray>;

bool WriteZip(const QString& path, const TEntries& entries) {
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    QList<QByteArray> kept; // the data must live until zip_close
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        kept << it.value();
        zip_source_t* s = zip_source_buffer(z, kept.last().constData(), zip_uint64_t(kept.last().size()), 0);
        if (!s || zip_file_add(z, it.key().toUtf8().constData(), s, 0) < 0)
            return false;
    }
    return zip_close(z) == 0;
}

TEntries ReadZip(const QString& path) {
    TEntries result;
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!z)
        return {{"<error>", QByteArray::number(error)}};
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        result.insert(QString::fromUtf8(st.name), data);
    }
    zip_discard(z);
    return result;
}

const QByteArray SkinIni =
    "; Opera skin\r\n[Info]\r\nName=Standard\r\n\r\n[Images]\r\nBack=images/back.png\r\n"
    "Forward = images/forward.png\r\n\r\n[Options]\r\nTransparent=1\r\n";
const QByteArray DefaultToolbar = "[Version]\r\nFile Version=1\r\n\r\n[Document Toolbar.content]\r\n"
                                  "Button0, 1=\"Back\"\r\nButton1, 2=\"Forward\"\r\n\r\n[Other]\r\nx=1\r\n";

struct TOperaFixture {
    TempHome Home;
    QString Program = Home.file("program/");
    QString Opera = Home.file("opera/");
    QString Profile;
    TOperaButtons Buttons;
    QStringList Asked;

    explicit TOperaFixture(bool singleUser = true) {
        QDir().mkpath(Program);
        SetProgramFolder(Program);
        EXPECT_TRUE(CopyFixture(QStringLiteral(QUARN_FIXTURES_DIR "/../../resources/Quarnkit/Images"),
                                Program + "Quarnkit/Images"));
        TRegistry reg(HKEY_CURRENT_USER);
        EXPECT_TRUE(reg.OpenKey("Software\\Opera Software", true));
        reg.WriteString("Last CommandLine", Opera + "opera.exe");
        EXPECT_TRUE(WriteBytes(Opera + "operaprefs_default.ini",
                               singleUser ? "[System]\r\nMulti User=0\r\n" : "[System]\r\nMulti User=1\r\n"));
        EXPECT_TRUE(WriteBytes(Opera + "ui/standard_toolbar.ini", DefaultToolbar));
        EXPECT_TRUE(
            WriteZip(Opera + "skin/standard_skin.zip",
                     {{"skin.ini", SkinIni}, {"images/back.png", "BACK"}, {"images/forward.png", "FWD"}}));
        Profile = singleUser ? Opera + "Profile/" : Home.file(".local/share/Opera/opera/");
        EXPECT_TRUE(
            WriteBytes(Profile + "operaprefs.ini", "[User Prefs]\r\nHome URL=https://mine.example/\r\n"));
        Buttons.Prompt.Ask = [this](const QString& text) {
            Asked << text;
            return TPromptAnswer::Abort;
        };
    }
    ~TOperaFixture() { SetProgramFolder(QString()); }

    QString Pref(const char* key) const {
        return TIniFile(Profile + "operaprefs.ini").ReadString("User Prefs", key, "<none>");
    }
    QByteArray Picture(const char* name) const { return ReadBytes(Program + "Quarnkit/Images/" + name); }
};

QByteArray OpenLine(const QString& caption) {
    return ("Button, \"Open Quarn Favorites\"=\"Open url in new page, \"" + OpenPageAddress() + "\", \"" +
            caption + "\", \"" + caption + "\", \"qrn_open\"\"")
        .toUtf8();
}

QByteArray AddLine(const QString& caption) {
    return ("Button, \"Add To Quarn Favorites\"=\"Go to page, \"http://127.0.0.1:8998/index.html?add=%u\", "
            "\"" +
            caption + "\", \"" + caption + "\", \"qrn_add\"\"")
        .toUtf8();
}

} // namespace

TEST(OperaButtons, FreshProfileGetsToolbarAndSkinAndASecondInstallChangesNothing) {
    for (const bool singleUser : {true, false}) {
        SCOPED_TRACE(singleUser ? "single user" : "multi user");
        TOperaFixture f(singleUser);
        const QByteArray standardSkin = ReadBytes(f.Opera + "skin/standard_skin.zip");
        f.Buttons.InstallOperaButtons("Öffnen", "Add");
        const QString toolbar = f.Profile + "toolbar/standard_toolbar.ini";
        EXPECT_EQ(f.Pref("Toolbar Configuration"), toolbar);
        EXPECT_EQ(f.Pref("Home URL"), "https://mine.example/");
        EXPECT_EQ(ReadBytes(toolbar), "[Customize Toolbar Custom.content]\r\n" + OpenLine("Öffnen") + "\r\n" +
                                          AddLine("Add") +
                                          "\r\n\r\n[Document Toolbar.content]\r\nButton0, 1=\"Back\"\r\n"
                                          "Button1, 2=\"Forward\"\r\n" +
                                          OpenLine("Öffnen") + "\r\n" + AddLine("Add") + "\r\n");
        const QString copy = f.Profile + "Skin/qrn_skin.zip";
        EXPECT_EQ(f.Pref("Button Set"), copy);
        const TEntries patched = ReadZip(copy);
        EXPECT_EQ(patched,
                  (TEntries{{"skin.ini",
                             SkinIni.left(SkinIni.indexOf("\r\n\r\n[Options]")) +
                                 "\r\nqrn_open= buttons/quarn_open.png\r\nqrn_add= buttons/quarn_add.png" +
                                 SkinIni.mid(SkinIni.indexOf("\r\n\r\n[Options]"))},
                            {"images/back.png", "BACK"},
                            {"images/forward.png", "FWD"},
                            {"buttons/quarn_open.png", f.Picture("quarn_open.png")},
                            {"buttons/quarn_add.png", f.Picture("quarn_add.png")}}));
        EXPECT_EQ(ReadBytes(f.Opera + "skin/standard_skin.zip"), standardSkin); // Opera's own stays

        const auto before = Snapshot(f.Home.path());
        f.Buttons.InstallOperaButtons("Öffnen", "Add");
        auto after = Snapshot(f.Home.path());
        // The archive is written again (patched in place), with the same entries.
        EXPECT_EQ(ReadZip(copy), patched);
        const QString rel = QDir(f.Home.path()).relativeFilePath(copy);
        after.remove(rel);
        auto expected = before;
        expected.remove(rel);
        EXPECT_EQ(after, expected);
        EXPECT_TRUE(f.Asked.isEmpty());
    }
}

TEST(OperaButtons, UninstallGivesBackTheUsersToolbarByteForByte) {
    TOperaFixture f;
    const QByteArray mine = "; my toolbar\n[Customize Toolbar Custom.content]\nButton9=\"Mine\"\n\n"
                            "[Document Toolbar.content]\nButton0, 1=\"Back\"\n";
    ASSERT_TRUE(WriteBytes(f.Profile + "toolbar/mine.ini", mine));
    ASSERT_TRUE(
        WriteBytes(f.Profile + "operaprefs.ini",
                   ("[User Prefs]\r\nToolbar Configuration=" + f.Profile + "toolbar/mine.ini\r\n").toUtf8()));
    f.Buttons.InstallOperaButtons("Open", "Add");
    const QByteArray installed = ReadBytes(f.Profile + "toolbar/mine.ini");
    EXPECT_EQ(installed, "; my toolbar\n[Customize Toolbar Custom.content]\nButton9=\"Mine\"\n" +
                             OpenLine("Open") + "\n" + AddLine("Add") +
                             "\n\n[Document Toolbar.content]\nButton0, 1=\"Back\"\n" + OpenLine("Open") +
                             "\n" + AddLine("Add") + "\n");
    const QString buttonSet = f.Pref("Button Set");
    f.Buttons.UninstallOperaButtons();
    EXPECT_EQ(ReadBytes(f.Profile + "toolbar/mine.ini"), mine);
    EXPECT_EQ(f.Pref("Button Set"), buttonSet); // the skin stays
    EXPECT_TRUE(QFileInfo::exists(buttonSet));
}

TEST(OperaButtons, DefaultDocumentToolbarCopiedWhole) {
    QByteArray longSection;
    for (int i = 0; i < 2000; ++i)
        longSection += "Button" + QByteArray::number(i) + ", 100=\"A rather long default button entry\"\r\n";
    ASSERT_GT(longSection.size(), 64 * 1024);
    struct TCase {
        const char* Name;
        QByteArray Ui;       // ui/standard_toolbar.ini, null for none
        QByteArray Defaults; // defaults/standard_toolbar.ini
        QByteArray Expected; // the lines copied before our buttons
    };
    const TCase cases[] = {
        {"from ui", DefaultToolbar, "[Document Toolbar.content]\r\nOther=1\r\n",
         "Button0, 1=\"Back\"\r\nButton1, 2=\"Forward\"\r\n"},
        {"from defaults when ui has no file", QByteArray(), "[Document Toolbar.content]\r\nOther=1\r\n",
         "Other=1\r\n"},
        {"longer than 32 KiB", "[document toolbar.content]\r\n" + longSection + "[Next]\r\n", QByteArray(),
         longSection},
        {"no default section", "[Other]\r\nx=1\r\n", QByteArray(), ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOperaFixture f;
        QFile::remove(f.Opera + "ui/standard_toolbar.ini");
        if (!c.Ui.isNull()) {
            ASSERT_TRUE(WriteBytes(f.Opera + "ui/standard_toolbar.ini", c.Ui));
        }
        if (!c.Defaults.isNull()) {
            ASSERT_TRUE(WriteBytes(f.Opera + "defaults/standard_toolbar.ini", c.Defaults));
        }
        f.Buttons.InstallOperaButtons("Open", "Add");
        const QByteArray toolbar = ReadBytes(f.Profile + "toolbar/standard_toolbar.ini");
        const QByteArray tail = "[Document Toolbar.content]\r\n" + c.Expected + OpenLine("Open") + "\r\n" +
                                AddLine("Add") + "\r\n";
        EXPECT_TRUE(toolbar.endsWith(tail)) << toolbar.right(400).toStdString();
    }
}

TEST(OperaButtons, SkinPatchedOnlyWhenItIsASkin) {
    {
        SCOPED_TRACE("an archive without skin.ini stays byte for byte");
        TOperaFixture f;
        ASSERT_TRUE(WriteZip(f.Opera + "skin/standard_skin.zip", {{"readme.txt", "not a skin"}}));
        f.Buttons.InstallOperaButtons("Open", "Add");
        const QByteArray copy = ReadBytes(f.Profile + "Skin/qrn_skin.zip");
        EXPECT_EQ(copy, ReadBytes(f.Opera + "skin/standard_skin.zip"));
        EXPECT_FALSE(f.Buttons.PatchOperaSkin(f.Profile + "Skin/qrn_skin.zip"));
        EXPECT_EQ(ReadBytes(f.Profile + "Skin/qrn_skin.zip"), copy);
    }
    {
        SCOPED_TRACE("the user's own skin is patched in place and stays the button set");
        TOperaFixture f;
        const QString own = f.Home.file("skins/mine.zip");
        ASSERT_TRUE(WriteZip(own, {{"Skin.ini", "[Images]\r\n"}}));
        ASSERT_TRUE(WriteBytes(f.Profile + "operaprefs.ini",
                               ("[User Prefs]\r\nButton Set=" + own + "\r\n").toUtf8()));
        f.Buttons.InstallOperaButtons("Open", "Add");
        EXPECT_EQ(f.Pref("Button Set"), own);
        EXPECT_FALSE(QFileInfo::exists(f.Profile + "Skin"));
        EXPECT_EQ(ReadZip(own), (TEntries{{"Skin.ini", "[Images]\r\nqrn_open= buttons/quarn_open.png\r\n"
                                                       "qrn_add= buttons/quarn_add.png\r\n"},
                                          {"buttons/quarn_open.png", f.Picture("quarn_open.png")},
                                          {"buttons/quarn_add.png", f.Picture("quarn_add.png")}}));
    }
    for (const TPromptAnswer answer : {TPromptAnswer::Abort, TPromptAnswer::Ignore, TPromptAnswer::Retry}) {
        SCOPED_TRACE(int(answer));
        TOperaFixture f;
        const QString archive = f.Home.file("broken.zip");
        ASSERT_TRUE(WriteBytes(archive, "PK\x03\x04 broken"));
        f.Buttons.Prompt.Ask = [&](const QString& text) {
            f.Asked << text;
            if (answer == TPromptAnswer::Retry) { // the archive is whole again when asked once more
                EXPECT_TRUE(WriteZip(archive, {{"skin.ini", "[Images]\r\n"}}));
            }
            return answer;
        };
        EXPECT_EQ(f.Buttons.PatchOperaSkin(archive), answer == TPromptAnswer::Retry);
        EXPECT_EQ(f.Asked, QStringList{"Please close Opera browser and try again."});
        if (answer == TPromptAnswer::Retry)
            EXPECT_EQ(ReadZip(archive).size(), 3);
        else
            EXPECT_EQ(ReadBytes(archive), QByteArray("PK\x03\x04 broken"));
    }
}

TEST(OperaButtons, NoOperaNothingWritten) {
    TempHome home;
    SetProgramFolder(home.file("program/"));
    const auto before = Snapshot(home.path());
    TOperaButtons buttons;
    buttons.InstallOperaButtons("Open", "Add");
    buttons.UninstallOperaButtons();
    EXPECT_EQ(Snapshot(home.path()), before);
    SetProgramFolder(QString());
}

// What operaprefs.ini names is written only when it lies in the home or Opera's own profile: a
// toolbar file or skin elsewhere (a "..", a link out of the home) is refused with a log line.
TEST(OperaButtons, FilesOutsideTheHomeAreRefused) {
    QTemporaryDir outside;
    const QByteArray theirs = "[Customize Toolbar Custom.content]\r\nButton0=\"x\"\r\n";
    struct TCase {
        const char* Name;
        std::function<QString(const TOperaFixture&)> Toolbar; // the name operaprefs.ini gives
    };
    const TCase cases[] = {
        {"an absolute path elsewhere", [&](const TOperaFixture&) { return outside.filePath("toolbar.ini"); }},
        {"dot-dots out of the home",
         [&](const TOperaFixture& f) {
             return f.Home.path() + QString("/..").repeated(QDir::cleanPath(f.Home.path()).count('/') + 1) +
                    outside.filePath("toolbar.ini");
         }},
        {"a link out of the home",
         [&](const TOperaFixture& f) {
             QFile::link(outside.path(), f.Home.file("link"));
             return f.Home.file("link/toolbar.ini");
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOperaFixture f;
        ASSERT_TRUE(WriteBytes(outside.filePath("toolbar.ini"), theirs));
        const QString toolbar = c.Toolbar(f);
        ASSERT_TRUE(QFileInfo(toolbar).isFile()) << toolbar.toStdString();
        TIniFile(f.Profile + "operaprefs.ini").WriteString("User Prefs", "Toolbar Configuration", toolbar);
        QTemporaryDir logs;
        SetGlobalLogger(new TLogger(logs.filePath("debug.log"), logs.filePath("error.log")));
        const auto before = Snapshot(f.Home.path());
        f.Buttons.InstallOperaButtons("Open", "Add");
        f.Buttons.UninstallOperaButtons();
        SetGlobalLogger(nullptr);
        EXPECT_EQ(ReadBytes(outside.filePath("toolbar.ini")), theirs);
        EXPECT_EQ(Snapshot(f.Home.path()), before);
        const QByteArray log = ReadBytes(logs.filePath("error.log"));
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(log.constData() + 2), (log.size() - 2) / 2);
        EXPECT_TRUE(text.contains("lies outside the user's home")) << text.toStdString();
    }
}
