// Two pages of a loopback site captured through the page capture pool, the real page-render
// service and headless Chromium: the stored rows hold the pages' titles, descriptions, icons, a
// thumbnail that shows the page and a gray page picture.
#include "core/db_schema.h"
#include "core/fav_entity_controller.h"
#include "exchange/capture/html_render.h"
#include "renderservice/protocol/render_service_protocol.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "support/test_site.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <memory>

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Share of pixels darker than mid-gray: a blank picture has none.
double DarkShare(const QImage& image) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    qint64 dark = 0;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            dark += line[x] < 128;
    }
    return double(dark) / (qint64(gray.width()) * gray.height());
}

// A fresh favorites database with the controller the capture pool stores through.
class TCaptureDatabase {
public:
    explicit TCaptureDatabase(const QString& path) {
        UseFreshDatabase(FManager, path);
        FController = std::make_unique<TFavEntityController>(&FManager, &FProvider);
    }
    TFavEntityController& Controller() { return *FController; }
    // Stores a favorite in the root folder whose page is still to be captured.
    TGUID AddUncaptured(const QString& link) {
        TFavDoc doc(CreateEntityGUID());
        doc.SetParentID(DBSchema::RootFolderID());
        doc.SetName(QStringLiteral("Not yet captured"));
        doc.SetLink(link);
        doc.SetRefreshSite(true);
        EXPECT_TRUE(FController->StoreFavorite(doc));
        return doc.ID();
    }

private:
    TConnectionManager FManager;
    TEntityProvider FProvider;
    std::unique_ptr<TFavEntityController> FController;
};

// Serves `count` pages, each with its own title and its own colour over the whole top left, stores
// a favorite for each, captures them all with seven render threads and checks that every favorite
// got its own page's title and picture.
void CaptureColouredPagesWithSevenThreads(TempHome& home, int count) {
    TTestSite site;
    const auto colour = [count](int n) { return QColor::fromHsv(n * 360 / count, 210, 210); };
    site.Server().Get(R"(/page/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        const int n = std::atoi(req.matches[1].str().c_str());
        res.set_content(QStringLiteral("<!DOCTYPE html><html><head><title>Page %1</title></head>"
                                       "<body style=\"margin:0;background:%2\"></body></html>")
                            .arg(n)
                            .arg(colour(n).name())
                            .toStdString(),
                        "text/html; charset=utf-8");
    });
    TCaptureDatabase db(home.file("qrn.fdb"));
    TFavEntityController& controller = db.Controller();
    std::vector<TGUID> ids;
    for (int n = 0; n < count; ++n)
        ids.push_back(db.AddUncaptured(site.Url(QStringLiteral("/page/%1").arg(n))));
    {
        THTMLRenderingPool pool(&controller, 7);
        for (const TGUID& id : ids)
            pool.Render({hraRefreshFavDoc, id});
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const TGUID& id : ids)
                    if (pool.IsRendering(id))
                        return false;
                return true;
            },
            std::chrono::minutes(4)));
    }
    for (int n = 0; n < count; ++n) {
        std::unique_ptr<TAbstractEntity> e = controller.FindById(ids[size_t(n)], true, true);
        auto* doc = dynamic_cast<TFavDoc*>(e.get());
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->Name(), QStringLiteral("Page %1").arg(n));
        EXPECT_FALSE(doc->RefreshSite());
        const QImage thumb = doc->Thumb().Image();
        ASSERT_FALSE(thumb.isNull()) << n;
        const QColor seen = thumb.pixelColor(100, 100);
        const QColor wanted = colour(n);
        EXPECT_LT(std::abs(seen.red() - wanted.red()) + std::abs(seen.green() - wanted.green()) +
                      std::abs(seen.blue() - wanted.blue()),
                  12)
            << "page " << n << " shows " << seen.name().toStdString() << " instead of "
            << wanted.name().toStdString();
    }
}

} // namespace

TEST(PageCapture, TwoLocalPagesAreCapturedThroughTheRealServiceIntoTheDatabase) {
    TempHome home;
    TTestSite site;
    TCaptureDatabase db(home.file("qrn.fdb"));
    TFavEntityController& controller = db.Controller();

    const TGUID withFacts = db.AddUncaptured(site.Url("/page1.html"));
    const TGUID plain = db.AddUncaptured(site.Url("/page2.html"));
    {
        THTMLRenderingPool pool(&controller);
        pool.Render({hraRefreshFavDoc, withFacts});
        pool.Render({hraRefreshFavDoc, plain});
        QElapsedTimer waited;
        waited.start();
        while ((pool.IsRendering(withFacts) || pool.IsRendering(plain)) && waited.elapsed() < 120000)
            QThread::msleep(20);
        ASSERT_FALSE(pool.IsRendering(withFacts) || pool.IsRendering(plain));
    }
    const auto load = [&](const TGUID& id) {
        std::unique_ptr<TAbstractEntity> e = controller.FindById(id, true, true);
        auto* doc = dynamic_cast<TFavDoc*>(e.get());
        if (doc)
            e.release();
        return std::unique_ptr<TFavDoc>(doc);
    };

    auto first = load(withFacts);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Name(), TTestSite::Title);
    EXPECT_EQ(first->Description(), TTestSite::Description);
    EXPECT_FALSE(first->RefreshSite());
    ASSERT_TRUE(first->IconStream());
    EXPECT_EQ(*first->IconStream(), TTestSite::LinkedIcon());
    // The default scale takes the top-left 341 x 341 of the 1024 x 1024 page, scaled to 290.
    const QImage thumb = first->Thumb().Image();
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(thumb.size(), QSize(290, 290));
    const QColor block = thumb.pixelColor(20, 20);
    EXPECT_TRUE(block.blue() > 100 && block.red() < 60) << block.name().toStdString();
    EXPECT_EQ(thumb.pixelColor(280, 280), QColor(Qt::white));
    // The page picture is kept gray, at the page's size, and shows the page.
    const QImage page = first->OrigPicture().Image();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.size(), QSize(1024, 1024));
    EXPECT_TRUE(page.isGrayscale());
    EXPECT_GT(DarkShare(page), 0.04);
    EXPECT_LT(DarkShare(page), 0.5);

    auto second = load(plain);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->Description().isEmpty());
    EXPECT_FALSE(second->RefreshSite());
    ASSERT_TRUE(second->IconStream());
    EXPECT_EQ(*second->IconStream(), TTestSite::FavIcon());
    ASSERT_FALSE(second->Thumb().Image().isNull());
    EXPECT_GT(DarkShare(second->OrigPicture().Image()), 0.0);
    EXPECT_TRUE(second->OrigPicture().Image().isGrayscale());

    // The pool told the service to end when it was destroyed; nothing stays behind.
    QElapsedTimer waited;
    waited.start();
    while (RenderProtocol::ServiceRunning() && waited.elapsed() < 20000)
        QThread::msleep(50);
    EXPECT_FALSE(RenderProtocol::ServiceRunning());
}

TEST(PageCapture, SevenPagesCapturedAtOnceEachStoreTheirOwnTitleAndPicture) {
    TempHome home;
    CaptureColouredPagesWithSevenThreads(home, 7);
}

TEST(PageCapture, PagesCapturedInRenderSlotsClearedAfterOtherPagesEachStoreTheirOwnTitleAndPicture) {
    TempHome home;
    qputenv("QUARN_RENDER_TIMINGS", "1");
    // Three times as many pages as render threads.
    CaptureColouredPagesWithSevenThreads(home, 21);
    // The service makes at most eleven slots for seven render threads (seven lent, four spare), so
    // with twelve of the 21 used slots cleared rather than replaced at least one page was
    // captured in a slot another page had been in.
    EXPECT_TRUE(WaitFor([&] { return RenderSlotLines(home.path()).filter("|kept=1").size() >= 12; },
                        std::chrono::seconds(60)))
        << RenderSlotLines(home.path()).join('\n').toStdString();
    qunsetenv("QUARN_RENDER_TIMINGS");
}

TEST(PageCapture, PagesQueuedWhileTheBrowserFailsToStartAreCapturedOnceItStarts) {
    TempHome home;
    TTestSite site;
    site.Server().Get(R"(/start/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<!DOCTYPE html><html><head><title>Start " + req.matches[1].str() +
                            "</title></head><body>page</body></html>",
                        "text/html; charset=utf-8");
    });
    // A browser whose first start fails; every later start is the real browser.
    const QString real =
        QFile::exists("/usr/lib/chromium/chromium") ? "/usr/lib/chromium/chromium" : "/usr/bin/chromium";
    const QString script = home.file("flaky-browser.sh");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nif [ ! -e '%1' ]; then : > '%1'; exit 1; fi\nexec '%2' \"$@\"\n")
                    .arg(home.file("started-once"), real)
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("QUARN_CHROMIUM", QFile::encodeName(script));
    TCaptureDatabase db(home.file("qrn.fdb"));
    TFavEntityController& controller = db.Controller();
    std::vector<TGUID> ids;
    for (int n = 0; n < 7; ++n)
        ids.push_back(db.AddUncaptured(site.Url(QStringLiteral("/start/%1").arg(n))));
    {
        THTMLRenderingPool pool(&controller, 7);
        for (const TGUID& id : ids)
            pool.Render({hraRefreshFavDoc, id});
        const bool ended = WaitFor(
            [&] {
                for (const TGUID& id : ids)
                    if (pool.IsRendering(id))
                        return false;
                return true;
            },
            std::chrono::minutes(4));
        qunsetenv("QUARN_CHROMIUM");
        ASSERT_TRUE(ended);
    }
    EXPECT_TRUE(QFile::exists(home.file("started-once"))) << "the failing start was never tried";
    for (int n = 0; n < 7; ++n) {
        std::unique_ptr<TAbstractEntity> e = controller.FindById(ids[size_t(n)], true, true);
        auto* doc = dynamic_cast<TFavDoc*>(e.get());
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->Name().toStdString(), QStringLiteral("Start %1").arg(n).toStdString());
        EXPECT_FALSE(doc->RefreshSite());
        EXPECT_FALSE(doc->Thumb().Image().isNull()) << n;
    }
}

TEST(PageCapture, APoolEndedWhileNoServiceRunsStartsNoServiceToTellItToEnd) {
    TempHome home;
    TCaptureDatabase db(home.file("qrn.fdb"));
    TFavEntityController& controller = db.Controller();
    ASSERT_FALSE(RenderProtocol::ServiceRunning());
    {
        // Made and ended without a page, as when the manager starts and stops.
        THTMLRenderingPool pool(&controller);
    }
    // A service that had started takes its lock file; none was ever made.
    const QString lock = RenderProtocol::ServiceLockPath();
    ASSERT_FALSE(lock.isEmpty());
    EXPECT_FALSE(QFile::exists(lock)) << "the pool started the service at its end";
    EXPECT_FALSE(RenderProtocol::ServiceRunning());
}
