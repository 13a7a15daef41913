#include "common/bookmarks/exchange_services.h"
#include "common/bookmarks/opera_hotlist_store.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/bookmark_test_util.h"
#include "support/program_processes.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace bmtest;

namespace {
class OperaStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        hotlist = home.path() + "/.opera/bookmarks.adr";
        WriteBytes(hotlist, ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/opera/bookmarks.adr"));
    }
    TempHome home;
    LogCapture log;
    QString hotlist;
};

class FakeServices : public IFavoritesExchangeServices {
public:
    QString GetBookmarkBarFolderName() override { return BarName; }
    QString GetSynchFolder() override { return SynchFolder; }
    QString BarName;
    QString SynchFolder;
};
} // namespace

TEST_F(OperaStoreTest, ParsesTheHotlist) {
    TOperaBookmarkTree tree;
    EXPECT_EQ(tree.GetLoadPath(), hotlist);
    ASSERT_TRUE(tree.Load());
    EXPECT_EQ(Dump(tree.RootItem(), true),
              QStringLiteral(
                  "R(FPersonal Bar(BOpera<http://www.opera.com/>,S,Ba=b=c<http://equals.example/?x=1>),"
                  "FНовости 日本(BЛента<http://lenta.example/>),FTrash(BThrown away<http://trash.example/>),"
                  "BTop \U0001F600<http://top.example/>)"));
    auto* trash = static_cast<TOperaBookmarkItem*>(tree.RootItem()->GetItem(2));
    EXPECT_TRUE(trash->Trash());
    EXPECT_TRUE(trash->Ignored());
    EXPECT_FALSE(static_cast<TOperaBookmarkItem*>(tree.RootItem()->GetItem(0))->Trash());
}

TEST_F(OperaStoreTest, RoundTripAndMerge) {
    TOperaBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    TBookmarkTree other;
    TBookmarkItem* f = F(other.RootItem(), "Trash"); // found by title on the target side
    B(f, "Line\r\nbreak #FOLDER", "http://x/\n-");
    B(other.RootItem(), QStringLiteral("Ελληνικά"), "http://gr/");
    tree.AddTree(&other);
    tree.RootItem()->GetItem(1)->SetStatusRecursively(bsDeleted); // "Новости 日本"
    ASSERT_TRUE(tree.Save());
    const QByteArray written = ReadBytes(hotlist);
    EXPECT_TRUE(written.startsWith(
        "Opera Hotlist version 2.0\r\nOptions: encoding = utf8, version=3\r\n\r\n#FOLDER\r\n"
        "\tID=11\r\n\tNAME=Personal Bar\r\n\tCREATED=1200000000\r\n\r\n#URL\r\n\tID=12\r\n\tNAME=Opera\r\n"
        "\tURL=http://www.opera.com/\r\n\tCREATED=1200000000\r\n\tVISITED=1200000001\r\n\r\n"
        "#SEPERATOR\r\n\r\n"));
    EXPECT_TRUE(written.contains("#FOLDER\r\n\tNAME=Trash\r\n\tTRASH FOLDER=YES\r\n\r\n"));
    EXPECT_TRUE(written.contains("\tNAME=Top \xF0\x9F\x98\x80\r\n"));
    EXPECT_FALSE(written.contains("Лента"));
    EXPECT_TRUE(written.endsWith("\tURL=http://gr/\r\n\r\n"));

    TOperaBookmarkTree back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(
        Dump(back.RootItem(), true),
        QStringLiteral("R(FPersonal Bar(BOpera<http://www.opera.com/>,S,Ba=b=c<http://equals.example/?x=1>),"
                       "FTrash(BThrown away<http://trash.example/>,BLine  break #FOLDER<http://x/ ->),"
                       "BTop \U0001F600<http://top.example/>,BΕλληνικά<http://gr/>)"));
    // Saving what was loaded writes the same file again.
    ASSERT_TRUE(back.Save());
    EXPECT_EQ(ReadBytes(hotlist), written);
}

TEST_F(OperaStoreTest, SnapshotsKeepTheTrashFlag) {
    TOperaBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    QByteArray s;
    tree.SaveToStream(s);
    EXPECT_EQ(s.size(), tree.RootItem()->GetStreamSize());
    TOperaBookmarkTree back;
    back.LoadFromStream(s);
    EXPECT_TRUE(static_cast<TOperaBookmarkItem*>(back.RootItem()->GetItem(2))->Trash());
    QByteArray again;
    back.SaveToStream(again);
    EXPECT_EQ(again, s);
    // Truncated: refused.
    TOperaBookmarkTree bad;
    EXPECT_THROW(bad.LoadFromStream(s.left(s.size() / 2)), EBookmarkStreamError);
}

TEST_F(OperaStoreTest, BookmarksBarIsNamedByTheFavoritesOrTheLastSnapshot) {
    FakeServices services;
    services.BarName = "personal bar";
    services.SynchFolder = home.path() + "/Synch/";
    SetFavoritesExchangeServices(&services);
    {
        TOperaBookmarkTree tree;
        ASSERT_TRUE(tree.Load());
        EXPECT_EQ(tree.RootItem()->GetItem(0)->FolderType(), ftBookmarkBar);
        services.BarName = "Links panel";
        ASSERT_TRUE(tree.Save());
        EXPECT_TRUE(ReadBytes(hotlist).contains("NAME=Links panel\r\n"));
    }
    {
        TOperaBookmarkTree snap;
        TBookmarkItem* bar = TBookmarkItem::Create<TOperaBookmarkItem>(snap.RootItem(), bkFolder,
                                                                       QStringLiteral("Новости 日本"));
        bar->SetFolderType(ftBookmarkBar);
        QDir().mkpath(services.SynchFolder);
        ASSERT_TRUE(snap.SaveToFile(services.SynchFolder + "Opera.sbt"));
        TOperaBookmarkTree tree;
        ASSERT_TRUE(tree.Load());
        EXPECT_EQ(tree.RootItem()->GetItem(0)->FolderType(), ftNone);
        EXPECT_EQ(tree.RootItem()->GetItem(1)->FolderType(), ftBookmarkBar);
    }
    SetFavoritesExchangeServices(nullptr);
}

TEST_F(OperaStoreTest, GarbageIsRefusedAndLeftAlone) {
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) % 256);
    for (const QByteArray& bad : {garbage, QByteArray("#FOLDER\r\n\tNAME=x\r\n\r\n") + QByteArray(10, '\0'),
                                  QByteArray("just some text\n#URL\n\tNAME=a\n")}) {
        WriteBytes(hotlist, bad);
        TOperaBookmarkTree tree;
        EXPECT_FALSE(tree.Load());
        EXPECT_EQ(tree.RootItem()->Count(), 0);
        B(tree.RootItem(), "X", "http://x/")->SetStatus(bsAdded);
        EXPECT_FALSE(tree.Save());
        EXPECT_EQ(ReadBytes(hotlist), bad);
    }
    EXPECT_TRUE(log.ErrorText().contains("not an Opera hotlist"));
}

TEST_F(OperaStoreTest, LocationsThroughTheRegistryAndOption) {
    // Install folder from the registry, single-user profile under it.
    const QString install = home.path() + "/opt/Opera";
    QDir().mkpath(install + "/profile");
    WriteBytes(install + "/operaprefs_default.ini", "[System]\r\nMulti User=0\r\n");
    WriteBytes(install + "/profile/opera6.adr", "Opera Hotlist version 2.0\r\n");
    {
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey("Software\\Opera Software", true));
        reg.WriteString("Last Directory3", install);
        reg.WriteString("Last CommandLine v2", "C:\\Program Files\\Opera\\opera.exe");
    }
    EXPECT_EQ(TOperaBookmarkTree::GetInstallFolder(), install + "/");
    EXPECT_EQ(TOperaBookmarkTree::GetExePath(), install + "/opera.exe");
    TOperaBookmarkTree tree;
    EXPECT_EQ(tree.GetLoadPath(), install + "/profile/opera6.adr");
    EXPECT_TRUE(tree.CanSave());
    // Multi-user: the profile lives in the application-data folder.
    WriteBytes(install + "/operaprefs_default.ini", "[System]\r\nMulti User=1\r\n");
    EXPECT_EQ(GetOperaProfilePath(install), GetSpecialFolderPath(CSIDL_APPDATA) + "/Opera/Opera/");
    // The option wins when its folder holds a hotlist.
    const QString opt = home.path() + "/optfolder";
    WriteBytes(opt + "/bookmarks.adr", "Opera Hotlist version 2.0\r\n");
    SetBookmarkStoreOptionReader(
        [&](const QString& p) { return p == "ImportExportPaths\\Opera" ? opt : QString(); });
    EXPECT_EQ(tree.GetLoadPath(), opt + "/bookmarks.adr");
    SetBookmarkStoreOptionReader(nullptr);
}

// A running Opera of this user blocks saving: without a registered program any process whose
// program is opera, with one a process of that very file. Another user's Opera does not, nor does a
// process that only bears the name.
TEST_F(OperaStoreTest, OnlyARunningOperaOfThisUserBlocksSaving) {
    const proctest::TProgramFolder programs;
    const QString opera = programs.Copy("lib/opera/opera");
    const QString elsewhere = programs.Copy("other/opera");
    const QString namedOpera = programs.Link("bin/opera"); // a sleep that bears the name
    ASSERT_FALSE(opera.isEmpty() || elsewhere.isEmpty() || namedOpera.isEmpty());
    const QString otherUser = proctest::OtherUserMissing();
    struct TCase {
        const char* Name;
        bool Registered; // the registry names the program (the copy at lib/opera)
        QString Program;
        bool OtherUser;
        bool Busy;
    };
    const TCase cases[] = {
        {"an opera of this user", false, opera, false, true},
        {"an opera of another user", false, opera, true, false},
        {"a process named opera that runs another program", false, namedOpera, false, false},
        {"the registered program of this user", true, opera, false, true},
        {"the registered program run by another user", true, opera, true, false},
        {"another opera than the registered one", true, elsewhere, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (proctest::NotTried(c.Name, c.OtherUser, otherUser))
            continue;
        {
            TRegistry reg(HKEY_CURRENT_USER);
            ASSERT_TRUE(reg.OpenKey("Software\\Opera Software", true));
            reg.WriteString("Last Directory3", c.Registered ? QFileInfo(opera).absolutePath() : QString());
            reg.WriteString("Last CommandLine v2", c.Registered ? opera : QString());
        }
        ASSERT_EQ(TOperaBookmarkTree::GetExePath(), c.Registered ? opera : QString());
        TOperaBookmarkTree tree;
        EXPECT_TRUE(tree.CanSave()) << "before the process runs";
        proctest::TSleeper process(c.Program, c.OtherUser);
        ASSERT_NE(process.Pid(), 0);
        EXPECT_EQ(tree.CanSave(), !c.Busy);
        EXPECT_EQ(tree.GetProcessThatLocksSaving(), c.Busy ? process.Pid() : 0);
    }
}

TEST(OperaStoreNoFile, NoHotlist) {
    TempHome home;
    TOperaBookmarkTree tree;
    EXPECT_FALSE(tree.Load());
    EXPECT_FALSE(tree.Save());
}

namespace {
// The lines of the item block (from its "#URL"/"#FOLDER" line to the empty line) holding ANeedle.
QByteArray blockWith(const QByteArray& text, const QByteArray& needle) {
    const qsizetype at = text.indexOf(needle);
    if (at < 0)
        return QByteArray();
    const qsizetype start = text.lastIndexOf('#', at);
    return text.mid(start, text.indexOf("\n\n", at) - start);
}
} // namespace

TEST_F(OperaStoreTest, OperasOwnPropertiesSurviveSavesAndRenames) {
    const QByteArray original = ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/opera/opera12_bookmarks.adr");
    WriteBytes(hotlist, original);
    {
        TOperaBookmarkTree tree;
        ASSERT_TRUE(tree.Load());
        EXPECT_EQ(Dump(tree.RootItem()),
                  QStringLiteral("R(FPersonal Bar(BOpera Software,S,BНовости),FReading(BDeep),FTrash)"));
        ASSERT_TRUE(tree.Save());
        EXPECT_EQ(ReadBytes(hotlist), original); // byte for byte, LF line ends and all
    }
    // A synchronization renames a bookmark and a folder: it deletes them and adds them anew.
    TOperaBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    TBookmarkItem* bar = tree.RootItem()->GetItem(0);
    bar->GetItem(0)->SetStatus(bsDeleted);
    B(bar, "Opera, renamed", "http://www.opera.com/")->SetStatus(bsAdded);
    tree.RootItem()->GetItem(1)->SetStatusRecursively(bsDeleted);
    TBookmarkItem* reading = F(tree.RootItem(), "Reading list");
    B(reading, "Deep", "http://deep.example/");
    reading->SetStatusRecursively(bsAdded);
    B(bar, "Brand new", "http://new.example/")->SetStatus(bsAdded);
    ASSERT_TRUE(tree.Save());
    const QByteArray text = ReadBytes(hotlist);
    EXPECT_EQ(blockWith(text, "NAME=Opera, renamed"),
              blockWith(original, "NAME=Opera Software").replace("Opera Software", "Opera, renamed"));
    EXPECT_EQ(blockWith(text, "NAME=Reading list"),
              blockWith(original, "NAME=Reading").replace("Reading", "Reading list"));
    EXPECT_EQ(blockWith(text, "NAME=Deep"), blockWith(original, "NAME=Deep"));
    EXPECT_EQ(blockWith(text, "NAME=Brand new"), "#URL\n\tNAME=Brand new\n\tURL=http://new.example/");
    EXPECT_EQ(blockWith(text, "NAME=Новости"), blockWith(original, "NAME=Новости"));
    EXPECT_EQ(text.count("ID=2\n"), 1); // the renamed bookmark's id, once
    EXPECT_EQ(text.count("NAME=Opera Software"), 0);
    EXPECT_TRUE(
        text.startsWith("Opera Hotlist version 2.0\nOptions: encoding = utf8, version=3\n\n#FOLDER\n"));
    EXPECT_FALSE(text.contains('\r'));
}

TEST_F(OperaStoreTest, AnUnchangedSaveKeepsTheEndOfTheFile) {
    const QByteArray head = "Opera Hotlist version 2.0\r\nOptions: encoding = utf8, version=3\r\n\r\n";
    const QByteArray folder =
        "#FOLDER\r\n\tID=1\r\n\tNAME=F\r\n\r\n#URL\r\n\tID=2\r\n\tNAME=A\r\n\tURL=http://a/\r\n"
        "\r\n-";
    const QByteArray url = "#URL\r\n\tID=3\r\n\tNAME=B\r\n\tURL=http://b/";
    // The end of the file after its last item: none, one line end, the writer's own empty line,
    // more empty lines; and the same in a file of LF line ends.
    const std::vector<QByteArray> files = {
        head + url,
        head + url + "\r\n",
        head + url + "\r\n\r\n",
        head + folder,
        head + folder + "\r\n",
        head + folder + "\r\n\r\n\r\n\r\n",
        QByteArray(head + folder + "\r\n").replace("\r\n", "\n"),
        QByteArray(head + url).replace("\r\n", "\n"),
    };
    for (const QByteArray& file : files) {
        SCOPED_TRACE(file.right(16).toPercentEncoding().toStdString());
        WriteBytes(hotlist, file);
        TOperaBookmarkTree tree;
        ASSERT_TRUE(tree.Load());
        ASSERT_TRUE(tree.Save());
        EXPECT_EQ(ReadBytes(hotlist), file);
    }
    // A change elsewhere leaves the end as it was; an item added at the end ends the file the same way.
    WriteBytes(hotlist, head + folder + "\r\n\r\n" + url);
    TOperaBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    B(tree.RootItem()->GetItem(0), "In", "http://in/")->SetStatus(bsAdded);
    ASSERT_TRUE(tree.Save());
    EXPECT_TRUE(ReadBytes(hotlist).endsWith("-\r\n\r\n" + url)) << ReadBytes(hotlist).toStdString();
    ASSERT_TRUE(tree.Load());
    B(tree.RootItem(), "C", "http://c/")->SetStatus(bsAdded);
    ASSERT_TRUE(tree.Save());
    EXPECT_TRUE(ReadBytes(hotlist).endsWith(url + "\r\n\r\n#URL\r\n\tNAME=C\r\n\tURL=http://c/"));
}
