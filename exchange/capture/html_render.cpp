#include "exchange/capture/html_render.h"

#include "common/base/logger.h"
#include "common/base/refusal_log.h"
#include "common/db/db_session.h"
#include "core/fav_entity_controller.h"
#include "exchange/capture/image_convertor.h"
#include "exchange/capture/variant_streams.h"
#include "platform/paths.h"
#include "platform/thread_pool.h"
#include "renderservice/client/render_service.h"
#include "renderservice/protocol/render_address_rules.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

THTMLRenderingPool* HTMLRenderingPool = nullptr;

namespace {

using TMonotonic = std::chrono::steady_clock;

constexpr int PollInterval = 10;           // ms
constexpr int ServiceRetryInterval = 1000; // ms after a failed service call
constexpr int ThumbnailWidth = 290;
constexpr int MaxPagePictureHeight = 16384; // rows of a page picture that are kept
constexpr int MaxIconSide = 1024;           // icons larger than this are not drawn

int64_t MillisecondsSince(TMonotonic::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TMonotonic::now() - t).count();
}

void Check(HRESULT hr, const char* call) {
    if (FAILED(hr))
        throw std::runtime_error(std::string(call) + " failed with HRESULT " + std::to_string(uint32_t(hr)));
}

// The page picture the service handed over, decoded; pictures taller than MaxPagePictureHeight
// keep their top part. Nothing when the bytes do not decode (or exceed the decoder's limits).
std::optional<TGPBitmap> DecodePagePicture(const QByteArray& bytes) {
    TGPBitmap picture = TGPBitmap::FromEncoded(bytes);
    if (picture.IsEmpty())
        return std::nullopt;
    if (picture.Height() > MaxPagePictureHeight)
        picture = TGPBitmap::FromImage(picture.Image().copy(0, 0, picture.Width(), MaxPagePictureHeight));
    return picture;
}

// The manager's own pages, in any spelling of its loopback address and port.
bool IsLocalPage(const QString& link) {
    return RenderAddress::IsManagerServerAddress(link, RenderAddress::ManagerPorts());
}

bool IsLocalAddPage(const QString& link) {
    const QUrl url(link.trimmed());
    return IsLocalPage(link) && url.path().compare(QLatin1String("/index.html"), Qt::CaseInsensitive) == 0 &&
           url.query(QUrl::FullyEncoded).startsWith(QLatin1String("add"), Qt::CaseInsensitive);
}

std::atomic<qint64> gStepPages{0}, gStepRender{0}, gStepResults{0}, gStepConversion{0}, gStepStore{0};

// The capture's store is the later write of an add (the page's name, picture and icon): it is not
// started while the database's disk lacks the room its writes need or the file is shut down or
// locked for a backup. The document keeps its refresh mark, so the refresh timer queues it again
// and it is captured once the database takes writes again. Logged at most once a minute a cause.
TRefusalLog g_captureRefusals;

bool CaptureMayStore(TFavEntityController* Controller, const TFavDoc& Doc) {
    const QString path =
        Controller && Controller->ConnectionManager() ? Controller->ConnectionManager()->DBPath() : QString();
    QString cause = DatabaseStateRefusal(path);
    qint64 free = -1;
    if (cause.isEmpty() && !RoomForDatabaseWrites(path, &free))
        cause = QStringLiteral("the disk of the database has %1 KB free, and its writes are not started with "
                               "less than %2 KB free; make room on it")
                    .arg(free / 1024)
                    .arg(DatabaseRoomNeededNow() / 1024);
    if (cause.isEmpty())
        return true;
    if (int omitted = 0; g_captureRefusals.Take(cause, omitted))
        ErrorLog(QStringLiteral("THTMLRenderingThread.Run"),
                 QStringLiteral("The page's picture of %1 is not stored now: %2 (it is captured again later; "
                                "logged at most once a minute%3)")
                     .arg(Doc.ID().ToString(), cause, TRefusalLog::LeftOutText(omitted)));
    return false;
}

} // namespace

TCaptureStepTimes CaptureStepTimes() {
    return {gStepPages.load(), gStepRender.load(), gStepResults.load(), gStepConversion.load(),
            gStepStore.load()};
}

// Draws an icon file or image file held in bytes into a 16 x 16 32-bit bitmap, choosing the
// image of the file that best matches that size. False when nothing can be drawn.
bool DrawFavIconBytes(const QByteArray& bytes, QImage* drawn) {
    if (bytes.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(64);
    int best = -1;
    int bestDistance = 0;
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty() || size.width() > MaxIconSide || size.height() > MaxIconSide)
            continue;
        const int distance = std::abs(size.width() - 16) + std::abs(size.height() - 16);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best < 0)
        return false;
    buffer.seek(0);
    QImageReader chosen(&buffer);
    chosen.setAllocationLimit(64);
    if (best > 0 && !chosen.jumpToImage(best))
        return false;
    const QImage icon = chosen.read();
    if (icon.isNull())
        return false;
    QImage target(16, 16, QImage::Format_ARGB32);
    target.fill(Qt::transparent);
    {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 16, 16), icon);
    }
    if (drawn)
        *drawn = target;
    return true;
}

// ---------------------------------------------------------------------------------------------

class THTMLRenderingThread;
class THRQueueThread;

// A thread pool whose render threads can be found by document ID.
class THtmlRenderingThreadPool : public TThreadPool {
public:
    TPooledThread* FindThreadByID(const TGUID& id);
    bool IsIDExists(const TGUID& id) { return FindThreadByID(id) != nullptr; }
    // Tells the render thread of that document (if any) to stop; false when there is none.
    bool TerminateThreadByID(const TGUID& id);
};

struct THTMLRenderingPoolPrivate {
    std::atomic<TFavEntityController*> FFavEntityController{nullptr};
    TPageCaptureTargetFactory FTargetFactory; // set at construction only
    std::unique_ptr<THtmlRenderingThreadPool> FRenderingThreadPool;
    std::deque<THtmlRenderingData> FRenderingQueue;
    std::recursive_mutex FQueueCS;
    THRQueueThread* FQueueThread = nullptr; // guarded by FQueueCS
    std::unique_ptr<TThreadPool> FQueueThreadPool;
    int MaxQueuedThreads = THTMLRenderingPool::DefaultMaxQueuedThreads;
    std::atomic<int> FShutDownTimeOut{THTMLRenderingPool::DefaultShutDownTimeOut};
    std::atomic<int> FRenderTimeOut{THTMLRenderingPool::DefaultRenderTimeOut};
    std::atomic<bool> FDestroying{false};
    // Wakes the queue thread at once when a request is queued or a render thread has ended,
    // instead of at its next look.
    std::mutex FWakeLock;
    std::condition_variable FWake;
    bool FWoken = false;

    void WakeQueueThread();
    // Waits until WakeQueueThread was called (since the last wait) or ms have passed.
    void WaitForWork(int ms);
    void AddToQueue(const THtmlRenderingData& data);
    bool PopQueuedData(THtmlRenderingData& data);
    bool CanStartRenderingThread();
    void StartQueueThread();
    void CreateNewRenderingThread(const THtmlRenderingData& data);
    // Pops the next request and starts its render thread in one step under FQueueCS, so that a
    // request is always either queued or registered. True when a thread was started.
    bool StartNextRenderingThread();
};

class THRQueueThread : public TPooledThread {
public:
    THRQueueThread(TThreadPool* owner, THTMLRenderingPoolPrivate* pool)
        : TPooledThread(owner), FRenderingPool(pool) {}

protected:
    void Execute() override;
    void DoTerminate() override;

private:
    bool IsIdleTimeOutExpired() const;
    void KeepServiceAlive();

    THTMLRenderingPoolPrivate* FRenderingPool;
    std::unique_ptr<IQRNShutdown> FServiceShutdown;
    std::optional<TMonotonic::time_point> FLastRenderOperation; // none before the first start
    std::optional<TMonotonic::time_point> FServiceFailedAt;
};

class THTMLRenderingThread : public TPooledThread {
public:
    THTMLRenderingThread(TThreadPool* owner, THTMLRenderingPoolPrivate* pool, const THtmlRenderingData& data,
                         std::unique_ptr<TFavEntityController> controller, int failedTimeOut)
        : TPooledThread(owner), FPool(pool), FRenderData(data), FFavEntityController(std::move(controller)),
          FFailedTimeOut(failedTimeOut) {}
    THTMLRenderingThread(TThreadPool* owner, THTMLRenderingPoolPrivate* pool, const THtmlRenderingData& data,
                         std::unique_ptr<IPageCaptureTarget> target, int failedTimeOut)
        : TPooledThread(owner), FPool(pool), FRenderData(data), FTarget(std::move(target)),
          FFailedTimeOut(failedTimeOut) {}

    bool IsIDExists(const TGUID& id) const { return FRenderData.ID == id; }

protected:
    void Execute() override;
    // Once the thread no longer counts as one of the pool's render threads, the queue thread may
    // start the next request. The pool's state outlives every thread that ends in time (and is
    // left in memory for one that does not).
    void DoTerminate() override {
        TPooledThread::DoTerminate();
        FPool->WakeQueueThread();
    }

private:
    bool IsRenderTimedOut() const { return MillisecondsSince(FTimeRenderOperation) > FFailedTimeOut; }
    std::unique_ptr<TFavDoc> LoadDoc();
    void Run();
    void RunForTarget();

    THTMLRenderingPoolPrivate* FPool;
    THtmlRenderingData FRenderData;
    std::unique_ptr<TFavEntityController> FFavEntityController;
    std::unique_ptr<IPageCaptureTarget> FTarget;
    TMonotonic::time_point FTimeRenderOperation;
    int FFailedTimeOut;
    std::optional<TGPBitmap> FOriginalImage;
    QString FTitle;
    QString FDescription;
    std::unique_ptr<TFavDoc> FDoc;
};

// ---------------------------------------------------------------------------------------------
// THtmlRenderingThreadPool

TPooledThread* THtmlRenderingThreadPool::FindThreadByID(const TGUID& id) {
    return FindThread([&](TPooledThread* t) {
        auto* r = dynamic_cast<THTMLRenderingThread*>(t);
        return r && r->IsIDExists(id);
    });
}

bool THtmlRenderingThreadPool::TerminateThreadByID(const TGUID& id) {
    // Terminate is called under the pool's lock: the thread cannot unregister and free itself
    // in between.
    return FindThread([&](TPooledThread* t) {
               auto* r = dynamic_cast<THTMLRenderingThread*>(t);
               if (!r || !r->IsIDExists(id))
                   return false;
               r->Terminate();
               return true;
           }) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// The pool

void THTMLRenderingPoolPrivate::WakeQueueThread() {
    {
        std::lock_guard<std::mutex> g(FWakeLock);
        FWoken = true;
    }
    FWake.notify_all();
}

void THTMLRenderingPoolPrivate::WaitForWork(int ms) {
    std::unique_lock<std::mutex> g(FWakeLock);
    FWake.wait_for(g, std::chrono::milliseconds(ms), [this] { return FWoken; });
    FWoken = false;
}

void THTMLRenderingPoolPrivate::AddToQueue(const THtmlRenderingData& data) {
    {
        std::lock_guard<std::recursive_mutex> g(FQueueCS);
        FRenderingThreadPool->TerminateThreadByID(data.ID);
        for (auto it = FRenderingQueue.begin(); it != FRenderingQueue.end(); ++it)
            if (it->ID == data.ID) {
                FRenderingQueue.erase(it);
                break;
            }
        FRenderingQueue.push_back(data);
    }
    WakeQueueThread();
}

bool THTMLRenderingPoolPrivate::PopQueuedData(THtmlRenderingData& data) {
    std::lock_guard<std::recursive_mutex> g(FQueueCS);
    if (FRenderingQueue.empty())
        return false;
    data = FRenderingQueue.front();
    FRenderingQueue.pop_front();
    return true;
}

bool THTMLRenderingPoolPrivate::CanStartRenderingThread() {
    std::lock_guard<std::recursive_mutex> g(FQueueCS);
    return FRenderingThreadPool->ThreadCount() < MaxQueuedThreads;
}

void THTMLRenderingPoolPrivate::StartQueueThread() {
    std::lock_guard<std::recursive_mutex> g(FQueueCS);
    if (FDestroying.load() || FQueueThreadPool->ThreadCount() > 0)
        return;
    auto* thread = TPooledThread::Create<THRQueueThread>(FQueueThreadPool.get(), true, this);
    FQueueThread = thread;
    thread->Resume();
}

void THTMLRenderingPoolPrivate::CreateNewRenderingThread(const THtmlRenderingData& data) {
    std::lock_guard<std::recursive_mutex> g(FQueueCS);
    try {
        if (FTargetFactory) {
            std::unique_ptr<IPageCaptureTarget> target = FTargetFactory();
            if (!target)
                throw std::runtime_error("The pool's capture target could not be made");
            auto* thread = TPooledThread::Create<THTMLRenderingThread>(
                FRenderingThreadPool.get(), true, this, data, std::move(target), FRenderTimeOut.load());
            thread->Resume();
            return;
        }
        TFavEntityController* controller = FFavEntityController.load();
        if (!controller)
            throw std::runtime_error("The pool has no favorites controller");
        std::unique_ptr<TAbstractEntityController> clone = controller->Clone();
        std::unique_ptr<TFavEntityController> favClone(dynamic_cast<TFavEntityController*>(clone.get()));
        if (!favClone)
            throw std::runtime_error("The favorites controller's clone is not a favorites controller");
        clone.release();
        auto* thread = TPooledThread::Create<THTMLRenderingThread>(
            FRenderingThreadPool.get(), true, this, data, std::move(favClone), FRenderTimeOut.load());
        thread->Resume();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("THTMLRenderingPool.CreateNewRenderingThread"), e);
    }
}

bool THTMLRenderingPoolPrivate::StartNextRenderingThread() {
    std::lock_guard<std::recursive_mutex> g(FQueueCS);
    THtmlRenderingData data;
    if (!CanStartRenderingThread() || !PopQueuedData(data))
        return false;
    CreateNewRenderingThread(data);
    return true;
}

THTMLRenderingPool::THTMLRenderingPool(TFavEntityController* favEntityController, int maxQueuedThreads)
    : d(std::make_unique<THTMLRenderingPoolPrivate>()) {
    d->FFavEntityController = favEntityController;
    d->MaxQueuedThreads = maxQueuedThreads < 1 ? 1 : maxQueuedThreads;
    d->FRenderingThreadPool = std::make_unique<THtmlRenderingThreadPool>();
    d->FQueueThreadPool = std::make_unique<TThreadPool>();
    d->StartQueueThread();
}

THTMLRenderingPool::THTMLRenderingPool(TPageCaptureTargetFactory targetFactory, int maxQueuedThreads)
    : d(std::make_unique<THTMLRenderingPoolPrivate>()) {
    d->FTargetFactory = std::move(targetFactory);
    d->MaxQueuedThreads = maxQueuedThreads < 1 ? 1 : maxQueuedThreads;
    d->FRenderingThreadPool = std::make_unique<THtmlRenderingThreadPool>();
    d->FQueueThreadPool = std::make_unique<TThreadPool>();
    d->StartQueueThread();
}

THTMLRenderingPool::~THTMLRenderingPool() {
    d->FDestroying = true;
    d->FFavEntityController = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(d->FQueueCS);
        d->FQueueThread = nullptr;
    }
    const bool queueEnded = d->FQueueThreadPool->TerminateAll();
    const bool rendersEnded = d->FRenderingThreadPool->TerminateAll();
    if (!queueEnded || !rendersEnded) {
        // A thread that did not end still uses the pool's state: keep it rather than free it.
        ErrorLog(QStringLiteral("THTMLRenderingPool.Destroy"),
                 QStringLiteral("Capture threads did not end in time; their state is left in memory"));
        (void)d.release();
    } else {
        d->FQueueThreadPool.reset();
        d->FRenderingThreadPool.reset();
        d->FRenderingQueue.clear();
        d.reset();
    }
    try {
        // A service that does not run is not started only to be told to end.
        if (std::unique_ptr<IQRNShutdown> shutdown = CoQRNShutdownIfRunning())
            Check(shutdown->Shutdown(), "Shutdown");
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("THTMLRenderingPool.Destroy"), e);
    }
}

void THTMLRenderingPool::Render(const THtmlRenderingData& renderingData) {
    try {
        if (d->FDestroying.load())
            return;
        d->AddToQueue(renderingData);
        if (d->FQueueThreadPool->ThreadCount() == 0)
            d->StartQueueThread();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("THTMLRenderingPool.Render"), e);
    }
}

bool THTMLRenderingPool::IsRendering(const TGUID& id) {
    // Both look-ups under FQueueCS: render threads are created under it, so the render pool is
    // never searched while a new thread is still being constructed, and a request handed from
    // the queue to its thread is always seen in one place or the other.
    std::lock_guard<std::recursive_mutex> g(d->FQueueCS);
    for (const THtmlRenderingData& data : d->FRenderingQueue)
        if (data.ID == id)
            return true;
    return d->FRenderingThreadPool->IsIDExists(id);
}

int THTMLRenderingPool::MaxQueuedThreads() const {
    return d->MaxQueuedThreads;
}
int THTMLRenderingPool::RenderServiceShutDownTimeOut() const {
    return d->FShutDownTimeOut;
}
void THTMLRenderingPool::SetRenderServiceShutDownTimeOut(int ms) {
    d->FShutDownTimeOut = ms;
}
int THTMLRenderingPool::RenderTimeOut() const {
    return d->FRenderTimeOut;
}
void THTMLRenderingPool::SetRenderTimeOut(int ms) {
    d->FRenderTimeOut = ms;
}

// ---------------------------------------------------------------------------------------------
// The queue thread

bool THRQueueThread::IsIdleTimeOutExpired() const {
    return !FLastRenderOperation ||
           MillisecondsSince(*FLastRenderOperation) > FRenderingPool->FShutDownTimeOut.load();
}

void THRQueueThread::KeepServiceAlive() {
    // After a failed call the next try waits a moment, so an unreachable service does not fill
    // the error log a hundred lines a second.
    if (FServiceFailedAt && MillisecondsSince(*FServiceFailedAt) < ServiceRetryInterval)
        return;
    try {
        if (!FServiceShutdown && !IsIdleTimeOutExpired()) {
            FServiceShutdown = CoQRNShutdownCreate();
            if (!FServiceShutdown)
                throw std::runtime_error("The page-render service could not be reached");
        } else if (FServiceShutdown && IsIdleTimeOutExpired()) {
            Check(FServiceShutdown->Shutdown(), "Shutdown");
            FServiceShutdown.reset();
        }
        FServiceFailedAt.reset();
    } catch (const std::exception& e) {
        FServiceFailedAt = TMonotonic::now();
        ErrorLog(QStringLiteral("THRQueueThread.Execute: Service"), e);
    }
}

void THRQueueThread::Execute() {
    while (!Terminated()) {
        bool started = false;
        try {
            if (FRenderingPool->StartNextRenderingThread()) {
                FLastRenderOperation = TMonotonic::now();
                started = true;
            }
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("THRQueueThread.Execute: Rendering"), e);
        }
        if (Terminated())
            break;
        KeepServiceAlive();
        if (!started)
            FRenderingPool->WaitForWork(PollInterval);
    }
}

void THRQueueThread::DoTerminate() {
    {
        std::lock_guard<std::recursive_mutex> g(FRenderingPool->FQueueCS);
        if (FRenderingPool->FQueueThread == this)
            FRenderingPool->FQueueThread = nullptr;
    }
    TPooledThread::DoTerminate();
}

// ---------------------------------------------------------------------------------------------
// Render threads

std::unique_ptr<TFavDoc> THTMLRenderingThread::LoadDoc() {
    std::unique_ptr<TAbstractEntity> entity = FFavEntityController->FindById(FRenderData.ID, false);
    auto* doc = dynamic_cast<TFavDoc*>(entity.get());
    if (!doc)
        return nullptr;
    entity.release();
    return std::unique_ptr<TFavDoc>(doc);
}

// Cuts the document's thumbnail rectangle out of the page picture and scales it to 290 pixels
// wide; writes the rectangle's new size back into the document. Nothing for a missing picture, a
// scale that is not valid (not finite, not positive or too small: the rectangle would overflow)
// or an empty rectangle.
std::optional<TGPBitmap> MakeThumbnail(TFavDoc& doc, const TGPBitmap* bitmap) {
    if (!bitmap || bitmap->IsEmpty() || !IsValidThumbScale(doc.ThumbScale()))
        return std::nullopt;
    const int w = bitmap->Width();
    const int h = bitmap->Height();
    const double scale = doc.ThumbScale();
    const TGPRect stored = doc.ThumbRect();
    TGPRect r = stored;
    r.Width = int(std::trunc(w / scale));
    r.Height = int(std::nearbyint(h / scale)); // the default rounding mode rounds halves to even
    r.Width = std::min(r.Width, w);
    r.Height = std::min(r.Height, h);
    if (r.X < 0)
        r.X = 0;
    if (r.Y < 0)
        r.Y = 0;
    // Summed in 64 bits: a stored origin may be anything up to INT_MAX.
    if (int64_t(r.X) + r.Width > w)
        r.X = w - r.Width;
    if (int64_t(r.Y) + r.Height > h)
        r.Height = h - r.Y;
    doc.SetThumbRect({stored.X, stored.Y, r.Width, r.Height});
    if (r.Width <= 0 || r.Height <= 0)
        return std::nullopt;
    QImage crop = bitmap->Image().copy(r.X, r.Y, r.Width, r.Height);
    if (r.Width <= ThumbnailWidth)
        return TGPBitmap::FromImage(crop);
    // A very wide, flat rectangle still gives a thumbnail at least one row high.
    const int height = std::max(1, int(ThumbnailWidth / (double(r.Width) / double(r.Height))));
    return TGPBitmap::FromImage(
        crop.scaled(ThumbnailWidth, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// The page picture in its compact gray encoding, decoded again; nothing for an empty picture or
// when no encoding could be made.
std::optional<TGPBitmap> MakeCompactCopy(const TGPBitmap* bitmap) {
    if (!bitmap || bitmap->IsEmpty())
        return std::nullopt;
    std::optional<QByteArray> bytes = TImageConvertor::MakeCompactGrayImage(*bitmap);
    if (!bytes)
        return std::nullopt;
    TGPBitmap copy = TGPBitmap::FromEncoded(*bytes);
    if (copy.IsEmpty())
        return std::nullopt;
    return copy;
}

// The manager's own pages get a picture of ours instead of a capture.
void SetLocalPagePlaceholder(TFavDoc& doc) {
    doc.SetName(QStringLiteral("Quarn Favorites"));
    doc.SetThumbScale(0.2);
    const QString file =
        ProgramFolder() + (IsLocalAddPage(doc.Link()) ? QStringLiteral("Quarnkit/Images/quarn_add.png")
                                                      : QStringLiteral("Quarnkit/Images/quarn_open.png"));
    QImage thumb(ThumbnailWidth, ThumbnailWidth, QImage::Format_ARGB32_Premultiplied);
    thumb.fill(Qt::white);
    QImage picture(file);
    if (picture.isNull()) {
        ErrorLog(QStringLiteral("THTMLRenderingThread.SetLocalPagePlaceholder"),
                 QStringLiteral("Cannot read the picture ") + file);
    } else {
        QPainter painter(&thumb);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(25, 25, 240, 240), picture);
    }
    const TGPBitmap bitmap = TGPBitmap::FromImage(thumb);
    doc.SetThumb(&bitmap);
}

void THTMLRenderingThread::Execute() {
    try {
        Run();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("THTMLRenderingThread.Execute"), e);
    }
}

// A pool with capture targets: the request's address is rendered and a complete page handed to
// the thread's target; a failed, timed-out or stopped render stores nothing.
void THTMLRenderingThread::RunForTarget() {
    if (Terminated())
        return;
    std::unique_ptr<IQRNHTMLRender> render = CoQRNHTMLRenderCreate();
    if (!render)
        throw std::runtime_error("The page-render service could not be reached");
    FTimeRenderOperation = TMonotonic::now();
    Check(render->Render(FRenderData.Link, 1024, 1024, -1), "Render");
    if (Terminated())
        return;
    int state = 0;
    for (;;) {
        Check(render->GetState(state), "GetState");
        if (state == 2 || state == -1 || Terminated() || IsRenderTimedOut())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(PollInterval));
    }
    if (Terminated() || (state != 2 && state != -1))
        return;
    Check(render->GetState(state), "GetState");
    if (state != 2)
        return;
    TRenderedPage page;
    Check(render->GetTitle(page.Title), "GetTitle");
    Check(render->GetDescription(page.Description), "GetDescription");
    TByteVariant image;
    Check(render->GetImage(image), "GetImage");
    TByteVariant icon;
    Check(render->GetIcon(icon), "GetIcon");
    render.reset();
    std::unique_ptr<IStream> imageStream;
    if (VariantToIStream(image, imageStream))
        page.Picture = DecodePagePicture(ReadWholeIStream(*imageStream));
    std::unique_ptr<QBuffer> iconStream;
    if (VariantToMemoryStream(icon, iconStream))
        page.Icon = iconStream->data();
    if (Terminated())
        return;
    FTarget->StorePage(FRenderData, page);
}

void THTMLRenderingThread::Run() {
    if (FTarget) {
        RunForTarget();
        return;
    }
    FDoc = LoadDoc();
    if (!FDoc || Terminated())
        return;
    if (IsLocalPage(FDoc->Link())) {
        if (!CaptureMayStore(FFavEntityController.get(), *FDoc))
            return;
        SetLocalPagePlaceholder(*FDoc);
        FDoc->SetRefreshSite(false);
        (void)FFavEntityController->StoreFavorite(*FDoc);
        return;
    }

    std::unique_ptr<IQRNHTMLRender> render = CoQRNHTMLRenderCreate();
    if (!render)
        throw std::runtime_error("The page-render service could not be reached");
    FTimeRenderOperation = TMonotonic::now();
    Check(render->Render(FDoc->Link(), 1024, 1024, -1), "Render");
    if (Terminated())
        return;
    int state = 0;
    for (;;) {
        Check(render->GetState(state), "GetState");
        if (state == 2 || state == -1 || Terminated() || IsRenderTimedOut())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(PollInterval));
    }
    // Stopped or timed out: nothing is stored, and a document still marked is queued again by the
    // refresh timer.
    if (Terminated() || (state != 2 && state != -1))
        return;
    if (state != 2) {
        if (!CaptureMayStore(FFavEntityController.get(), *FDoc))
            return;
        FDoc->SetRefreshSite(false);
        (void)FFavEntityController->StoreFavorite(*FDoc);
        return;
    }

    TMonotonic::time_point step = TMonotonic::now();
    gStepRender += MillisecondsSince(FTimeRenderOperation);
    Check(render->GetTitle(FTitle), "GetTitle");
    Check(render->GetDescription(FDescription), "GetDescription");

    TByteVariant image;
    Check(render->GetImage(image), "GetImage");
    TByteVariant icon;
    Check(render->GetIcon(icon), "GetIcon");
    render.reset();
    gStepResults += MillisecondsSince(step);
    step = TMonotonic::now();

    std::unique_ptr<IStream> imageStream;
    if (VariantToIStream(image, imageStream))
        FOriginalImage = DecodePagePicture(ReadWholeIStream(*imageStream));

    std::unique_ptr<QBuffer> iconStream;
    std::optional<QByteArray> iconBytes;
    if (VariantToMemoryStream(icon, iconStream) && iconStream->size() > 0 &&
        DrawFavIconBytes(iconStream->data(), nullptr))
        iconBytes = iconStream->data();
    const qint64 decodeMs = MillisecondsSince(step);
    qint64 pictureMs = 0;
    step = TMonotonic::now();

    // The compact copy needs the picture only: it is made on another thread while the document
    // is loaded again and its thumbnail cut here (the future waits for it on every way out).
    const TGPBitmap* original = FOriginalImage ? &*FOriginalImage : nullptr;
    std::future<std::optional<TGPBitmap>> compacting =
        std::async(std::launch::async, [original] { return MakeCompactCopy(original); });
    FDoc = LoadDoc();
    if (!FDoc || !CaptureMayStore(FFavEntityController.get(), *FDoc))
        return;
    if (!FDoc->UseCustomName())
        FDoc->SetName(FTitle);
    FDoc->SetDescription(FDescription);
    if (!FDoc->UseCustomPicture()) {
        const TMonotonic::time_point pictureStart = TMonotonic::now();
        std::optional<TGPBitmap> thumb = MakeThumbnail(*FDoc, original);
        FDoc->SetThumb(thumb ? &*thumb : nullptr);
        std::optional<TGPBitmap> compact = compacting.get();
        FDoc->SetOrigPicture(compact ? &*compact : original);
        pictureMs = MillisecondsSince(pictureStart);
    }
    FDoc->SetIconStream(iconBytes ? &*iconBytes : nullptr);
    FDoc->SetRefreshSite(false);
    (void)FFavEntityController->StoreFavorite(*FDoc);
    gStepConversion += decodeMs + pictureMs;
    gStepStore += MillisecondsSince(step) - pictureMs;
    ++gStepPages;
}

// ---------------------------------------------------------------------------------------------

void CreateHTMLRenderingPool(TFavEntityController* favEntityController, int maxQueuedThreads) {
    FreeHTMLRenderingPool();
    HTMLRenderingPool = new THTMLRenderingPool(favEntityController, maxQueuedThreads);
}

void FreeHTMLRenderingPool() {
    THTMLRenderingPool* pool = HTMLRenderingPool;
    HTMLRenderingPool = nullptr;
    delete pool;
}

void FillRenderingQueryFromDatabase(TConnectionManager* connectionManager, THTMLRenderingPool* pool) {
    try {
        if (!connectionManager || !pool)
            return;
        IDBSession session = connectionManager->GetDBSession(true);
        TFBQuery& q = session->Query();
        // Deleted rows keep their marks; they are never captured again.
        q.SQL = QStringList{
            QStringLiteral("select ID from FAVORITIES_DOCUMENTS as Fav1"),
            QStringLiteral("where (Fav1.REFRESHSITE = :REFRESHSITE) and (FAV1.OBJECT_TYPE = :OBJECT_TYPE)"),
            QStringLiteral("and (Fav1.DELETED is null);")};
        q.ParamByName(QStringLiteral("REFRESHSITE")).SetAsInteger(1);
        q.ParamByName(QStringLiteral("OBJECT_TYPE")).SetAsInteger(0);
        q.ExecQuery();
        while (!q.Eof()) {
            pool->Render({hraRefreshFavDoc, q.FieldByName(QStringLiteral("ID")).AsGUID()});
            q.Next();
        }
        q.Close();
        session->Commit();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("FillRenderingQueryFromDatabase"), e);
    }
}
