// The program's web pages, support mail and About window, seen through the opener hook, and the
// single-value registry helpers on the file-backed registry of a temporary home.
#include "app/about_form.h"
#include "app/web_links.h"
#include "core/global_texts.h"
#include "core/system_utils.h"
#include "platform/url_opener.h"
#include "support/temp_home.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct OpenedAddresses : ::testing::Test {
    QStringList opened;
    void SetUp() override {
        SetURLOpenerHookForTests([this](const QString& a) {
            opened << a;
            return true;
        });
    }
    void TearDown() override { SetURLOpenerHookForTests(nullptr); }
};

} // namespace

TEST_F(OpenedAddresses, EachLinkOpensItsProgramBuiltAddress) {
    const QString site = ProductSiteAddress();
    const QString mail = "mailto:" + SupportMailbox() +
                         "?subject=Quarn%20Favorites%205.00&body=OS%20Version=" + GetWindowsVersionName();
    TAboutForm about;
    struct TCase {
        const char* name;
        std::function<void()> act;
        QStringList expected;
    };
    const TCase cases[] = {
        {"updates, first run",
         [] { OpenCheckUpdatesPage(true); },
         {site + "checkupdates.php?run=firsttime&ver=5.00"}},
        {"updates", [] { OpenCheckUpdatesPage(false); }, {site + "checkupdates.php?ver=5.00"}},
        {"contact", [] { OpenContactPage(); }, {site + "contact.php"}},
        {"support mail, then the contact page", [] { OpenSupportMail(); }, {mail, site + "contact.php"}},
        {"about: product site", [&] { about.Label6->Click(); }, {site}},
        {"about: maker site", [&] { about.Label5->Click(); }, {MakerSiteAddress()}},
        {"about: check updates", [&] { about.BitBtn17->Click(); }, {site + "checkupdates.php?ver=5.00"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        c.act();
        EXPECT_EQ(opened, c.expected);
    }
    EXPECT_TRUE(site.startsWith("http://") && site.endsWith("/"));
    EXPECT_EQ(HelpPageAddress(), site + "introduction.html");
    EXPECT_EQ(about.Label6->Hint, site);
}

TEST_F(OpenedAddresses, OnlyWebAndMailAddressesAreHandedToTheOpener) {
    const char* refused[] = {
        "/usr/bin/xterm",         "file:///etc/passwd",
        "quarn.desktop",          "mailto:",
        "mailto:nobody",          "mailto:-o@x.net",
        "mailto:a@x.net,b@y.net", "mailto:a@x.net?subject=two words",
        "mailto:a@x.net\n--help",
    };
    for (const char* address : refused) {
        SCOPED_TRACE(address);
        OpenUrl(QString::fromUtf8(address));
        EXPECT_FALSE(OpenMailAddress(QString::fromUtf8(address)));
    }
    EXPECT_TRUE(opened.isEmpty()) << opened.join(" | ").toStdString();
    OpenUrl("https://example.org/a?b=c");
    OpenUrl("mailto:help@example.org?subject=Hi%20there");
    EXPECT_EQ(opened,
              (QStringList{"https://example.org/a?b=c", "mailto:help@example.org?subject=Hi%20there"}));
}

TEST(RegistryValueHelpers, WriteDeleteAndStringTest) {
    TempHome home;
    const QString key = "Software\\QuarnTest\\Run";
    WriteRegistryValue(HKEY_CURRENT_USER, key, "Text", "\"/opt/quarn/Quarnhive\"", rvkString);
    WriteRegistryValue(HKEY_CURRENT_USER, key, "Expand", "%HOME%/x", rvkExpandString);
    WriteRegistryValue(HKEY_CURRENT_USER, key, "Number", 7, rvkDWord);
    WriteRegistryValue(HKEY_CURRENT_USER, key, "Bytes", QByteArray("\x01\x02", 2), rvkBinary);
    // Kind 0 keeps the kind of the existing value.
    WriteRegistryValue(HKEY_CURRENT_USER, key, "Number", 42, rvkExisting);
    WriteRegistryValue(HKEY_CURRENT_USER, key, "Text", "second", rvkExisting);
    {
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKeyReadOnly(key));
        EXPECT_EQ(reg.GetDataType("Number"), rdInteger);
        EXPECT_EQ(reg.ReadInteger("Number"), 42);
        EXPECT_EQ(reg.GetDataType("Text"), rdString);
        EXPECT_EQ(reg.ReadString("Text"), "second");
        EXPECT_EQ(reg.GetDataType("Expand"), rdExpandString);
        EXPECT_EQ(reg.ReadBinaryData("Bytes"), QByteArray("\x01\x02", 2));
    }
    struct TExists {
        const char* key;
        const char* name;
        bool exists;
    };
    const TExists exists[] = {
        {"Software\\QuarnTest\\Run", "Text", true},     {"Software\\QuarnTest\\Run", "Expand", true},
        {"Software\\QuarnTest\\Run", "Number", false},  {"Software\\QuarnTest\\Run", "Bytes", false},
        {"Software\\QuarnTest\\Run", "Missing", false}, {"Software\\QuarnTest\\NoKey", "Text", false},
    };
    for (const TExists& e : exists) {
        SCOPED_TRACE(std::string(e.key) + " " + e.name);
        EXPECT_EQ(RegistryStringValueExists(HKEY_CURRENT_USER, e.key, e.name), e.exists);
    }
    // Errors: kind 0 on a missing value and an unknown kind raise and write nothing.
    for (int kind : {int(rvkExisting), 9}) {
        SCOPED_TRACE(kind);
        try {
            WriteRegistryValue(HKEY_CURRENT_USER, key, "Missing", "x", kind);
            ADD_FAILURE() << "no exception";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message(), "The configuration registry key could not be written.");
        }
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKeyReadOnly(key));
        EXPECT_FALSE(reg.ValueExists("Missing"));
    }
    DeleteRegistryValue(HKEY_CURRENT_USER, key, "Text");
    EXPECT_FALSE(RegistryStringValueExists(HKEY_CURRENT_USER, key, "Text"));
    EXPECT_TRUE(RegistryStringValueExists(HKEY_CURRENT_USER, key, "Expand"));
    DeleteRegistryValue(HKEY_CURRENT_USER, "Software\\QuarnTest\\NoKey", "Text"); // ignored
    DeleteRegistryValue(HKEY_CURRENT_USER, key, "Missing");                       // ignored
}

TEST(AboutForm, ShowsTheVersionAndTheTranslatorsInLanguageOrder) {
    const QList<TLangFile> saved = LangFiles;
    auto lang = [](const char* name, const char* translator) {
        TLangFile f;
        f.FileName = QString::fromUtf8(name) + ".lng";
        f.LanguageName = QString::fromUtf8(name);
        f.Translator = QString::fromUtf8(translator);
        return f;
    };
    LangFiles = {lang("Deutsch", "Anna Berg"), lang("English", ""), lang("Français", "Luc Roy")};
    TAboutForm about;
    about.Show();
    EXPECT_EQ(about.Label1->Caption(), "Quarn Favorites 5.00");
    EXPECT_EQ(about.ListBox1->Items(),
              (QStringList{"Deutsch : Anna Berg", QString::fromUtf8("Français : Luc Roy")}));
    // Shown again after the language files changed: the list is rebuilt, not appended to.
    about.Hide();
    LangFiles = {lang("Español", "Eva Gil")};
    about.Show();
    EXPECT_EQ(about.ListBox1->Items(), (QStringList{QString::fromUtf8("Español : Eva Gil")}));
    about.Hide();
    LangFiles = saved;
}
