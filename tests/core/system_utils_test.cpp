#include "core/fixed_stream_adapter.h"
#include "core/system_utils.h"
#include "core/utc_time.h"
#include "support/temp_home.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

TEST(WindowsVersion, TableRules) {
    struct Case {
        TOSVersionInfo info;
        TWindowsVersion code;
        bool xpOrLater;
    };
    const Case cases[] = {
        {{true, 5, 2, 3790, ""}, wvUnknown, true}, // Server 2003: XP requires build 2600
        {{true, 5, 1, 2600, "Service Pack 3"}, wvWinXP, true},
        {{true, 6, 1, 7601, ""}, wvWinVista, true}, // Windows 7
        {{true, 5, 0, 2195, ""}, wvWin2000, false},
        {{true, 4, 0, 1381, ""}, wvWinNT4, false},
        {{true, 4, 0, 1380, ""}, wvUnknown, true},            // wrong build
        {{false, 4, 0, 950, "B"}, wvUnknown, false},          // OSR2 needs build 1111
        {{false, 4, 0, 0x04000457, "B"}, wvWin95OSR2, false}, // only the low 16 bits count
        {{false, 4, 10, 2222, "A"}, wvWin98SE, false},
        {{false, 4, 90, 3000, ""}, wvWinME, false},
    };
    for (const Case& c : cases) {
        const TWindowsVersion code = ComputeWindowsVersion(c.info);
        EXPECT_EQ(code, c.code) << c.info.Major << "." << c.info.Minor << " " << c.info.Build;
        EXPECT_EQ(ComputeIsWinXPOrLater(c.info, code), c.xpOrLater);
    }
    EXPECT_EQ(GetWindowsVersionName(), "WindowsVista");
    EXPECT_TRUE(IsWinXPOrLater());
    EXPECT_EQ(WindowsVersionName(wvUnknown), "Unknown");
}

TEST(SpecialFolders, FollowXdgVariables) {
    TempHome home;
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), home.file(".local/share"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA), home.file(".cache"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PROFILE), home.path());
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_FAVORITES), home.file(".local/share/Favorites"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_COMMON_APPDATA), home.file("common"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PROGRAM_FILES_COMMON),
              home.file("common/Program Files/Common Files"));
    EXPECT_EQ(GetSpecialFolderPath(0x7777), QString());
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.file("elsewhere")));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), home.file("elsewhere"));
    EXPECT_FALSE(QDir(home.file("elsewhere")).exists());
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA | CSIDL_FLAG_CREATE), home.file("elsewhere"));
    EXPECT_TRUE(QDir(home.file("elsewhere")).exists());
}

TEST(Language, LocaleNamesMapToWindowsIds) {
    EXPECT_EQ(LanguageIdFromLocaleName("ru_RU.UTF-8"), 0x0419);
    EXPECT_EQ(LanguageIdFromLocaleName("en_US.UTF-8"), 0x0409);
    EXPECT_EQ(LanguageIdFromLocaleName("en_GB"), 0x0809);
    EXPECT_EQ(LanguageIdFromLocaleName("de_DE@euro"), 0x0407);
    EXPECT_EQ(LanguageIdFromLocaleName("pt_BR"), 0x0416);
    EXPECT_EQ(LanguageIdFromLocaleName("C"), 0);
    EXPECT_EQ(LanguageIdFromLocaleName("xx_YY"), 0);
    EXPECT_EQ(LocaleNameFromLanguageId(0x0419), "ru");
    TempHome home;
    qputenv("LANGUAGE", "");
    qputenv("LC_ALL", "");
    qputenv("LC_MESSAGES", "");
    qputenv("LANG", "ru_RU.UTF-8");
    LANGID id = 0;
    EXPECT_TRUE(TryGetUserDefaultUILanguage(id));
    EXPECT_EQ(id, 0x0419);
    qputenv("LANG", "C");
    EXPECT_FALSE(TryGetUserDefaultUILanguage(id));
}

TEST(Files, WriteAndReadWholeFiles) {
    TempHome home;
    const QString file = home.file("a.bin");
    const QByteArray data("\x00\x01zz\xFF", 5);
    EXPECT_TRUE(WriteStringToFile(file, data));
    EXPECT_EQ(ReadFileToString(file), data);
    EXPECT_FALSE(WriteStringToFile(QString(), data));
    EXPECT_FALSE(WriteStringToFile(home.file("missing/folder/a.bin"), data));
    EXPECT_EQ(ReadFileToString(home.file("missing.bin")), QByteArray());
    // A write cut short (here by a file size limit) is a failure, and the old file stays.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = WriteStringToFile(file, QByteArray(4096, 'x'));
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadFileToString(file), data);
}

TEST(Files, ShellCopyAndDelete) {
    TempHome home;
    QDir().mkpath(home.file("src/sub"));
    ASSERT_TRUE(WriteStringToFile(home.file("src/a.txt"), "a"));
    ASSERT_TRUE(WriteStringToFile(home.file("src/sub/b.txt"), "b"));
    EXPECT_FALSE(CopyFilesShell(home.file("nothing"), home.file("dst")));
    EXPECT_FALSE(QFileInfo::exists(home.file("dst")));
    EXPECT_TRUE(CopyFilesShell(home.file("src/*"), home.file("dst")));
    EXPECT_EQ(ReadFileToString(home.file("dst/sub/b.txt")), "b");
    EXPECT_TRUE(CopyFilesShell(home.file("src/a.txt"), home.file("copy.txt")));
    EXPECT_EQ(ReadFileToString(home.file("copy.txt")), "a");

    EXPECT_TRUE(DeleteFilesShell(home.file("dst"), true, false));
    EXPECT_FALSE(QFileInfo::exists(home.file("dst")));
    EXPECT_FALSE(DeleteFilesShell(home.file("dst"), true, false));
    EXPECT_TRUE(DeleteFilesShell(home.file("copy.txt"), true, true));
    EXPECT_FALSE(QFileInfo::exists(home.file("copy.txt")));
    EXPECT_TRUE(QFileInfo::exists(home.file(".local/share/Trash/files/copy.txt")));
}

TEST(Processes, FindsProgramsByWindowsName) {
    TempHome home;
    // A process whose program file is named like the browser.
    const QString fake = home.file("firefox-esr");
    ASSERT_TRUE(QFile::copy("/bin/sleep", fake));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    QProcess p;
    // Alive to the end (killed there): each look through every process may take seconds on a
    // loaded machine.
    p.start(fake, {"3600"});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_TRUE(IsProcessRunning("firefox.exe"));
    EXPECT_TRUE(IsProcessRunning("C:\\Program Files\\Mozilla Firefox\\FIREFOX.EXE"));
    EXPECT_TRUE(IsProcessRunning(fake, true));
    EXPECT_FALSE(IsProcessRunning(home.file("other/firefox-esr"), true));
    // A real Firefox of this user (another test's, say) may be found first: any Firefox will do.
    const qint64 found = OpenProcessByExeName("firefox.exe");
    EXPECT_TRUE(found == p.processId() ||
                QFileInfo(GetProcessExePath(found)).fileName().startsWith("firefox"))
        << found << " " << GetProcessExePath(found).toStdString();
    EXPECT_EQ(GetProcessExePath(p.processId()), fake);
    EXPECT_FALSE(IsProcessRunning(""));
    p.kill();
    p.waitForFinished();
    EXPECT_EQ(GetProcessExePath(p.processId()), QString());
}

TEST(UtcTime, Conversions) {
    const TDateTime noon = EncodeDateTime(2010, 3, 5, 12, 0);
    TTimeZoneInformation ahead{-180, {}};
    EXPECT_NEAR(LocalTimeToUTCWithZone(ahead, noon, 0), EncodeDateTime(2010, 3, 5, 9, 0), 1e-9);
    TTimeZoneInformation berlin{-60, "Europe/Berlin"};
    // Summer time applies through the zone's rules.
    EXPECT_NEAR(LocalTimeToUTCWithZone(berlin, EncodeDateTime(2010, 7, 1, 12, 0), 0),
                EncodeDateTime(2010, 7, 1, 10, 0), 1e-9);
    TTimeZoneInformation bogus{0, "No/Such_Zone"};
    EXPECT_EQ(LocalTimeToUTCWithZone(bogus, noon, noon), noon);
    const TDateTime now = NowUTC();
    EXPECT_NEAR(now, DateTimeFromQDateTime(QDateTime::currentDateTimeUtc()), 1.0 / 86400);
}

TEST(FixedStreamAdapter, StatReportsSizeAndTimes) {
    QBuffer buffer;
    buffer.setData(QByteArray(1000, 'x'));
    buffer.open(QIODevice::ReadOnly);
    TFixedStreamAdapter adapter(&buffer);
    EXPECT_EQ(adapter.Stat(nullptr, 0), S_OK);
    TStatStg st;
    st.grfMode = 77;
    const uint64_t before = DateTimeToFileTime(DateTimeFromQDateTime(QDateTime::currentDateTime()));
    EXPECT_EQ(adapter.Stat(&st, 0), S_OK);
    const uint64_t after = DateTimeToFileTime(DateTimeFromQDateTime(QDateTime::currentDateTime()));
    EXPECT_EQ(st.type, STGTY_STREAM);
    EXPECT_EQ(st.cbSize, 1000u);
    EXPECT_EQ(st.grfMode, 0u);
    EXPECT_EQ(st.grfLocksSupported, COM_LOCK_WRITE);
    EXPECT_EQ(st.pwcsName, nullptr);
    for (const TFileTime& t : {st.mtime, st.ctime, st.atime}) {
        const uint64_t v = uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime;
        EXPECT_GE(v, before);
        EXPECT_LE(v, after);
    }
    char buf[10];
    uint32_t read = 0;
    EXPECT_EQ(adapter.Read(buf, 10, &read), S_OK);
    EXPECT_EQ(read, 10u);
    uint64_t pos = 0;
    EXPECT_EQ(adapter.Seek(-1, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos, 999u);
}

TEST(Files, DeleteWithUndoKeepsWhatCannotGoToTheTrash) {
    TempHome home;
    ASSERT_TRUE(WriteStringToFile(home.file("keep.txt"), "precious"));
    // A file where the trash folder should be: nothing can be moved to the trash.
    QDir().mkpath(home.file(".local/share"));
    ASSERT_TRUE(WriteStringToFile(home.file(".local/share/Trash"), "not a folder"));
    EXPECT_FALSE(DeleteFilesShell(home.file("keep.txt"), true, true));
    EXPECT_EQ(ReadFileToString(home.file("keep.txt")), "precious");
    // Without undo the file goes.
    EXPECT_TRUE(DeleteFilesShell(home.file("keep.txt"), true, false));
    EXPECT_FALSE(QFileInfo::exists(home.file("keep.txt")));
}
