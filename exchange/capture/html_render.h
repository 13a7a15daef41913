#pragma once
// The page capture pool: callers anywhere in the manager hand a favorite's ID to the one global
// pool; a queue thread feeds the requests first in, first out to at most MaxQueuedThreads render
// threads, each of which has the page-render service render the page and stores title,
// description, thumbnail, page picture and icon through its own favorites controller clone.
//
//   if (HTMLRenderingPool) HTMLRenderingPool->Render({hraRefreshFavDoc, doc.ID()});
//
// HTMLRenderingPool is null while no pool exists; callers then skip the capture. It is set and
// cleared on the main thread (CreateHTMLRenderingPool / FreeHTMLRenderingPool) before the threads
// that use it start and after they have been joined.
#include "common/db/db_picture.h"
#include "platform/guid.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class TConnectionManager;
class TFavDoc;
class TFavEntityController;

enum THRAction : uint8_t { hraRefreshFavDoc = 0 };

struct THtmlRenderingData {
    THtmlRenderingData() = default;
    THtmlRenderingData(THRAction action, const TGUID& id, const QString& name = QString(),
                       const QString& link = QString())
        : Action(action), ID(id), Name(name), Link(link) {}

    THRAction Action = hraRefreshFavDoc;
    TGUID ID;
    // The page's name and address, for a pool that stores through a capture target (the
    // favorites pool reads both from the database).
    QString Name;
    QString Link;
};

// A page the service rendered completely.
struct TRenderedPage {
    QString Title;
    QString Description;
    std::optional<TGPBitmap> Picture; // the page picture, when the service gave one that decodes
    QByteArray Icon;                  // the icon bytes as the service gave them (may be empty)
};

// Where the render threads of a pool made with a target factory store their pages instead of the
// favorites database. Every render thread gets a target of its own.
class IPageCaptureTarget {
public:
    virtual ~IPageCaptureTarget() = default;
    // Stores a completely rendered page. Pages that failed, timed out or were stopped are never
    // handed over. Errors are raised; the render thread logs them.
    virtual void StorePage(const THtmlRenderingData& Request, const TRenderedPage& Page) = 0;
};
using TPageCaptureTargetFactory = std::function<std::unique_ptr<IPageCaptureTarget>()>;

struct THTMLRenderingPoolPrivate;

class THTMLRenderingPool {
public:
    static constexpr int DefaultMaxQueuedThreads = 7;
    static constexpr int DefaultShutDownTimeOut = 300000; // ms without a render before Shutdown
    static constexpr int DefaultRenderTimeOut = 600000;   // ms before a render is abandoned

    // The controller is not owned; each render thread works with its own Clone of it. The queue
    // thread starts at once.
    explicit THTMLRenderingPool(TFavEntityController* favEntityController,
                                int maxQueuedThreads = DefaultMaxQueuedThreads);
    // A pool whose render threads store through targets made by the factory (the request's Link
    // is rendered; nothing is read from or written to the favorites database).
    explicit THTMLRenderingPool(TPageCaptureTargetFactory targetFactory,
                                int maxQueuedThreads = DefaultMaxQueuedThreads);
    // Stops the queue thread and every render thread (bounded waits), drops the queue and tells
    // the page-render service to shut down.
    ~THTMLRenderingPool();
    THTMLRenderingPool(const THTMLRenderingPool&) = delete;
    THTMLRenderingPool& operator=(const THTMLRenderingPool&) = delete;

    // Queues a request (a document already queued moves to the back; one being rendered is
    // stopped and queued again). Never fails towards the caller: errors are logged.
    void Render(const THtmlRenderingData& renderingData);
    // True while the document is queued or a render thread works on it.
    bool IsRendering(const TGUID& id);

    int MaxQueuedThreads() const;
    // Milliseconds without a new render after which the service is told to shut down.
    int RenderServiceShutDownTimeOut() const;
    void SetRenderServiceShutDownTimeOut(int ms);
    // Milliseconds after which a render thread gives up waiting for the service.
    int RenderTimeOut() const;
    void SetRenderTimeOut(int ms);

private:
    friend struct THTMLRenderingPoolPrivate;
    std::unique_ptr<THTMLRenderingPoolPrivate> d;
};

// The program's pool, or null.
extern THTMLRenderingPool* HTMLRenderingPool;
// Creates the global pool over the given controller (replacing and freeing any earlier one).
void CreateHTMLRenderingPool(TFavEntityController* favEntityController,
                             int maxQueuedThreads = THTMLRenderingPool::DefaultMaxQueuedThreads);
// Frees the global pool (its threads end first) and sets the pointer to null.
void FreeHTMLRenderingPool();

// Queues every live bookmark still marked for refresh (REFRESHSITE = 1), in result order.
// Errors are logged ("FillRenderingQueryFromDatabase").
void FillRenderingQueryFromDatabase(TConnectionManager* connectionManager, THTMLRenderingPool* pool);

// Milliseconds the render threads spent per step, summed over every page rendered through the
// service since the program started: waiting for the service's render, reading its results,
// converting the pictures and icon, loading and storing the document.
struct TCaptureStepTimes {
    qint64 Pages = 0;
    qint64 RenderMs = 0;
    qint64 ResultsMs = 0;
    qint64 ConversionMs = 0;
    qint64 StoreMs = 0;
};
TCaptureStepTimes CaptureStepTimes();

// The pictures a render thread makes.
//
// The document's thumbnail: the rectangle (stored X and Y; width = picture width / ThumbScale,
// height = picture height / ThumbScale rounded half to even, both at most the picture's) is cut
// out of the picture and scaled to 290 pixels wide when wider. A negative X or Y counts as 0; a
// rectangle reaching past the right edge is moved left, one reaching past the bottom is cut. The
// new width and height are written back into the document with its stored X and Y. Nothing (and
// the document unchanged) for no picture, a ThumbScale that is not valid (IsValidThumbScale: not
// finite, not positive or too small) or an empty rectangle.
std::optional<TGPBitmap> MakeThumbnail(TFavDoc& doc, const TGPBitmap* bitmap);
// The page picture in its compact gray encoding (decoded again), or nothing.
std::optional<TGPBitmap> MakeCompactCopy(const TGPBitmap* bitmap);
// The manager's own pages: name "Quarn Favorites", ThumbScale 0.2 and a 290 x 290 white
// thumbnail with the add or open picture of Quarnkit/Images drawn at (25, 25) in 240 x 240.
void SetLocalPagePlaceholder(TFavDoc& doc);
// Draws an icon or image file into a 16 x 16 32-bit bitmap (drawn may be null), choosing the
// image that best matches that size; false when the bytes cannot be drawn.
bool DrawFavIconBytes(const QByteArray& bytes, QImage* drawn);
