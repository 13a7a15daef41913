// The converter's settings in the user's settings store, the first run's import choice and the
// manager's default online account.
#include "converter/conv_settings.h"

#include "converter/import_tree.h"
#include "core/options_manager.h"
#include "platform/registry.h"
#include "support/bookmark_test_util.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(ConverterSettings, KeepTheirValuesWithDefaultsAndThePasswordsOnlyInTheUsersPrivateFile) {
    TempHome home;
    {
        TConvSettings s;
        EXPECT_TRUE(s.FirstRun());
        EXPECT_EQ(s.StoredPage(), "");
        const TConvAccountCreateSettings create = s.AccountCreate();
        EXPECT_TRUE(create.HideInput && create.SendAdminInfo && create.SendPartnInfo);
        EXPECT_TRUE(s.AccountSelect().HideInput);
        const TConvImportSelection none = s.ImportSelection();
        EXPECT_EQ(none.Sources.size(), 5u);
        EXPECT_FALSE(none.OldDB);

        s.SetFirstRun(false);
        s.SetStoredPage("tsTransfer");
        s.SetAccountCreate({"Ann Example", "ann@example.org", "create-secret", false, false, true});
        s.SetAccountSelect({"ann@example.org", "select-secret", false});
        s.SetImportSelection(
            {{{1, false}, {2, true}, {3, false}, {4, true}, {5, false}}, true, "/x/qrn.fdb"});
    }
    TConvSettings again;
    EXPECT_FALSE(again.FirstRun());
    EXPECT_EQ(again.StoredPage(), "tsTransfer");
    const TConvAccountCreateSettings create = again.AccountCreate();
    EXPECT_EQ(create.FullName, "Ann Example");
    EXPECT_EQ(create.Pwd, "create-secret");
    EXPECT_FALSE(create.HideInput);
    EXPECT_FALSE(create.SendAdminInfo);
    EXPECT_TRUE(create.SendPartnInfo);
    EXPECT_EQ(again.AccountSelect().Pwd, "select-secret");
    const TConvImportSelection sel = again.ImportSelection();
    EXPECT_TRUE(sel.Sources.at(2) && sel.Sources.at(4) && !sel.Sources.at(1));
    EXPECT_TRUE(sel.OldDB);
    EXPECT_EQ(sel.OldDBPath, "/x/qrn.fdb");

    // The passwords live in the user's own settings file, readable by the user alone.
    const QString hive = TRegistry::HiveFileName(HKEY_CURRENT_USER);
    QFile f(hive);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("select-secret"));
    EXPECT_EQ(f.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST(ConverterSettings, FirstRunChoosesTheManagersDatabaseOrTheBrowsersWithAStore) {
    TempHome home;
    bmtest::WriteBytes(home.path() + "/.config/chromium/Default/Bookmarks",
                       bmtest::ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/chromium_Bookmarks"));
    const QString work = home.file("data/quarn favorites CONVERTER/");
    const QString manager = home.file("data/Quarn Favorites/qrn.fdb");
    EXPECT_EQ(DefaultOlderDBPath(work), manager);
    EXPECT_EQ(DefaultOlderDBPath("/elsewhere/"), "/elsewhere/qrn.fdb");

    // Without the manager's database: the browsers whose store names a default place.
    TConvImportSelection browsers = FirstRunImportSelection(work);
    EXPECT_FALSE(browsers.OldDB);
    EXPECT_TRUE(browsers.Sources.at(4));  // Chromium's Bookmarks file
    EXPECT_FALSE(browsers.Sources.at(5)); // the online service names no file
    for (const TSourceInfo& row : ImportSources())
        EXPECT_EQ(browsers.Sources.at(row.Number), !row.TreeClass()->GetLoadPath().isEmpty()) << row.Number;

    // With it: only the manager's database.
    bmtest::WriteBytes(manager, "x");
    const TConvImportSelection old = FirstRunImportSelection(work);
    EXPECT_TRUE(old.OldDB);
    EXPECT_EQ(old.OldDBPath, manager);
    for (const auto& [number, selected] : old.Sources)
        EXPECT_FALSE(selected) << number;
}

TEST(ConverterSettings, TheManagersDefaultAccount) {
    TempHome home;
    QString email = "stale", password = "stale";
    EXPECT_FALSE(ReadMainProgramAccount(email, password));
    EXPECT_TRUE(email.isEmpty() && password.isEmpty());
    TRegistryOptionsManager manager;
    manager.SetRootPath("Software\\Brellwick\\Quarn Favorites");
    manager.WriteWideString("OnlineSynchro\\DefaultAccount", "home");
    manager.WriteWideString("OnlineSynchro\\Accounts\\home\\email", "ann@example.org");
    manager.WriteWideString("OnlineSynchro\\Accounts\\home\\password", "pw");
    manager.WriteWideString("OnlineSynchro\\Accounts\\work\\email", "other@example.org");
    EXPECT_TRUE(ReadMainProgramAccount(email, password));
    EXPECT_EQ(email, "ann@example.org");
    EXPECT_EQ(password, "pw");
}
