#include "exchange/html_render.h"

#include "common/logger.h"

THTMLRenderingPool* HTMLRenderingPool = nullptr;

struct THTMLRenderingPoolPrivate {
    TFavEntityController* FFavEntityController = nullptr;
    int MaxQueuedThreads = THTMLRenderingPool::DefaultMaxQueuedThreads;
    int FShutDownTimeOut = THTMLRenderingPool::DefaultShutDownTimeOut;
    int FRenderTimeOut = THTMLRenderingPool::DefaultRenderTimeOut;
};

THTMLRenderingPool::THTMLRenderingPool(TFavEntityController* favEntityController, int maxQueuedThreads)
    : d(std::make_unique<THTMLRenderingPoolPrivate>())
{
    d->FFavEntityController = favEntityController;
    d->MaxQueuedThreads = maxQueuedThreads < 1 ? 1 : maxQueuedThreads;
}

THTMLRenderingPool::~THTMLRenderingPool() = default;

void THTMLRenderingPool::Render(const THtmlRenderingData&) {}

bool THTMLRenderingPool::IsRendering(const TGUID&) { return false; }

int THTMLRenderingPool::MaxQueuedThreads() const { return d->MaxQueuedThreads; }
int THTMLRenderingPool::RenderServiceShutDownTimeOut() const { return d->FShutDownTimeOut; }
void THTMLRenderingPool::SetRenderServiceShutDownTimeOut(int ms) { d->FShutDownTimeOut = ms; }
int THTMLRenderingPool::RenderTimeOut() const { return d->FRenderTimeOut; }
void THTMLRenderingPool::SetRenderTimeOut(int ms) { d->FRenderTimeOut = ms; }

void CreateHTMLRenderingPool(TFavEntityController* favEntityController, int maxQueuedThreads)
{
    FreeHTMLRenderingPool();
    HTMLRenderingPool = new THTMLRenderingPool(favEntityController, maxQueuedThreads);
}

void FreeHTMLRenderingPool()
{
    delete HTMLRenderingPool;
    HTMLRenderingPool = nullptr;
}

void FillRenderingQueryFromDatabase(TConnectionManager*, THTMLRenderingPool*) {}
