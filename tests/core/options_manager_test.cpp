#include "core/options_manager.h"

#include "common/base/logger.h"
#include "platform/file_utils.h"
#include "support/temp_home.h"

#include <QDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Captures the error log of the test.
struct LogCapture {
    explicit LogCapture(const TempHome& home) : file(home.file("error.log")) {
        SetGlobalLogger(new TLogger(home.file("debug.log"), file));
    }
    ~LogCapture() { SetGlobalLogger(nullptr); }
    QString text() const {
        const auto bytes = ReadWholeFile(file);
        if (!bytes || bytes->size() < 2)
            return QString();
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes->constData() + 2),
                                  (bytes->size() - 2) / 2);
    }
    QString file;
};

const char* kRoot = "Software\\Brellwick\\Quarn Favorites";

std::unique_ptr<TRegistryOptionsManager> registryStore() {
    auto store = std::make_unique<TRegistryOptionsManager>();
    store->SetRootPath(kRoot);
    return store;
}

} // namespace

TEST(OptionsManager, TheAbstractStoreNamesTheMissingOperation) {
    TAbstractOptionsManager store;
    try {
        store.ReadBoolean("Import\\Done", false);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "ReadBoolean in TAbstractOptionsManager must be defined in child classes");
    }
    EXPECT_THROW(store.DeleteNode("x"), std::logic_error);
}

TEST(RegistryOptionsManager, EveryTypeRoundTripsWithItsRegistryType) {
    TempHome home;
    auto store = registryStore();
    EXPECT_FALSE(store->ReadBoolean("Import\\Done", false));
    const TGUID guid = TGUID::FromString("{6143A231-5AD8-4B7E-B643-E0CF49655061}");
    const TDateTime when = EncodeDateTime(2024, 2, 29, 13, 5, 7, 250);
    EXPECT_TRUE(store->WriteBoolean("Import\\Done", true));
    EXPECT_TRUE(store->WriteWideString("Text", QString::fromUtf8("Избранное")));
    EXPECT_TRUE(store->WriteInteger("A\\B\\Int", -7));
    EXPECT_TRUE(store->WriteDouble("Real", 2.5e-3));
    EXPECT_TRUE(store->WriteDateTime("When", when));
    EXPECT_TRUE(store->WriteGUID("OnlineSynchro\\Accounts\\" + guid.ToString() + "\\ID", guid));

    auto again = registryStore();
    EXPECT_TRUE(again->ReadBoolean("Import\\Done", false));
    EXPECT_EQ(again->ReadWideString("text", "-"), QString::fromUtf8("Избранное"));
    EXPECT_EQ(again->ReadInteger("a\\b\\INT", 0), -7);
    EXPECT_EQ(again->ReadDouble("Real", 0), 2.5e-3);
    EXPECT_EQ(again->ReadDateTime("When", 0), when);
    EXPECT_EQ(again->ReadGUID("OnlineSynchro\\Accounts\\" + guid.ToString() + "\\ID", TGUID()), guid);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(QString(kRoot) + "\\Import"));
    EXPECT_EQ(reg.GetDataType("Done"), rdInteger);
    EXPECT_EQ(reg.ReadInteger("Done"), 1);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\" + QString(kRoot)));
    EXPECT_EQ(reg.GetDataType("Real"), rdBinary);
    EXPECT_EQ(reg.GetDataType("When"), rdBinary);
    EXPECT_EQ(reg.ReadBinaryData("Real").size(), 8);
    ASSERT_TRUE(reg.OpenKeyReadOnly("OnlineSynchro\\Accounts\\" + guid.ToString()));
    EXPECT_EQ(reg.ReadString("ID"), "{6143A231-5AD8-4B7E-B643-E0CF49655061}");

    // Any non-zero DWORD is true; doubled backslashes are one.
    ASSERT_TRUE(reg.OpenKey("\\" + QString(kRoot) + "\\Import", false));
    reg.WriteInteger("Done", 5);
    EXPECT_TRUE(again->ReadBoolean("Import\\\\Done", false));
}

TEST(RegistryOptionsManager, PathsKeysAndDeletes) {
    TempHome home;
    auto store = registryStore();
    EXPECT_FALSE(store->WriteWideString("Import\\", "no value name"));
    EXPECT_TRUE(store->GetValueNames("Import").isEmpty());

    // A blank is part of a registry key name.
    EXPECT_TRUE(store->WriteInteger("My Key\\Value", 1));
    EXPECT_EQ(store->GetKeyNames(""), QStringList({"My Key"}));

    for (const char* id : {"{B}", "{a}", "{C}"}) {
        EXPECT_TRUE(store->WriteWideString(QString("OnlineSynchro\\Accounts\\%1\\Email").arg(id), "e"));
        EXPECT_TRUE(store->WriteWideString(QString("OnlineSynchro\\Accounts\\%1\\Password").arg(id), "p"));
    }
    EXPECT_EQ(store->GetKeyNames("OnlineSynchro\\Accounts"), QStringList({"{a}", "{B}", "{C}"}));
    EXPECT_EQ(store->GetKeyNames("OnlineSynchro\\Accounts\\"), QStringList({"{a}", "{B}", "{C}"}));
    EXPECT_EQ(store->GetValueNames("OnlineSynchro\\Accounts\\{a}"), QStringList({"Email", "Password"}));
    EXPECT_TRUE(store->GetKeyNames("Nowhere").isEmpty());

    EXPECT_TRUE(store->DeleteNode("OnlineSynchro\\Accounts\\{B}\\"));
    EXPECT_EQ(store->GetKeyNames("OnlineSynchro\\Accounts"), QStringList({"{a}", "{C}"}));
    EXPECT_EQ(store->ReadWideString("OnlineSynchro\\Accounts\\{B}\\Email", "gone"), "gone");
    EXPECT_TRUE(store->DeleteNode("OnlineSynchro\\Accounts\\{a}\\Email"));
    EXPECT_FALSE(store->DeleteNode("OnlineSynchro\\Accounts\\{a}\\Email"));
    EXPECT_FALSE(store->DeleteNode("Nowhere\\Value"));
    EXPECT_EQ(store->GetValueNames("OnlineSynchro\\Accounts\\{a}"), QStringList({"Password"}));
}

TEST(RegistryOptionsManager, AValueOfAnotherTypeIsLoggedAndGivesTheDefault) {
    TempHome home;
    LogCapture log(home);
    auto store = registryStore();
    ASSERT_TRUE(store->WriteWideString("Settings\\Width", "wide"));
    ASSERT_TRUE(store->WriteInteger("Settings\\Number", 3));
    EXPECT_EQ(store->ReadInteger("Settings\\Width", 42), 42);
    EXPECT_EQ(store->ReadWideString("Settings\\Number", "d"), "d");
    EXPECT_EQ(store->ReadGUID("Settings\\Width", TGUID()), TGUID());
    const QString text = log.text();
    EXPECT_TRUE(text.contains("|ReadInteger Settings\\Width|Invalid data type for 'Width'"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("|ReadWideString Settings\\Number|")) << text.toStdString();
    EXPECT_TRUE(text.contains("|ReadGUID Settings\\Width|")) << text.toStdString();
    // A missing value gives the default without a log line.
    EXPECT_EQ(store->ReadInteger("Settings\\Missing", 9), 9);
    EXPECT_FALSE(log.text().contains("Missing"));
}
