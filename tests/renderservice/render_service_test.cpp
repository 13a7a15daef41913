// The page-render service end to end: the client proxies start the real service program, which
// renders pages of a loopback site with headless Chromium.
#include "renderservice/client/render_service.h"
#include "renderservice/protocol/render_service_protocol.h"
#include "support/temp_home.h"
#include "support/test_site.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

class RenderService : public ::testing::Test {
protected:
    void TearDown() override {
        if (RenderProtocol::ServiceRunning()) {
            if (auto shutdown = CoQRNShutdownCreate())
                shutdown->Shutdown();
            EXPECT_TRUE(WaitForServiceEnd(20000));
        }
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
