#include "converter/operation_thread.h"

#include "common/base/logger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>

// What a manager and its threads share. It outlives both: a queued report or an ending thread
// may still look at it after the manager is gone.
struct TOperationLink {
    std::recursive_mutex CS;
    std::condition_variable_any Cv; // a report ran, a thread was detached
    TBaseOperationManager* Owner = nullptr;
    std::shared_ptr<TBaseOperationThread> Held; // the attached thread (FOperationThread)
    uint64_t HeldRun = 0;                       // the run number of the attached thread
    uint64_t NextRun = 1;
    uint64_t InReport = 0; // the run whose report the main thread is running, 0 for none
    TBaseOperationManager::TOnProgress OnProgress;
    TBaseOperationManager::TOnComplete OnComplete;
};

struct TBaseOperationManager::TRunning {
    std::thread Thread;
    std::mutex Lock;
    std::condition_variable Cv;
    bool Ended = false;
};

namespace {
thread_local uint64_t t_currentRun = 0;
} // namespace

// ---------------------------------------------------------------------------------------------
// The thread

TBaseOperationThread::TBaseOperationThread() = default;
TBaseOperationThread::~TBaseOperationThread() = default;

bool TBaseOperationThread::Paused() const {
    std::lock_guard<std::mutex> g(FPauseLock);
    return FPaused;
}

void TBaseOperationThread::SetPaused(bool Value) {
    {
        std::lock_guard<std::mutex> g(FPauseLock);
        FPaused = Value;
    }
    FPauseCv.notify_all();
}

void TBaseOperationThread::Terminate() {
    FTerminated.store(true);
    {
        std::lock_guard<std::mutex> g(FPauseLock); // a paused thread wakes and sees it
        FPaused = false;
    }
    FPauseCv.notify_all();
}

bool TBaseOperationThread::WaitingInPause() const {
    std::lock_guard<std::mutex> g(FPauseLock);
    return FWaitingInPause;
}

void TBaseOperationThread::WaitWhilePaused() {
    std::unique_lock<std::mutex> lk(FPauseLock);
    FWaitingInPause = true;
    FPauseCv.wait(lk, [this] { return !FPaused || FTerminated.load(); });
    FWaitingInPause = false;
}

bool TBaseOperationThread::NeedToBreak() {
    WaitWhilePaused();
    return Terminated();
}

void TBaseOperationThread::SetProgress(int AStatus, int AProgress, int ARemainsCount, const QString& AText,
                                       const QImage* AImage) {
    WaitWhilePaused();
    FLastStatus = AStatus;
    FLastProgress = AProgress;
    FLastRemainsCount = ARemainsCount;
    FLastText = AText;
    FHasImage = AImage != nullptr;
    FLastImage = AImage ? *AImage : QImage();
    Synchronize([this](TBaseOperationManager* owner) { ReportProgress(owner); });
}

void TBaseOperationThread::ReportProgress(TBaseOperationManager*) {
    TBaseOperationManager::TOnProgress handler;
    {
        std::lock_guard<std::recursive_mutex> g(FLink->CS);
        handler = FLink->OnProgress;
    }
    if (!handler)
        return;
    try {
        handler(this, FLastStatus, FLastProgress, FLastRemainsCount, FLastText,
                FHasImage ? &FLastImage : nullptr);
    } catch (...) {
        ErrorLog(QStringLiteral("TBaseOperationThread.SynchProgress"), std::current_exception());
    }
}

void TBaseOperationThread::SetComplete(int AStatus) {
    FLastStatus = AStatus;
    FLastProgress = 100;
    FLastRemainsCount = 0;
}

void TBaseOperationThread::Synchronize(const std::function<void(TBaseOperationManager*)>& Call) {
    const std::shared_ptr<TOperationLink> link = FLink;
    const uint64_t run = t_currentRun;
    auto done = std::make_shared<bool>(false); // guarded by link->CS
    QCoreApplication* app = QCoreApplication::instance();
    {
        std::lock_guard<std::recursive_mutex> g(link->CS);
        if (link->HeldRun != run || !link->Held)
            return; // detached: no more reports
    }
    if (!app) {
        return; // no main loop to report to
    }
    // The queued call keeps only the link and its own flag; it reaches this thread object only
    // while the manager still holds it (then it is alive).
    const bool posted = QMetaObject::invokeMethod(
        app,
        [link, run, done, Call] {
            TBaseOperationManager* owner = nullptr;
            std::shared_ptr<TBaseOperationThread> keep; // a stop inside the handler must not free it
            {
                std::lock_guard<std::recursive_mutex> g(link->CS);
                if (link->HeldRun == run && link->Held && link->Owner) {
                    owner = link->Owner;
                    keep = link->Held;
                    link->InReport = run;
                }
            }
            if (owner)
                Call(owner);
            {
                std::lock_guard<std::recursive_mutex> g(link->CS);
                if (link->InReport == run)
                    link->InReport = 0;
                *done = true;
            }
            link->Cv.notify_all();
        },
        Qt::QueuedConnection);
    if (!posted)
        return;
    std::unique_lock<std::recursive_mutex> lk(link->CS);
    link->Cv.wait(lk, [&] { return *done || link->HeldRun != run || !link->Held; });
}

void TBaseOperationThread::Run() {
    try {
        WaitWhilePaused();
        if (!Terminated())
            Execute();
    } catch (...) {
        ErrorLog(QStringLiteral("TBaseOperationThread.Execute"), std::current_exception());
    }
    Synchronize([this](TBaseOperationManager*) {
        TBaseOperationManager::TOnComplete handler;
        {
            std::lock_guard<std::recursive_mutex> g(FLink->CS);
            handler = FLink->OnComplete;
        }
        if (!handler)
            return;
        try {
            handler(this, FLastStatus);
        } catch (...) {
            ErrorLog(QStringLiteral("TBaseOperationThread.SynchComplete"), std::current_exception());
        }
    });
    // The manager lets go of a thread that ends while it still holds it.
    std::lock_guard<std::recursive_mutex> g(FLink->CS);
    if (FLink->HeldRun == t_currentRun && FLink->Held.get() == this) {
        FLink->Held.reset();
        FLink->HeldRun = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The manager

TBaseOperationManager::TBaseOperationManager(TOperationThreadFactory OperationThreadClass)
    : FLink(std::make_shared<TOperationLink>()), FOperationThreadClass(std::move(OperationThreadClass)) {
    FLink->Owner = this;
}

TBaseOperationManager::~TBaseOperationManager() {
    StopOperation();
    {
        std::lock_guard<std::recursive_mutex> g(FLink->CS);
        FLink->Owner = nullptr;
    }
    if (!WaitForThreads(DestroyWaitMs))
        ErrorLog(QStringLiteral("TBaseOperationManager.Destroy"),
                 QStringLiteral("A stopped operation thread did not end in time"));
    for (auto& r : FThreads)
        if (r->Thread.joinable()) {
            bool ended;
            {
                std::lock_guard<std::mutex> g(r->Lock);
                ended = r->Ended;
            }
            if (ended)
                r->Thread.join();
            else
                r->Thread.detach(); // it owns what it uses and reports to no one
        }
}

void TBaseOperationManager::SetOnProgress(TOnProgress Handler) {
    std::lock_guard<std::recursive_mutex> g(FLink->CS);
    FLink->OnProgress = std::move(Handler);
}

void TBaseOperationManager::SetOnComplete(TOnComplete Handler) {
    std::lock_guard<std::recursive_mutex> g(FLink->CS);
    FLink->OnComplete = std::move(Handler);
}

void TBaseOperationManager::ReapEnded() {
    for (auto it = FThreads.begin(); it != FThreads.end();) {
        bool ended;
        {
            std::lock_guard<std::mutex> g((*it)->Lock);
            ended = (*it)->Ended;
        }
        if (ended) {
            if ((*it)->Thread.joinable())
                (*it)->Thread.join();
            it = FThreads.erase(it);
        } else {
            ++it;
        }
    }
}

bool TBaseOperationManager::StartOperation() {
    try {
        std::lock_guard<std::recursive_mutex> g(FLink->CS);
        if (FLink->Held)
            return false;
        ReapEnded();
        std::shared_ptr<TBaseOperationThread> thread = FOperationThreadClass();
        if (!thread)
            throw std::runtime_error("No operation thread was made");
        thread->FLink = FLink;
        InitOperationThread(thread.get());
        const uint64_t run = FLink->NextRun++;
        FLink->Held = thread;
        FLink->HeldRun = run;
        auto running = std::make_shared<TRunning>();
        running->Thread = std::thread([thread, running, run] {
            t_currentRun = run;
            thread->Run();
            {
                std::lock_guard<std::mutex> g(running->Lock);
                running->Ended = true;
            }
            running->Cv.notify_all();
        });
        FThreads.push_back(running);
        return true;
    } catch (...) {
        ErrorLog(QStringLiteral("TBaseOperationManager.StartOperation"), std::current_exception());
        std::lock_guard<std::recursive_mutex> g(FLink->CS);
        FLink->Held.reset();
        FLink->HeldRun = 0;
        return false;
    }
}

bool TBaseOperationManager::StopOperation() {
    try {
        std::shared_ptr<TBaseOperationThread> thread;
        bool fromItsReport = false;
        {
            std::lock_guard<std::recursive_mutex> g(FLink->CS);
            thread = std::move(FLink->Held);
            FLink->Held.reset();
            fromItsReport = thread && FLink->InReport == FLink->HeldRun;
            FLink->HeldRun = 0;
            if (thread)
                thread->Terminate();
        }
        FLink->Cv.notify_all(); // a report the thread waits for is dropped
        if (!thread || fromItsReport)
            return true; // from inside its own report the thread cannot end before we return
        // The last started thread is the stopped one.
        std::shared_ptr<TRunning> running = FThreads.empty() ? nullptr : FThreads.back();
        if (running) {
            std::unique_lock<std::mutex> lk(running->Lock);
            running->Cv.wait_for(lk, std::chrono::milliseconds(StopWaitMs), [&] { return running->Ended; });
        }
        return true;
    } catch (...) {
        ErrorLog(QStringLiteral("TBaseOperationManager.StopOperation"), std::current_exception());
        return false;
    }
}

bool TBaseOperationManager::PauseOperation(bool APause) {
    try {
        std::lock_guard<std::recursive_mutex> g(FLink->CS);
        if (FLink->Held && FLink->Held->Paused() != APause)
            FLink->Held->SetPaused(APause);
        return true;
    } catch (...) {
        ErrorLog(QStringLiteral("TBaseOperationManager.PauseOperation"), std::current_exception());
        return false;
    }
}

bool TBaseOperationManager::InOperation() const {
    std::lock_guard<std::recursive_mutex> g(FLink->CS);
    return FLink->Held != nullptr;
}

void TBaseOperationManager::SetNeedToRepeat(bool Value) {
    std::lock_guard<std::recursive_mutex> g(FLink->CS);
    if (FLink->Held)
        FLink->Held->SetNeedToRepeat(Value);
}

bool TBaseOperationManager::WaitForThreads(int Ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    for (auto& r : FThreads) {
        std::unique_lock<std::mutex> lk(r->Lock);
        if (!r->Cv.wait_until(lk, deadline, [&] { return r->Ended; }))
            return false;
    }
    return true;
}
