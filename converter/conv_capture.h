#pragma once
// The converter's page capture: the program's one capture pool (exchange/capture), whose render
// threads store each page into the work database instead of the favorites database.
//
//   auto pool = CreateConvRenderingPool(&convController);
//   pool->Render({hraRefreshFavDoc, id, name, link});
//   ... pool->IsRendering(id) ... controller.Refresh(entity);
//
// A stored row holds the request's ID, name and link (the page's own title is not used), the
// page's description, a thumbnail of the whole page scaled to 0.4 and the icon (none when the
// page has none or an HTML page came instead; a row captured again loses its old one). A page that
// failed, timed out or was stopped stores nothing, so a row written earlier stays as it was.
#include "converter/conv_db.h"
#include "exchange/capture/html_render.h"

#include <QByteArray>
#include <QSize>
#include <memory>

// True when the bytes are an HTML page ("<html" in any letter case anywhere), as a service
// sends when it delivers an error page in place of an icon; false for no bytes.
bool IsHtmlStream(const QByteArray& Bytes);
// The thumbnail size of a page picture: each side times 0.4, rounded half to even.
QSize ConvThumbnailSize(const QSize& Picture);
// The thumbnail: the whole picture scaled to ConvThumbnailSize, 32-bit premultiplied ARGB; an
// empty image when a side would be 0.
QImage MakeConvThumbnail(const QImage& Picture);

// Stores rendered pages through its own clone of the work database's controller.
class TConvPageCaptureTarget : public IPageCaptureTarget {
public:
    explicit TConvPageCaptureTarget(std::unique_ptr<TConvFavEntityController> Controller);
    void StorePage(const THtmlRenderingData& Request, const TRenderedPage& Page) override;

private:
    std::unique_ptr<TConvFavEntityController> FController;
};

// A capture pool storing into the work database through clones of Controller (not owned; it
// must outlive the pool).
std::unique_ptr<THTMLRenderingPool>
CreateConvRenderingPool(TConvFavEntityController* Controller,
                        int MaxQueuedThreads = THTMLRenderingPool::DefaultMaxQueuedThreads);
