// The entry that starts the manager with the session: how a program path is written into its
// Exec line, and the entry and the Run value written and removed together.
#include "app/autostart.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/temp_home.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(MainFormAutostart, TheExecLineQuotesTheProgramPathAsDesktopEntriesRequire) {
    const struct {
        const char* path;
        const char* exec; // as it stands in the file
    } cases[] = {
        {"/usr/bin/Quarnhive", R"("/usr/bin/Quarnhive")"},
        {"/opt/Quarn Favorites/Quarnhive", R"("/opt/Quarn Favorites/Quarnhive")"},
        {"/opt/it's/Quarnhive", R"("/opt/it's/Quarnhive")"},
        {"/opt/a\"b/Quarnhive", R"("/opt/a\\"b/Quarnhive")"},
        {"/opt/$HOME/Quarnhive", R"("/opt/\\$HOME/Quarnhive")"},
        {"/opt/`id`/Quarnhive", R"("/opt/\\`id\\`/Quarnhive")"},
        {"/opt/back\\slash/Quarnhive", R"("/opt/back\\\\slash/Quarnhive")"},
        {"/opt/100%/Quarnhive", R"("/opt/100%%/Quarnhive")"},
        {"/opt/line\nbreak/Quarnhive", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopExecArgument(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
}

TEST(MainFormAutostart, TheEntryAndTheRunValueAreWrittenAndRemovedTogether) {
    TempHome home;
    const QString program = "/opt/Quarn Favorites/Quarnhive";
    ASSERT_FALSE(AutostartEntryExists());
    QString error;
    ASSERT_TRUE(WriteAutostartEntry(program, &error)) << error.toStdString();
    EXPECT_EQ(AutostartEntryFile(), home.file(".config/autostart/Quarnhive.desktop"));
    QFile file(AutostartEntryFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    EXPECT_EQ(lines.first(), "[Desktop Entry]");
    EXPECT_TRUE(lines.contains("Type=Application"));
    EXPECT_TRUE(lines.contains("Exec=\"/opt/Quarn Favorites/Quarnhive\""));
    {
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(AutostartRunKey, false));
        EXPECT_EQ(registry.ReadString(AutostartValueName), "\"" + program + "\"");
    }

    // A path that an Exec line cannot carry writes nothing and says why; the entry stays.
    error.clear();
    EXPECT_FALSE(WriteAutostartEntry("/opt/a\nb/Quarnhive", &error));
    EXPECT_TRUE(error.contains("cannot be started")) << error.toStdString();
    EXPECT_TRUE(AutostartEntryExists());

    RemoveAutostartEntry();
    EXPECT_FALSE(AutostartEntryExists());
    EXPECT_FALSE(QFileInfo::exists(home.file(".config/autostart/Quarnhive.desktop")));
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(AutostartRunKey, false));
    EXPECT_FALSE(registry.ValueExists(AutostartValueName));
    // Removing what is gone is no failure.
    RemoveAutostartEntry();
    EXPECT_FALSE(AutostartEntryExists());
}

// Whatever the file-mode mask, the entry (which starts a program at every log-in) and a folder
// made for it are writable by the user alone; a replaced entry gets the same mode.
TEST(MainFormAutostart, TheEntryHasAnExplicitModeWhateverTheMask) {
    TempHome home;
    const mode_t mask = ::umask(0);
    const bool written = WriteAutostartEntry("/opt/Quarnhive") && WriteAutostartEntry("/opt/Quarnhive2");
    ::umask(mask);
    ASSERT_TRUE(written);
    struct stat entry {
    }, folder{};
    ASSERT_EQ(::stat(QFile::encodeName(AutostartEntryFile()).constData(), &entry), 0);
    ASSERT_EQ(::stat(QFile::encodeName(home.file(".config/autostart")).constData(), &folder), 0);
    EXPECT_EQ(entry.st_mode & 0777, 0644u);
    EXPECT_EQ(folder.st_mode & 0777, 0755u);
    RemoveAutostartEntry();
}
