// Registration helpers: a library's exports through dlopen (our own add-in, a failing one, a
// missing one), server programs run with their switch (argument, folder, a hung one ended), the
// button captions of the language files.
#include "installer/installer_helpers.h"
#include "installer/installer_languages.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const char* const AddinClassKey = "\\CLSID\\{DC8DD02C-C44B-47EE-8558-F1C17307A79A}\\InprocServer32";

QString WriteScript(const QString& path, const QByteArray& body) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(InstallerRegistration, LibraryExportsDecideTheResult) {
    TempHome home;
    const QString addin = ProgramFolder() + QStringLiteral("libQuarnclip.so");
    const QString failing = ProgramFolder() + QStringLiteral("libinstaller_failing_server.so");
    ASSERT_TRUE(QFileInfo::exists(addin) && QFileInfo::exists(failing));
    struct TCase {
        const char* Name;
        QString Library;
        bool Register, Expected, ClassKeyAfter;
    };
    const TCase cases[] = {
        {"no such file", home.file("missing.so"), true, false, false},
        {"failing export", failing, true, false, false},
        {"missing export", failing, false, false, false},
        {"the add-in registers", addin, true, true, true},
        {"the add-in unregisters", addin, false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(RegisterComLibrary(c.Library, c.Register), c.Expected);
        TRegistry reg(HKEY_CLASSES_ROOT);
        EXPECT_EQ(reg.KeyExists(QLatin1String(AddinClassKey)), c.ClassKeyAfter);
    }
}

TEST(InstallerRegistration, ServerSwitchRunsTheProgramAndEndsAHungOne) {
    TempHome home;
    QDir().mkpath(home.file("bin"));
    const QString record =
        WriteScript(home.file("bin/record"), "pwd > \"$(dirname \"$0\")/ran\"\n"
                                             "printf '%s|' \"$@\" >> \"$(dirname \"$0\")/ran\"\n");
    EXPECT_TRUE(RunComServerSwitch(record, true));
    EXPECT_TRUE(RunComServerSwitch(record, false));
    QFile ran(home.file("bin/ran"));
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(ran.readAll()),
              QDir(home.file("bin")).canonicalPath() + QStringLiteral("\n/unregserver|"));

    EXPECT_FALSE(RunComServerSwitch(home.file("bin/missing"), true));

    const QString hung =
        WriteScript(home.file("bin/hung"), "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 600\n");
    EXPECT_FALSE(RunComServerSwitch(hung, true, 300));
    QFile pidFile(home.file("bin/pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const QString pid = QString::fromLatin1(pidFile.readAll()).trimmed();
    // Ended and reaped: no such process any more.
    EXPECT_NE(::kill(pid_t(pid.toInt()), 0), 0) << "the hung program is still running";
}

TEST(InstallerLanguages, ButtonCaptionsWithDefaultsForMissingKeys) {
    TempHome home;
    const QString folder = home.file("program/");
    QDir().mkpath(folder + "Languages");
    SetProgramFolder(folder);
    struct TCase {
        const char* Name;
        QByteArray File; // empty: no language file at all
        bool Loaded;
        QString Open, Add;
    };
    const TCase cases[] = {
        {"both captions",
         "[Language]\r\nLanguage=English\r\nLangId=1033\r\n[ToolButtons]\r\n1=Open it\r\n2=Add it\r\n", true,
         "Open it", "Add it"},
        {"missing keys", "[Language]\r\nLanguage=English\r\nLangId=1033\r\n[ToolButtons]\r\n1=Only open\r\n",
         true, "Only open", "Add to Quarn Favorites"},
        {"no section", "[Language]\r\nLanguage=English\r\nLangId=1033\r\n", true, "Open Quarn Favorites",
         "Add to Quarn Favorites"},
        {"a file without a language name is not used", "[ToolButtons]\r\n1=x\r\n", false, "", ""},
        {"no language files", "", false, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(folder + "Languages").removeRecursively();
        QDir().mkpath(folder + "Languages");
        if (!c.File.isEmpty())
            WriteFile(folder + "Languages/English.ini", c.File);
        TInstallerLanguages languages;
        languages.LoadLanguageFiles();
        EXPECT_EQ(languages.LoadButtonCaptions(languages.Chosen), c.Loaded);
        EXPECT_EQ(languages.OpenCaption, c.Open);
        EXPECT_EQ(languages.AddCaption, c.Add);
    }
    SetProgramFolder(QString());
}
