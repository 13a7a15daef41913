// The Firefox buttons as a person meets them: Quarnrig installs the extension into a profile of a
// throw-away home, the real firefox-esr runs on a private X server (Xvfb) with a page, and the
// manager starts later, as a later start of an installed program (links only):
//   - both buttons are in sight without opening a panel, with the product's pictures: "open" in
//     the toolbar, "add" in the address bar;
//   - while the manager does not run, a click on "add" puts the red sign on the button;
//   - once it runs, a click on "add" stores the shown page in the manager's database, and the
//     sign goes when the manager's answer reached the extension.
// Firefox and the manager share a network namespace of their own (unshare -rn, its loopback
// brought up), where Firefox reaches nothing but the manager's fixed port and the test's page:
// the extension's address is the manager's usual one, 127.0.0.1:8998, which no other test or
// program of the machine sees there. Skipped (with the reason) where firefox-esr, Xvfb, xdotool,
// /usr/bin/python3 (the page's server) or user namespaces are missing.
#include "group_process.h"
#include "manager_logs.h"
#include "platform/paths.h"
#include "program_settings.h"
#include "support/browser_run.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "x_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

const QString kPage = "http://127.0.0.1:8080/page.html";

// The page's server in the namespace, which it makes: its loopback up, one page for every request,
// "ready" on its output once it listens.
const char* const kPageServer = R"(import socket
body = b"<html><head><title>Page to add</title></head><body><h1>A page to add</h1></body></html>"
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 8080))
s.listen(16)
print("ready", flush=True)
while True:
    c, _ = s.accept()
    try:
        c.recv(65536)
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    except OSError:
        pass
    c.close()
)";

// Preferences of the test's own, so that a new profile shows the page and nothing else.
const char* const kQuietProfile =
    "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
    "user_pref(\"datareporting.policy.dataSubmissionPolicyBypassNotification\", true);\n"
    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n";

// Where a button's picture shows in the band of Firefox's toolbars: the centre of the pixels near
// Colour, when there are enough of them for a button.
std::optional<QPoint> PictureAt(const QImage& Screen, QColor Colour, int MinPixels = 40) {
    qint64 sx = 0, sy = 0, n = 0;
    for (int y = 0; y < std::min(Screen.height(), 110); ++y)
        for (int x = 0; x < Screen.width(); ++x) {
            const QColor c = Screen.pixelColor(x, y);
            if (std::abs(c.red() - Colour.red()) < 24 && std::abs(c.green() - Colour.green()) < 24 &&
                std::abs(c.blue() - Colour.blue()) < 24) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    if (n < MinPixels)
        return std::nullopt;
    return QPoint(int(sx / n), int(sy / n));
}

// Pred for WaitFor, asked at most every 200 ms (a screen grab or a database query each time).
std::function<bool()> Every200Ms(std::function<bool()> Pred) {
    auto clock = std::make_shared<QElapsedTimer>();
    return [clock, Pred = std::move(Pred)] {
        if (clock->isValid() && clock->elapsed() < 200)
            return false;
        clock->start();
        return Pred();
    };
}

// The pictures' own colours (Quarnkit/Images) and the sign's.
const QColor kAddGreen(46, 139, 87), kOpenBlue(30, 96, 178), kSignRed(215, 0, 34);

struct FirefoxButtonsOnADisplay : ::testing::Test {
    TempHome home;
    QList<QProcess*> started; // ended in reverse order
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<TXDisplay> x;
    QString display, xdotool, firefox, controlPath, profile;
    QProcess* netns = nullptr; // the namespace's first process: the page's server
    QProcess* manager = nullptr;
    TGroupProcess browser;
    int port = 0;

    void SetUp() override {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        xdotool = QStandardPaths::findExecutable("xdotool");
        firefox = QStandardPaths::findExecutable("firefox-esr");
        if (xvfb.isEmpty() || xdotool.isEmpty() || firefox.isEmpty() ||
            !QFileInfo("/usr/bin/python3").isExecutable())
            GTEST_SKIP() << "Xvfb, xdotool, firefox-esr or /usr/bin/python3 is not installed";
        if (const QString why = NamespaceMissing(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();

        // A profile as a person's Firefox has it, named by profiles.ini, and the installer's run.
        profile = home.file(".mozilla/firefox/e2e.default-esr");
        ASSERT_TRUE(QDir().mkpath(profile));
        ASSERT_TRUE(
            WriteText(home.file(".mozilla/firefox/profiles.ini"),
                      "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-esr\nIsRelative=1\n"
                      "Path=e2e.default-esr\nDefault=1\n"));
        ASSERT_TRUE(WriteText(profile + "/user.js", kQuietProfile));
        QProcess rig;
        rig.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        rig.setStandardOutputFile(QProcess::nullDevice());
        rig.start(QFileInfo(QUARNHIVE_PROGRAM).absolutePath() + "/Quarnrig", {"/f$2"});
        ASSERT_TRUE(rig.waitForFinished(180000));
        ASSERT_EQ(rig.exitCode(), 0);
        ASSERT_TRUE(QFileInfo::exists(profile + "/extensions/{A001AE6F-2978-4C71-95D5-79F3E08898C2}.xpi"));

        // The installer registered the page-render service too; the manager's later start, links only.
        TProgramSettings options;
        ASSERT_TRUE(options.WriteBoolean("FirstRun", false));
        ASSERT_TRUE(options.WriteBoolean("LoadLinksOnly", true));

        controlPath = home.file("control.sock");
        ASSERT_NO_FATAL_FAILURE(StartManagerSession(started, env, xvfb, "1280x800x24", controlPath, x, port));
        display = env.value("DISPLAY");
        env.remove("QUARN_LOCAL_SERVER_PORT"); // the extension's port, in the namespace
        env.insert("MOZ_CRASHREPORTER_DISABLE", "1");

        netns = StartProcess(
            started, env, "unshare",
            {"-rn", "sh", "-c",
             "PATH=$PATH:/usr/sbin:/sbin; ip link set lo up && exec /usr/bin/python3 -u -c \"$1\"", "sh",
             kPageServer},
            QProcess::SeparateChannels);
        QByteArray said;
        ASSERT_TRUE(WaitFor(
            [&] {
                netns->waitForReadyRead(100);
                said += netns->readAllStandardOutput();
                return said.contains("ready") || netns->state() == QProcess::NotRunning;
            },
            60000));
        ASSERT_TRUE(said.contains("ready"))
            << "the page's server did not start: " << netns->readAllStandardError().toStdString();
    }

    void TearDown() override {
        browser.Stop();
        EndStarted(started, manager, env);
    }

    static bool WriteText(const QString& Path, const QByteArray& Text) {
        QFile f(Path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Text) == Text.size();
    }

    // Program and Args in the namespace (the process is Program itself).
    QStringList InNamespace(const QString& Program, const QStringList& Args) const {
        return QStringList{"-t",   QString::number(netns->processId()), "-U", "-n", "--preserve-credentials",
                           Program} +
               Args;
    }

    bool ManagerRunning() const { return manager && manager->state() == QProcess::Running; }

    QStringList StoredLinks() {
        auto db = OpenTestShell(GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/qrn.fdb");
        return Column(*db, "select LINK from FAVORITIES_DOCUMENTS where LINK = :L and DELETED is null",
                      {kPage});
    }

    void Click(QPoint At) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(xdotool,
                   {"mousemove", "--sync", QString::number(At.x()), QString::number(At.y()), "click", "1"});
        ASSERT_TRUE(tool.waitForFinished(30000));
    }

    // The band of Firefox's toolbars at the top of the screen.
    QImage Toolbars() { return x->Grab(QRect(0, 0, 1280, 110)); }
    // The whole screen, kept in the home for a look after a failure; its path.
    std::string KeepScreen(const char* Name) {
        const QString path = home.file(QString(Name) + ".png");
        return GrabScreen(display).save(path) ? "the screen is in " + path.toStdString()
                                              : "no picture of the screen";
    }
};

} // namespace

TEST_F(FirefoxButtonsOnADisplay, BothButtonsAreInSightAFailedAddShowsItsSignAndAnAddThatWorksTakesItAway) {
    // Firefox first, while the manager is not running yet.
    ASSERT_TRUE(
        browser.Start("nsenter", InNamespace(firefox, {"--no-remote", "--profile", profile, kPage}), env));
    // Both pictures in the toolbars' band: the extension is loaded and its buttons are in sight.
    std::optional<QPoint> add, open;
    WaitFor(Every200Ms([&] {
                const QImage shot = Toolbars();
                add = PictureAt(shot, kAddGreen);
                open = PictureAt(shot, kOpenBlue);
                return (add && open) || !browser.Running();
            }),
            180000);
    ASSERT_TRUE(add && open) << "the buttons are not in sight; " << KeepScreen("buttons");
    // "Add" in the address bar, left of "open" in the toolbar, on the same line.
    EXPECT_LT(add->x(), open->x());
    EXPECT_LT(std::abs(add->y() - open->y()), 8);
    EXPECT_FALSE(PictureAt(Toolbars(), kSignRed, 10)) << "a sign before any add; " << KeepScreen("buttons");

    // Without the manager a click on "add" puts the sign on the button and stores nothing.
    ASSERT_NO_FATAL_FAILURE(Click(*add));
    std::optional<QPoint> sign;
    ASSERT_TRUE(
        WaitFor(Every200Ms([&] { return (sign = PictureAt(Toolbars(), kSignRed, 10)).has_value(); }), 60000))
        << "no sign on the add button; " << KeepScreen("failed");
    EXPECT_LT((*sign - *add).manhattanLength(), 24) << "the sign is not on the add button";

    // The manager starts (a later start of the installed program, links only).
    manager = StartProcess(started, env, "nsenter", InNamespace(QUARNHIVE_PROGRAM, {}));
    ASSERT_TRUE(WaitFor(
        [&] { return ManagerLogText("debug.log").contains("start-up finished") || !ManagerRunning(); },
        180000));
    ASSERT_TRUE(ManagerRunning()) << "the manager ended during its start-up" << ManagerLogs();
    EXPECT_TRUE(StoredLinks().isEmpty()) << "the failed add stored the page";

    // Now a click on "add" stores the page, and the extension takes the sign away once the
    // manager's answer reached it: the script acts on every answer, and an answer that it read
    // as a failure would leave the sign where it is.
    ASSERT_NO_FATAL_FAILURE(Click(*add));
    EXPECT_TRUE(WaitFor(Every200Ms([&] { return !StoredLinks().isEmpty(); }), 60000))
        << "the page was not added" << ManagerLogs();
    EXPECT_TRUE(WaitFor(Every200Ms([&] { return !PictureAt(Toolbars(), kSignRed, 10); }), 60000))
        << "the sign stayed after an add that worked; " << KeepScreen("added");
    EXPECT_TRUE(PictureAt(Toolbars(), kAddGreen)) << "the add button is gone; " << KeepScreen("added");
    EXPECT_EQ(StoredLinks().size(), 1);

    // The manager ends at a termination signal, as at the session's end.
    manager->terminate();
    ASSERT_TRUE(manager->waitForFinished(120000));
    EXPECT_EQ(manager->exitCode(), 0);
}
