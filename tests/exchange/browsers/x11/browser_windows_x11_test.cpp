#include "exchange/browsers/browser_integration.h"
#include "exchange/browsers/x11_window_tree.h"

#include "support/test_site.h"
#include "support/wait_for.h"
#include "support/xcb_test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {
const QString kPrefix = "Quarn Favorites:";

// Windows of "another program", made on a connection of their own.
class TWindowMaker {
public:
    TWindowMaker() {
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection))
            ADD_FAILURE() << "no X display (the test runs under xvfb-run)";
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    }
    ~TWindowMaker() { xcb_disconnect(FConnection); }

    uint32_t Create(uint32_t parent, const QRect& rect, const QByteArray& wmClass, const QString& title) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        const uint32_t id = xcb_generate_id(FConnection);
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, id, parent ? parent : FRoot, int16_t(rect.x()),
                          int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        if (!wmClass.isEmpty())
            xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                uint32_t(wmClass.size()), wmClass.constData());
        if (!title.isEmpty()) {
            const QByteArray utf8 = title.toUtf8();
            xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, id, Atom("_NET_WM_NAME"),
                                Atom("UTF8_STRING"), 8, uint32_t(utf8.size()), utf8.constData());
        }
        const uint32_t pid = uint32_t(getpid());
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, id, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &pid);
        xcb_map_window(FConnection, id);
        Sync();
        return id;
    }
    void Unmap(uint32_t id) {
        xcb_unmap_window(FConnection, id);
        Sync();
    }
    void Destroy(uint32_t id) {
        xcb_destroy_window(FConnection, id);
        Sync();
    }

private:
    uint32_t Atom(const char* name) { return InternAtom(FConnection, name); }
    void Sync() {
        std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }
    xcb_connection_t* FConnection = nullptr;
    uint32_t FRoot = 0;
};

std::vector<TBrowserPageWindow> pageWindows(IWindowTree& tree) {
    std::vector<TBrowserPageWindow> list;
    FindTopLevelBrowserPageWindows(tree, kPrefix, list);
    return list;
}
} // namespace

TEST(BrowserWindowsX11, TreeAndFinderOverRealWindows) {
    TX11WindowTree tree;
    ASSERT_TRUE(tree.Connected());
    TWindowMaker maker;
    const QRect rect(40, 30, 640, 480);
    const uint32_t firefox = maker.Create(0, rect, QByteArray("Navigator\0firefox-esr\0", 22),
                                          kPrefix + " start — Mozilla Firefox");
    const uint32_t child = maker.Create(firefox, QRect(0, 80, 640, 400), QByteArray(), QString());
    maker.Create(0, rect, QByteArray("xterm\0XTerm\0", 12), kPrefix + " in a terminal");
    maker.Create(0, rect, QByteArray("chromium\0Chromium\0", 18), "Other page - Chromium");

    ASSERT_TRUE(WaitFor([&] { return !pageWindows(tree).empty(); }, 20000));
    EXPECT_EQ(pageWindows(tree), (std::vector<TBrowserPageWindow>{{firefox, bkFirefox}}));
    EXPECT_EQ(tree.ClassName(firefox), "firefox-esr");
    EXPECT_EQ(tree.Text(firefox), kPrefix + " start — Mozilla Firefox");
    EXPECT_EQ(tree.Rect(firefox), rect);
    EXPECT_EQ(tree.ProcessProgram(firefox), QFileInfo("/proc/self/exe").symLinkTarget());
    EXPECT_EQ(tree.Children(firefox), std::vector<TWindowId>{child});
    EXPECT_EQ(tree.Parent(child), TWindowId(firefox));
    EXPECT_EQ(tree.Parent(firefox), TWindowId(0));
    EXPECT_TRUE(tree.Visible(child));

    maker.Unmap(firefox);
    EXPECT_FALSE(tree.Visible(child));
    EXPECT_TRUE(WaitFor([&] { return pageWindows(tree).empty(); }, 20000));
    maker.Destroy(firefox);
    EXPECT_FALSE(tree.Exists(firefox));
    EXPECT_FALSE(tree.Exists(child));
    EXPECT_EQ(tree.Text(firefox), "");
}

TEST(BrowserWindowsX11, ChromiumShowingTheFavoritesPageIsFound) {
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        GTEST_SKIP() << "no chromium on PATH: the browser test cannot run here";
    TX11WindowTree tree;
    ASSERT_TRUE(tree.Connected());

    TTestSite site;
    const std::string title = (kPrefix + " loopback page").toStdString();
    site.Server().Get("/favorites", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!DOCTYPE html><html><head><title>" + title +
                            "</title></head><body>Favorites</body></html>",
                        "text/html; charset=utf-8");
    });
    const QString url = site.Url("/favorites");
    ASSERT_TRUE(url.startsWith("http://127.0.0.1:"));

    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    QStringList args = {"--user-data-dir=" + profile.path(),
                        "--no-first-run",
                        "--no-default-browser-check",
                        "--disable-gpu",
                        "--disable-extensions",
                        "--disable-background-networking",
                        "--disable-component-update",
                        "--disable-sync",
                        "--disable-default-apps",
                        "--disable-dev-shm-usage",
                        "--password-store=basic",
                        "--window-position=0,0",
                        "--window-size=1000,800"};
    if (geteuid() == 0)
        args << "--no-sandbox"; // Chromium refuses to run as root with its sandbox
    args << url;
    QProcess browser;
    browser.setProgram(chromium);
    browser.setArguments(args);
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start();
    if (!browser.waitForStarted(30000))
        GTEST_SKIP() << "chromium cannot start: " << browser.errorString().toStdString();
    struct TStop {
        QProcess& p;
        ~TStop() {
            p.terminate();
            if (!p.waitForFinished(15000)) {
                p.kill();
                p.waitForFinished(15000);
            }
        }
    } stop{browser};

    std::vector<TBrowserPageWindow> found;
    const bool seen = WaitFor(
        [&] {
            found = pageWindows(tree);
            return !found.empty() || browser.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(120), true);
    if (found.empty() && browser.state() == QProcess::NotRunning)
        GTEST_SKIP() << "chromium ended before showing a window: "
                     << QString::fromLocal8Bit(browser.readAll()).right(2000).toStdString();
    ASSERT_TRUE(seen) << "no Chromium window titled with the prefix; output: "
                      << QString::fromLocal8Bit(browser.readAll()).right(2000).toStdString();
    ASSERT_EQ(found.size(), 1u);
    const TWindowId window = found[0].Window;
    EXPECT_EQ(found[0].Kind, bkChrome);
    EXPECT_TRUE(tree.Text(window).startsWith(kPrefix + " loopback page"));
    EXPECT_EQ(tree.ClassName(window).toLower(), "chromium");
    EXPECT_TRUE(tree.Visible(window));
    EXPECT_FALSE(tree.Rect(window).isEmpty());
    const QString program = tree.ProcessProgram(window);
    EXPECT_TRUE(QFileInfo(program).fileName().contains("chrom")) << program.toStdString();

    // A link from the favorites window goes to that program as one argument, encoded as browsers
    // encode it.
    std::vector<QStringList> launched;
    const TProgramLauncher record = [&](const QString& p, const QStringList& a, const QString&) {
        launched.push_back(QStringList{p} + a);
        return true;
    };
    EXPECT_TRUE(OpenLinkInBrowser(bkChrome, tree, "http://127.0.0.1:9/next page", window, false, record));
    EXPECT_TRUE(OpenLinkInBrowser(bkChrome, tree, "http://127.0.0.1:9/next", window, false, record));
    EXPECT_EQ(launched, (std::vector<QStringList>{{program, "http://127.0.0.1:9/next%20page"},
                                                  {program, "http://127.0.0.1:9/next"}}));
}
