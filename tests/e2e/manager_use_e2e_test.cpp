// The manager used as a person uses it: the real Quarnhive process on a virtual X server (Xvfb)
// with a tray (trayer), driven with the mouse and the keyboard (xdotool) through its tray menu
// and its windows; each step is checked in its database or on the screen. The stack's tiles show
// their option buttons under the pointer (waiting for a picture, with one, and links only), and
// each button works by a click at its place. Where the controls stand on the screen comes from
// the program's test channel (QUARN_TEST_CONTROL, app/test_control.h), which only reports. Pages are served
// on a loopback port of this test; the Firefox profile is the fixture firefox-esr wrote, imported with "Load
// links only" on. A second session ends the program while the import wizard stores a large generated Chromium
// store. Skipped where Xvfb, trayer or xdotool is not installed.
#include "core/options_manager.h"
#include "group_process.h"
#include "manager_logs.h"
#include "platform/file_utils.h"
#include "platform/paths.h"
#include "program_settings.h"
#include "support/favdb_test_support.h"
#include "support/http_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "test_control_client.h"
#include "x_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace {

// Pages of one colour each on a loopback port; "slow" pages answer after a few seconds, so their
// capture stays pending that long.
class TColourPages {
public:
    TColourPages() {
        server.Get(R"(/(\w+)\.html)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            {
                std::lock_guard<std::mutex> lock(countLock);
                ++counts[name];
            }
            if (name.rfind("slow", 0) == 0)
                std::this_thread::sleep_for(std::chrono::seconds(8));
            if (name.rfind("hold", 0) == 0) {
                // Held until the test lets go (or a while has passed): the capture stays pending.
                std::unique_lock<std::mutex> lock(countLock);
                holdGone.wait_for(lock, std::chrono::seconds(120), [this] { return !holding; });
            }
            const std::string colour = name.find("red") != std::string::npos     ? "#c81e1e"
                                       : name.find("green") != std::string::npos ? "#1e9632"
                                                                                 : "#1e46c8";
            res.set_content("<html><head><title>Page " + name +
                                "</title></head><body style=\"margin:0;"
                                "background:" +
                                colour + "\"><div style=\"height:3000px\"></div></body></html>",
                            "text/html");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~TColourPages() {
        LetGo();
        server.stop();
        thread.join();
    }
    QString Address(const QString& name) const {
        return QStringLiteral("http://127.0.0.1:%1/%2.html").arg(port).arg(name);
    }
    // The "hold" pages answer from now on.
    void LetGo() {
        {
            std::lock_guard<std::mutex> lock(countLock);
            holding = false;
        }
        holdGone.notify_all();
    }
    // How often the page was asked for (each capture asks once).
    int Requests(const std::string& name) {
        std::lock_guard<std::mutex> lock(countLock);
        return counts[name];
    }

private:
    std::mutex countLock;
    std::condition_variable holdGone;
    bool holding = true;
    std::map<std::string, int> counts;
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

class ManagerOnADisplay : public ::testing::Test {
protected:
    TempHome home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QList<QProcess*> started; // ended in reverse order
    QProcess* manager = nullptr;
    std::unique_ptr<TXDisplay> x;
    QString xdotool, controlPath, dbPath, openedPath;
    int port = 0;

    void SetUp() override {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString trayer = QStandardPaths::findExecutable("trayer");
        xdotool = QStandardPaths::findExecutable("xdotool");
        if (xvfb.isEmpty() || trayer.isEmpty() || xdotool.isEmpty())
            GTEST_SKIP() << "Xvfb, trayer or xdotool is not installed";
        controlPath = home.file("control.sock");
        ASSERT_NO_FATAL_FAILURE(StartManagerSession(started, env, xvfb, "1280x900x24", controlPath, x, port));
        // Addresses the program opens in the browser are only written down.
        openedPath = home.file("opened.txt");
        const QString opener = home.file("opener.sh");
        {
            QFile script(opener);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(openedPath).toUtf8());
        }
        QFile(opener).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("QUARN_URL_OPENER", opener);
        dbPath = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/qrn.fdb";

        // Not a first start: no assistant and no first-run work in the way.
        TProgramSettings settings;
        ASSERT_TRUE(settings.WriteBoolean("FirstRun", false));

        Start(trayer, TrayHostArguments());
        ASSERT_TRUE(WaitFor([&] { return x->SelectionOwner("_NET_SYSTEM_TRAY_S0") != 0; }, 60000))
            << "the tray host did not take the tray";
    }

    void TearDown() override { EndStarted(started, manager, env); }

    QProcess* Start(const QString& Program, const QStringList& Args,
                    QProcess::ProcessChannelMode Channels = QProcess::ForwardedChannels) {
        return StartProcess(started, env, Program, Args, Channels);
    }

    // The manager started as the session would, its local server answering; the start-up's
    // question about the page-render service (this HOME never ran the installer) answered No.
    void StartManager() {
        manager = Start(QUARNHIVE_PROGRAM, {});
        ASSERT_TRUE(WaitFor(
            [&] {
                return HttpGet("127.0.0.1", port, "/test.html", 3000).Status == 200 ||
                       manager->state() != QProcess::Running;
            },
            180000));
        ASSERT_EQ(manager->state(), QProcess::Running) << "Quarnhive ended during its start-up";
        std::optional<TItem> no;
        ASSERT_TRUE(WaitFor([&] { return (no = Find("button", "No")).has_value(); }, 120000))
            << "the question about the page-render service did not come";
        // The question does not hold the server or the tray back.
        EXPECT_EQ(HttpGet("127.0.0.1", port, "/test.html", 10000).Status, 200);
        EXPECT_TRUE(WaitFor([&] { return TrayIconWindow() != 0; }, 60000)) << "no tray icon while it asks";
        Click(no->Centre());
        ASSERT_TRUE(WaitFor([&] { return !Find("button", "No"); }, 30000));
    }

    // What the program's windows show now.
    std::vector<TItem> List() { return TTestControlClient(controlPath).List(); }
    std::optional<TItem> Find(const QString& Kind, const QString& Text, bool Exact = true) {
        return TTestControlClient(controlPath).Find(Kind, Text, Exact);
    }
    std::optional<TItem> WaitItem(const QString& Kind, const QString& Text, bool Exact = true,
                                  int Ms = 60000) {
        return TTestControlClient(controlPath).WaitItem(Kind, Text, Exact, Ms);
    }
    std::optional<TItem> TileWithLink(const QString& Kind, const QString& Link) {
        return TTestControlClient(controlPath).TileWithLink(Kind, Link);
    }

    void Tool(const QStringList& Args) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(xdotool, Args);
        tool.waitForFinished(30000);
    }
    void MoveTo(QPoint P) { Tool({"mousemove", "--sync", QString::number(P.x()), QString::number(P.y())}); }
    void Click(QPoint P, int Button = 1, int Repeat = 1) {
        MoveTo(P);
        Tool({"click", "--repeat", QString::number(Repeat), "--delay", "80", QString::number(Button)});
    }
    void Key(const QString& Keys) { Tool({"key", "--delay", "50", Keys}); }
    void Type(const QString& Text) { Tool({"type", "--delay", "30", Text}); }
    // A click that a person repeats when the window did not take it (the first click after a
    // menu closed can go to the menu's end): until Done holds, at most three clicks.
    bool ClickUntil(const TItem& Item, const std::function<bool()>& Done, bool AtTheLeft = false) {
        // A check box takes clicks on its box and its text only: the box at its left end.
        const QPoint at = AtTheLeft ? QPoint(Item.Rect.left() + 8, Item.Centre().y()) : Item.Centre();
        for (int i = 0; i < 3; ++i) {
            Click(at);
            if (WaitFor(Done, 10000))
                return true;
        }
        return false;
    }
    // A drag with the left button in small steps, as a hand makes it.
    void Drag(QPoint From, QPoint To) {
        MoveTo(From);
        Tool({"mousedown", "1"});
        for (int i = 1; i <= 12; ++i)
            MoveTo(From + (To - From) * i / 12);
        Tool({"mouseup", "1"});
    }
    // A favorite dragged with the left button onto the view's folder tile named Folder, as a hand
    // makes it: held at Grip, moved in small steps onto the folder, and let go there once the
    // folder is lit as the place of the drop. A drag begins only after the button was held a
    // moment, and a busy program may begin it and answer it well after the hand arrived: the hand
    // rests on the folder, moving a little, until it sees the folder lit (at most a minute). A
    // picture of the lit folder goes to manager_drop_onto_<Shot>.png in the working folder.
    // Whether the folder was lit when the hand let go.
    bool DragOntoFolder(QPoint Grip, const QString& Folder, const char* Shot) {
        const std::optional<TItem> target = Find("tile", Folder);
        if (!target)
            return false;
        const QPoint to = target->Centre();
        MoveTo(Grip);
        Tool({"mousedown", "1"});
        for (int i = 1; i <= 12; ++i)
            MoveTo(Grip + (to - Grip) * i / 12);
        QElapsedTimer held;
        held.start();
        bool lit = false;
        for (int i = 0; !lit && held.elapsed() < 60000; ++i) {
            const std::optional<TItem> now = Find("tile", Folder);
            lit = now && now->Lit();
            if (!lit)
                MoveTo(to + QPoint(i % 2, i % 2));
        }
        if (lit)
            x->Grab(target->Rect.adjusted(-12, -12, 12, 12))
                .save(QDir::current().absoluteFilePath(
                    QStringLiteral("manager_drop_onto_%1.png").arg(QLatin1String(Shot))));
        Tool({"mouseup", "1"});
        return lit;
    }
    // Where a hand takes hold of the stack tile that shows Link to drag it: the pointer rests on
    // the tile until its option buttons have come, as a person sees them, and holds its picture
    // clear of them (a press on an option button belongs to the button and drags nothing).
    std::optional<QPoint> StackTileGrip(const QString& Link) {
        const std::map<QString, TItem> buttons = HoverStackTile(Link, "grip");
        const std::optional<TItem> tile = TileWithLink("stacktile", Link);
        if (!tile || buttons.size() != 3)
            return std::nullopt;
        const QRect picture = tile->PictureRect() & tile->Rect;
        const QRect area = picture.isEmpty() ? tile->Rect : picture;
        // The buttons stand in the picture's upper part: the lowest clear point, in the middle.
        for (int y = area.bottom() - 4; y >= area.top() + 4; --y) {
            const QPoint p(area.center().x(), y);
            if (std::none_of(buttons.begin(), buttons.end(),
                             [&](const auto& b) { return b.second.Rect.adjusted(-4, -4, 4, 4).contains(p); }))
                return p;
        }
        return std::nullopt;
    }

    // A place in the favorites window below its tiles, where a click hits none of them.
    std::optional<QPoint> EmptyPlaceBelowTheTiles() {
        const std::optional<TItem> window = Find("window", "Quarn Favorites", false);
        if (!window)
            return std::nullopt;
        QRect tiles;
        for (const TItem& i : List())
            if (i.Kind == "tile")
                tiles |= i.Rect;
        const QPoint empty(tiles.left() + 20, tiles.bottom() + 40);
        if (!window->Rect.contains(empty))
            return std::nullopt;
        return empty;
    }

    // The shown top-level windows that cover Point, top first, with their class and title.
    std::string WindowsAt(QPoint Point) {
        std::string text;
        const auto stack = x->TopLevelStack();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if (it->second.contains(Point))
                text += (text.empty() ? "" : ", then ") + std::to_string(it->first) + " '" +
                        x->Class(it->first).toStdString() + "' '" + x->Title(it->first).toStdString() + "'";
        return text.empty() ? "no window" : text;
    }
    // The manager's icon in the tray (0 while there is none).
    uint32_t TrayIconWindow() { return ManagerTrayIcon(*x); }
    // A right click on the tray icon, until its menu shows Entry.
    void OpenTrayMenu(const QString& Entry, std::optional<TItem>* Item = nullptr) {
        ASSERT_EQ(manager->state(), QProcess::Running) << "the program has ended" << ManagerLogs();
        const uint32_t icon = TrayIconWindow();
        ASSERT_NE(icon, 0u) << "no tray icon";
        // No window manager keeps the tray above the program's windows: raised as a panel is, and
        // clicked once the screen shows it there.
        const uint32_t tray = TWindows{*x}.TopLevel(icon);
        const QPoint at = x->Origin(icon) + QPoint(6, 6);
        Tool({"windowraise", QString::number(tray)});
        ASSERT_TRUE(WaitFor([&] { return x->TopLevelAt(at) == tray; }, 30000))
            << "the tray stays under another window at " << at.x() << "," << at.y() << ": " << WindowsAt(at);
        Click(at, 3);
        const std::optional<TItem> item = WaitItem("menu", Entry, false, 60000);
        ASSERT_TRUE(item) << "the tray menu did not show " << Entry.toStdString() << "; at the click's place "
                          << at.x() << "," << at.y() << " now: " << WindowsAt(at);
        if (Item)
            *Item = item;
    }
    // A right click on the tray icon and a click on the entry of its menu.
    void TrayMenu(const QString& Entry) {
        std::optional<TItem> item;
        ASSERT_NO_FATAL_FAILURE(OpenTrayMenu(Entry, &item));
        Click(item->Centre());
    }

    std::unique_ptr<TFIBDatabaseShell> Db() { return OpenTestShell(dbPath); }
    QVariant DbValue(const QString& Sql, const QVariantList& Params = {}) {
        auto db = Db();
        return Scalar(*db, Sql, Params);
    }
    // The ID (hex) of the live favorite named Name.
    QString IdOf(const QString& Name) {
        auto db = Db();
        return Column(*db, "select ID from FAVORITIES_DOCUMENTS where NAME = :N and DELETED is null", {Name})
            .value(0);
    }
    QString ParentOf(const QString& Name) {
        auto db = Db();
        return Column(*db, "select FID from FAVORITIES_DOCUMENTS where NAME = :N and DELETED is null", {Name})
            .value(0);
    }
    QString ParentOfLink(const QString& Link) {
        auto db = Db();
        return Column(*db, "select FID from FAVORITIES_DOCUMENTS where LINK = :L and DELETED is null", {Link})
            .value(0);
    }

    // The pointer rests on the stack tile that shows Link: its three option buttons come, each
    // inside the tile; they are returned by their hints. A picture of the tile and its
    // surroundings is written to manager_hovered_stack_tile_<Shot>.png in the working folder.
    std::map<QString, TItem> HoverStackTile(const QString& Link, const char* Shot) {
        static const QStringList hints{"Delete", "Open in a New Window", "Refresh Thumbnail Image"};
        std::map<QString, TItem> buttons;
        std::optional<TItem> tile = TileWithLink("stacktile", Link);
        EXPECT_TRUE(tile) << "no stack tile for " << Link.toStdString();
        if (!tile)
            return buttons;
        auto anyShown = [&] {
            for (const TItem& i : List())
                if (i.Kind == "button" && hints.contains(i.Text))
                    return true;
            return false;
        };
        // From away from the stack (where no tile shows its buttons) into the tile from its left
        // edge, as a hand comes, and resting on its upper middle.
        MoveTo(QPoint(2, 450));
        EXPECT_TRUE(WaitFor([&] { return !anyShown(); }, 30000))
            << "the buttons stayed after the pointer left";
        MoveTo(QPoint(tile->Rect.left() - 10, tile->Rect.top() + tile->Rect.height() / 3));
        MoveTo(QPoint(tile->Rect.left() + 4, tile->Rect.top() + tile->Rect.height() / 3));
        MoveTo(QPoint(tile->Rect.center().x(), tile->Rect.top() + tile->Rect.height() / 3));
        const bool shown = WaitFor(
            [&] {
                buttons.clear();
                for (const TItem& i : List())
                    if (i.Kind == "button" && hints.contains(i.Text))
                        buttons[i.Text] = i;
                return buttons.size() == 3;
            },
            30000);
        const QRect around = tile->Rect.adjusted(-12, -12, 12, 12) & QRect(0, 0, 1280, 900);
        EXPECT_TRUE(shown) << "the option buttons did not come over the tile; "
                           << TTestControlClient::Describe(List());
        x->Grab(around).save(QDir::current().absoluteFilePath(
            QStringLiteral("manager_hovered_stack_tile_%1.png").arg(QLatin1String(Shot))));
        std::printf("the stack tile %s (%s) at %d,%d %dx%d under the pointer:", Link.toUtf8().constData(),
                    Shot, tile->Rect.x(), tile->Rect.y(), tile->Rect.width(), tile->Rect.height());
        for (const auto& [hint, b] : buttons)
            std::printf(" %s at %d,%d %dx%d;", hint.toUtf8().constData(), b.Rect.x(), b.Rect.y(),
                        b.Rect.width(), b.Rect.height());
        std::printf("\n");
        for (const auto& [hint, b] : buttons) {
            EXPECT_FALSE(b.Rect.isEmpty()) << hint.toStdString();
            EXPECT_TRUE(tile->Rect.contains(b.Rect)) << hint.toStdString() << " lies outside the tile";
        }
        return buttons;
    }

    // The stack's option buttons shown now, each with the link of the tile it lies in ("" for
    // none).
    std::vector<std::pair<QString, TItem>> ShownOptionButtons() {
        static const QStringList hints{"Delete", "Open in a New Window", "Refresh Thumbnail Image"};
        const std::vector<TItem> items = List();
        std::vector<std::pair<QString, TItem>> shown;
        for (const TItem& b : items)
            if (b.Kind == "button" && hints.contains(b.Text)) {
                QString in;
                for (const TItem& t : items)
                    if (t.Kind == "stacktile" && t.Rect.contains(b.Rect))
                        in = t.Link();
                shown.emplace_back(in, b);
            }
        return shown;
    }
    // Whether exactly the stack tile with Link shows its three buttons and no other tile any.
    bool OnlyTileWithButtons(const QString& Link) {
        const auto shown = ShownOptionButtons();
        return shown.size() == 3 &&
               std::all_of(shown.begin(), shown.end(), [&](const auto& b) { return b.first == Link; });
    }
    std::string DescribeButtons() {
        std::string out = "buttons shown:";
        for (const auto& [link, b] : ShownOptionButtons())
            out +=
                " " + b.Text.toStdString() + " in " + (link.isEmpty() ? "no tile" : link.toStdString()) + ";";
        return out;
    }
    // The stack tile whose rectangle holds P.
    std::optional<TItem> StackTileAt(QPoint P) {
        for (const TItem& t : List())
            if (t.Kind == "stacktile" && t.Rect.contains(P))
                return t;
        return std::nullopt;
    }
    // Count links-only pages put on the stack through the local server, the last on top; their
    // addresses, first added first.
    QStringList AddLinksOnlyPages(const TColourPages& Pages, int Count) {
        QStringList links;
        for (int i = 1; i <= Count; ++i) {
            links << Pages.Address(QStringLiteral("linksonly%1").arg(i));
            EXPECT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", links.back())).Status, 204);
        }
        EXPECT_TRUE(WaitFor(
            [&] {
                return std::all_of(links.begin(), links.end(), [&](const QString& l) {
                    return TileWithLink("stacktile", l).has_value();
                });
            },
            60000))
            << "not every page came on the stack; " << TTestControlClient::Describe(List());
        return links;
    }
    // A page put on the stack through the local server and captured: its tile shows its picture.
    void AddCapturedPage(const QString& Link) {
        ASSERT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", Link)).Status, 204);
        ASSERT_TRUE(WaitFor(
            [&] {
                return DbValue(
                           "select count(*) from FAVORITIES_DOCUMENTS where LINK = :L and REFRESHSITE = 0 "
                           "and THUMBNAIL is not null",
                           {Link})
                           .toInt() == 1;
            },
            180000))
            << "not captured";
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::optional<TItem> t = TileWithLink("stacktile", Link);
                return t && t->Picture();
            },
            60000))
            << "the tile shows no picture";
    }
    // The stack tile's picture as drawn now, in the tile's own coordinates.
    QRect PictureInTile(const QString& Link) {
        const std::optional<TItem> t = TileWithLink("stacktile", Link);
        return t ? t->PictureRect().translated(-t->Rect.topLeft()) : QRect();
    }
    // The tile's picture at rest: with the pointer away from the stack.
    QRect RestingPicture(const QString& Link) {
        MoveTo(QPoint(2, 450));
        EXPECT_TRUE(WaitFor([&] { return ShownOptionButtons().empty(); }, 30000)) << DescribeButtons();
        QRect rest;
        // Until it stays the same between two looks (a shrinking takes 200 ms).
        EXPECT_TRUE(WaitFor(
            [&] {
                const QRect before = rest;
                rest = PictureInTile(Link);
                return !rest.isEmpty() && rest == before;
            },
            30000));
        return rest;
    }
    // Wheel clicks where the pointer is: button 5 down, 4 up.
    void Wheel(bool Down, int Notches) {
        Tool({"click", "--repeat", QString::number(Notches), "--delay", "120", Down ? "5" : "4"});
    }

    // The favorites window from the tray, its first opening's import offer answered No.
    void OpenFavoritesWindowFirstTime() {
        ASSERT_NO_FATAL_FAILURE(TrayMenu("Show Favorites"));
        ASSERT_TRUE(WaitItem("label", "import bookmarks from your browser", false)) << "no import offer";
        const std::optional<TItem> no = WaitItem("button", "No");
        ASSERT_TRUE(no);
        Click(no->Centre());
        // The person goes on once the question has gone from the screen.
        ASSERT_TRUE(
            WaitFor([&] { return !Find("label", "import bookmarks from your browser", false); }, 30000))
            << "the import offer stays after No";
    }
    // "Load links only" from the tray, until the setting is stored.
    void LoadLinksOnly() {
        ASSERT_NO_FATAL_FAILURE(TrayMenu("Load links only"));
        ASSERT_TRUE(WaitFor(
            [&] {
                TProgramSettings settings;
                return settings.ReadBoolean("LoadLinksOnly", false);
            },
            30000));
    }

    // Whether the screen shows a pixel near Colour inside Area (a sparse grid of samples).
    bool ScreenShows(const QRect& Area, QColor Colour) {
        const QImage shot = x->Grab(Area);
        for (int y = 0; y < shot.height(); y += 3)
            for (int xx = 0; xx < shot.width(); xx += 3) {
                const QColor c = shot.pixelColor(xx, y);
                if (std::abs(c.red() - Colour.red()) < 24 && std::abs(c.green() - Colour.green()) < 24 &&
                    std::abs(c.blue() - Colour.blue()) < 24)
                    return true;
            }
        return false;
    }
};

} // namespace

TEST_F(ManagerOnADisplay, APersonAddsImportsFilesRenamesDeletesAndExitsFromTheTrayOverTheAssistant) {
    TColourPages pages;
    ASSERT_NO_FATAL_FAILURE(StartManager());

    // The favorites window from the tray.
    ASSERT_NO_FATAL_FAILURE(TrayMenu("Show Favorites"));
    ASSERT_TRUE(WaitFor([&] { return Find("window", "Quarn Favorites", false).has_value(); }, 60000))
        << "the favorites window did not open";
    // Its first opening offers an import from the browsers: not now (it comes later from the tray).
    ASSERT_TRUE(WaitItem("label", "import bookmarks from your browser", false)) << "no import offer";
    std::optional<TItem> no = WaitItem("button", "No");
    ASSERT_TRUE(no);
    Click(no->Centre());
    ASSERT_TRUE(WaitFor([&] { return !Find("label", "import bookmarks from your browser", false); }, 30000));

    // Three pages added by a browser's button (the local server's add request). The first is slow
    // to answer: its tile waits for its picture with the capture animation running.
    const QString slow = pages.Address("slowred"), green = pages.Address("green"),
                  blue = pages.Address("blue");
    ASSERT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", slow)).Status, 204);
    std::optional<TItem> pending;
    ASSERT_TRUE(WaitFor(
        [&] {
            pending = TileWithLink("stacktile", slow);
            return pending && pending->Pending();
        },
        60000))
        << "the added page is not on the stack waiting for its picture";
    {
        // The animation's frame in the tile's top-left corner changes while the capture runs:
        // looked at for as long as the tile still waits (a busy machine draws its frames late), a
        // look counting only when the tile was still waiting after it.
        const QRect frame(pending->Rect.topLeft(), QSize(24, 22));
        std::set<QByteArray> seen;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000 && seen.size() < 2) {
            const QImage shot = x->Grab(frame);
            const std::optional<TItem> now = TileWithLink("stacktile", slow);
            if (!now || !now->Pending())
                break;
            seen.insert(QByteArray(reinterpret_cast<const char*>(shot.constBits()), shot.sizeInBytes()));
            std::this_thread::sleep_for(std::chrono::milliseconds(40)); // samples of the frames
        }
        EXPECT_GE(seen.size(), 2u) << "the pending tile's animation did not move";
    }
    // The pointer on the waiting tile: its option buttons come.
    HoverStackTile(slow, "pending");
    MoveTo(QPoint(2, 450));
    ASSERT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", green)).Status, 204);
    ASSERT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", blue)).Status, 204);
    const struct {
        QString Link;
        QColor Colour;
    } added[] = {{slow, QColor("#c81e1e")}, {green, QColor("#1e9632")}, {blue, QColor("#1e46c8")}};
    for (const auto& a : added) {
        SCOPED_TRACE(a.Link.toStdString());
        EXPECT_TRUE(WaitFor(
            [&] {
                return DbValue("select count(*) from FAVORITIES_DOCUMENTS where LINK = :L and REFRESHSITE = "
                               "0 and "
                               "THUMBNAIL is not null",
                               {a.Link})
                           .toInt() == 1;
            },
            180000))
            << "not captured";
        std::optional<TItem> tile;
        EXPECT_TRUE(WaitFor(
            [&] {
                tile = TileWithLink("stacktile", a.Link);
                return tile && tile->Picture() && ScreenShows(tile->Rect, a.Colour);
            },
            60000))
            << "the stack does not show the page with its picture";
    }

    // The pointer on a tile that shows its picture: its option buttons come, and a click on each
    // does its work. Refresh captures the page again (the tile waits for it meanwhile, and shows
    // its buttons then too), Open in a New Window hands the address to the browser, Delete asks
    // and deletes the page.
    {
        std::map<QString, TItem> buttons = HoverStackTile(blue, "picture");
        ASSERT_EQ(buttons.size(), 3u);
        const int asked = pages.Requests("blue");
        Click(buttons["Refresh Thumbnail Image"].Centre());
        EXPECT_TRUE(WaitFor([&] { return pages.Requests("blue") > asked; }, 120000))
            << "Refresh did not capture the page again";
        const auto captured = [&] {
            return DbValue(
                       "select count(*) from FAVORITIES_DOCUMENTS where LINK = :L and REFRESHSITE = 0 and "
                       "THUMBNAIL is not null",
                       {blue})
                       .toInt() == 1;
        };
        ASSERT_EQ((buttons = HoverStackTile(blue, "refreshed")).size(), 3u);
        Click(buttons["Open in a New Window"].Centre());
        EXPECT_TRUE(WaitFor(
            [&] {
                QFile opened(openedPath);
                return opened.open(QIODevice::ReadOnly) && opened.readAll().contains(blue.toUtf8());
            },
            30000))
            << "Open in a New Window did not open the page";
        // The new capture stored before the page is deleted.
        EXPECT_TRUE(WaitFor(captured, 180000)) << "the new capture was not stored";
        ASSERT_EQ((buttons = HoverStackTile(blue, "before_delete")).size(), 3u);
        Click(buttons["Delete"].Centre());
        std::optional<TItem> yes = WaitItem("button", "Yes", true, 30000);
        ASSERT_TRUE(yes) << "no question before deleting";
        ASSERT_TRUE(ClickUntil(*yes, [&] { return !Find("button", "Yes"); })) << "the question did not go";
        EXPECT_TRUE(WaitFor(
            [&] {
                return DbValue(
                           "select count(*) from FAVORITIES_DOCUMENTS where LINK = :L and DELETED is null",
                           {blue})
                               .toInt() == 0 &&
                       !TileWithLink("stacktile", blue);
            },
            30000))
            << "Delete did not delete the page";
        MoveTo(QPoint(2, 450));
    }

    // Links only from here on: the imported bookmarks name addresses outside this machine.
    ASSERT_NO_FATAL_FAILURE(LoadLinksOnly());
    // A page added now comes without a picture: the pointer on its tile brings the buttons too.
    {
        const QString plain = pages.Address("linksonly");
        ASSERT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", plain)).Status, 204);
        std::optional<TItem> tile;
        ASSERT_TRUE(WaitFor([&] { return (tile = TileWithLink("stacktile", plain)).has_value(); }, 60000));
        EXPECT_FALSE(tile->Picture() || tile->Pending())
            << "a page added with links only waits for a picture";
        HoverStackTile(plain, "links_only");
        // A narrower stack (its splitter dragged to the right): the tiles are lower, and their
        // buttons still come inside them. Then the stack as wide as it was.
        const std::optional<TItem> splitter = Find("button", "Splitter");
        ASSERT_TRUE(splitter) << "no splitter beside the stack";
        const QPoint from = splitter->Centre();
        const int wide = tile->Rect.width();
        Drag(from, from + QPoint(20, 0));
        ASSERT_TRUE(WaitFor(
            [&] {
                tile = TileWithLink("stacktile", plain);
                return tile && tile->Rect.width() < wide;
            },
            30000))
            << "the stack did not become narrower";
        HoverStackTile(plain, "narrow");
        Drag(from + QPoint(20, 0), from);
        MoveTo(QPoint(2, 450));
    }

    // The import wizard on the Firefox profile firefox-esr made: Firefox, Next, Import, no
    // pictures, Next, Close.
    {
        const QString base = home.path() + "/.config/mozilla/firefox";
        ASSERT_TRUE(QDir().mkpath(base + "/used.default-esr"));
        ASSERT_TRUE(WriteFileAtomically(base + "/profiles.ini",
                                        "[Install3B6073811A6ABF12]\nDefault=used.default-esr\nLocked=1\n"));
        ASSERT_TRUE(QFile::copy(QUARN_SOURCE_DIR
                                "/tests/fixtures/bookmarks/firefox_used_profile/places.sqlite",
                                base + "/used.default-esr/places.sqlite"));
    }
    ASSERT_NO_FATAL_FAILURE(TrayMenu("Import Bookmarks"));
    std::optional<TItem> step = WaitItem("button", "Firefox", false);
    ASSERT_TRUE(step) << "the import wizard did not open with Firefox to choose";
    ASSERT_TRUE(ClickUntil(
        *step,
        [&] {
            const std::optional<TItem> box = Find("button", "Firefox", false);
            return box && box->Extra.value(0) == "1";
        },
        true))
        << "Firefox could not be chosen";
    ASSERT_TRUE((step = WaitItem("button", "Next >")));
    ASSERT_TRUE(ClickUntil(*step, [&] { return Find("button", "Import").has_value(); }))
        << "no tree of the bookmarks to import";
    ASSERT_TRUE(ClickUntil(*Find("button", "Import"),
                           [&] { return Find("label", "Don't get thumbnail images", false).has_value(); }));
    step = Find("label", "Don't get thumbnail images", false);
    Click(step->Centre());
    ASSERT_TRUE((step = WaitItem("button", "Next >")));
    Click(step->Centre());
    ASSERT_TRUE((step = WaitItem("button", "Close", true, 120000))) << "the import did not end";
    Click(step->Centre());
    EXPECT_EQ(DbValue("select count(*) from FAVORITIES_DOCUMENTS where LINK = 'https://www.debian.org/' and "
                      "DELETED is null")
                  .toInt(),
              1);
    ASSERT_FALSE(IdOf("Work").isEmpty()) << "the folder Work was not imported";
    // The profile's Other and Mobile Bookmarks are empty: no folders for them.
    EXPECT_EQ(DbValue("select count(*) from FAVORITIES_DOCUMENTS where NAME in ('Other Bookmarks', 'Mobile "
                      "Bookmarks') and DELETED is null")
                  .toInt(),
              0);

    // The folder Work opened from its tile shows its bookmark (port 8080); back shows the root.
    std::optional<TItem> work = WaitItem("tile", "Work");
    ASSERT_TRUE(work) << "the imported folder is not shown";
    Click(work->Centre(), 1, 2);
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const TItem& i : List())
                if (i.Kind == "tile" && i.Link().contains(":8080"))
                    return true;
            return false;
        },
        30000))
        << "the folder's content is not shown";
    std::optional<TItem> back = WaitItem("button", "Back", true, 30000);
    ASSERT_TRUE(back) << "no way back";
    Click(back->Centre());
    EXPECT_TRUE(WaitItem("tile", "Work", true, 30000)) << "back did not show the folder's parent again";

    // A stack tile dragged onto the folder tile: the page is filed into the folder.
    ASSERT_TRUE(TileWithLink("stacktile", green) && Find("tile", "Work"));
    const QString workId = IdOf("Work");
    const std::optional<QPoint> grip = StackTileGrip(green);
    ASSERT_TRUE(grip) << "no place on the page's tile clear of its buttons";
    EXPECT_TRUE(DragOntoFolder(*grip, "Work", "page")) << "the folder was not lit under the dragged page";
    EXPECT_TRUE(WaitFor([&] { return ParentOfLink(green) == workId; }, 30000))
        << "the dragged page is not in the folder";

    // A new folder from the view's own menu (a right click on the empty place below the tiles),
    // then its tile dragged onto the folder tile Work: the folder moves into it.
    {
        const std::optional<QPoint> empty = EmptyPlaceBelowTheTiles();
        ASSERT_TRUE(empty) << "no empty place below the tiles";
        Click(*empty, 3);
        ASSERT_TRUE((step = WaitItem("menu", "Create Folder", false, 30000))) << "no menu of the view";
        Click(step->Centre());
    }
    std::optional<TItem> created = WaitItem("tile", "New Folder", true, 30000);
    ASSERT_TRUE(created) << "the new folder is not shown";
    EXPECT_EQ(ParentOf("New Folder"), ParentOf("Work")) << "the new folder is not beside Work";
    EXPECT_TRUE(DragOntoFolder(created->Centre(), "Work", "folder"))
        << "the folder was not lit under the dragged folder";
    EXPECT_TRUE(WaitFor([&] { return ParentOf("New Folder") == workId; }, 30000))
        << "the dragged folder is not in the other folder";

    // Rename with F2 over the folder's tile (a click on the view's empty place gives it the
    // keyboard): the new name is stored.
    {
        const std::optional<QPoint> empty = EmptyPlaceBelowTheTiles();
        ASSERT_TRUE(empty) << "no empty place below the tiles";
        Click(*empty);
    }
    ASSERT_TRUE((work = WaitItem("tile", "Work")));
    MoveTo(work->Centre());
    Key("F2");
    ASSERT_TRUE(WaitItem("edit", "Work", true, 30000)) << "no name editor after F2";
    Key("ctrl+a");
    Type("Projects");
    Key("Return");
    EXPECT_TRUE(WaitFor([&] { return IdOf("Projects") == workId; }, 30000)) << "the new name was not stored";

    // Delete from the folder's menu, answering the question Yes.
    std::optional<TItem> renamed = WaitItem("tile", "Projects");
    ASSERT_TRUE(renamed);
    Click(renamed->Centre(), 3);
    ASSERT_TRUE((step = WaitItem("menu", "Delete", false, 30000)));
    Click(step->Centre());
    ASSERT_TRUE((step = WaitItem("button", "Yes", false, 30000))) << "no question before deleting";
    Click(step->Centre());
    EXPECT_TRUE(WaitFor(
        [&] {
            return DbValue("select count(*) from FAVORITIES_DOCUMENTS where ID = :ID and DELETED is null",
                           {QByteArray::fromHex(workId.toLatin1())})
                       .toInt() == 0;
        },
        30000))
        << "the folder was not deleted";

    // The assistant open (a modal window): the tray still answers, and its Exit ends the program.
    ASSERT_NO_FATAL_FAILURE(TrayMenu("Assistant"));
    ASSERT_TRUE(WaitFor([&] { return Find("window", "Assistant", false).has_value(); }, 60000));
    ASSERT_NO_FATAL_FAILURE(TrayMenu("Exit"));
    ASSERT_TRUE(manager->waitForFinished(180000)) << "Exit from the tray did not end the program";
    EXPECT_EQ(manager->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(manager->exitCode(), 0);
    const QString notRun = ShutdownNotRun();
    EXPECT_TRUE(notRun.isEmpty()) << notRun.toStdString() << ManagerLogs();
    std::printf("the shutdown in the debug log:\n%s", ShutdownLogLines().c_str());
}

// Tiles that are on the stack when the program starts (the pages added in an earlier session): one
// showing its picture, one waiting for its picture and one added with links only. The pointer
// alone on each grows its picture (where it has one) and brings its three option buttons into the
// top right of the picture: the picture's colour is still seen and the title line looks as it did.
// Then the stack's splitter dragged as far as it goes short of collapsing the stack: it stops where
// the tiles still show their buttons, and the pointer brings them.
TEST_F(ManagerOnADisplay, AfterARestartThePointerOnEachStackTileBringsItsButtonsIntoItsPicture) {
    TColourPages pages;
    ASSERT_NO_FATAL_FAILURE(StartManager());
    ASSERT_NO_FATAL_FAILURE(OpenFavoritesWindowFirstTime());
    const QString green = pages.Address("green"), held = pages.Address("holdred"),
                  plain = pages.Address("linksonly");
    ASSERT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", green)).Status, 204);
    ASSERT_TRUE(WaitFor(
        [&] {
            return DbValue(
                       "select count(*) from FAVORITIES_DOCUMENTS where LINK = :L and REFRESHSITE = 0 and "
                       "THUMBNAIL is not null",
                       {green})
                       .toInt() == 1;
        },
        180000))
        << "not captured";
    ASSERT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", held)).Status, 204);
    ASSERT_TRUE(WaitFor([&] { return pages.Requests("holdred") > 0; }, 120000)) << "no capture asked for";
    ASSERT_NO_FATAL_FAILURE(LoadLinksOnly());
    ASSERT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", plain)).Status, 204);
    ASSERT_TRUE(WaitFor([&] { return TileWithLink("stacktile", plain).has_value(); }, 60000));
    ASSERT_NO_FATAL_FAILURE(TrayMenu("Exit"));
    ASSERT_TRUE(manager->waitForFinished(180000)) << "Exit from the tray did not end the program";

    // The next start: the favorites window shows the three tiles as they were left.
    ASSERT_NO_FATAL_FAILURE(StartManager());
    ASSERT_NO_FATAL_FAILURE(TrayMenu("Show Favorites"));
    const struct {
        QString Link;
        const char* Shot;
    } tiles[] = {{green, "restart_picture"}, {held, "restart_pending"}, {plain, "restart_links_only"}};
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::optional<TItem> g = TileWithLink("stacktile", green),
                                       h = TileWithLink("stacktile", held),
                                       p = TileWithLink("stacktile", plain);
            return g && g->Picture() && ScreenShows(g->PictureRect(), QColor("#1e9632")) && h &&
                   h->Pending() && p && !p->Picture() && !p->Pending();
        },
        120000))
        << "the stack does not show the three tiles as they were left; "
        << TTestControlClient::Describe(List());
    if (Find("label", "import bookmarks from your browser", false)) {
        const std::optional<TItem> no = Find("button", "No");
        ASSERT_TRUE(no);
        Click(no->Centre());
    }
    // The pointer alone on each: the picture grown, the buttons in its top right, the title kept.
    auto hoverEach = [&](const char* Where) {
        for (const auto& t : tiles) {
            SCOPED_TRACE(std::string(t.Shot) + ", " + Where);
            MoveTo(QPoint(2, 450));
            std::optional<TItem> before;
            ASSERT_TRUE(WaitFor(
                [&] {
                    before = TileWithLink("stacktile", t.Link);
                    return before && !before->PictureRect().isEmpty() && !before->TitleRect().isEmpty();
                },
                30000));
            const QImage title = x->Grab(before->TitleRect());
            const std::map<QString, TItem> buttons =
                HoverStackTile(t.Link, (std::string(t.Shot) + "_" + Where).c_str());
            ASSERT_EQ(buttons.size(), 3u);
            const std::optional<TItem> after = TileWithLink("stacktile", t.Link);
            ASSERT_TRUE(after);
            const QRect picture = after->PictureRect();
            if (t.Link != held) {
                EXPECT_TRUE(picture.contains(before->PictureRect()) && picture != before->PictureRect())
                    << "the picture did not grow";
            }
            QRect all;
            for (const auto& [hint, b] : buttons) {
                all |= b.Rect;
                EXPECT_FALSE(b.Rect.intersects(after->TitleRect()))
                    << hint.toStdString() << " over the title";
            }
            // The buttons in the top right of the picture (grown, or at rest while it is waiting).
            EXPECT_TRUE(picture.contains(all) || held == t.Link) << "the buttons are not in the picture";
            EXPECT_TRUE(after->Rect.contains(all));
            EXPECT_GE(all.top(), after->TitleRect().bottom()) << "the buttons reach into the title line";
            EXPECT_GT(all.left(), after->Rect.center().x() - all.width()) << "not at the right";
            if (t.Link == green) {
                // The buttons show no green: green seen in the picture is the page's picture.
                EXPECT_TRUE(ScreenShows(picture.adjusted(2, 2, -2, -2), QColor("#1e9632")))
                    << "the picture is not seen under the pointer";
            }
            EXPECT_EQ(x->Grab(before->TitleRect()), title) << "the title line changed under the pointer";
        }
    };
    hoverEach("wide");

    // The splitter dragged to a few pixels short of the tiles' right edge (further on the stack
    // collapses): the stack stops where its tiles show their buttons.
    const std::optional<TItem> splitter = Find("button", "Splitter");
    ASSERT_TRUE(splitter);
    const QRect wideTile = TileWithLink("stacktile", green)->Rect;
    const int wide = wideTile.width();
    Drag(splitter->Centre(), QPoint(wideTile.right() - 10, splitter->Centre().y()));
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::optional<TItem> g = TileWithLink("stacktile", green);
            return g && g->Rect.width() < wide;
        },
        30000))
        << "the stack did not become narrower; " << TTestControlClient::Describe(List());
    std::printf("the stack's tiles at the narrowest: %d wide (%d before)\n",
                TileWithLink("stacktile", green)->Rect.width(), wide);
    hoverEach("narrowest");
    pages.LetGo();
    MoveTo(QPoint(2, 450));
}

// A stack tile whose address is too long for its link line: the pointer resting on the line shows
// the whole address as a hint, at every rest (six, the pointer away from the tile in between),
// without a window manager.
TEST_F(ManagerOnADisplay, ThePointerRestingOnAShortenedLinkLineShowsTheWholeAddressEveryTime) {
    TColourPages pages;
    ASSERT_NO_FATAL_FAILURE(StartManager());
    ASSERT_NO_FATAL_FAILURE(OpenFavoritesWindowFirstTime());
    ASSERT_NO_FATAL_FAILURE(LoadLinksOnly());
    const QString link =
        pages.Address("linksonly") + "?words=" + QString("a-rather-long-address-").repeated(4);
    ASSERT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", link)).Status, 204);
    std::optional<TItem> tile;
    ASSERT_TRUE(WaitFor([&] { return (tile = TileWithLink("stacktile", link)).has_value(); }, 60000));
    // On the link text, right of the page icon and the copy-link button, in the line's middle.
    const QPoint onText(tile->Rect.left() + tile->Rect.width() * 2 / 3, tile->Rect.bottom() - 14);
    auto hintShown = [&] {
        for (const TItem& i : List())
            if (i.Kind == "hint" && i.Text == link)
                return true;
        return false;
    };
    for (int rest = 1; rest <= 6; ++rest) {
        SCOPED_TRACE("rest " + std::to_string(rest));
        MoveTo(QPoint(2, 450));
        EXPECT_TRUE(WaitFor([&] { return !hintShown(); }, 30000)) << "the hint stayed after the pointer left";
        MoveTo(QPoint(onText.x() - 30, onText.y()));
        MoveTo(onText);
        EXPECT_TRUE(WaitFor(hintShown, 10000))
            << "no hint with the whole address; " << TTestControlClient::Describe(List());
    }
    MoveTo(QPoint(2, 450));
}

// A new page goes on top of the stack, where the pointer rests on the tile that was there: the new
// tile, now under the resting pointer, shows its three buttons without any move of the pointer.
TEST_F(ManagerOnADisplay, ATileThatComesUnderARestingPointerShowsItsButtons) {
    TColourPages pages;
    ASSERT_NO_FATAL_FAILURE(StartManager());
    ASSERT_NO_FATAL_FAILURE(OpenFavoritesWindowFirstTime());
    ASSERT_NO_FATAL_FAILURE(LoadLinksOnly());
    const QString first = pages.Address("linksonly"), second = pages.Address("linksonlytoo");
    ASSERT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", first)).Status, 204);
    ASSERT_TRUE(WaitFor([&] { return TileWithLink("stacktile", first).has_value(); }, 60000));
    ASSERT_EQ(HoverStackTile(first, "before_new_tile").size(), 3u);
    const QRect place = TileWithLink("stacktile", first)->Rect;
    // The pointer stays where it is from here on.
    ASSERT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", second)).Status, 204);
    std::optional<TItem> tile;
    ASSERT_TRUE(WaitFor(
        [&] {
            tile = TileWithLink("stacktile", second);
            return tile && tile->Rect == place;
        },
        60000))
        << "the new page is not on top where the pointer rests";
    QElapsedTimer since;
    since.start();
    const auto shownIn = [&](const QRect& Rect) {
        int n = 0;
        for (const TItem& i : List())
            if (i.Kind == "button" && Rect.contains(i.Rect) &&
                (i.Text == "Delete" || i.Text == "Open in a New Window" ||
                 i.Text == "Refresh Thumbnail Image"))
                ++n;
        return n;
    };
    EXPECT_TRUE(WaitFor([&] { return shownIn(place) == 3; }, 30000))
        << "the tile under the resting pointer shows no buttons; " << TTestControlClient::Describe(List());
    std::printf("the new tile under the resting pointer showed its buttons after %lld ms\n",
                static_cast<long long>(since.elapsed()));
    x->Grab(place.adjusted(-12, -12, 12, 12) & QRect(0, 0, 1280, 900))
        .save(QDir::current().absoluteFilePath("manager_new_tile_under_resting_pointer.png"));
    MoveTo(QPoint(2, 450));
}

// Twelve tiles, more than the stack shows: the wheel turned four notches down and four back with
// the pointer on the stack's scroll bar (no tile under it) leaves the stack's pixels as they were
// at the start: no band of a tile drawn twice, none missing.
TEST_F(ManagerOnADisplay, TheStackScrolledByTheWheelDownAndBackIsDrawnAsAtTheStart) {
    TColourPages pages;
    ASSERT_NO_FATAL_FAILURE(StartManager());
    ASSERT_NO_FATAL_FAILURE(OpenFavoritesWindowFirstTime());
    ASSERT_NO_FATAL_FAILURE(LoadLinksOnly());
    const QStringList links = AddLinksOnlyPages(pages, 12);
    ASSERT_FALSE(HasFailure());
    const std::optional<TItem> window = Find("window", "Quarn Favorites", false);
    ASSERT_TRUE(window);
    const QString top = links.back();
    const QRect first = TileWithLink("stacktile", top)->Rect;
    ASSERT_GT(TileWithLink("stacktile", links.front())->Rect.bottom(), window->Rect.bottom())
        << "the stack fits the window: nothing to scroll";
    // The tiles' column from the top tile to the window's bottom edge; the scroll bar right of it.
    const QRect column = QRect(QPoint(first.left() - 2, first.top() - 2),
                               QPoint(first.right() + 2, window->Rect.bottom() - 2));
    const QPoint onBar(first.right() + 8, (first.top() + window->Rect.bottom()) / 2);
    MoveTo(onBar);
    ASSERT_FALSE(StackTileAt(onBar)) << "the pointer is on a tile, not on the scroll bar";
    ASSERT_TRUE(WaitFor([&] { return ShownOptionButtons().empty(); }, 30000)) << DescribeButtons();
    const QImage start = x->Grab(column);
    ASSERT_FALSE(start.isNull());
    start.save(QDir::current().absoluteFilePath("manager_stack_before_wheel.png"));

    Wheel(true, 4);
    ASSERT_TRUE(WaitFor([&] { return TileWithLink("stacktile", top)->Rect.top() < first.top(); }, 30000))
        << "the wheel did not scroll the stack";
    Wheel(false, 4);
    ASSERT_TRUE(WaitFor([&] { return TileWithLink("stacktile", top)->Rect == first; }, 30000))
        << "the wheel did not scroll the stack back to its top";
    QImage now;
    const bool same = WaitFor([&] { return (now = x->Grab(column)) == start; }, 10000);
    now.save(QDir::current().absoluteFilePath("manager_stack_after_wheel.png"));
    int differ = 0;
    for (int yy = 0; yy < std::min(now.height(), start.height()); ++yy)
        for (int xx = 0; xx < std::min(now.width(), start.width()); ++xx)
            differ += now.pixel(xx, yy) != start.pixel(xx, yy);
    EXPECT_TRUE(same) << differ << " of " << start.width() * start.height()
                      << " pixels of the stack differ from the start after the wheel went down and back "
                         "(manager_stack_before_wheel.png, manager_stack_after_wheel.png)";
}

// The pointer rests on a stack tile while the tiles move under it: a page added on top slides the
// tile with its grown picture away and the tile above it under the pointer, and the wheel turned with
// the pointer on a tile's lower edge scrolls the next tile under it. Each time the tile now under
// the pointer shows its three buttons and no other tile shows any.
TEST_F(ManagerOnADisplay, OnlyTheTileThatSlidesOrIsScrolledUnderARestingPointerShowsButtons) {
    TColourPages pages;
    ASSERT_NO_FATAL_FAILURE(StartManager());
    ASSERT_NO_FATAL_FAILURE(OpenFavoritesWindowFirstTime());
    // Two captured pages; the pointer rests on the lower one's grown picture.
    const QString green = pages.Address("green"), red = pages.Address("red");
    ASSERT_NO_FATAL_FAILURE(AddCapturedPage(green));
    ASSERT_NO_FATAL_FAILURE(AddCapturedPage(red));
    const QRect resting = RestingPicture(green);
    ASSERT_EQ(HoverStackTile(green, "before_slide").size(), 3u);
    ASSERT_NE(PictureInTile(green), resting) << "the picture did not grow under the pointer";
    const QRect place = TileWithLink("stacktile", green)->Rect;
    // The hand moves a pixel over the grown picture and rests there.
    MoveTo(QPoint(place.center().x() + 1, place.top() + place.height() / 3));

    // A page added on top (its capture held back: no picture arriving lays the tiles out
    // meanwhile): every tile slides one place down, the red one under the pointer, which stays.
    ASSERT_EQ(HttpGet("127.0.0.1", port, QueryTarget("add", pages.Address("holdblue"))).Status, 204);
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::optional<TItem> t = TileWithLink("stacktile", red);
            return t && t->Rect == place;
        },
        60000))
        << "the tile above did not slide under the pointer; " << TTestControlClient::Describe(List());
    // The tile that slid away rests: no buttons, its picture back at its resting size.
    EXPECT_TRUE(WaitFor([&] { return OnlyTileWithButtons(red) && PictureInTile(green) == resting; }, 15000))
        << "after the slide: " << DescribeButtons() << "; the picture that slid away "
        << (PictureInTile(green) == resting ? "rests" : "stays grown");
    x->Grab(place.adjusted(-12, -12, 12, place.height() + 12) & QRect(0, 0, 1280, 900))
        .save(QDir::current().absoluteFilePath("manager_tiles_after_slide.png"));

    // Ten more pages, so the stack scrolls.
    ASSERT_NO_FATAL_FAILURE(LoadLinksOnly());
    const QStringList links = AddLinksOnlyPages(pages, 10);
    ASSERT_FALSE(HasFailure());
    // A real move onto the lower edge of a tile, then the wheel until the next tile is under the
    // pointer (the stack scrolls a few pixels a notch).
    std::optional<TItem> upper = TileWithLink("stacktile", links.back());
    ASSERT_TRUE(upper);
    const QPoint rest(upper->Rect.center().x(), upper->Rect.bottom() - 5);
    MoveTo(rest + QPoint(-20, 0));
    MoveTo(rest);
    ASSERT_TRUE(WaitFor([&] { return OnlyTileWithButtons(upper->Link()); }, 30000))
        << "the pointer on the tile: " << DescribeButtons();
    std::optional<TItem> under;
    for (int notch = 0; notch < 8; ++notch) {
        Wheel(true, 1);
        if (WaitFor(
                [&] {
                    under = StackTileAt(rest);
                    return under && under->Link() != upper->Link();
                },
                3000))
            break;
    }
    ASSERT_TRUE(under && under->Link() != upper->Link())
        << "the wheel scrolled no other tile under the pointer";
    EXPECT_TRUE(WaitFor([&] { return OnlyTileWithButtons(under->Link()); }, 15000))
        << "after the wheel: " << DescribeButtons();
    x->Grab(QRect(rest - QPoint(under->Rect.width(), under->Rect.height()), under->Rect.size() * 2) &
            QRect(0, 0, 1280, 900))
        .save(QDir::current().absoluteFilePath("manager_tiles_after_wheel.png"));
    MoveTo(QPoint(2, 450));
}

// The Delete button of a tile with its picture clicked: while the question is up the tile rests
// behind it (its picture at its resting size) and no tile shows its buttons; No keeps the page.
TEST_F(ManagerOnADisplay, WhileATilesDeleteQuestionIsUpNoTileShowsButtons) {
    TColourPages pages;
    ASSERT_NO_FATAL_FAILURE(StartManager());
    ASSERT_NO_FATAL_FAILURE(OpenFavoritesWindowFirstTime());
    const QString link = pages.Address("green");
    ASSERT_NO_FATAL_FAILURE(AddCapturedPage(link));
    ASSERT_NO_FATAL_FAILURE(AddCapturedPage(pages.Address("red")));
    const QRect resting = RestingPicture(link);
    std::map<QString, TItem> buttons = HoverStackTile(link, "before_delete");
    ASSERT_EQ(buttons.count("Delete"), 1u);
    Click(buttons["Delete"].Centre());
    ASSERT_TRUE(WaitItem("button", "No")) << "no question; " << TTestControlClient::Describe(List());
    const bool rests =
        WaitFor([&] { return ShownOptionButtons().empty() && PictureInTile(link) == resting; }, 10000);
    x->Grab(QRect(0, 0, 1280, 900))
        .save(QDir::current().absoluteFilePath("manager_tile_behind_delete_question.png"));
    EXPECT_TRUE(rests) << "while the question is up: " << DescribeButtons() << "; the tile's picture "
                       << (PictureInTile(link) == resting ? "rests" : "is not at rest");
    const std::optional<TItem> no = Find("button", "No");
    ASSERT_TRUE(no);
    ASSERT_TRUE(ClickUntil(*no, [&] { return !Find("button", "No"); })) << "the question did not close";
    EXPECT_TRUE(TileWithLink("stacktile", link)) << "No deleted the page";
    MoveTo(QPoint(2, 450));
}

// Each tray entry that opens a window with a loop of its own, the tray menu opened again over that
// window (the icon answers while it is open) and closed, then the window closed: the program goes
// on, and Exit from the tray then ends it with code 0. The entry's menu is still on the stack
// while its window is open, and showing the menu again must not free it.
TEST_F(ManagerOnADisplay, TheTrayMenuOpenedAgainOverEachOfItsWindowsLeavesTheProgramWhole) {
    ASSERT_NO_FATAL_FAILURE(StartManager());
    const struct {
        const char* entry;  // in the tray menu
        const char* window; // a part of the window's title
        const char* close;  // the button that closes it, or none: Escape closes it
    } windows[] = {
        {"About", "About", "OK"},
        {"Assistant", "Assistant", "Close"},
        {"Import Bookmarks", "Import Bookmarks", "Cancel"},
        {"Export Bookmarks", "Export", "Cancel"},
        {"Synchronize Bookmarks", "Synchronize", "Cancel"},
        {"Online Synchronization", "Online Synchronization", nullptr},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.entry);
        ASSERT_NO_FATAL_FAILURE(TrayMenu(w.entry));
        ASSERT_TRUE(WaitFor([&] { return Find("window", w.window, false).has_value(); }, 60000))
            << "the window did not open; showing:" << TTestControlClient::Describe(List());
        ASSERT_NO_FATAL_FAILURE(OpenTrayMenu("Exit"));
        Key("Escape");
        ASSERT_TRUE(WaitFor([&] { return !Find("menu", "Exit"); }, 60000)) << "the tray menu stayed open";
        const auto closed = [&] { return !Find("window", w.window, false); };
        if (w.close) {
            const std::optional<TItem> close = WaitItem("button", w.close);
            ASSERT_TRUE(close) << "no button " << w.close
                               << "; showing:" << TTestControlClient::Describe(List());
            ASSERT_TRUE(ClickUntil(*close, closed)) << "the window did not close";
        } else {
            bool gone = false;
            for (int i = 0; i < 3 && !gone; ++i) {
                Key("Escape");
                gone = WaitFor(closed, 10000);
            }
            ASSERT_TRUE(gone) << "Escape did not close the window";
        }
        ASSERT_EQ(manager->state(), QProcess::Running) << "the program ended" << ManagerLogs();
    }
    ASSERT_NO_FATAL_FAILURE(TrayMenu("Exit"));
    ASSERT_TRUE(manager->waitForFinished(180000)) << "Exit from the tray did not end the program";
    EXPECT_EQ(manager->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(manager->exitCode(), 0);
    const QString notRun = ShutdownNotRun();
    EXPECT_TRUE(notRun.isEmpty()) << notRun.toStdString() << ManagerLogs();
    std::printf("the shutdown in the debug log:\n%s", ShutdownLogLines().c_str());
}

// An exit request while the import wizard stores a large Chromium store (40,000 bookmarks in
// nested folders, links only, no pictures): the program cancels the import and ends through its
// whole shutdown with code 0 before its own exit deadline (ExitDeadlineMs, which would end it
// and say so in the error log), even beside other tests; the database keeps what was stored with
// no favorite outside a live folder, and the bookmarks the import had not indexed yet are indexed
// after the next start. The deadline is the bound: the test itself times nothing.
TEST_F(ManagerOnADisplay, AnExitDuringAnImportEndsTheProgramThroughItsShutdownBeforeItsDeadline) {
    {
        TProgramSettings settings;
        ASSERT_TRUE(settings.WriteBoolean("LoadLinksOnly", true));
    }
    constexpr int Folders = 20, Inner = 10, PerFolder = 200;
    constexpr int Total = Folders * Inner * PerFolder;
    QByteArray folders;
    for (int f = 0; f < Folders; ++f) {
        QByteArray inner;
        for (int i = 0; i < Inner; ++i) {
            QByteArray children;
            for (int b = 0; b < PerFolder; ++b) {
                const int n = (f * Inner + i) * PerFolder + b;
                children +=
                    (b ? "," : "") + QStringLiteral("{\"name\": \"Page %1\", \"type\": \"url\", \"url\": "
                                                    "\"http://127.0.0.1:9/page/%1\"}")
                                         .arg(n)
                                         .toUtf8();
            }
            inner += (i ? "," : "") +
                     QStringLiteral("{\"name\": \"Part %1.%2\", \"type\": \"folder\", "
                                    "\"children\": [")
                         .arg(f)
                         .arg(i)
                         .toUtf8() +
                     children + "]}";
        }
        folders += (f ? "," : "") +
                   QStringLiteral("{\"name\": \"Volume %1\", \"type\": \"folder\", \"children\": [")
                       .arg(f)
                       .toUtf8() +
                   inner + "]}";
    }
    const QString store = home.path() + "/.config/chromium/Default/Bookmarks";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(store).absolutePath()));
    ASSERT_TRUE(WriteFileAtomically(store, "{\"roots\": {\"bookmark_bar\": {\"name\": \"Bar\", \"type\": "
                                           "\"folder\", \"children\": [" +
                                               folders +
                                               "]}, \"other\": {\"name\": \"Other\", \"type\": \"folder\", "
                                               "\"children\": []}}, \"version\": 1}"));
    ASSERT_NO_FATAL_FAILURE(StartManager());

    // The wizard: Chromium, Next, Import, no pictures, Next.
    ASSERT_NO_FATAL_FAILURE(TrayMenu("Import Bookmarks"));
    std::optional<TItem> step = WaitItem("button", "Chrom", false);
    ASSERT_TRUE(step) << "the import wizard did not open with Chromium to choose";
    const QString browser = step->Text;
    ASSERT_TRUE(ClickUntil(
        *step,
        [&] {
            const std::optional<TItem> box = Find("button", browser);
            return box && box->Extra.value(0) == "1";
        },
        true))
        << "Chromium could not be chosen";
    ASSERT_TRUE((step = WaitItem("button", "Next >")));
    // Building the tree of 40,000 bookmarks may take minutes on a loaded machine, and the program
    // may not answer meanwhile: Next is pressed again only when the program answers and still
    // shows the page of the browsers without the building's progress (the click was lost), never
    // while it works: the Import button that ends the building takes Next's place.
    const TItem next = *step;
    Click(next.Centre());
    QElapsedTimer sinceClick, sinceAnswer;
    sinceClick.start();
    sinceAnswer.start();
    std::vector<TItem> lastShown;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::vector<TItem> items = List();
            if (!items.empty()) {
                lastShown = items;
                sinceAnswer.restart();
            }
            bool browsers = false, building = false;
            for (const TItem& i : items) {
                // A repeated click that meets the tree page lands on Import, which stands where
                // Next stood: the page of the pictures shows then.
                if ((i.Kind == "button" && i.Text == "Import") ||
                    (i.Kind == "label" && i.Text.startsWith("Don't get thumbnail images")))
                    return true;
                browsers = browsers || (i.Kind == "button" && i.Text == browser);
                building = building || (i.Kind == "label" && i.Text.startsWith("Creating bookmarks tree"));
            }
            if (browsers && !building && sinceClick.elapsed() > 15000) {
                Click(next.Centre());
                sinceClick.restart();
            }
            return false;
        },
        300000))
        << "no tree of the bookmarks to import; the program last answered " << sinceAnswer.elapsed() / 1000
        << " s ago, showing:" << TTestControlClient::Describe(lastShown) << ManagerLogs();
    if (!Find("label", "Don't get thumbnail images", false)) {
        ASSERT_TRUE((step = WaitItem("button", "Import")));
        ASSERT_TRUE(ClickUntil(
            *step, [&] { return Find("label", "Don't get thumbnail images", false).has_value(); }));
    }
    Click(Find("label", "Don't get thumbnail images", false)->Centre());
    ASSERT_TRUE((step = WaitItem("button", "Next >")));
    ASSERT_TRUE(ClickUntil(*step, [&] { return Find("label", "Importing bookmarks", false).has_value(); }))
        << "the import's progress page did not show";
    // A fifth of the store is in (thousands of bookmarks, more than the index takes meanwhile):
    // the exit meets an import with much left to index.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const TItem& i : List())
                if (i.Kind == "progress" && i.Text.toInt() >= 20)
                    return true;
            return false;
        },
        300000))
        << "the import's progress did not reach 20 %";

    // The exit request (a termination signal, as the session's end sends it) while the import
    // stores. The program's deadline ends it after ExitDeadlineMs at the latest; the limit here
    // only keeps a program whose deadline failed from holding the test.
    manager->terminate();
    ASSERT_TRUE(manager->waitForFinished(60000)) << "the program did not end" << ManagerLogs();
    EXPECT_EQ(manager->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(manager->exitCode(), 0);
    // Not ended by the deadline: the shutdown ran to its end, step after step from the exit
    // request on.
    const QString notRun = ShutdownNotRun();
    EXPECT_TRUE(notRun.isEmpty()) << notRun.toStdString() << ManagerLogs();

    // What was stored stays whole: fewer bookmarks than the store holds (the exit came during the
    // import), and no favorite in a folder that is not there.
    const int stored =
        DbValue(
            "select count(*) from FAVORITIES_DOCUMENTS where LINK starting with 'http://127.0.0.1:9/page/' "
            "and DELETED is null")
            .toInt();
    EXPECT_GT(stored, 0) << "what the import had stored was not kept";
    EXPECT_LT(stored, Total) << "the import had ended before the exit came";
    EXPECT_EQ(
        DbValue("select count(*) from FAVORITIES_DOCUMENTS d where d.DELETED is null and d.FID is not null "
                "and not exists (select 1 from FAVORITIES_DOCUMENTS p where p.ID = d.FID and p.DELETED is "
                "null)")
            .toInt(),
        0)
        << "favorites in a folder that is not there";

    // The next start's index upkeep indexes what the cancelled import left: one document for every
    // live favorite with a link.
    const QString favorites =
        "select count(*) from FAVORITIES_DOCUMENTS where DELETED is null and LINK is not null";
    const QString documents = "select count(*) from DOCUMENTFIELD where DOCUMENTFIELDPIMARY = 'y'";
    const int indexedAtTheExit = DbValue(documents).toInt();
    ASSERT_NO_FATAL_FAILURE(StartManager());
    auto db = Db();
    const int withLink = Scalar(*db, favorites).toInt();
    int indexed = indexedAtTheExit;
    {
        // A look a second, so that the counts do not hold the program's index writes up.
        const TWaitForPollInterval lookASecond(std::chrono::seconds(1));
        EXPECT_TRUE(WaitFor([&] { return (indexed = Scalar(*db, documents).toInt()) == withLink; }, 900000))
            << indexed << " documents for " << withLink << " favorites with a link (" << indexedAtTheExit
            << " at the exit)" << ManagerLogs();
    }
    EXPECT_EQ(Scalar(*db, "select count(distinct DOCUMENTFIELDVALUE) from DOCUMENTFIELD where "
                          "DOCUMENTFIELDPIMARY = 'y'")
                  .toInt(),
              indexed)
        << "a favorite with two documents";
    db.reset();
    manager->terminate();
    ASSERT_TRUE(manager->waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(manager->exitCode(), 0);
}
