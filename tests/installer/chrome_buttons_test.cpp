// The Chrome and Chromium extensions and home page on a copy of a profile made by Chromium: the
// user's external_extensions.json made and removed again, a system folder's file kept apart from
// our entries, the home page set, kept and put back, files that do not parse left byte for byte,
// and a running browser's Preferences never written.
#include "browser_test_files.h"
#include "installer/chrome_buttons.h"
#include "installer/installer_helpers.h"
#include "platform/paths.h"
#include "support/temp_home.h"

#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace rigtest;
using TJson = nlohmann::ordered_json;

namespace {

struct TChromeFixture {
    TempHome Home;
    QString Program = Home.file("program/");
    QString Config = Home.file(".config/chromium");
    QString Preferences = Config + "/Default/Preferences";
    QString UserExtensions = Config + "/External Extensions/external_extensions.json";
    QString SystemFolder = Home.file("usr-share-chromium-extensions");
    QString Running; // the running browser the fake process list shows
    QList<TPromptAnswer> Answers;
    QStringList Asked;
    TChromeButtons Buttons;

    TChromeFixture() {
        QDir().mkpath(Program);
        SetProgramFolder(Program);
        EXPECT_TRUE(CopyFixture(FixtureDir + "/chromium", Config));
        Buttons.SystemExtensionFolders = {SystemFolder};
        Buttons.Prompt.FindRunning = [this](const QStringList& names, const QStringList&) {
            return names.contains(Running) ? Running : QString();
        };
        Buttons.Prompt.Ask = [this](const QString& text) {
            Asked << text;
            Running.clear(); // a Retry finds the browser closed
            return Answers.isEmpty() ? TPromptAnswer::Abort : Answers.takeFirst();
        };
    }
    ~TChromeFixture() { SetProgramFolder(QString()); }

    TJson Json(const QString& path) const {
        const QByteArray bytes = ReadBytes(path);
        return TJson::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    }
    TJson Entry(const QString& crx) const {
        return TJson{{"external_crx", (Program + "Quarnkit/ChromeExtensions/" + crx).toStdString()},
                     {"external_version", "6.21"}};
    }
};

ino_t Inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The document without the home-page keys: everything the install must keep, in its order.
TJson WithoutHomePage(TJson doc) {
    doc.erase("homepage");
    doc.erase("homepage_backup");
    return doc;
}

} // namespace

TEST(ChromeButtons, InstallTwiceChangeModeAndUninstallOnARealProfile) {
    TChromeFixture f;
    const TJson original = f.Json(f.Preferences);
    ASSERT_TRUE(original.is_object());
    ASSERT_FALSE(original.contains("homepage"));
    const std::string open = OpenPageAddress().toStdString();

    f.Buttons.InstallChromeExtensions(true);
    const TJson extensions = f.Json(f.UserExtensions);
    EXPECT_EQ(extensions, (TJson{{ChromeOpenNewTabExtensionId, f.Entry("OpenQrnNewPage.crx")},
                                 {ChromeAddExtensionId, f.Entry("AddToQrn.crx")}}));
    TJson prefs = f.Json(f.Preferences);
    EXPECT_EQ(prefs["homepage"], open);
    EXPECT_EQ(prefs["homepage_backup"], "");
    EXPECT_EQ(WithoutHomePage(prefs), original); // every other key, in its order
    EXPECT_EQ(WithoutHomePage(prefs).dump(), original.dump());
    EXPECT_FALSE(ReadBytes(f.Preferences).contains("\xc3")); // non-ASCII is escaped

    // The same install again does not write the files at all.
    const QByteArray prefsBytes = ReadBytes(f.Preferences);
    const QByteArray extensionBytes = ReadBytes(f.UserExtensions);
    const ino_t prefsInode = Inode(f.Preferences);
    const ino_t extensionInode = Inode(f.UserExtensions);
    f.Buttons.InstallChromeExtensions(true);
    EXPECT_EQ(ReadBytes(f.Preferences), prefsBytes);
    EXPECT_EQ(ReadBytes(f.UserExtensions), extensionBytes);
    EXPECT_EQ(Inode(f.Preferences), prefsInode);
    EXPECT_EQ(Inode(f.UserExtensions), extensionInode);

    // Without a new tab: the plain open button joins, and the kept home page comes back.
    f.Buttons.InstallChromeExtensions(false);
    EXPECT_EQ(f.Json(f.UserExtensions), (TJson{{ChromeOpenNewTabExtensionId, f.Entry("OpenQrnNewPage.crx")},
                                               {ChromeAddExtensionId, f.Entry("AddToQrn.crx")},
                                               {ChromeOpenExtensionId, f.Entry("OpenQrn.crx")}}));
    EXPECT_EQ(f.Json(f.Preferences), original);

    f.Buttons.InstallChromeExtensions(true);
    f.Buttons.UninstallChromeExtensions();
    EXPECT_FALSE(QFileInfo::exists(f.Config + "/External Extensions"));
    EXPECT_EQ(f.Json(f.Preferences), original);
    EXPECT_TRUE(f.Asked.isEmpty());
}

TEST(ChromeButtons, HomePageKeptAndPutBack) {
    struct TCase {
        const char* Name;
        std::function<void(TChromeFixture&)> Run;
        TJson Before;
        TJson After;
    };
    const std::string open = OpenPageAddress().toStdString();
    std::string upper = open;
    for (char& ch : upper)
        ch = char(toupper(ch));
    const auto install = [](bool newTab) {
        return [newTab](TChromeFixture& f) { f.Buttons.InstallChromeExtensions(newTab); };
    };
    const auto uninstall = [](TChromeFixture& f) { f.Buttons.UninstallChromeExtensions(); };
    const TCase cases[] = {
        {"new tab keeps the user's page",
         install(true),
         {{"homepage", "https://mine.example/"}},
         {{"homepage", open}, {"homepage_backup", "https://mine.example/"}}},
        {"new tab again keeps the first backup",
         install(true),
         {{"homepage", upper}, {"homepage_backup", "https://mine.example/"}},
         {{"homepage", upper}, {"homepage_backup", "https://mine.example/"}}},
        {"a plain install leaves the user's own page and backup",
         install(false),
         {{"homepage", "https://mine.example/"}, {"homepage_backup", "https://old.example/"}},
         {{"homepage", "https://mine.example/"}, {"homepage_backup", "https://old.example/"}}},
        {"a plain install puts the kept page back",
         install(false),
         {{"homepage", open}, {"homepage_backup", "https://mine.example/"}},
         {{"homepage", "https://mine.example/"}}},
        {"uninstall puts the kept page back",
         uninstall,
         {{"homepage", open}, {"homepage_backup", "https://ä.example/"}},
         {{"homepage", "https://ä.example/"}}},
        {"uninstall leaves the user's page and drops the backup",
         uninstall,
         {{"homepage", "https://mine.example/"}, {"homepage_backup", "https://old.example/"}},
         {{"homepage", "https://mine.example/"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TChromeFixture f;
        TJson doc = f.Json(f.Preferences);
        TJson expected = doc;
        for (const auto& item : c.Before.items())
            doc[item.key()] = item.value();
        for (const auto& item : c.After.items())
            expected[item.key()] = item.value();
        if (!c.After.contains("homepage_backup"))
            expected.erase("homepage_backup");
        ASSERT_TRUE(WriteBytes(f.Preferences, QByteArray::fromStdString(doc.dump())));
        c.Run(f);
        EXPECT_EQ(f.Json(f.Preferences), expected);
    }
}

TEST(ChromeButtons, OtherFilesAndEntriesStayAsTheyAre) {
    {
        SCOPED_TRACE("a system folder's file keeps its other entries; a missing one is not made");
        TChromeFixture f;
        const TJson other = {
            {"aaaabbbbccccddddeeeeffffgggghhhh", {{"external_update_url", "https://x.example/u"}}}};
        ASSERT_TRUE(WriteBytes(f.SystemFolder + "/external_extensions.json",
                               QByteArray::fromStdString(other.dump())));
        f.Buttons.SystemExtensionFolders << f.Home.file("missing-folder");
        f.Buttons.InstallChromeExtensions(false);
        TJson withOurs = other;
        withOurs[ChromeOpenExtensionId] = f.Entry("OpenQrn.crx");
        withOurs[ChromeAddExtensionId] = f.Entry("AddToQrn.crx");
        EXPECT_EQ(f.Json(f.SystemFolder + "/external_extensions.json"), withOurs);
        EXPECT_FALSE(QFileInfo::exists(f.Home.file("missing-folder")));
        f.Buttons.UninstallChromeExtensions();
        EXPECT_EQ(f.Json(f.SystemFolder + "/external_extensions.json"), other);
    }
    const QByteArray unparsable[] = {"{\"homepage\": \"x\",", "[1, 2]", "{\"a\": 1} trailing", "{'a': 1}",
                                     ""};
    for (const QByteArray& bytes : unparsable) {
        SCOPED_TRACE(bytes.toStdString());
        TChromeFixture f;
        ASSERT_TRUE(WriteBytes(f.Preferences, bytes));
        ASSERT_TRUE(WriteBytes(f.SystemFolder + "/external_extensions.json", bytes));
        f.Buttons.InstallChromeExtensions(true);
        EXPECT_EQ(ReadBytes(f.Preferences), bytes);
        EXPECT_EQ(ReadBytes(f.SystemFolder + "/external_extensions.json"), bytes);
        f.Buttons.UninstallChromeExtensions();
        EXPECT_EQ(ReadBytes(f.Preferences), bytes);
        EXPECT_EQ(ReadBytes(f.SystemFolder + "/external_extensions.json"), bytes);
    }
    {
        SCOPED_TRACE("a user's file with other entries keeps them after uninstall");
        TChromeFixture f;
        const TJson mine = {{"mmmmnnnnoooopppp0000111122223333", {{"external_crx", "/x.crx"}}}};
        ASSERT_TRUE(WriteBytes(f.UserExtensions, QByteArray::fromStdString(mine.dump())));
        f.Buttons.InstallChromeExtensions(true);
        EXPECT_EQ(f.Json(f.UserExtensions).size(), 3u);
        f.Buttons.UninstallChromeExtensions();
        EXPECT_EQ(f.Json(f.UserExtensions), mine);
    }
}

TEST(ChromeButtons, RunningBrowser) {
    struct TCase {
        const char* Name;
        QList<TPromptAnswer> Answers;
        bool Extensions;
        bool HomePage;
    };
    const TCase cases[] = {
        {"abort changes nothing", {TPromptAnswer::Abort}, false, false},
        {"retry after closing it installs everything", {TPromptAnswer::Retry}, true, true},
        {"ignore announces the extensions but leaves the running browser's Preferences",
         {TPromptAnswer::Ignore},
         true,
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TChromeFixture f;
        f.Running = "chromium";
        f.Answers = c.Answers;
        const QByteArray prefs = ReadBytes(f.Preferences);
        f.Buttons.InstallChromeExtensions(true);
        EXPECT_EQ(f.Asked, QStringList{"Please close Google Chrome and try again."});
        EXPECT_EQ(QFileInfo::exists(f.UserExtensions), c.Extensions);
        EXPECT_EQ(ReadBytes(f.Preferences) != prefs, c.HomePage);
    }
    {
        SCOPED_TRACE("uninstall while it runs: the extensions go, the Preferences wait");
        TChromeFixture f;
        f.Buttons.InstallChromeExtensions(true);
        const QByteArray prefs = ReadBytes(f.Preferences);
        f.Running = "chromium";
        f.Buttons.UninstallChromeExtensions();
        EXPECT_FALSE(QFileInfo::exists(f.UserExtensions));
        EXPECT_EQ(ReadBytes(f.Preferences), prefs);
        EXPECT_TRUE(f.Asked.isEmpty());
    }
}

TEST(ChromeButtons, NoProfileNoFiles) {
    TempHome home;
    SetProgramFolder(home.file("program/"));
    TChromeButtons buttons;
    buttons.SystemExtensionFolders = {home.file("system")};
    bool checked = false;
    buttons.Prompt.FindRunning = [&](const QStringList&, const QStringList&) {
        checked = true;
        return QString();
    };
    const auto before = Snapshot(home.path());
    buttons.InstallChromeExtensions(true);
    buttons.UninstallChromeExtensions();
    EXPECT_EQ(Snapshot(home.path()), before);
    EXPECT_FALSE(checked);
    SetProgramFolder(QString());
}

namespace {

QByteArray Field(int number, const QByteArray& data) {
    QByteArray out;
    auto varint = [&out](quint64 v) {
        do {
            out += char((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
            v >>= 7;
        } while (v);
    };
    varint(quint64(number) << 3 | 2);
    varint(quint64(data.size()));
    return out + data;
}

QByteArray Crx(quint32 version, const QByteArray& header, int declaredSize = -1) {
    QByteArray out("Cr24");
    for (quint32 v : {version, quint32(declaredSize < 0 ? header.size() : declaredSize)})
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xFF);
    return out + header + "PK\x05\x06";
}

} // namespace

TEST(ChromeButtons, ExtensionIdsComeFromThePackages) {
    const QByteArray id16 = QByteArray::fromHex("0123456789abcdeffedcba9876543210");
    const QByteArray proof = Field(2, Field(1, "public key") + Field(2, "signature"));
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        QString Id;
    };
    const TCase cases[] = {
        {"a package", Crx(3, proof + Field(10000, Field(1, id16))), "abcdefghijklmnopponmlkjihgfedcba"},
        {"signed data first", Crx(3, Field(10000, Field(1, id16)) + proof),
         "abcdefghijklmnopponmlkjihgfedcba"},
        {"version 2", Crx(2, proof + Field(10000, Field(1, id16))), ""},
        {"no signed data", Crx(3, proof), ""},
        {"a short id", Crx(3, Field(10000, Field(1, id16.left(15)))), ""},
        {"a header longer than the file", Crx(3, Field(10000, Field(1, id16)), 4000), ""},
        {"a length beyond the header", Crx(3, QByteArray("\x82\x71\x7F", 3) + Field(1, id16)), ""},
        {"not a package", "PK\x03\x04 a zip", ""},
    };
    TempHome home;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(WriteBytes(home.file("p.crx"), c.Bytes));
        EXPECT_EQ(ChromeExtensionIdOfPackage(home.file("p.crx")), c.Id);
    }

    // The packages the build makes: three different ids, announced and removed by the install.
    const QString bin = ProgramFolder();
    TChromeFixture f;
    QStringList ids;
    for (const char* name : {"OpenQrnNewPage.crx", "AddToQrn.crx", "OpenQrn.crx"}) {
        ASSERT_TRUE(WriteBytes(f.Program + "Quarnkit/ChromeExtensions/" + name,
                               ReadBytes(bin + "Quarnkit/ChromeExtensions/" + name)));
        const QString id = ChromeExtensionIdOfPackage(f.Program + "Quarnkit/ChromeExtensions/" + name);
        EXPECT_TRUE(QRegularExpression("^[a-p]{32}$").match(id).hasMatch()) << id.toStdString();
        ids << id;
    }
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3);
    f.Buttons.InstallChromeExtensions(true);
    EXPECT_EQ(f.Json(f.UserExtensions), (TJson{{ids[0].toStdString(), f.Entry("OpenQrnNewPage.crx")},
                                               {ids[1].toStdString(), f.Entry("AddToQrn.crx")}}));
    f.Buttons.UninstallChromeExtensions();
    EXPECT_FALSE(QFileInfo::exists(f.UserExtensions));
}
