// The page capture pool against a real favorites database and a fake page-render service: what
// is stored for each kind of service answer, placeholders of the manager's own pages, queue order
// and the thread limit, the service's idle shutdown, the refresh query, thumbnail rectangles.
#include "common/db/db_session.h"
#include "core/db_schema.h"
#include "core/fav_entity_controller.h"
#include "exchange/capture/html_render.h"
#include "platform/paths.h"
#include "renderservice/client/render_service.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QSet>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <zlib.h>

namespace {

using namespace std::chrono_literals;

QByteArray EncodeImage(const QImage& img, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return bytes;
}

// A page picture with some structure (bands and a box), so that it is not blank.
QImage PagePicture(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(250, 250, 250));
    QPainter p(&img);
    for (int y = 0; y < h; y += 40)
        p.fillRect(0, y, w, 12, QColor(30, 60, 200));
    p.fillRect(100, 100, 300, 200, QColor(200, 30, 30));
    return img;
}

// A PNG whose header claims a picture far beyond what a decoder accepts.
QByteArray HugePngHeader() {
    QByteArray png = EncodeImage(QImage(1, 1, QImage::Format_RGB32));
    const uint32_t side = 60000;
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char((side >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = char((side >> (24 - 8 * i)) & 0xFF);
    }
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

// What the fake service answers for one address.
struct TPageScript {
    int finalState = 2; // 2 done, -1 failed, 0 never finishes
    QString title, description;
    TByteVariant image, icon;
    bool gated = false; // keeps answering "working" until released
};

struct TFakeService {
    std::mutex lock;
    QHash<QString, TPageScript> pages;
    QSet<QString> released;
    QStringList renderCalls; // addresses, in the order Render was called
    QStringList titleReads;
    int active = 0, maxActive = 0;
    int shutdownObjects = 0;
    std::atomic<int> shutdowns{0};

    void Add(const QString& url, TPageScript s) {
        std::lock_guard<std::mutex> g(lock);
        pages[url] = std::move(s);
    }
    void Release(const QString& url) {
        std::lock_guard<std::mutex> g(lock);
        released.insert(url);
    }
    int Active() {
        std::lock_guard<std::mutex> g(lock);
        return active;
    }
    QStringList Calls() {
        std::lock_guard<std::mutex> g(lock);
        return renderCalls;
    }
};

class TFakeRender : public IQRNHTMLRender {
public:
    explicit TFakeRender(TFakeService& s) : FService(s) {}
    ~TFakeRender() override {
        if (FStarted) {
            std::lock_guard<std::mutex> g(FService.lock);
            --FService.active;
        }
    }
    HRESULT Render(const QString& url, int width, int height, int flags) override {
        std::lock_guard<std::mutex> g(FService.lock);
        if (width != 1024 || height != 1024 || flags != -1)
            return E_INVALIDARG;
        FUrl = url;
        TPageScript unknown; // a page the service was not given fails
        unknown.finalState = -1;
        FScript = FService.pages.value(url, unknown);
        FStarted = true;
        FService.renderCalls << url;
        FService.maxActive = std::max(FService.maxActive, ++FService.active);
        return S_OK;
    }
    HRESULT GetState(int& state) override {
        std::lock_guard<std::mutex> g(FService.lock);
        state = FScript.gated && !FService.released.contains(FUrl) ? 1 : FScript.finalState;
        return S_OK;
    }
    HRESULT GetTitle(QString& t) override {
        std::lock_guard<std::mutex> g(FService.lock);
        FService.titleReads << FUrl;
        t = FScript.title;
        return S_OK;
    }
    HRESULT GetDescription(QString& d) override {
        d = FScript.description;
        return S_OK;
    }
    HRESULT GetIcon(TByteVariant& v) override {
        v = FScript.icon;
        return S_OK;
    }
    HRESULT GetImage(TByteVariant& v) override {
        v = FScript.image;
        return S_OK;
    }

private:
    TFakeService& FService;
    QString FUrl;
    TPageScript FScript;
    bool FStarted = false;
};

class TFakeShutdown : public IQRNShutdown {
public:
    explicit TFakeShutdown(TFakeService& s) : FService(s) {}
    HRESULT Shutdown() override {
        ++FService.shutdowns;
        return S_OK;
    }

private:
    TFakeService& FService;
};

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        path = home.file("qrn.fdb");
        UseFreshDatabase(manager, path);
        SetProgramFolder(QStringLiteral(QUARN_RESOURCES_DIR "/"));
        SetRenderServiceFactories([this] { return std::make_unique<TFakeRender>(service); },
                                  [this] {
                                      std::lock_guard<std::mutex> g(service.lock);
                                      ++service.shutdownObjects;
                                      return std::make_unique<TFakeShutdown>(service);
                                  });
    }
    void TearDown() override {
        SetRenderServiceFactories({}, {});
        SetProgramFolder(QString());
    }

    // A stored bookmark under the root with a name, a description, pictures and an icon that a
    // capture may replace, marked for refresh.
    TGUID NewDoc(const QString& link, const std::function<void(TFavDoc&)>& adjust = {}) {
        TFavDoc doc(CreateEntityGUID());
        doc.SetParentID(DBSchema::RootFolderID());
        doc.SetName(QStringLiteral("Old"));
        doc.SetDescription(QStringLiteral("old"));
        doc.SetLink(link);
        const TGPBitmap thumb = TGPBitmap::FromImage(PagePicture(50, 50));
        const TGPBitmap orig = TGPBitmap::FromEncoded(EncodeImage(PagePicture(60, 60)));
        doc.SetThumb(&thumb);
        doc.SetOrigPicture(&orig);
        const QByteArray icon("old icon");
        doc.SetIconStream(&icon);
        doc.SetRefreshSite(true);
        if (adjust)
            adjust(doc);
        EXPECT_TRUE(controller.StoreFavorite(doc));
        return doc.ID();
    }
    std::unique_ptr<TFavDoc> Load(const TGUID& id) {
        std::unique_ptr<TAbstractEntity> e = controller.FindById(id, true, true);
        auto* doc = dynamic_cast<TFavDoc*>(e.get());
        if (!doc)
            return nullptr;
        e.release();
        return std::unique_ptr<TFavDoc>(doc);
    }
    bool WaitUntilCaptured(THTMLRenderingPool& pool, const std::vector<TGUID>& ids) {
        return WaitFor([&] {
            for (const TGUID& id : ids)
                if (pool.IsRendering(id))
                    return false;
            return true;
        });
    }

    TempHome home;
    QString path;
    TConnectionManager manager;
    TEntityProvider provider;
    TFavEntityController controller{&manager, &provider};
    TFakeService service;
};

TEST_F(Capture, StoresTitleDescriptionThumbnailGrayPagePictureAndIcon) {
    const QByteArray icon = EncodeImage(PagePicture(32, 32));
    service.Add("http://site.test/a",
                {2, "Page A", "About A", TByteVariant::FromBytes(EncodeImage(PagePicture(1024, 1400))),
                 TByteVariant::FromBytes(icon)});
    const TGUID id = NewDoc("http://site.test/a");
    {
        THTMLRenderingPool pool(&controller);
        pool.Render({hraRefreshFavDoc, id});
        EXPECT_TRUE(pool.IsRendering(id));
        ASSERT_TRUE(WaitUntilCaptured(pool, {id}));
    }
    auto doc = Load(id);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Name(), "Page A");
    EXPECT_EQ(doc->Description(), "About A");
    EXPECT_FALSE(doc->RefreshSite());
    // Default ThumbScale 3: a 341 x 467 rectangle (1400 / 3 rounded), scaled to 290 wide.
    EXPECT_EQ(doc->ThumbRect(), (TGPRect{0, 0, 341, 467}));
    EXPECT_EQ(doc->Thumb().Image().size(), QSize(290, 397));
    // The thumbnail shows the page: the red box and the first blue band.
    const QColor box = doc->Thumb().Image().pixelColor(170, 170);
    EXPECT_TRUE(box.red() > 150 && box.green() < 80) << box.name().toStdString();
    const QColor band = doc->Thumb().Image().pixelColor(250, 3);
    EXPECT_TRUE(band.blue() > 150 && band.red() < 80) << band.name().toStdString();
    EXPECT_EQ(doc->OrigPicture().Image().size(), QSize(1024, 1400));
    EXPECT_TRUE(doc->OrigPicture().Image().isGrayscale());
    ASSERT_TRUE(doc->IconStream());
    EXPECT_EQ(*doc->IconStream(), icon);
}

// The capture's store is the later write of an add: while the database's disk lacks the room its
// writes need, nothing of the page is stored (name, picture, icon kept as they were) and the
// refresh mark stays, so the page is captured once there is room again.
TEST_F(Capture, APageIsNotStoredWhileTheDatabasesDiskLacksRoomAndIsCapturedOnceThereIsRoom) {
    service.Add("http://site.test/full",
                {2, "Page", "About", TByteVariant::FromBytes(EncodeImage(PagePicture(1024, 1400))), {}});
    const TGUID id = NewDoc("http://site.test/full");
    struct TRestoreRoom {
        ~TRestoreRoom() { SetDatabaseRoomNeededForTests(-1); }
    } restore;
    SetDatabaseRoomNeededForTests(std::numeric_limits<qint64>::max());
    {
        THTMLRenderingPool pool(&controller);
        pool.Render({hraRefreshFavDoc, id});
        ASSERT_TRUE(WaitUntilCaptured(pool, {id}));
    }
    auto doc = Load(id);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Name(), "Old");
    EXPECT_EQ(doc->OrigPicture().Image().size(), QSize(60, 60));
    EXPECT_TRUE(doc->RefreshSite());

    SetDatabaseRoomNeededForTests(-1);
    {
        THTMLRenderingPool pool(&controller);
        pool.Render({hraRefreshFavDoc, id});
        ASSERT_TRUE(WaitUntilCaptured(pool, {id}));
    }
    doc = Load(id);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Name(), "Page");
    EXPECT_EQ(doc->OrigPicture().Image().size(), QSize(1024, 1400));
    EXPECT_FALSE(doc->RefreshSite());
}

TEST_F(Capture, EachKindOfServiceAnswerStoresWhatItShould) {
    const QByteArray goodIcon = EncodeImage(PagePicture(16, 16));
    const TByteVariant picture = TByteVariant::FromBytes(EncodeImage(PagePicture(800, 600)));
    const QSize presetThumb(50, 50), presetOrig(60, 60), none(0, 0);
    struct TCase {
        const char* name;
        TPageScript script;
        std::function<void(TFavDoc&)> adjust;
        QString nameAfter, descriptionAfter;
        bool refreshAfter;
        QSize thumbAfter, origAfter;
        bool iconKept; // the old icon stays (else: the page's icon, or none when iconNone)
        bool iconNone;
    };
    const TCase cases[] = {
        {"failed",
         {-1, "T", "D", picture, TByteVariant::FromBytes(goodIcon)},
         {},
         "Old",
         "old",
         false,
         presetThumb,
         presetOrig,
         true,
         false},
        {"timed out",
         {0, "T", "D", picture, TByteVariant::FromBytes(goodIcon)},
         {},
         "Old",
         "old",
         true,
         presetThumb,
         presetOrig,
         true,
         false},
        {"undecodable huge picture",
         {2, "T", "D", TByteVariant::FromBytes(HugePngHeader()), TByteVariant::FromBytes(goodIcon)},
         {},
         "T",
         "D",
         false,
         none,
         none,
         false,
         false},
        {"no picture",
         {2, "T", "D", TByteVariant::Null(), TByteVariant::FromBytes(goodIcon)},
         {},
         "T",
         "D",
         false,
         none,
         none,
         false,
         false},
        {"broken icon bytes",
         {2, "T", "D", picture, TByteVariant::FromBytes("not an icon at all")},
         {},
         "T",
         "D",
         false,
         QSize(266, 200),
         QSize(800, 600),
         false,
         true},
        {"empty icon",
         {2, "T", "D", picture, TByteVariant::FromBytes({})},
         {},
         "T",
         "D",
         false,
         QSize(266, 200),
         QSize(800, 600),
         false,
         true},
        {"custom name",
         {2, "T", "D", picture, TByteVariant::FromBytes(goodIcon)},
         [](TFavDoc& d) { d.SetUseCustomName(true); },
         "Old",
         "D",
         false,
         QSize(266, 200),
         QSize(800, 600),
         false,
         false},
        {"custom picture",
         {2, "T", "D", picture, TByteVariant::FromBytes(goodIcon)},
         [](TFavDoc& d) { d.SetUseCustomPicture(true); },
         "T",
         "D",
         false,
         presetThumb,
         presetOrig,
         false,
         false},
        {"thumb scale 0",
         {2, "T", "D", picture, TByteVariant::FromBytes(goodIcon)},
         [](TFavDoc& d) { d.FThumbScale->SetDouble(0); }, // as stored
         "T",
         "D",
         false,
         none,
         QSize(800, 600),
         false,
         false},
    };
    std::vector<TGUID> ids;
    for (const TCase& c : cases) {
        const QString url =
            QStringLiteral("http://site.test/") + QString::fromLatin1(c.name).replace(' ', '-');
        service.Add(url, c.script);
        ids.push_back(NewDoc(url, c.adjust));
    }
    {
        THTMLRenderingPool pool(&controller);
        pool.SetRenderTimeOut(300);
        for (const TGUID& id : ids)
            pool.Render({hraRefreshFavDoc, id});
        ASSERT_TRUE(WaitUntilCaptured(pool, ids));
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        const TCase& c = cases[i];
        auto doc = Load(ids[i]);
        ASSERT_TRUE(doc) << c.name;
        EXPECT_EQ(doc->Name(), c.nameAfter) << c.name;
        EXPECT_EQ(doc->Description(), c.descriptionAfter) << c.name;
        EXPECT_EQ(doc->RefreshSite(), c.refreshAfter) << c.name;
        EXPECT_EQ(doc->Thumb().Image().size(), c.thumbAfter) << c.name;
        EXPECT_EQ(doc->OrigPicture().Image().size(), c.origAfter) << c.name;
        if (c.iconKept) {
            ASSERT_TRUE(doc->IconStream()) << c.name;
            EXPECT_EQ(*doc->IconStream(), "old icon") << c.name;
        } else if (c.iconNone) {
            EXPECT_FALSE(doc->IconStream()) << c.name;
        } else {
            ASSERT_TRUE(doc->IconStream()) << c.name;
            EXPECT_EQ(*doc->IconStream(), goodIcon) << c.name;
        }
    }
}

TEST_F(Capture, TheManagersOwnPagesGetAPlaceholderWithoutAServiceCall) {
    const struct {
        const char* link;
        QColor iconColour; // the add picture is green, the open picture blue
    } cases[] = {
        {"HTTP://127.0.0.1:8998/INDEX.HTML?ADD=http://site.test/", QColor(46, 139, 87)},
        {"http://127.0.0.1:8998/index.html", QColor(30, 96, 178)},
    };
    std::vector<TGUID> ids;
    for (const auto& c : cases)
        ids.push_back(NewDoc(QString::fromLatin1(c.link)));
    {
        THTMLRenderingPool pool(&controller);
        for (const TGUID& id : ids)
            pool.Render({hraRefreshFavDoc, id});
        ASSERT_TRUE(WaitUntilCaptured(pool, ids));
    }
    EXPECT_TRUE(service.Calls().isEmpty());
    for (size_t i = 0; i < ids.size(); ++i) {
        auto doc = Load(ids[i]);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->Name(), "Quarn Favorites");
        EXPECT_EQ(doc->Description(), "old");
        EXPECT_DOUBLE_EQ(doc->ThumbScale(), 0.2);
        EXPECT_FALSE(doc->RefreshSite());
        const QImage thumb = doc->Thumb().Image();
        ASSERT_EQ(thumb.size(), QSize(290, 290)) << cases[i].link;
        EXPECT_EQ(thumb.pixelColor(5, 5), QColor(Qt::white)) << cases[i].link;
        // Picture point (40, 120) lies on the icon's coloured ground.
        const QColor c = thumb.pixelColor(25 + 40, 25 + 120);
        EXPECT_LE(std::abs(c.red() - cases[i].iconColour.red()) +
                      std::abs(c.blue() - cases[i].iconColour.blue()),
                  6)
            << cases[i].link << " " << c.name().toStdString();
        EXPECT_EQ(doc->OrigPicture().Image().size(), QSize(60, 60)); // left alone
    }
}

TEST_F(Capture, TheManagersOwnPagesAreKnownInEveryLoopbackSpellingAndOnlyOnItsPort) {
    const char* own[] = {"http://localhost:8998/index.html?add=http://site.test/", "http://127.1:8998/",
                         "http://[::1]:8998/index.html", "http://2130706433:8998/"};
    const char* others[] = {"http://127.0.0.1:8999/", "http://site.test/?u=http://127.0.0.1:8998"};
    std::vector<TGUID> ownIds, otherIds;
    for (const char* link : own)
        ownIds.push_back(NewDoc(QString::fromLatin1(link)));
    for (const char* link : others)
        otherIds.push_back(NewDoc(QString::fromLatin1(link)));
    std::vector<TGUID> all = ownIds;
    all.insert(all.end(), otherIds.begin(), otherIds.end());
    {
        THTMLRenderingPool pool(&controller);
        for (const TGUID& id : all)
            pool.Render({hraRefreshFavDoc, id});
        ASSERT_TRUE(WaitUntilCaptured(pool, all));
    }
    const QStringList calls = service.Calls();
    for (const char* link : own)
        EXPECT_FALSE(calls.contains(QString::fromLatin1(link))) << link;
    for (const TGUID& id : ownIds) {
        auto doc = Load(id);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->Name(), "Quarn Favorites") << doc->Link().toStdString();
    }
    for (const char* link : others)
        EXPECT_TRUE(calls.contains(QString::fromLatin1(link))) << link;
}

TEST_F(Capture, AnEighthRequestWaitsUntilOneOfSevenRenderThreadsHasEnded) {
    std::vector<TGUID> ids;
    for (int i = 0; i < 8; ++i) {
        const QString url = QStringLiteral("http://site.test/%1").arg(i);
        service.Add(url, {2, "T", "D", TByteVariant::Null(), TByteVariant::Null(), true});
        ids.push_back(NewDoc(url));
    }
    THTMLRenderingPool pool(&controller);
    for (const TGUID& id : ids)
        pool.Render({hraRefreshFavDoc, id});
    ASSERT_TRUE(WaitFor([&] { return service.Active() == 7; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(service.Calls().size(), 7);
    EXPECT_FALSE(service.Calls().contains("http://site.test/7"));
    EXPECT_TRUE(pool.IsRendering(ids[7]));
    service.Release("http://site.test/3");
    ASSERT_TRUE(WaitFor([&] { return service.Calls().contains("http://site.test/7"); }));
    EXPECT_FALSE(pool.IsRendering(ids[3]));
    EXPECT_EQ(service.maxActive, 7);
    for (int i = 0; i < 8; ++i)
        service.Release(QStringLiteral("http://site.test/%1").arg(i));
    ASSERT_TRUE(WaitUntilCaptured(pool, ids));
}

TEST_F(Capture, RepeatedRequestsMoveToTheBackAndARenderingOneIsStoppedAndQueuedAgain) {
    const QStringList urls = {"http://site.test/a", "http://site.test/b", "http://site.test/c"};
    std::vector<TGUID> ids;
    for (const QString& url : urls) {
        service.Add(url, {2, "T " + url, "D", TByteVariant::Null(), TByteVariant::Null(), true});
        ids.push_back(NewDoc(url));
    }
    THTMLRenderingPool pool(&controller, 1);
    pool.Render({hraRefreshFavDoc, ids[0]});
    ASSERT_TRUE(WaitFor([&] { return service.Active() == 1; }));
    pool.Render({hraRefreshFavDoc, ids[1]});
    pool.Render({hraRefreshFavDoc, ids[2]});
    pool.Render({hraRefreshFavDoc, ids[1]}); // b moves behind c
    pool.Render({hraRefreshFavDoc, ids[0]}); // a is stopped and queued last
    for (const QString& url : urls)
        service.Release(url);
    ASSERT_TRUE(WaitUntilCaptured(pool, ids));
    EXPECT_EQ(service.Calls(), (QStringList{urls[0], urls[2], urls[1], urls[0]}));
    // The stopped render read and stored nothing: every page was read once.
    QStringList reads = service.titleReads;
    reads.sort();
    EXPECT_EQ(reads, urls);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(Load(ids[i])->Name(), "T " + urls[int(i)]);
}

TEST_F(Capture, TheServiceIsHeldWhileRenderingAndToldToShutDownWhenIdleAndAtTheEnd) {
    service.Add("http://site.test/a", {2, "T", "D", TByteVariant::Null(), TByteVariant::Null()});
    const TGUID id = NewDoc("http://site.test/a");
    {
        THTMLRenderingPool pool(&controller);
        pool.SetRenderServiceShutDownTimeOut(200);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(service.shutdownObjects, 0); // nothing held before the first render
        pool.Render({hraRefreshFavDoc, id});
        ASSERT_TRUE(WaitFor([&] { return service.shutdowns.load() == 1; }, 5s));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(service.shutdowns.load(), 1);
        EXPECT_EQ(service.shutdownObjects, 1);
    }
    EXPECT_EQ(service.shutdowns.load(), 2);
}

TEST_F(Capture, TheRefreshQueryQueuesOnlyLiveBookmarksMarkedForRefresh) {
    TPageScript gated{2, "T", "D", TByteVariant::Null(), TByteVariant::Null(), true};
    const QStringList urls = {"http://site.test/marked", "http://site.test/unmarked",
                              "http://site.test/deleted", "http://site.test/marked2"};
    for (const QString& url : urls)
        service.Add(url, gated);
    const TGUID marked = NewDoc(urls[0]);
    const TGUID unmarked = NewDoc(urls[1], [](TFavDoc& d) { d.SetRefreshSite(false); });
    const TGUID deleted = NewDoc(urls[2]);
    const TGUID marked2 = NewDoc(urls[3]);
    ASSERT_TRUE(controller.DeleteByID(deleted));
    TFavFolder folder(CreateEntityGUID());
    folder.SetParentID(DBSchema::RootFolderID());
    folder.SetName("F");
    ASSERT_TRUE(controller.StoreFavorite(folder));
    auto db = OpenTestShell(path);
    db->SetSQL("update FAVORITIES_DOCUMENTS set REFRESHSITE = 1 where ID = :ID");
    db->Params()[0].Value = folder.ID().ToBytes();
    db->ExecSQL();
    db->Commit();
    ASSERT_EQ(Scalar(*db, "select REFRESHSITE from FAVORITIES_DOCUMENTS where ID = :ID", {deleted.ToBytes()})
                  .toInt(),
              1);

    THTMLRenderingPool pool(&controller);
    FillRenderingQueryFromDatabase(&manager, &pool);
    EXPECT_TRUE(pool.IsRendering(marked));
    EXPECT_TRUE(pool.IsRendering(marked2));
    EXPECT_FALSE(pool.IsRendering(unmarked));
    EXPECT_FALSE(pool.IsRendering(deleted));
    EXPECT_FALSE(pool.IsRendering(folder.ID()));
    for (const QString& url : urls)
        service.Release(url);
    ASSERT_TRUE(WaitUntilCaptured(pool, {marked, marked2}));
    QStringList calls = service.Calls();
    calls.sort();
    EXPECT_EQ(calls, (QStringList{urls[0], urls[3]}));
}

TEST(CaptureThumbnail, RectangleCases) {
    // Pixel (x, y) of the picture has red = x mod 256 and green = y mod 256.
    auto picture = [](int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, qRgb(x % 256, y % 256, 0));
        return TGPBitmap::FromImage(img);
    };
    const struct {
        const char* name;
        QSize picture;
        double scale;
        TGPRect stored;
        TGPRect written; // the document's rectangle afterwards
        QSize thumb;     // empty: no thumbnail
        QPoint origin;   // the picture point that becomes the thumbnail's (0, 0)
    } cases[] = {
        {"full width moved to 0 and scaled",
         {1024, 3000},
         1,
         {100, 0, 5, 5},
         {100, 0, 1024, 3000},
         {290, 849},
         {0, 0}},
        {"moved left at the right edge",
         {200, 100},
         2,
         {150, 10, 0, 0},
         {150, 10, 100, 50},
         {100, 50},
         {100, 10}},
        {"cut at the bottom", {200, 100}, 2, {0, 80, 0, 0}, {0, 80, 100, 20}, {100, 20}, {0, 80}},
        {"negative place counts as 0", {200, 100}, 2, {-5, -7, 0, 0}, {-5, -7, 100, 50}, {100, 50}, {0, 0}},
        {"height rounds half to even (2.5)", {200, 10}, 4, {0, 0, 0, 0}, {0, 0, 50, 2}, {50, 2}, {0, 0}},
        {"height rounds half to even (1.5)", {200, 6}, 4, {0, 0, 0, 0}, {0, 0, 50, 2}, {50, 2}, {0, 0}},
        {"scale below 1 takes the whole picture",
         {200, 100},
         0.2,
         {0, 0, 0, 0},
         {0, 0, 200, 100},
         {200, 100},
         {0, 0}},
        {"below the picture gives none", {200, 100}, 2, {0, 120, 0, 0}, {0, 120, 100, -20}, {}, {}},
        {"wide and flat keeps one row", {1024, 2}, 1, {0, 0, 0, 0}, {0, 0, 1024, 2}, {290, 1}, {0, 0}},
        // Origins as large as a row may hold do not overflow the edge checks.
        {"X near INT_MAX is moved left",
         {200, 100},
         2,
         {INT_MAX - 10, 0, 0, 0},
         {INT_MAX - 10, 0, 100, 50},
         {100, 50},
         {100, 0}},
        {"Y near INT_MAX gives none",
         {200, 100},
         2,
         {0, INT_MAX - 10, 0, 0},
         {0, INT_MAX - 10, 100, 110 - INT_MAX},
         {},
         {}},
    };
    for (const auto& c : cases) {
        TFavDoc doc(CreateEntityGUID());
        doc.SetThumbScale(c.scale);
        doc.SetThumbRect(c.stored);
        const TGPBitmap bitmap = picture(c.picture.width(), c.picture.height());
        const std::optional<TGPBitmap> thumb = MakeThumbnail(doc, &bitmap);
        EXPECT_EQ(doc.ThumbRect(), c.written) << c.name;
        if (c.thumb.isEmpty()) {
            EXPECT_FALSE(thumb) << c.name;
            continue;
        }
        ASSERT_TRUE(thumb) << c.name;
        EXPECT_EQ(thumb->Image().size(), c.thumb) << c.name;
        if (c.thumb.width() < 290) {
            EXPECT_EQ(thumb->Image().pixel(0, 0), bitmap.Image().pixel(c.origin)) << c.name;
        }
    }
    // No picture, or a stored scale that is not valid (it would overflow the rectangle): no
    // thumbnail, and the rectangle stays.
    TFavDoc doc(CreateEntityGUID());
    doc.SetThumbRect({1, 2, 3, 4});
    EXPECT_FALSE(MakeThumbnail(doc, nullptr));
    const TGPBitmap bitmap = picture(1000, 1000);
    for (double scale : {0.0, -2.0, 1e-12, 0.001, std::nan(""), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
        doc.FThumbScale->SetDouble(scale); // as read from a row
        EXPECT_FALSE(MakeThumbnail(doc, &bitmap)) << scale;
        EXPECT_EQ(doc.ThumbRect(), (TGPRect{1, 2, 3, 4})) << scale;
    }
    // The document itself refuses such scales.
    doc.SetThumbScale(2);
    for (double scale : {0.0, -2.0, 1e-12, std::nan("")}) {
        doc.SetThumbScale(scale);
        EXPECT_EQ(doc.ThumbScale(), 2.0) << scale;
    }
}

TEST(CaptureIcon, IconsAreKeptOnlyWhenTheyDrawAtSixteenPixels) {
    QImage big(48, 48, QImage::Format_ARGB32);
    big.fill(QColor(10, 200, 10));
    const struct {
        const char* name;
        QByteArray bytes;
        bool draws;
    } cases[] = {
        {"png", EncodeImage(big), true},
        {"bmp", EncodeImage(big, "BMP"), true},
        {"ico", EncodeImage(big, "ICO"), true},
        {"empty", QByteArray(), false},
        {"garbage", QByteArray("GIF89a\x01\x02garbage"), false},
        {"huge header", HugePngHeader(), false},
    };
    for (const auto& c : cases) {
        QImage drawn;
        EXPECT_EQ(DrawFavIconBytes(c.bytes, &drawn), c.draws) << c.name;
        if (c.draws) {
            EXPECT_EQ(drawn.size(), QSize(16, 16)) << c.name;
            EXPECT_EQ(drawn.pixelColor(8, 8), QColor(10, 200, 10)) << c.name;
        }
    }
}

TEST_F(Capture, ATallPagePictureIsCutAndStoredEncodedNeverEmpty) {
    // A page taller than the rows that are kept: the cut picture exists only in memory; what is
    // stored (its compact copy, or the picture itself) is an encoded picture, never zero bytes.
    QImage tall(64, 17000, QImage::Format_Grayscale8);
    tall.fill(90);
    for (int y = 0; y < tall.height(); y += 50)
        std::fill_n(tall.scanLine(y), tall.width(), uchar(220));
    service.Add("http://site.test/tall", {2, "Tall", "", TByteVariant::FromBytes(EncodeImage(tall)), {}});
    const TGUID id = NewDoc("http://site.test/tall");
    {
        THTMLRenderingPool pool(&controller);
        pool.Render({hraRefreshFavDoc, id});
        ASSERT_TRUE(WaitUntilCaptured(pool, {id}));
    }
    auto db = OpenTestShell(path);
    const QByteArray stored =
        Scalar(*db, "select ORIGINALPICTURE from FAVORITIES_DOCUMENTS where ID = :ID", {id.ToBytes()})
            .toByteArray();
    ASSERT_FALSE(stored.isEmpty());
    const TGPBitmap picture = TGPBitmap::FromEncoded(stored);
    EXPECT_NE(picture.RawFormat(), ImageFormatMemoryBMP);
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(picture.Height(), 16384);
}

} // namespace
