#include "core/xml_options_manager.h"

#include "common/base/logger.h"
#include "platform/file_utils.h"
#include "platform/locked_file.h"
#include "support/temp_home.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

std::unique_ptr<TXMLOptionsManager> fileStore(const QString& file) {
    auto store = std::make_unique<TXMLOptionsManager>();
    store->SetFileName(file);
    return store;
}

} // namespace

TEST(XMLOptionsManager, EveryTypeRoundTripsThroughTheFile) {
    TempHome home;
    const QString file = home.file("options.xml");
    const TGUID guid = TGUID::FromString("{48FF0060-982C-4057-AA8E-6AA084E3E19C}");
    const TDateTime when = EncodeDateTime(2024, 2, 29, 13, 5, 7, 250);
    const QString accountKey = "OnlineSynchro\\Accounts\\" + guid.ToString();
    {
        auto store = fileStore(file);
        EXPECT_FALSE(store->ReadBoolean("Import\\Done", false));
        EXPECT_TRUE(store->WriteBoolean("Import\\Done", true));
        EXPECT_TRUE(store->WriteWideString("Text", QString::fromUtf8("Избранное <&> \"日本\"")));
        EXPECT_TRUE(store->WriteInteger("A\\B\\Int", -7));
        EXPECT_TRUE(store->WriteDouble("Real", 0.1));
        EXPECT_TRUE(store->WriteDateTime("When", when));
        EXPECT_TRUE(store->WriteDateTime("Day", EncodeDateTime(2023, 12, 31)));
        EXPECT_TRUE(store->WriteGUID(accountKey + "\\ID", guid));
        EXPECT_TRUE(store->WriteWideString(accountKey + "\\" + QString::fromUtf8("Почта"), "me@example.org"));
    }
    auto store = fileStore(file);
    EXPECT_TRUE(store->ReadBoolean("import\\DONE", false));
    EXPECT_EQ(store->ReadWideString("Text", ""), QString::fromUtf8("Избранное <&> \"日本\""));
    EXPECT_EQ(store->ReadInteger("A\\B\\Int", 0), -7);
    EXPECT_EQ(store->ReadDouble("Real", 0), 0.1);
    EXPECT_EQ(store->ReadDateTime("When", 0), when);
    EXPECT_EQ(store->ReadDateTime("Day", 0), EncodeDateTime(2023, 12, 31));
    EXPECT_EQ(store->ReadGUID(accountKey + "\\ID", TGUID()), guid);
    EXPECT_EQ(store->ReadWideString(accountKey + "\\" + QString::fromUtf8("почта"), ""), "me@example.org");
    EXPECT_EQ(store->GetKeyNames("OnlineSynchro\\Accounts"), QStringList({guid.ToString()}));

    const QString text = QString::fromUtf8(*ReadWholeFile(file));
    EXPECT_TRUE(
        text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--Don't Edit manualy!!! This Document "
                        "generated automaticaly by software.-->"));
    for (const char* piece :
         {"<MainRoot>", "<Import>", "<Done>True</Done>", "<When>2024-02-29T13:05:07.250Z</When>",
          "<Day>2023-12-31</Day>", "<{48FF0060-982C-4057-AA8E-6AA084E3E19C}>",
          "<ID>{48FF0060-982C-4057-AA8E-6AA084E3E19C}</ID>"})
        EXPECT_TRUE(text.contains(piece)) << piece;
    EXPECT_TRUE(text.contains(QRegularExpression("<Import>\\s*<Default>\\s*<Done>True</Done>")))
        << text.toStdString();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(XMLOptionsManager, ValueTextsAreReadAsTheOriginalWroteThem) {
    TempHome home;
    const QString file = home.file("options.xml");
    ASSERT_TRUE(WriteFileAtomically(
        file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mainroot>"
              "<B1>yes</B1><B2>no</B2><B3>0</B3><B4></B4><B5>Truth</B5>"
              "<I1>$1F</I1><I2>12x</I2><I3> 42 </I3>"
              "<D1>1,5</D1><D2>abc</D2>"
              "<T1>2020-01-02T03:04:05.006Z</T1><T2>2020-13-01</T2><T3>yesterday</T3>"
              "<G1>{6143a231-5ad8-4b7e-b643-e0cf49655061}</G1><G2>6143A231-5AD8-4B7E-B643-E0CF49655061</G2>"
              "<Key><Default><Sub>1</Sub></Default></Key>"
              "</mainroot>"));
    auto store = fileStore(file);
    EXPECT_TRUE(store->ReadBoolean("B1", false));
    EXPECT_FALSE(store->ReadBoolean("B2", true));
    EXPECT_TRUE(store->ReadBoolean("B3", true)); // "0": the default
    EXPECT_FALSE(store->ReadBoolean("B4", false));
    EXPECT_TRUE(store->ReadBoolean("B5", false));
    EXPECT_EQ(store->ReadInteger("I1", 0), 31);
    EXPECT_EQ(store->ReadInteger("I2", 5), 5);
    EXPECT_EQ(store->ReadInteger("I3", 5), 42);
    EXPECT_EQ(store->ReadDouble("D1", 0), 1.5);
    EXPECT_EQ(store->ReadDouble("D2", 9), 9);
    EXPECT_EQ(store->ReadDateTime("T1", 0), EncodeDateTime(2020, 1, 2, 3, 4, 5, 6));
    EXPECT_EQ(store->ReadDateTime("T2", 1), 1);
    EXPECT_EQ(store->ReadDateTime("T3", 2), 2);
    EXPECT_EQ(store->ReadGUID("G1", TGUID()), TGUID::FromString("{6143A231-5AD8-4B7E-B643-E0CF49655061}"));
    EXPECT_EQ(store->ReadGUID("G2", TGUID()), TGUID());
    // A key read or written as a value: the default, and false.
    EXPECT_EQ(store->ReadWideString("Key", "default"), "default");
    EXPECT_FALSE(store->WriteWideString("Key", "x"));
    EXPECT_EQ(store->ReadInteger("Key\\Sub", 0), 1);
}

TEST(XMLOptionsManager, PathsKeysAndDeletes) {
    TempHome home;
    auto store = fileStore(home.file("options.xml"));
    // A blank separates key components in the file store (unlike the registry).
    EXPECT_TRUE(store->WriteInteger("My Key\\Value", 1));
    EXPECT_EQ(store->GetKeyNames(""), QStringList({"My"}));
    EXPECT_EQ(store->GetKeyNames("My"), QStringList({"Key"}));
    EXPECT_EQ(store->ReadInteger("My/Key\\Value", 0), 1);
    EXPECT_FALSE(store->WriteWideString("Import\\", "no value name"));

    for (const char* id : {"{B}", "{A}"}) {
        EXPECT_TRUE(store->WriteWideString(QString("OnlineSynchro\\Accounts\\%1\\Email").arg(id), "e"));
        EXPECT_TRUE(store->WriteWideString(QString("OnlineSynchro\\Accounts\\%1\\Password").arg(id), "p"));
    }
    EXPECT_EQ(store->GetKeyNames("OnlineSynchro\\Accounts"), QStringList({"{B}", "{A}"})); // document order
    EXPECT_EQ(store->GetKeyNames("OnlineSynchro\\Accounts\\"), QStringList({"{B}", "{A}"}));
    EXPECT_EQ(store->GetValueNames("OnlineSynchro\\Accounts\\{A}"), QStringList({"Email", "Password"}));
    EXPECT_TRUE(store->GetKeyNames("Nowhere").isEmpty());

    EXPECT_TRUE(store->DeleteNode("OnlineSynchro\\Accounts\\{B}\\"));
    EXPECT_EQ(store->GetKeyNames("OnlineSynchro\\Accounts"), QStringList({"{A}"}));
    EXPECT_EQ(store->ReadWideString("OnlineSynchro\\Accounts\\{B}\\Email", "gone"), "gone");
    EXPECT_TRUE(store->DeleteNode("OnlineSynchro\\Accounts\\{A}\\Email"));
    EXPECT_FALSE(store->DeleteNode("OnlineSynchro\\Accounts\\{A}\\Email"));
    EXPECT_FALSE(store->DeleteNode(""));
    auto again = fileStore(home.file("options.xml"));
    EXPECT_EQ(again->GetValueNames("OnlineSynchro\\Accounts\\{A}"), QStringList({"Password"}));
}

TEST(XMLOptionsManager, ForeignOrBrokenFilesAndFailedSaves) {
    TempHome home;
    SetGlobalLogger(new TLogger(home.file("debug.log"), home.file("error.log")));
    // Another root element: replaced by an empty document at the first write.
    const QString other = home.file("other.xml");
    ASSERT_TRUE(WriteFileAtomically(other, "<?xml version=\"1.0\"?><Settings><A>1</A></Settings>"));
    auto store = fileStore(other);
    EXPECT_EQ(store->ReadInteger("A", 0), 0);
    EXPECT_TRUE(store->WriteInteger("B", 2));
    EXPECT_FALSE(QString::fromUtf8(*ReadWholeFile(other)).contains("Settings"));

    // A file that cannot be parsed is set aside, not lost.
    const QString broken = home.file("broken.xml");
    ASSERT_TRUE(WriteFileAtomically(broken, "<MainRoot><A>1</A"));
    store = fileStore(broken);
    EXPECT_TRUE(store->WriteInteger("B", 2));
    EXPECT_EQ(*ReadWholeFile(broken + ".corrupt"), QByteArray("<MainRoot><A>1</A"));
    EXPECT_EQ(fileStore(broken)->ReadInteger("B", 0), 2);

    // A save that fails is reported; the change stays in memory and goes out with the next save.
    // (A folder in the file's place makes the rename fail, whoever runs the test.)
    const QString target = home.file("blocked.xml");
    store = fileStore(target);
    ASSERT_TRUE(QDir().mkpath(target + "/in-the-way"));
    EXPECT_FALSE(store->WriteInteger("Second", 2));
    EXPECT_EQ(store->ReadInteger("Second", 0), 2);
    ASSERT_TRUE(QDir(target).removeRecursively());
    EXPECT_TRUE(store->UpdateFile());
    EXPECT_EQ(fileStore(target)->ReadInteger("Second", 0), 2);
    SetGlobalLogger(nullptr);
}

TEST(XMLOptionsManager, AFileChangedByAnotherProgramIsReadAgain) {
    TempHome home;
    const QString file = home.file("options.xml");
    auto manager = fileStore(file);
    auto installer = fileStore(file);
    ASSERT_TRUE(manager->WriteInteger("LinkOpenMode", 0));
    ASSERT_TRUE(installer->WriteBoolean("OpenQNInNewTab", true));
    EXPECT_TRUE(manager->ReadBoolean("OpenQNInNewTab", false));
    ASSERT_TRUE(manager->WriteInteger("LinkOpenMode", 1));
    EXPECT_EQ(installer->ReadInteger("LinkOpenMode", 0), 1);
    EXPECT_TRUE(fileStore(file)->ReadBoolean("OpenQNInNewTab", false));
}

TEST(XMLOptionsManager, TwoProcessesWritingDifferentKeysBothSurvive) {
    TempHome home;
    const QString file = home.file("options.xml");
    const int count = 20;
    QProcess a, b;
    a.start(SETTINGS_HELPER, {"options", file, "Manager", QString::number(count)});
    b.start(SETTINGS_HELPER, {"options", file, "Installer", QString::number(count)});
    ASSERT_TRUE(a.waitForFinished(30000));
    ASSERT_TRUE(b.waitForFinished(30000));
    ASSERT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    ASSERT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
    auto store = fileStore(file);
    EXPECT_EQ(store->GetValueNames("Manager").size(), count);
    EXPECT_EQ(store->GetValueNames("Installer").size(), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(store->ReadInteger("Manager\\Key" + QString::number(i), -1), i);
        EXPECT_EQ(store->ReadInteger("Installer\\Key" + QString::number(i), -1), i);
    }
}

TEST(XMLOptionsManager, WritesFailAndAreReportedWhileAnotherProgramHoldsTheFilesLock) {
    TempHome home;
    SetGlobalLogger(new TLogger(home.file("debug.log"), home.file("error.log")));
    SetFileLockTimeoutMs(200);
    const QString file = home.file("options.xml");
    auto store = fileStore(file);
    ASSERT_TRUE(store->WriteInteger("Keep\\A", 1));
    const QByteArray before = *ReadWholeFile(file);
    {
        TFileLock other(file); // what another program holds while it changes the file
        ASSERT_TRUE(other.Locked());
        EXPECT_FALSE(store->WriteInteger("Keep\\A", 2));
        EXPECT_FALSE(store->WriteWideString("New", "x"));
        EXPECT_FALSE(store->DeleteNode("Keep\\"));
        EXPECT_FALSE(store->UpdateFile());
    }
    EXPECT_EQ(*ReadWholeFile(file), before);
    EXPECT_EQ(store->ReadInteger("Keep\\A", 0), 1); // nothing of the refused writes is kept
    EXPECT_EQ(store->ReadWideString("New", "none"), "none");
    const QByteArray log = *ReadWholeFile(home.file("error.log"));
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(log.constData() + 2), (log.size() - 2) / 2);
    EXPECT_TRUE(text.contains("TXMLOptionsManager.WriteInteger|cannot lock")) << text.toStdString();
    EXPECT_TRUE(text.contains("TXMLOptionsManager.DeleteNode|cannot lock")) << text.toStdString();
    EXPECT_TRUE(store->WriteInteger("Keep\\A", 3)); // free again
    EXPECT_EQ(fileStore(file)->ReadInteger("Keep\\A", 0), 3);
    SetFileLockTimeoutMs(10000);
    SetGlobalLogger(nullptr);
}

TEST(XMLOptionsManager, ReadingThroughAValueAsIfItWereAKeyChangesNothing) {
    TempHome home;
    const QString file = home.file("options.xml");
    {
        auto store = fileStore(file);
        ASSERT_TRUE(store->WriteWideString("Import", "a value, not a key"));
        ASSERT_TRUE(store->WriteInteger("Keys\\Count", 3));
    }
    {
        auto store = fileStore(file);
        EXPECT_TRUE(store->ReadBoolean("Import\\Done", true));
        EXPECT_EQ(store->ReadWideString("Import\\Deeper\\Name", "default"), "default");
        EXPECT_TRUE(store->GetKeyNames("Import").isEmpty());
        EXPECT_TRUE(store->GetValueNames("Import\\").isEmpty());
        EXPECT_EQ(store->ReadInteger("Keys\\Count\\Inner", -1), -1);
        // A later write of something else keeps the value that was read through.
        ASSERT_TRUE(store->WriteBoolean("Other", true));
    }
    auto store = fileStore(file);
    EXPECT_EQ(store->ReadWideString("Import", ""), "a value, not a key");
    EXPECT_EQ(store->ReadInteger("Keys\\Count", 0), 3);
    EXPECT_TRUE(store->ReadBoolean("Other", false));
}
