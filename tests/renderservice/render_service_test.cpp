// The page-render service end to end: the client proxies start the real service program, which
// renders pages of a loopback site with headless Chromium.
#include "renderservice/client/render_service.h"
#include "renderservice/protocol/render_service_protocol.h"
#include "support/temp_home.h"
#include "support/test_site.h"
#include "support/wait_for.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct TRendered {
    HRESULT RenderResult = E_FAIL;
    int State = 0;
    HRESULT TitleResult = E_FAIL;
    QString Title;
    QString Description;
    TByteVariant Icon;
    TByteVariant Image;
};

// What a client does with one page: Render, poll every 10 ms, read everything.
TRendered RenderPage(const QString& url) {
    TRendered r;
    auto render = CoQRNHTMLRenderCreate();
    if (!render)
        return r;
    r.RenderResult = render->Render(url, 1024, 1024, -1);
    QElapsedTimer waited;
    waited.start();
    do {
        render->GetState(r.State);
        if (r.State == 2 || r.State == -1)
            break;
        QThread::msleep(10);
    } while (waited.elapsed() < 90000);
    r.TitleResult = render->GetTitle(r.Title);
    render->GetDescription(r.Description);
    render->GetIcon(r.Icon);
    render->GetImage(r.Image);
    return r;
}

bool WaitForServiceEnd(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (RenderProtocol::ServiceRunning()) {
        if (waited.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

qint64 SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// /spin.html: a page whose script spins for ever once the page has loaded; loadedMs is set when
// the last part of the page is served, just before its load.
void ServeSpinningPage(TTestSite& site, std::atomic<qint64>& loadedMs) {
    site.Server().Get("/spin.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"(<html><head><title>spin</title></head><body><img src="/spin-part.png"><script>
addEventListener('load', function () { setTimeout(function () { for (;;) {} }, 0); });
</script></body></html>)",
                        "text/html");
    });
    site.Server().Get("/spin-part.png", [&loadedMs](const httplib::Request&, httplib::Response& res) {
        loadedMs = SteadyMs();
        res.set_content(TTestSite::FavIcon().toStdString(), "image/png");
    });
}

class RenderService : public ::testing::Test {
protected:
    void TearDown() override {
        if (RenderProtocol::ServiceRunning()) {
            if (auto shutdown = CoQRNShutdownCreate())
                shutdown->Shutdown();
            EXPECT_TRUE(WaitForServiceEnd(20000));
        }
        // The service reads these at its start; the next test starts its own.
        qunsetenv("QUARN_RENDER_COMMAND_LIMIT_MS");
        qunsetenv("QUARN_RENDER_BROWSERS");
        qunsetenv("QUARN_RENDER_SESSIONS");
    }
    TempHome Home;
    TTestSite Site;
};

} // namespace

TEST_F(RenderService, RendersTwoPagesAtOnceWithTitleDescriptionIconAndPicture) {
    TRendered page1, page2;
    std::thread t1([&] { page1 = RenderPage(Site.Url("/page1.html")); });
    std::thread t2([&] { page2 = RenderPage(Site.Url("/page2.html")); });
    t1.join();
    t2.join();

    ASSERT_EQ(page1.RenderResult, S_OK);
    ASSERT_EQ(page1.State, 2);
    EXPECT_EQ(page1.Title, TTestSite::Title);
    EXPECT_EQ(page1.Description, TTestSite::Description);
    ASSERT_FALSE(page1.Icon.isNull);
    EXPECT_EQ(page1.Icon.bytes, TTestSite::LinkedIcon());
    ASSERT_FALSE(page1.Image.isNull);
    const QImage picture = QImage::fromData(page1.Image.bytes, "PNG");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 1024);
    EXPECT_EQ(picture.height(), 1024);
    EXPECT_EQ(picture.pixel(10, 10) & 0xffffff, TTestSite::BlockRgb);
    EXPECT_EQ(picture.pixel(290, 190) & 0xffffff, TTestSite::BlockRgb);
    EXPECT_EQ(picture.pixel(900, 900) & 0xffffff, 0xffffffu);

    // No title, no description, no icon link: the site's /favicon.ico.
    ASSERT_EQ(page2.State, 2);
    EXPECT_EQ(page2.TitleResult, S_OK);
    EXPECT_TRUE(page2.Title.isEmpty() || page2.Title.contains("page2")) << page2.Title.toStdString();
    EXPECT_TRUE(page2.Description.isEmpty());
    ASSERT_FALSE(page2.Icon.isNull);
    EXPECT_EQ(page2.Icon.bytes, TTestSite::FavIcon());
    const QImage plain = QImage::fromData(page2.Image.bytes, "PNG").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(plain.isNull());
    bool drawn = false; // the text of the page left dark pixels
    for (int y = 0; y < 100 && !drawn; ++y)
        for (int x = 0; x < 300 && !drawn; ++x)
            drawn = qGray(plain.pixel(x, y)) < 128;
    EXPECT_TRUE(drawn);

    // Renders that went well leave the error log without a line; run as root, the debug log says
    // that Chromium runs without its sandbox.
    const QString errors = RenderServiceLogText(Home.path(), QStringLiteral("render_service_error.log"));
    EXPECT_TRUE(errors.trimmed().isEmpty()) << errors.toStdString();
    if (::geteuid() == 0) {
        const QString debug = RenderServiceLogText(Home.path(), QStringLiteral("render_service.log"));
        EXPECT_TRUE(debug.contains("Running as root: Chromium starts without its sandbox"))
            << debug.toStdString();
    }
}

TEST_F(RenderService, OnlyReachableWebPagesRender) {
    // A port that nothing listens on.
    QString closed;
    {
        TTestSite gone;
        closed = gone.Url("/page1.html");
    }
    const QString cases[] = {
        "file:///etc/passwd",
        "javascript:document.title='x'",
        "ftp://127.0.0.1/",
        "data:text/html,<title>x</title>",
        "not an address",
        "",
        closed,
    };
    for (const QString& url : cases) {
        const TRendered r = RenderPage(url);
        EXPECT_EQ(r.RenderResult, S_OK) << url.toStdString();
        EXPECT_EQ(r.State, -1) << url.toStdString();
        EXPECT_TRUE(FAILED(r.TitleResult)) << url.toStdString();
        EXPECT_TRUE(r.Title.isEmpty());
        EXPECT_TRUE(r.Image.isNull) << url.toStdString();
        EXPECT_TRUE(r.Icon.isNull);
    }
}

TEST_F(RenderService, EndsAfterShutdownOnceEveryObjectIsReleasedAndStartsAgainOnDemand) {
    auto held = CoQRNHTMLRenderCreate();
    ASSERT_TRUE(held);
    ASSERT_TRUE(RenderProtocol::ServiceRunning());
    {
        auto shutdown = CoQRNShutdownCreate();
        ASSERT_TRUE(shutdown);
        EXPECT_EQ(shutdown->Shutdown(), S_OK);
    }
    // A render object is still held: the service stays and still answers it.
    QThread::msleep(1500);
    EXPECT_TRUE(RenderProtocol::ServiceRunning());
    ASSERT_EQ(held->Render("ftp://127.0.0.1/", 1024, 1024, -1), S_OK);
    int state = 0;
    EXPECT_EQ(held->GetState(state), S_OK);
    EXPECT_EQ(state, -1);

    held.reset();
    EXPECT_TRUE(WaitForServiceEnd(20000));
    EXPECT_FALSE(QFile::exists(RenderProtocol::ServiceSocketPath()));

    // The next object starts the service again.
    EXPECT_TRUE(CoQRNHTMLRenderCreate() != nullptr);
    EXPECT_TRUE(RenderProtocol::ServiceRunning());
}

// A page whose script spins for ever once it has loaded, alone at work in its browser: its own
// commands go without answer while the browser itself still answers. The page fails (state -1,
// not a failure of the service) once it was silent for the command limit, not twice that; the
// browser is neither ended nor started again, so a slow page beside it in the same browser, still
// loading while the spinning page is given up, finishes.
TEST_F(RenderService, APageThatSpinsAfterItsLoadFailsAloneWithinTheLimitAndItsBrowserGoesOn) {
    constexpr int LimitMs = 8000;
    qputenv("QUARN_RENDER_COMMAND_LIMIT_MS", QByteArray::number(LimitMs));
    qputenv("QUARN_RENDER_BROWSERS", "1"); // both pages in the same browser
    qputenv("QUARN_RENDER_SESSIONS", "2");

    std::atomic<qint64> loadedMs{0}; // when the spinning page's last part was served: its load
    std::mutex lock;
    std::condition_variable changed;
    bool slowAsked = false, slowReleased = false;
    ServeSpinningPage(Site, loadedMs);
    // The slow page's script comes only once the spinning page has been given up.
    Site.Server().Get("/slow.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"(<html><head><title>slow</title><script src="/slow.js"></script></head>
<body>slow</body></html>)",
                        "text/html");
    });
    Site.Server().Get("/slow.js", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock<std::mutex> g(lock);
        slowAsked = true;
        changed.notify_all();
        changed.wait_for(g, std::chrono::seconds(60), [&] { return slowReleased; });
        res.set_content("var slow = 1;", "text/javascript");
    });
    const auto releaseSlow = [&] {
        std::lock_guard<std::mutex> g(lock);
        slowReleased = true;
        changed.notify_all();
    };

    auto spinning = CoQRNHTMLRenderCreate();
    auto slow = CoQRNHTMLRenderCreate();
    ASSERT_TRUE(spinning && slow);
    ASSERT_EQ(spinning->Render(Site.Url("/spin.html"), 1024, 1024, -1), S_OK);
    ASSERT_EQ(slow->Render(Site.Url("/slow.html"), 1024, 1024, -1), S_OK);
    {
        std::unique_lock<std::mutex> g(lock);
        ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(120), [&] { return slowAsked; }));
    }

    HRESULT stateResult = S_OK;
    int state = 1;
    qint64 endedMs = 0;
    {
        TWaitForPollInterval poll(std::chrono::milliseconds(20));
        EXPECT_TRUE(WaitFor(
            [&] {
                stateResult = spinning->GetState(state);
                endedMs = SteadyMs();
                return FAILED(stateResult) || state != 1;
            },
            std::chrono::seconds(180)));
    }
    releaseSlow();
    EXPECT_EQ(stateResult, S_OK) << "the page's hang was taken for a failure of the service";
    EXPECT_EQ(state, -1);
    ASSERT_NE(loadedMs.load(), 0);
    // The page's commands went out after its load; it is given up once silent for the limit,
    // without a second wait for the command sent beside the first.
    EXPECT_GE(endedMs - loadedMs, LimitMs);
    EXPECT_LT(endedMs - loadedMs, LimitMs * 3 / 2) << "the page kept its slot past its limit";

    int slowState = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            slow->GetState(slowState);
            return slowState != 1;
        },
        std::chrono::seconds(120)));
    EXPECT_EQ(slowState, 2);
    QString title;
    EXPECT_EQ(slow->GetTitle(title), S_OK);
    EXPECT_EQ(title, "slow");

    const QString log = RenderServiceLogText(Home.path(), QStringLiteral("render_service_error.log"));
    EXPECT_TRUE(log.contains("spin.html was not rendered")) << log.toStdString();
    EXPECT_FALSE(log.contains("The browser does not answer")) << log.toStdString();
}

// A page object (the add-in's tab) whose page spins: its script fails once the page was silent for
// the command limit, and letting the object go throws away its tab, not the browser, which still
// answered.
TEST_F(RenderService, APageObjectWhosePageSpinsFailsItsCommandAndItsBrowserIsNotStartedAgain) {
    qputenv("QUARN_RENDER_COMMAND_LIMIT_MS", "5000");
    // One slot: the next render gets it only once the page object has let go of it.
    qputenv("QUARN_RENDER_SESSIONS", "1");
    std::atomic<qint64> loadedMs{0};
    ServeSpinningPage(Site, loadedMs);

    std::unique_ptr<IQRNPage> page = CoQRNPageCreate();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->Open(Site.Url("/spin.html"), 1024, 1024), S_OK);
    QString json;
    EXPECT_EQ(page->Script(QStringLiteral("document.title"), json), E_FAIL);
    EXPECT_TRUE(json.isEmpty());
    page.reset();

    const TRendered next = RenderPage(Site.Url("/page1.html"));
    EXPECT_EQ(next.State, 2);
    EXPECT_EQ(next.Title, TTestSite::Title);
    const QString log = RenderServiceLogText(Home.path(), QStringLiteral("render_service_error.log"));
    EXPECT_FALSE(log.contains("The browser does not answer")) << log.toStdString();
}
