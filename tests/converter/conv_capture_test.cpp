// Pages of a loopback site captured into the work database through the program's capture pool,
// the real page-render service and headless Chromium.
#include "converter/conv_capture.h"

#include "support/temp_home.h"
#include "support/test_site.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

TEST(ConverterCapture, ThumbnailSizeAndErrorPageIconRules) {
    struct TSizeCase {
        QSize Picture, Thumb;
    };
    for (const TSizeCase& c : {TSizeCase{{1024, 1024}, {410, 410}}, TSizeCase{{1000, 3000}, {400, 1200}},
                               TSizeCase{{5, 5}, {2, 2}}, TSizeCase{{15, 10}, {6, 4}}}) {
        EXPECT_EQ(ConvThumbnailSize(c.Picture), c.Thumb) << c.Picture.width() << "x" << c.Picture.height();
        QImage picture(c.Picture, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        const QImage thumb = MakeConvThumbnail(picture);
        EXPECT_EQ(thumb.size(), c.Thumb);
        EXPECT_EQ(thumb.format(), QImage::Format_ARGB32_Premultiplied);
    }
    // A picture too small to give a thumbnail gives none (the row keeps its old one).
    EXPECT_TRUE(MakeConvThumbnail(QImage(1, 100, QImage::Format_RGB32)).isNull());

    struct TIconCase {
        QByteArray Bytes;
        bool Html;
    };
    for (const TIconCase& c : {TIconCase{"", false}, TIconCase{"\x00\x00\x01\x00", false},
                               TIconCase{"<!DOCTYPE x><HtMl><body>404</body>", true},
                               TIconCase{"garbage before <html", true}, TIconCase{"<htm>", false}})
        EXPECT_EQ(IsHtmlStream(c.Bytes), c.Html) << c.Bytes.constData();
}

// A row captured again takes the new page's facts: an icon that is an HTML page (or no icon)
// clears the icon of the earlier capture instead of keeping it.
TEST(ConverterCapture, ARowCapturedAgainWithAnErrorPageForItsIconLosesTheOldIcon) {
    TempHome home;
    const QString path = home.file("conv.fdb");
    ASSERT_TRUE(ConvDBInitialization(path));
    TConnectionManager manager;
    manager.SetDBPath(path);
    manager.SetPassword(ConvDBPassword());
    TConvFavEntityController controller(&manager);
    const QByteArray icon("\x00\x00\x01\x00 an icon", 12);
    for (const QByteArray& again : {QByteArray("<html><body>404</body></html>"), QByteArray()}) {
        SCOPED_TRACE(again.toStdString());
        const TGUID id = CreateEntityGUID();
        TConvPageCaptureTarget target(std::make_unique<TConvFavEntityController>(&manager));
        TRenderedPage first;
        first.Description = "first";
        first.Icon = icon;
        target.StorePage({hraRefreshFavDoc, id, "Page", "https://page.example/"}, first);
        {
            std::unique_ptr<TAbstractEntity> e = std::make_unique<TConvFavEntity>(id);
            controller.Refresh(e);
            const QByteArray* stored = static_cast<TConvFavEntity*>(e.get())->IconStream();
            ASSERT_TRUE(stored);
            EXPECT_EQ(*stored, icon);
        }
        TRenderedPage second;
        second.Description = "second";
        second.Icon = again;
        target.StorePage({hraRefreshFavDoc, id, "Page", "https://page.example/"}, second);
        std::unique_ptr<TAbstractEntity> e = std::make_unique<TConvFavEntity>(id);
        controller.Refresh(e);
        auto* row = static_cast<TConvFavEntity*>(e.get());
        EXPECT_EQ(row->Description(), "second");
        EXPECT_TRUE(!row->IconStream() || row->IconStream()->isEmpty());
    }
}

TEST(ConverterCapture, TwoLoopbackPagesAreCapturedIntoTheWorkDatabaseAndAFailedPageChangesNothing) {
    TempHome home;
    TTestSite site;
    const QString path = home.file("conv.fdb");
    ASSERT_TRUE(ConvDBInitialization(path));
    TConnectionManager manager;
    manager.SetDBPath(path);
    manager.SetPassword(ConvDBPassword());
    manager.SetConnectAttempts(3);
    TConvFavEntityController controller(&manager);

    const TGUID withFacts = CreateEntityGUID(), plain = CreateEntityGUID(), failing = CreateEntityGUID();
    TConvFavEntity earlier(failing);
    earlier.SetName("captured before");
    earlier.SetLink("http://169.254.1.1/");
    earlier.SetDescription("kept");
    controller.Store(earlier);
    {
        std::unique_ptr<THTMLRenderingPool> pool = CreateConvRenderingPool(&controller);
        pool->Render({hraRefreshFavDoc, withFacts, "First bookmark", site.Url("/page1.html")});
        pool->Render({hraRefreshFavDoc, plain, "Second bookmark", site.Url("/page2.html")});
        pool->Render({hraRefreshFavDoc, failing, "Not reachable", "http://169.254.1.1/"});
        EXPECT_TRUE(pool->IsRendering(withFacts));
        ASSERT_TRUE(WaitFor(
            [&] {
                return !pool->IsRendering(withFacts) && !pool->IsRendering(plain) &&
                       !pool->IsRendering(failing);
            },
            std::chrono::seconds(120)));
    }
    const auto load = [&](const TGUID& id) {
        std::unique_ptr<TAbstractEntity> e = std::make_unique<TConvFavEntity>(id);
        controller.Refresh(e);
        return std::unique_ptr<TConvFavEntity>(static_cast<TConvFavEntity*>(e.release()));
    };
    auto first = load(withFacts);
    EXPECT_EQ(first->Name(), "First bookmark"); // the request's name, not the page's title
    EXPECT_EQ(first->Link(), site.Url("/page1.html"));
    EXPECT_EQ(first->Description(), TTestSite::Description);
    EXPECT_EQ(first->Thumb().Image().size(), QSize(410, 410)); // the whole 1024 x 1024 page
    const QColor block = first->Thumb().Image().pixelColor(10, 10);
    EXPECT_TRUE(block.blue() > 100 && block.red() < 60) << block.name().toStdString();
    ASSERT_TRUE(first->IconStream());
    EXPECT_EQ(*first->IconStream(), TTestSite::LinkedIcon());

    auto second = load(plain);
    EXPECT_EQ(second->Name(), "Second bookmark");
    EXPECT_TRUE(second->Description().isEmpty());
    EXPECT_FALSE(second->Thumb().IsEmpty());
    ASSERT_TRUE(second->IconStream());
    EXPECT_EQ(*second->IconStream(), TTestSite::FavIcon());

    auto third = load(failing);
    EXPECT_EQ(third->Name(), "captured before");
    EXPECT_EQ(third->Description(), "kept");
    EXPECT_TRUE(third->Thumb().IsEmpty());
}
