// Installation of the page-render service into the shared folder: registration only where it is
// missing or points elsewhere (canonical paths), the placeholder file, uninstalling only the exact
// shared folder; and Quarnrig run as a process on a throw-away home.
#include "installer/service_installation.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const char* const RenderServerKey = "\\CLSID\\{7AAA6702-3057-465A-8765-C7D72C4A959F}\\LocalServer32";

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Register(const QString& path) {
    TRegistry reg(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey(QLatin1String(RenderServerKey), true));
    reg.WriteString(QString(), path);
}

struct TFixture {
    TempHome Home;
    QString Program = Home.file("program/");
    QStringList Runs;
    TServiceInstallation Installation;
    TFixture() {
        QDir().mkpath(Program);
        SetProgramFolder(Program);
        Installation.RunSwitch = [this](const QString& exe, bool doRegister) {
            Runs << (doRegister ? "reg " : "unreg ") + exe;
            return true;
        };
    }
    ~TFixture() { SetProgramFolder(QString()); }
    QString Shared() const { return TServiceInstallation::SharedFolder(); }
    QString Target() const { return TServiceInstallation::TargetProgram(); }
};

} // namespace

TEST(ServiceInstallation, InstallRegistersOnlyWhereNeeded) {
    struct TCase {
        const char* Name;
        std::function<void(TFixture&)> Before;
        bool ExpectRegister;
    };
    const TCase cases[] = {
        {"first install", [](TFixture&) {}, true},
        {"registered at the target", [](TFixture& f) { Register(f.Target()); }, false},
        {"registered through a link to the target",
         [](TFixture& f) {
             QFile::link(f.Shared(), f.Home.file("link"));
             Register(f.Home.file("link/QUARNFavoritiesService"));
         },
         false},
        {"registered elsewhere",
         [](TFixture& f) { Register(f.Home.file("elsewhere/QUARNFavoritiesService")); }, true},
        {"registered with other letter case",
         [](TFixture& f) { Register(f.Target().replace("Quarn Favorites", "quarn favorites")); }, true},
        {"empty registration", [](TFixture&) { Register(QString()); }, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFixture f;
        WriteFile(f.Program + "QUARNFavoritiesService", "new service");
        // Every case but the first finds an older copy installed.
        if (QString(c.Name) != "first install")
            WriteFile(f.Target(), "old service");
        c.Before(f);
        f.Installation.InstallService();
        EXPECT_EQ(ReadFile(f.Target()), QByteArray("new service"));
        EXPECT_EQ(f.Runs, c.ExpectRegister ? QStringList{"reg " + f.Target()} : QStringList{});
        EXPECT_EQ(ReadFile(f.Shared() + "msacm32.dll"), QByteArray());
    }
}

TEST(ServiceInstallation, PlaceholderKeptAndMissingSourceDoesNothing) {
    {
        TFixture f;
        WriteFile(f.Program + "QUARNFavoritiesService", "service");
        WriteFile(f.Shared() + "msacm32.dll", "kept");
        f.Installation.InstallService();
        EXPECT_EQ(ReadFile(f.Shared() + "msacm32.dll"), QByteArray("kept"));
    }
    {
        TFixture f;
        f.Installation.InstallService();
        EXPECT_FALSE(QFileInfo::exists(f.Shared()));
        EXPECT_TRUE(f.Runs.isEmpty());
    }
}

TEST(ServiceInstallation, UninstallDeletesOnlyTheExactSharedFolder) {
    struct TCase {
        const char* Name;
        bool ProgramCopy;
        QStringList Runs; // "unreg" when the program folder's copy is run
        bool FolderGone;
    };
    for (const TCase& c : {TCase{"with the program's copy", true, {"unreg"}, true},
                           TCase{"without the program's copy", false, {}, true}}) {
        SCOPED_TRACE(c.Name);
        TFixture f;
        if (c.ProgramCopy)
            WriteFile(f.Program + "QUARNFavoritiesService", "service");
        WriteFile(f.Target(), "service");
        WriteFile(f.Shared() + "sub/file", "x");
        WriteFile(f.Home.file("common/Program Files/Common Files/Other/keep"), "keep");
        f.Installation.UninstallService();
        QStringList runs;
        for (const QString& r : f.Runs)
            runs << r.section(' ', 0, 0);
        EXPECT_EQ(runs, c.Runs);
        if (c.ProgramCopy) {
            EXPECT_EQ(f.Runs.first(), "unreg " + f.Program + "QUARNFavoritiesService");
        }
        EXPECT_EQ(QFileInfo::exists(f.Shared()), !c.FolderGone);
        EXPECT_EQ(ReadFile(f.Home.file("common/Program Files/Common Files/Other/keep")), QByteArray("keep"));
    }
    {
        SCOPED_TRACE("the shared folder is a link: only the link goes");
        TFixture f;
        WriteFile(f.Home.file("elsewhere/precious"), "precious");
        QDir().mkpath(f.Home.file("common/Program Files/Common Files"));
        ASSERT_TRUE(QFile::link(f.Home.file("elsewhere"),
                                f.Home.file("common/Program Files/Common Files/Quarn Favorites")));
        f.Installation.UninstallService();
        EXPECT_FALSE(QFileInfo(f.Home.file("common/Program Files/Common Files/Quarn Favorites")).isSymLink());
        EXPECT_EQ(ReadFile(f.Home.file("elsewhere/precious")), QByteArray("precious"));
    }
    {
        SCOPED_TRACE("the common folder cannot be resolved: nothing is deleted");
        TFixture f;
        const QString oldCwd = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(f.Home.path()));
        qputenv("QUARN_COMMON_DIR", "relative");
        WriteFile(f.Home.file("relative/Program Files/Common Files/Quarn Favorites/keep"), "keep");
        EXPECT_TRUE(TServiceInstallation::SharedFolder().isEmpty());
        f.Installation.UninstallService();
        EXPECT_EQ(ReadFile(f.Home.file("relative/Program Files/Common Files/Quarn Favorites/keep")),
                  QByteArray("keep"));
        QDir::setCurrent(oldCwd);
    }
}

// Quarnrig from the build folder on a throw-away home: installs the real service (its own
// "/regserver" registers it at the shared copy), writes the settings of a repair, and removes
// everything again; with options.xml beside a copy of the program the settings go there.
TEST(Quarnrig, InstallsAndRemovesTheServiceAsAProgram) {
    TempHome home;
    const QString bin = ProgramFolder();
    ASSERT_TRUE(QFileInfo::exists(bin + "Quarnrig"));
    auto run = [&](const QString& program, const QStringList& args, QString& out) {
        QProcess p;
        p.setProgram(program);
        p.setArguments(args);
        p.start();
        if (!p.waitForFinished(180000))
            return -1;
        out = QString::fromLocal8Bit(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    };
    const QString shared = TServiceInstallation::SharedFolder();
    QString out;
    ASSERT_EQ(run(bin + "Quarnrig", {}, out), 0);
    EXPECT_EQ(
        out,
        "service\nlangs\nie\nregister com servers\nregistered\nff\nopera\ngoogle\ngoogle chrome\nok!!!\n");
    EXPECT_TRUE(QFileInfo(shared + "QUARNFavoritiesService").isExecutable());
    EXPECT_TRUE(TServiceInstallation::IsRegisteredAt(shared + "QUARNFavoritiesService"));

    ASSERT_EQ(run(bin + "Quarnrig", {"/f287"}, out), 0);
    EXPECT_EQ(out, "flags: 287\ninstalling service\nservice installed\nregister com servers\nregistered\n");
    {
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Brellwick\\Quarn Favorites"));
        EXPECT_TRUE(reg.ReadBool("OpenQNInNewTab"));
        EXPECT_EQ(reg.ReadInteger("LinkOpenMode"), 1);
    }

    ASSERT_EQ(run(bin + "Quarnrig", {"/U"}, out), 0);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(QFileInfo::exists(shared));
    // The settings the repair stored go with the buttons (and their key, which held nothing else).
    EXPECT_FALSE(TRegistry(HKEY_CURRENT_USER).KeyExists("\\Software\\Brellwick\\Quarn Favorites"));
    TRegistry reg(HKEY_CLASSES_ROOT);
    EXPECT_FALSE(reg.KeyExists(QLatin1String(RenderServerKey)));

    // Portable: options.xml beside the program takes the settings.
    const QString portable = home.file("portable/");
    QDir().mkpath(portable);
    ASSERT_TRUE(QFile::copy(bin + "Quarnrig", portable + "Quarnrig"));
    WriteFile(portable + "options.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MainRoot/>");
    ASSERT_EQ(run(portable + "Quarnrig", {"/f0"}, out), 0);
    const QByteArray xml = ReadFile(portable + "options.xml");
    EXPECT_TRUE(xml.contains("<LinkOpenMode>0</LinkOpenMode>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("OpenQNInNewTab")) << xml.toStdString();
    // Nothing goes to the registry (whose installer settings the removal above took away).
    EXPECT_FALSE(TRegistry(HKEY_CURRENT_USER).KeyExists("\\Software\\Brellwick\\Quarn Favorites"));
}
