// The Quarnhive program on a private X server (Xvfb, trayer as the tray, xdotool as the person),
// started as a later start of an installed program over a database that holds a folder "Long" and
// a bookmark whose address has a blank and a "|" in it:
//   - a double click on the tray icon opens the favorites window; a click on the bookmark's tile
//     hands the browser (a script standing in for it, recording its arguments) the address
//     percent-encoded, as its one argument, also with "Open Link in Current Tab" set;
//   - the folder renamed from its menu to "LONG" (only the letter case changes) is stored so;
//   - a browser that ends at once with an error (as Chromium run by root without its switch) is
//     written to the error log with its words, and a message tells the person the page did not open.
// Skipped (with the reason) where Xvfb, trayer or xdotool is missing or no X server starts.
#include "common/db/db_session.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "core/options_manager.h"
#include "group_process.h"
#include "manager_logs.h"
#include "platform/file_utils.h"
#include "platform/host_window_x11.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "program_settings.h"
#include "support/favdb_test_support.h"
#include "support/http_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "test_control_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

const QString kLink = "http://127.0.0.1:9/a b|c?q={x}";
const QString kLinkEncoded = "http://127.0.0.1:9/a%20b%7Cc?q=%7Bx%7D";

// What an installation and an earlier start leave behind, with links-only mode on (no page is
// captured) and the current-tab setting.
void PrepareLinkOpenStart() {
    PrepareLaterStart();
    if (::testing::Test::HasFatalFailure())
        return;
    TProgramSettings options;
    ASSERT_TRUE(options.WriteBoolean("LoadLinksOnly", true));
    ASSERT_TRUE(options.WriteInteger("LinkOpenMode", 1));
    ASSERT_TRUE(options.WriteBoolean("Import\\Done", true)); // no offer to import on the first selection
}

QString DatabasePath() {
    return GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/qrn.fdb";
}

// The database: under the root, the folder "Long" in the first place, the bookmark in the second.
struct TSeed {
    TGUID Folder, Bookmark;
};
TSeed SeedDatabase() {
    TSeed seed;
    EXPECT_TRUE(QDir().mkpath(QFileInfo(DatabasePath()).absolutePath()));
    CopyFreshDatabase(DatabasePath());
    TConnectionManager manager;
    manager.SetDBPath(DatabasePath());
    TFavEntityController controller(&manager, nullptr);
    std::unique_ptr<TFavFolder> root = controller.FindSpecialFolder(fetFavRootFolder);
    EXPECT_TRUE(root);
    if (!root)
        return seed;
    TFavFolder folder(TGUID::Create());
    folder.SetParentID(root->ID());
    folder.SetName("Long");
    folder.SetPosNum(0);
    EXPECT_TRUE(controller.StoreFavorite(folder));
    TFavDoc doc(TGUID::Create());
    doc.SetParentID(root->ID());
    doc.SetName("Odd address");
    doc.SetLink(kLink);
    doc.SetPosNum(1);
    EXPECT_TRUE(controller.StoreFavorite(doc));
    seed.Folder = folder.ID();
    seed.Bookmark = doc.ID();
    return seed;
}

QString StoredName(const TGUID& id) {
    std::unique_ptr<TFIBDatabaseShell> db = OpenTestShell(DatabasePath());
    return Scalar(*db, "select NAME from FAVORITIES_DOCUMENTS where ID = :ID", {id.ToBytes()}).toString();
}

struct LinkOpenOnADisplay : ::testing::Test {
    TempHome home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString xdotool = QStandardPaths::findExecutable("xdotool");
    QString display;
    TGroupProcess server, tray, manager;
    TSeed seed;
    QPoint bookmarkTile, folderTile;
    std::unique_ptr<TTestControlClient> control;

    // Runs xdotool with the arguments to its end.
    void Tool(const QStringList& Args) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(xdotool, Args);
        tool.waitForFinished(30000);
    }
    static QStringList At(QPoint p) { return {QString::number(p.x()), QString::number(p.y())}; }
    std::string Shot() {
        GrabScreen(display).save(QDir::current().absoluteFilePath("link_open_e2e.png"));
        return std::string(" (screen: link_open_e2e.png)");
    }

    // The manager on a display of its own with Opener as the program that opens addresses, and its
    // favorites window opened from the tray with the root's tiles shown. Skips where the tools
    // are missing or no X server starts.
    void OpenFavoritesWindow(const QString& Opener) {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString trayer = QStandardPaths::findExecutable("trayer");
        if (xvfb.isEmpty() || trayer.isEmpty() || xdotool.isEmpty())
            GTEST_SKIP() << "Xvfb, trayer or xdotool is not installed";

        // A display of its own: Xvfb writes the number it took once it accepts connections.
        ASSERT_TRUE(server.Start(
            xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-dpi", "96", "-nolisten", "tcp"}, env));
        QByteArray number;
        WaitFor(
            [&] {
                server.Process().waitForReadyRead(100);
                number += server.Process().readAllStandardOutput();
                return number.contains('\n') || !server.Running();
            },
            std::chrono::seconds(60));
        if (!server.Running() || number.trimmed().isEmpty())
            GTEST_SKIP() << "no X server can be started here";
        display = ":" + QString::fromLatin1(number.trimmed());

        PrepareLinkOpenStart();
        if (HasFatalFailure())
            return;
        seed = SeedDatabase();
        ASSERT_FALSE(seed.Bookmark.IsNull());

        const int port = FreeLoopbackPort();
        env.insert("DISPLAY", display);
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("DBUS_SESSION_BUS_ADDRESS"); // the icon goes to the X tray
        env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
        env.insert("QUARN_URL_OPENER", Opener);
        control = std::make_unique<TTestControlClient>(home.file("control.sock"));
        env.insert("QUARN_TEST_CONTROL", home.file("control.sock"));

        // The tray in the top left corner, then the manager.
        ASSERT_TRUE(tray.Start(trayer,
                               {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "48",
                                "--heighttype", "pixel", "--height", "24", "--SetDockType", "false",
                                "--expand", "false", "--transparent", "false"},
                               env));
        ASSERT_TRUE(manager.Start(QUARNHIVE_PROGRAM, {}, env));
        ASSERT_TRUE(
            WaitFor([&] { return !manager.Running() || HttpGet("127.0.0.1", port, "/", 5000).Status == 200; },
                    std::chrono::seconds(120)))
            << "the manager's local server did not answer" << ManagerLogs();
        ASSERT_TRUE(manager.Running()) << "the manager ended by itself" << ManagerLogs();

        // A double click on the tray icon opens the favorites window, a top-level window of the
        // manager titled "Quarn Favorites".
        TX11HostWindowSystem windows(display);
        ASSERT_TRUE(windows.Connected());
        uint32_t favorites = 0;
        QElapsedTimer sinceClick;
        ASSERT_TRUE(WaitFor(
            [&] {
                for (uint32_t w : windows.TopLevelWindowIds())
                    if (windows.PidOf(w) == manager.Pid() && windows.IsViewable(w) &&
                        windows.TitleOf(w) == "Quarn Favorites")
                        favorites = w;
                if (!favorites && (!sinceClick.isValid() || sinceClick.elapsed() > 5000)) {
                    Tool({"mousemove", "12", "12", "click", "--repeat", "2", "--delay", "80", "1"});
                    sinceClick.restart();
                }
                return favorites != 0 || !manager.Running();
            },
            std::chrono::seconds(120)))
            << "no favorites window opened" << ManagerLogs();
        // The root's tiles as the window shows them: the bookmark and the folder.
        const std::optional<TItem> bookmarkItem = control->WaitItem("tile", "Odd address");
        const std::optional<TItem> folderItem = control->WaitItem("tile", "Long");
        ASSERT_TRUE(bookmarkItem && folderItem) << "the root's tiles are not shown" << ManagerLogs();
        bookmarkTile = bookmarkItem->Centre();
        folderTile = folderItem->Centre();
    }

    void ExitManager() {
        QProcess exitStart;
        exitStart.setProcessEnvironment(env);
        exitStart.start(QUARNHIVE_PROGRAM, {"exit"});
        exitStart.waitForFinished(30000);
        EXPECT_TRUE(manager.Process().waitForFinished(30000));
    }
};

} // namespace

TEST_F(LinkOpenOnADisplay, ABookmarkOpensEncodedAndACaseOnlyRenameIsStored) {
    // The browser: a script that writes each argument it gets on a line of its own.
    const QString opened = home.file("opened.txt");
    const QString opener = home.file("opener.sh");
    ASSERT_TRUE(WriteFileAtomically(
        opener,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + QFile::encodeName(opened) + "'\n",
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ASSERT_NO_FATAL_FAILURE(OpenFavoritesWindow(opener));
    if (IsSkipped())
        return;
    const auto at = At;
    const auto shot = [this] { return Shot(); };

    // The bookmark: its address reaches the browser encoded, as one argument.
    Tool(QStringList{"mousemove"} + at(bookmarkTile));
    const auto openedText = [&] {
        const auto text = ReadWholeFile(opened);
        return text ? QString::fromUtf8(*text) : QString();
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            if (openedText().isEmpty())
                Tool(QStringList{"mousemove"} + at(bookmarkTile) + QStringList{"click", "1"});
            return !openedText().isEmpty();
        },
        std::chrono::seconds(60)))
        << "the bookmark's click opened nothing" << shot() << ManagerLogs();
    EXPECT_EQ(openedText().split('\n', Qt::SkipEmptyParts).first(), kLinkEncoded);

    // The folder renamed from its menu: only the letter case changes, and it is stored.
    Tool(QStringList{"mousemove", "--sync"} + at(folderTile) + QStringList{"click", "3"});
    const std::optional<TItem> rename = control->WaitItem("menu", "Rename", false, 60000);
    ASSERT_TRUE(rename) << "the folder's menu has no Rename" << shot() << ManagerLogs();
    Tool(QStringList{"mousemove", "--sync"} + at(rename->Centre()) + QStringList{"click", "1"});
    ASSERT_TRUE(control->WaitItem("edit", "Long", true, 60000))
        << "no name editor" << shot() << ManagerLogs();
    Tool({"key", "ctrl+a", "type", "LONG"});
    Tool({"key", "Return"});
    EXPECT_TRUE(WaitFor([&] { return StoredName(seed.Folder) == "LONG"; }, std::chrono::seconds(60)))
        << "stored: " << StoredName(seed.Folder).toStdString() << shot() << ManagerLogs();

    ExitManager();
}

// The browser the click starts ends at once with an error (as Chromium run by root without
// "--no-sandbox" does): the page did not open, and the person is told so in a message that quotes
// the browser's words; the error log has them with its exit code.
TEST_F(LinkOpenOnADisplay, ABrowserThatEndsAtOnceWithAnErrorIsLoggedAndThePersonIsTold) {
    const QString opener = home.file("chromium");
    const QString started = home.file("started.txt");
    ASSERT_TRUE(
        WriteFileAtomically(opener,
                            "#!/bin/sh\necho \"$1\" >> '" + QFile::encodeName(started) +
                                "'\necho '[1217/044711.123:ERROR:zygote_host_impl_linux.cc(100)] Running as "
                                "root without --no-sandbox "
                                "is not supported. See https://crbug.com/638180.' >&2\nexit 1\n",
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ASSERT_NO_FATAL_FAILURE(OpenFavoritesWindow(opener));
    if (IsSkipped())
        return;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!QFileInfo::exists(started))
                Tool(QStringList{"mousemove"} + At(bookmarkTile) + QStringList{"click", "1"});
            return QFileInfo::exists(started);
        },
        std::chrono::seconds(60)))
        << "the bookmark's click started nothing" << Shot() << ManagerLogs();
    // The message, in front of the person: its text and its OK button.
    const std::optional<TItem> message = control->WaitItem(
        "label", "The page did not open: chromium ended at once with an error.", false, 60000);
    ASSERT_TRUE(message) << "no message" << Shot() << TTestControlClient::Describe(control->List())
                         << ManagerLogs();
    EXPECT_TRUE(message->Text.contains("Running as root without --no-sandbox is not supported."))
        << message->Text.toStdString();
    const QString errors = ManagerLogText("error.log");
    EXPECT_TRUE(errors.contains("chromium ended with exit code 1")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("Running as root without --no-sandbox is not supported."))
        << errors.toStdString();
    Shot();
    const std::optional<TItem> ok = control->WaitItem("button", "OK", true, 30000);
    ASSERT_TRUE(ok) << Shot() << ManagerLogs();
    Tool(QStringList{"mousemove", "--sync"} + At(ok->Centre()) + QStringList{"click", "1"});
    EXPECT_TRUE(WaitFor([&] { return !control->Find("label", "The page did not open", false); }, 30000))
        << "the message stayed" << Shot();
    ExitManager();
}
