// The stack panel end to end, as a user sees it: a window with the stack panel over a favorites
// database in a temporary folder, two pages and a separator line already on the stack, the
// manager's local HTTP server and the page capture pool with the page-render service. An "add"
// request for a page of a loopback web site goes to the server; the page appears on top of the
// panel, and its thumbnail once the capture stored it. Built with the tests, not installed.
//
//   quarn_stack_panel_host [--screenshot FILE] [--limit SECONDS]
//
// It prints what happened (added, captured or not in time) and, with --screenshot, saves what the
// screen shows and ends (scripts/skin_gallery_screenshot.sh runs it under Xvfb).
#include "app/local_http_server.h"
#include "common/proptree/skin_storage.h"
#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "core/stack_controller.h"
#include "exchange/capture/html_render.h"
#include "platform/paths.h"
#include "skin/basic_renders.h"
#include "skin/default_skin.h"
#include "skin/skin_forms.h"
#include "skin/view_renders.h"
#include "support/favdb_test_support.h"
#include "support/http_test_support.h"
#include "support/test_site.h"
#include "views/fav_drag_drop.h"
#include "views/gallery/gallery_shot.h"
#include "views/stack_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cstdio>
#include <httplib.h>

namespace {

// The server's host: captures go to the pool; nothing else of the main form is needed here.
class THost : public ILocalServerHost {
public:
    void PageRequested() override {}
    QString TakePendingAddress() override { return QString(); }
    void ShowAddMessage(const QString&) override {}
    void QueueCapture(const TGUID& ID) override {
        if (HTMLRenderingPool)
            HTMLRenderingPool->Render({hraRefreshFavDoc, ID});
    }
    bool LinksOnlyMode() const override { return false; }
};

std::string PageHtml() {
    return "<!doctype html><html><head><meta charset='utf-8'><title>Harbour Lights</title>"
           "<style>body{margin:0;font-family:sans-serif;background:#fff}"
           "header{background:#0969da;color:#fff;padding:40px 60px;font-size:64px;font-weight:bold}"
           "main{display:flex;gap:40px;padding:40px 60px}section{flex:1}"
           "h2{font-size:40px;color:#1f2328}p{font-size:26px;color:#57606a;line-height:1.5}"
           "div.pic{height:260px;border-radius:24px;background:#0969da;opacity:.35;margin-bottom:24px}"
           "</style></head><body><header>Harbour Lights</header><main>"
           "<section><div class='pic'></div><h2>Boats</h2><p>Evening walks along the pier.</p></section>"
           "<section><div class='pic'></div><h2>Lighthouse</h2><p>Open on Sundays from ten.</p></section>"
           "<section><div class='pic'></div><h2>Fish market</h2><p>Fresh every morning.</p></section>"
           "</main></body></html>";
}

// A stored page picture for the pages already on the stack.
QImage StoredPicture(QColor accent, const QString& title) {
    QImage img(1024, 768, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(0, 0, 1024, 150, accent);
    QFont f(QStringLiteral("DejaVu Sans"), 48, QFont::Bold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(60, 0, 900, 150), Qt::AlignVCenter, title);
    for (int i = 0; i < 10; ++i)
        p.fillRect(60, 210 + i * 50, 520 - (i % 3) * 80, 20, QColor(0xC4, 0xCB, 0xD3));
    p.setPen(Qt::NoPen);
    p.setBrush(accent.lighter(160));
    p.drawRoundedRect(QRectF(640, 210, 320, 480), 24, 24);
    return img;
}

TGUID PushStoredPage(const QString& name, const QString& link, QColor accent) {
    TFavDoc doc(CreateEntityGUID());
    doc.SetName(name);
    doc.SetLink(link);
    const TGPBitmap picture = TGPBitmap::FromImage(StoredPicture(accent, name));
    doc.SetOrigPicture(&picture);
    doc.SetThumbScale(DefaultThumbScale);
    if (!StackController()->PushDoc(doc))
        return TGUID();
    return doc.ID();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QString shotFile;
    int limitSeconds = 150;
    for (int i = 1; i + 1 < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"--screenshot")
            shotFile = QString::fromLocal8Bit(argv[i + 1]);
        else if (arg == u"--limit")
            limitSeconds = QString::fromLocal8Bit(argv[i + 1]).toInt();
    }

    InitGlobalTexts();
    InitializeSharedObjects();
    auto skin = std::make_unique<TSkinStorage>();
    if (!skin->ReadFromFile(DefaultSkinFileName())) {
        std::fprintf(stderr, "the default skin %s does not load\n", qPrintable(DefaultSkinFileName()));
        return 1;
    }

    // The database, the controllers and the notices, as the manager's start-up makes them.
    QTemporaryDir folder;
    const QString dbPath = folder.filePath(QStringLiteral("qrn.fdb"));
    CopyFreshDatabase(dbPath);
    TConnectionManager manager;
    manager.SetDBPath(dbPath);
    manager.SetConnectAttempts(3);
    CreateMsgProvider();
    SetFavEntityControllers(std::make_unique<TFavEntityController>(&manager, MsgProvider()), nullptr);
    SetStackController(std::make_unique<TStackController>());
    PushStoredPage(QStringLiteral("Mountain Trails"), QStringLiteral("https://trails.example.org/alps/"),
                   QColor(0x1A, 0x7F, 0x37));
    StackController()->InsertLine(0);
    PushStoredPage(QStringLiteral("Recipes of the Week"), QStringLiteral("https://cooking.example.com/week"),
                   QColor(0xCF, 0x22, 0x2E));
    CreateHTMLRenderingPool(FavEntityController(), 1);

    TTestSite site;
    site.Server().Get("/harbour.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(PageHtml(), "text/html");
    });
    THost host;
    TLocalHttpServer server(host, ProgramFolder());
    const int port = FreeLoopbackPort();
    if (!server.Start(port)) {
        std::fprintf(stderr, "the local server could not listen on %d\n", port);
        return 1;
    }

    auto form = std::make_unique<TSkinForm>();
    form->SetCaption(QStringLiteral("Quarn stack panel"));
    form->SetBounds(12, 30, 260, 760);
    form->SetBorderStyle(bsSingle);
    form->SetSkinElement(DefaultSkinElement::Form);
    form->SetSkinStorage(skin.get());
    auto* panel = new TStackContainer(form.get());
    panel->SetAlign(alClient);
    panel->SetSkinStorage(skin.get());
    panel->Reload();
    form->Show();

    // The browser button's request (sent from a worker thread while this one handles events).
    const QString page = site.Url(QStringLiteral("/harbour.html"));
    QElapsedTimer waited;
    waited.start();
    const int status = HttpGet("127.0.0.1", port, QueryTarget(QStringLiteral("add"), page)).Status;
    auto topTile = [&]() -> TStackThumbnailControl* {
        TStackItem* top = panel->Stack()->Item(0);
        TStackThumbnailControl* tile = top ? top->Tile() : nullptr;
        return tile && tile->GetLink() == page ? tile : nullptr;
    };
    while (!topTile() && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("add request answered %d; the page is %s on top of the stack after %lld ms\n", status,
                topTile() ? "shown" : "NOT shown", static_cast<long long>(waited.elapsed()));
    while (topTile() && !topTile()->GetThumbnail() && waited.elapsed() < limitSeconds * 1000LL)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const bool captured = topTile() && topTile()->GetThumbnail();
    std::printf("its thumbnail was %s after %lld ms\n", captured ? "captured" : "NOT captured in time",
                static_cast<long long>(waited.elapsed()));
    std::fflush(stdout);

    const int code = ShowGallery(*form, shotFile);
    server.Stop();
    form.reset();
    FreeHTMLRenderingPool();
    SetStackController(nullptr);
    SetFavEntityControllers(nullptr, nullptr);
    FreeMsgProvider();
    skin.reset();
    FinalizeSharedObjects();
    return captured ? code : (code ? code : 2);
}
