#include "views/gallery/tiles_gallery_capture.h"

#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "exchange/capture/html_render.h"
#include "support/favdb_test_support.h"
#include "support/test_site.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <httplib.h>
#include <memory>

namespace {

struct TGallery {
    TTestSite site;
    TConnectionManager manager;
};
std::unique_ptr<TGallery> gGallery;

// A page with a coloured header, a headline and a few columns of text.
std::string Page(const char* title, const char* colour, const char* headline) {
    std::string html = "<!doctype html><html><head><meta charset='utf-8'><title>";
    html += title;
    html += "</title><style>body{margin:0;font-family:sans-serif;background:#fff}"
            "header{background:";
    html += colour;
    html += ";color:#fff;padding:40px 60px;font-size:64px;font-weight:bold}"
            "main{display:flex;gap:40px;padding:40px 60px}"
            "section{flex:1}h2{font-size:40px;color:#1f2328}p{font-size:26px;color:#57606a;line-height:1.5}"
            "div.pic{height:260px;border-radius:24px;background:";
    html += colour;
    html += ";opacity:.35;margin-bottom:24px}</style></head><body><header>";
    html += headline;
    html += "</header><main>";
    for (int i = 0; i < 3; ++i)
        html += "<section><div class='pic'></div><h2>Story " + std::to_string(i + 1) +
                "</h2><p>Plain words laid out in a column, as on a real page, so that the picture has text, "
                "pictures and white space in it.</p></section>";
    html += "</main></body></html>";
    return html;
}

} // namespace

bool CaptureGalleryFavorites(std::vector<TGUID>& ids, QString& error, int limitMs) {
    gGallery = std::make_unique<TGallery>();
    InitGlobalTexts();
    struct TPage {
        const char* path;
        const char* title;
        const char* colour;
        const char* headline;
    } const pages[] = {
        {"/news.html", "Daily News", "#2f6feb", "Daily News"},
        {"/trails.html", "Mountain Trails", "#1e8e3e", "Mountain Trails"},
        {"/recipes.html", "Recipes of the Week", "#d93025", "Recipes"},
        {"/weather.html", "Weather", "#f29900", "Weather today"},
    };
    for (const TPage& p : pages) {
        const std::string html = Page(p.title, p.colour, p.headline);
        gGallery->site.Server().Get(p.path, [html](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html");
        });
    }
    const QString path = QDir::homePath() + QStringLiteral("/gallery.fdb");
    CopyFreshDatabase(path);
    gGallery->manager.SetDBPath(path);
    gGallery->manager.SetConnectAttempts(3);
    CreateMsgProvider();
    SetFavEntityControllers(std::make_unique<TFavEntityController>(&gGallery->manager, MsgProvider()),
                            nullptr);
    TFavEntityController* controller = FavEntityController();
    for (const TPage& p : pages) {
        TFavDoc doc(CreateEntityGUID());
        doc.SetParentID(DBSchema::RootFolderID());
        doc.SetName(QStringLiteral("Not yet captured"));
        doc.SetLink(gGallery->site.Url(QString::fromLatin1(p.path)));
        doc.SetRefreshSite(true);
        if (!controller->StoreFavorite(doc)) {
            error = QStringLiteral("a bookmark could not be stored");
            return false;
        }
        ids.push_back(doc.ID());
    }
    CreateHTMLRenderingPool(controller, 2);
    for (const TGUID& id : ids)
        HTMLRenderingPool->Render({hraRefreshFavDoc, id});
    QElapsedTimer waited;
    waited.start();
    auto busy = [&] {
        for (const TGUID& id : ids)
            if (HTMLRenderingPool->IsRendering(id))
                return true;
        return false;
    };
    while (busy() && waited.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (busy()) {
        error = QStringLiteral("the pages were not captured in time");
        return false;
    }
    return true;
}

std::unique_ptr<TFavEntity> LoadGalleryFavorite(const TGUID& id) {
    std::unique_ptr<TAbstractEntity> e = FavEntityController()->FindById(id, true);
    auto* fav = dynamic_cast<TFavEntity*>(e.get());
    if (fav)
        (void)e.release();
    return std::unique_ptr<TFavEntity>(fav);
}

void FinishGalleryFavorites() {
    FreeHTMLRenderingPool();
    SetFavEntityControllers(nullptr, nullptr);
    FreeMsgProvider();
    gGallery.reset();
}
