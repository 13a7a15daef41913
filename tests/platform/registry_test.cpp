#include "platform/registry.h"

#include "platform/file_utils.h"
#include "platform/locked_file.h"
#include "platform/platform_log.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(Registry, TypedValuesRoundTripThroughTheFile) {
    TempHome home;
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Brellwick\\Quarn Favorites", true));
        reg.WriteString("Text", QString::fromUtf8("Закладки ✓"));
        reg.WriteExpandString("Path", "%HOME%/x");
        reg.WriteInteger("Int", -5);
        reg.WriteBool("Flag", true);
        reg.WriteFloat("Real", 0.1);
        reg.WriteBinaryData("Bytes", QByteArray("\0\1\xFF", 3));
        reg.WriteMultiString("Many", {"a", "", "b"});
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\software\\BRELLWICK\\quarn favorites"));
    EXPECT_EQ(reg.CurrentPath(), "software\\BRELLWICK\\quarn favorites");
    EXPECT_EQ(reg.ReadString("TEXT"), QString::fromUtf8("Закладки ✓"));
    EXPECT_EQ(reg.ReadString("Path"), "%HOME%/x");
    EXPECT_EQ(reg.GetDataType("Path"), rdExpandString);
    EXPECT_EQ(reg.ReadInteger("int"), -5);
    EXPECT_TRUE(reg.ReadBool("Flag"));
    EXPECT_EQ(reg.ReadFloat("Real"), 0.1);
    EXPECT_EQ(reg.ReadBinaryData("Bytes"), QByteArray("\0\1\xFF", 3));
    EXPECT_EQ(reg.ReadMultiString("Many"), QStringList({"a", "", "b"}));
    EXPECT_EQ(reg.GetValueNames(), QStringList({"Text", "Path", "Int", "Flag", "Real", "Bytes", "Many"}));
    EXPECT_EQ(reg.ReadString("Missing"), "");
    EXPECT_EQ(reg.GetDataType("Missing"), rdUnknown);
    EXPECT_THROW(reg.WriteString("x", "read-only key"), ERegistryException);

    // Wrong types and missing values raise with the registry's message.
    try {
        (void)reg.ReadInteger("Text");
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'Text'");
    }
    EXPECT_THROW((void)reg.ReadString("Int"), ERegistryException);
    EXPECT_THROW((void)reg.ReadFloat("Bytes"), ERegistryException);
    EXPECT_THROW((void)reg.ReadInteger("Missing"), ERegistryException);

    // Private files and folders.
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(TRegistry::HiveFileName(HKEY_CURRENT_USER)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(TRegistry::HiveFileName(HKEY_CURRENT_USER)).absolutePath())
                         .constData(),
                     &st),
              0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Registry, KeysAreCaseInsensitiveCasePreservingAndListedInCaseInsensitiveOrder) {
    TempHome home;
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Software\\Buttons", true));
    for (const char* name : {"b", "Zeta", "A", "_x", "c10", "C2", "alpha"})
        ASSERT_TRUE(reg.CreateKey(name));
    ASSERT_TRUE(reg.CreateKey("ALPHA")); // the same key: no second entry, the first spelling stays
    EXPECT_EQ(reg.GetKeyNames(), QStringList({"A", "alpha", "b", "c10", "C2", "Zeta", "_x"}));
    EXPECT_TRUE(reg.KeyExists("zeta"));
    EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\buttons\\Zeta"));

    ASSERT_TRUE(reg.OpenKey("Alpha\\Deep\\Deeper", true));
    reg.WriteInteger("v", 1);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Buttons", false));
    EXPECT_TRUE(reg.DeleteKey("ALPHA"));
    EXPECT_FALSE(reg.KeyExists("alpha\\deep"));
    EXPECT_FALSE(reg.DeleteKey("alpha"));
    EXPECT_FALSE(reg.OpenKey("Missing", false));

    ASSERT_TRUE(reg.OpenKey("A", false));
    reg.WriteString("Name", "1");
    reg.WriteString("NAME", "2"); // replaces the value, keeps its first spelling
    EXPECT_EQ(reg.GetValueNames(), QStringList({"Name"}));
    EXPECT_EQ(reg.ReadString("name"), "2");
    EXPECT_TRUE(reg.DeleteValue("nAmE"));
    EXPECT_FALSE(reg.DeleteValue("Name"));

    // The hives are separate files.
    TRegistry user(HKEY_CURRENT_USER);
    EXPECT_FALSE(user.KeyExists("\\Software\\Buttons"));
}

TEST(Registry, SeesOtherWritersAndKeepsACorruptFileAside) {
    TempHome home;
    TRegistry first, second;
    ASSERT_TRUE(first.OpenKey("Software\\App", true));
    ASSERT_TRUE(second.OpenKey("Software\\App", true));
    first.WriteInteger("A", 1);
    EXPECT_EQ(second.ReadInteger("A"), 1);
    second.WriteInteger("B", 2);
    first.WriteInteger("A", 3);
    EXPECT_EQ(second.GetValueNames(), QStringList({"A", "B"}));

    const QString file = TRegistry::HiveFileName(HKEY_CURRENT_USER);
    ASSERT_TRUE(WriteFileAtomically(file, "{ not json"));
    EXPECT_EQ(first.ReadString("A"), ""); // unreadable hive reads as empty
    first.WriteInteger("C", 4);
    EXPECT_EQ(*ReadWholeFile(file + ".corrupt"), QByteArray("{ not json"));
    EXPECT_EQ(second.GetValueNames(), QStringList({"C"}));

    // A second corruption keeps the first copy and numbers the next ones.
    for (const char* damaged : {"{ second", "{ third"}) {
        ASSERT_TRUE(WriteFileAtomically(file, damaged));
        EXPECT_EQ(first.ReadString("C"), "");
        first.WriteInteger("D", 5);
    }
    EXPECT_EQ(*ReadWholeFile(file + ".corrupt"), QByteArray("{ not json"));
    EXPECT_EQ(*ReadWholeFile(file + ".corrupt.1"), QByteArray("{ second"));
    EXPECT_EQ(*ReadWholeFile(file + ".corrupt.2"), QByteArray("{ third"));
    EXPECT_EQ(second.GetValueNames(), QStringList({"D"}));
}

TEST(Registry, TwoProcessesWritingOneHiveAtOnceLoseNothing) {
    TempHome home;
    const int count = 25;
    QProcess a, b;
    a.start(SETTINGS_HELPER, {"registry", "a", QString::number(count)});
    b.start(SETTINGS_HELPER, {"registry", "b", QString::number(count)});
    ASSERT_TRUE(a.waitForFinished(30000));
    ASSERT_TRUE(b.waitForFinished(30000));
    ASSERT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    ASSERT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(TRegistry::HiveFileName(HKEY_CURRENT_USER) + ".lock")) << "no lock file stays";

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Shared"));
    EXPECT_EQ(reg.GetKeyNames().size(), 2 * count);
    EXPECT_EQ(reg.GetValueNames().size(), 2 * count);
    for (int i = 0; i < count; ++i)
        for (const char* prefix : {"a", "b"}) {
            TRegistry key;
            ASSERT_TRUE(key.OpenKeyReadOnly(QString("Software\\Shared\\%1%2").arg(prefix).arg(i)));
            EXPECT_EQ(key.ReadInteger("Value"), i);
        }
}

TEST(Registry, AWriteFailsAndIsReportedWhileAnotherProgramHoldsTheHivesLock) {
    TempHome home;
    QStringList reports;
    SetPlatformLogSink([&](const QString& source, const QString& text) { reports << source + "|" + text; });
    SetFileLockTimeoutMs(200);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\App", true));
    reg.WriteInteger("A", 1);
    const QString file = TRegistry::HiveFileName(HKEY_CURRENT_USER);
    const QByteArray before = *ReadWholeFile(file);
    {
        TFileLock other(file); // what another program holds while it changes the hive
        ASSERT_TRUE(other.Locked());
        EXPECT_THROW(reg.WriteInteger("A", 2), ERegistryException);
        EXPECT_THROW(reg.WriteString("B", "b"), ERegistryException);
        EXPECT_FALSE(reg.OpenKey("Software\\Other", true));
    }
    EXPECT_EQ(*ReadWholeFile(file), before);
    EXPECT_EQ(reg.ReadInteger("A"), 1); // the failed change is not kept in memory either
    EXPECT_FALSE(reg.ValueExists("B"));
    EXPECT_TRUE(reports.join("\n").contains("lock")) << reports.join("\n").toStdString();
    reg.WriteInteger("A", 3); // free again
    TRegistry fresh;
    ASSERT_TRUE(fresh.OpenKeyReadOnly("Software\\App"));
    EXPECT_EQ(fresh.ReadInteger("A"), 3);
    SetFileLockTimeoutMs(10000);
    SetPlatformLogSink({});
}

// A hive whose last key goes leaves no file, and the folders made for it go too when nothing else
// is in them: the user's configuration folder and a configured common folder stay, and so does a
// folder that holds something else. A change that changes nothing leaves no folder either.
TEST(Registry, AHiveThatBecomesEmptyGoesWithTheFoldersMadeForIt) {
    struct TCase {
        const char* Name;
        HKEY Root;
        bool ConfiguredCommon;  // QUARN_COMMON_DIR names the common folder
        QString Foreign;        // a file of another program, relative to the home
        QStringList Gone, Kept; // folders, relative to the home
    };
    const TCase cases[] = {
        {"user", HKEY_CURRENT_USER, true, "", {".config/quarn/registry", ".config/quarn"}, {".config"}},
        {"user beside another file",
         HKEY_CURRENT_USER,
         true,
         ".config/quarn/other.conf",
         {".config/quarn/registry"},
         {".config/quarn"}},
        {"machine, common folder by default",
         HKEY_LOCAL_MACHINE,
         false,
         "",
         {".local/share/quarn-common/registry", ".local/share/quarn-common"},
         {".local/share"}},
        {"classes, common folder by default, with another file in it",
         HKEY_CLASSES_ROOT,
         false,
         ".local/share/quarn-common/Documents/mine.txt",
         {".local/share/quarn-common/registry"},
         {".local/share/quarn-common"}},
        {"machine, configured common folder", HKEY_LOCAL_MACHINE, true, "", {"common/registry"}, {"common"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempHome home;
        if (!c.ConfiguredCommon)
            qunsetenv("QUARN_COMMON_DIR");
        ASSERT_TRUE(QDir().mkpath(home.file(".config")));
        ASSERT_TRUE(QDir().mkpath(home.file(".local/share")));
        if (!c.Foreign.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(home.file(c.Foreign)).absolutePath()));
            ASSERT_TRUE(WriteFileAtomically(home.file(c.Foreign), "theirs"));
        }
        const QString file = TRegistry::HiveFileName(c.Root);
        // A change of a hive that has no file changes nothing and makes no folder.
        TRegistry reg(c.Root);
        EXPECT_FALSE(reg.DeleteKey("\\Software\\App"));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).absolutePath()));

        ASSERT_TRUE(reg.OpenKey("\\Software\\App", true));
        reg.WriteString("Name", "value");
        ASSERT_TRUE(QFileInfo::exists(file));
        EXPECT_TRUE(reg.DeleteValue("Name"));
        EXPECT_TRUE(QFileInfo::exists(file)) << "the keys are still there";
        ASSERT_TRUE(reg.DeleteKey("\\Software"));
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_FALSE(QFileInfo::exists(file + ".lock"));
        for (const QString& folder : c.Gone)
            EXPECT_FALSE(QFileInfo::exists(home.file(folder))) << folder.toStdString();
        for (const QString& folder : c.Kept)
            EXPECT_TRUE(QFileInfo(home.file(folder)).isDir()) << folder.toStdString();
        if (!c.Foreign.isEmpty()) {
            EXPECT_EQ(*ReadWholeFile(home.file(c.Foreign)), "theirs");
        }
        EXPECT_FALSE(TRegistry(c.Root).KeyExists("\\Software"));

        // The hive is written again as before.
        ASSERT_TRUE(reg.OpenKey("\\Software\\App", true));
        reg.WriteInteger("Again", 1);
        EXPECT_TRUE(TRegistry(c.Root).OpenKeyReadOnly("\\Software\\App"));
        EXPECT_TRUE(QFileInfo::exists(file));
    }
}

// The two hives of the common folder share their folder: it goes with the last of them.
TEST(Registry, TheSharedFolderOfTwoHivesGoesWithTheLastOfThem) {
    TempHome home;
    TRegistry machine(HKEY_LOCAL_MACHINE), classes(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(machine.CreateKey("\\Software\\App"));
    ASSERT_TRUE(classes.CreateKey("\\CLSID\\{1}"));
    const QString folder = QFileInfo(TRegistry::HiveFileName(HKEY_LOCAL_MACHINE)).absolutePath();
    ASSERT_TRUE(machine.DeleteKey("\\Software"));
    EXPECT_FALSE(QFileInfo::exists(TRegistry::HiveFileName(HKEY_LOCAL_MACHINE)));
    EXPECT_TRUE(QFileInfo::exists(TRegistry::HiveFileName(HKEY_CLASSES_ROOT)));
    ASSERT_TRUE(classes.DeleteKey("\\CLSID"));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// A hive file that cannot be read is never removed for being empty: it is kept aside as before.
TEST(Registry, AnUnreadableHiveIsKeptEvenWhenNothingIsReadFromIt) {
    TempHome home;
    TRegistry reg;
    ASSERT_TRUE(reg.CreateKey("\\Software\\App"));
    const QString file = TRegistry::HiveFileName(HKEY_CURRENT_USER);
    ASSERT_TRUE(WriteFileAtomically(file, "{ not json"));
    EXPECT_FALSE(reg.DeleteKey("\\Software"));
    EXPECT_EQ(*ReadWholeFile(file), QByteArray("{ not json"));
}
