#include "platform/thread_pool.h"

#include "platform/platform_log.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <condition_variable>

// What a pool shares with its threads. Threads hold it too, so a thread cut loose after a
// time-out never touches freed memory.
struct TThreadPoolState {
    std::mutex FThreadCS;
    std::condition_variable FChanged;
    std::vector<TPooledThread*> FOwnedThreads;
    // Threads that have unregistered and are freeing themselves.
    int FEnding = 0;
    // Handles of threads that have ended, waiting to be joined.
    std::vector<std::thread> FFinished;
    bool FAlive = true;
};

namespace {
void JoinAll(std::vector<std::thread>& handles) {
    for (std::thread& t : handles)
        if (t.joinable())
            t.join();
    handles.clear();
}
} // namespace

TThreadPool::TThreadPool() : FState(std::make_shared<TThreadPoolState>()) {}

TThreadPool::~TThreadPool() {
    TerminateAll();
    std::vector<std::thread> finished;
    {
        std::unique_lock<std::mutex> g(FState->FThreadCS);
        // Threads that have unregistered are only freeing themselves: wait for their hand-over.
        FState->FChanged.wait_for(g, std::chrono::milliseconds(std::max(0, FTerminateTimeOut.load())),
                                  [this] { return FState->FEnding == 0; });
        FState->FAlive = false;
        finished.swap(FState->FFinished);
    }
    JoinAll(finished);
}

void TThreadPool::AddThread(TPooledThread* thread) {
    std::vector<std::thread> finished;
    {
        std::lock_guard<std::mutex> g(FState->FThreadCS);
        FState->FOwnedThreads.push_back(thread);
        finished.swap(FState->FFinished);
    }
    // Handles of threads that have already ended: joining them releases their resources at once.
    JoinAll(finished);
}

void TThreadPool::RemoveThread(TPooledThread* thread) {
    std::lock_guard<std::mutex> g(FState->FThreadCS);
    auto& list = FState->FOwnedThreads;
    auto it = std::find(list.begin(), list.end(), thread);
    if (it != list.end())
        list.erase(it);
    FState->FChanged.notify_all();
}

int TThreadPool::IndexOfThread(TPooledThread* thread) {
    std::lock_guard<std::mutex> g(FState->FThreadCS);
    const auto& list = FState->FOwnedThreads;
    auto it = std::find(list.begin(), list.end(), thread);
    return it == list.end() ? -1 : int(it - list.begin());
}

int TThreadPool::ThreadCount() {
    std::lock_guard<std::mutex> g(FState->FThreadCS);
    return int(FState->FOwnedThreads.size());
}

bool TThreadPool::TerminateAll(int timeOutMs) {
    std::unique_lock<std::mutex> g(FState->FThreadCS);
    for (TPooledThread* t : FState->FOwnedThreads) {
        t->Terminate();
        if (t->Suspended())
            t->Resume();
    }
    const bool ended =
        FState->FChanged.wait_for(g, std::chrono::milliseconds(std::max(0, timeOutMs)),
                                  [this] { return FState->FOwnedThreads.empty() && FState->FEnding == 0; });
    if (!ended) {
        PlatformErrorLog(QStringLiteral("TThreadPool.TerminateAll"),
                         QStringLiteral("%1 thread(s) still running after %2 ms")
                             .arg(FState->FOwnedThreads.size())
                             .arg(timeOutMs));
        return false;
    }
    std::vector<std::thread> finished;
    finished.swap(FState->FFinished);
    g.unlock();
    JoinAll(finished);
    return true;
}

TPooledThread* TThreadPool::FindThread(const std::function<bool(TPooledThread*)>& pred) {
    std::lock_guard<std::mutex> g(FState->FThreadCS);
    for (TPooledThread* t : FState->FOwnedThreads)
        if (pred(t))
            return t;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

TPooledThread::TPooledThread(TThreadPool* owner) : FRegisterWith(owner) {
    if (owner)
        FOwner = owner->FState;
}

void TPooledThread::Register() {
    if (FRegisterWith)
        FRegisterWith->AddThread(this);
    FRegisterWith = nullptr;
}

TPooledThread::~TPooledThread() = default;

void TPooledThread::Resume() {
    std::lock_guard<std::mutex> g(FStartLock);
    if (FStarted)
        return;
    FStarted = true;
    FThread = std::thread(&TPooledThread::ThreadProc, this);
}

bool TPooledThread::Suspended() const {
    std::lock_guard<std::mutex> g(FStartLock);
    return !FStarted;
}

void TPooledThread::DoTerminate() {
    if (!FOwner)
        return;
    std::lock_guard<std::mutex> g(FOwner->FThreadCS);
    auto& list = FOwner->FOwnedThreads;
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
        list.erase(it);
    FOwner->FChanged.notify_all();
}

void TPooledThread::ThreadProc(TPooledThread* self) {
    try {
        if (!self->Terminated())
            self->Execute();
    } catch (const std::exception& e) {
        PlatformErrorLog(QStringLiteral("TPooledThread.Execute"), QString::fromUtf8(e.what()));
    } catch (...) {
        PlatformErrorLog(QStringLiteral("TPooledThread.Execute"), QStringLiteral("Unknown error"));
    }
    std::shared_ptr<TThreadPoolState> state = self->FOwner;
    if (state) {
        std::lock_guard<std::mutex> g(state->FThreadCS);
        ++state->FEnding;
    }
    try {
        self->DoTerminate();
    } catch (const std::exception& e) {
        PlatformErrorLog(QStringLiteral("TPooledThread.DoTerminate"), QString::fromUtf8(e.what()));
    } catch (...) {
        PlatformErrorLog(QStringLiteral("TPooledThread.DoTerminate"), QStringLiteral("Unknown error"));
    }
    std::thread handle;
    {
        std::lock_guard<std::mutex> g(self->FStartLock);
        handle = std::move(self->FThread);
    }
    delete self;
    if (state) {
        std::lock_guard<std::mutex> g(state->FThreadCS);
        --state->FEnding;
        state->FChanged.notify_all();
        if (state->FAlive) {
            state->FFinished.push_back(std::move(handle));
            return;
        }
    }
    handle.detach();
}
