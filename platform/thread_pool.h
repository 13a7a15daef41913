#pragma once
// Worker threads that register in a locked pool while they run, so that their owner can count
// them, find them and terminate them all and wait.
//
//   class TMyThread : public TPooledThread {
//   public:
//       TMyThread(TThreadPool* owner, int n) : TPooledThread(owner) {}
//       void Execute() override { while (!Terminated()) ...; }
//   };
//   auto* t = TPooledThread::Create<TMyThread>(&pool, true, 5); // suspended, registered
//   t->Resume();                   // runs Execute; the object frees itself when it ends
//   pool.TerminateAll();           // tells every thread to end and waits for them
//
// A thread is registered and started only once its object is fully constructed: Create makes it,
// registers it, and resumes it unless asked to leave it suspended.
//
// A pooled thread always frees itself when it ends. It unregisters after Execute (DoTerminate),
// then frees itself; the pool keeps the ending thread's handle and joins it, so no thread of a
// pool outlives the pool. TerminateAll waits a bounded time: a thread still running after it is
// cut loose from the pool (logged) and ends on its own.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class TPooledThread;
struct TThreadPoolState;

class TThreadPool {
public:
    static constexpr int DefaultTerminateTimeOut = 30000; // ms

    TThreadPool();
    // TerminateAll, then joins what is left of the ending threads.
    virtual ~TThreadPool();
    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;

    void AddThread(TPooledThread* thread);
    void RemoveThread(TPooledThread* thread);
    int IndexOfThread(TPooledThread* thread); // -1 when absent
    int ThreadCount();
    // Tells every registered thread to terminate (resuming suspended ones), then waits until none
    // is registered and every one has freed itself, or the time-out has passed. True when all
    // have ended.
    bool TerminateAll() { return TerminateAll(FTerminateTimeOut.load()); }
    bool TerminateAll(int timeOutMs);
    // The time-out of TerminateAll and of the pool's destruction (ms).
    int TerminateTimeOut() const { return FTerminateTimeOut.load(); }
    void SetTerminateTimeOut(int ms) { FTerminateTimeOut.store(ms); }
    // The first registered thread for which pred answers true, looked up under the pool's lock
    // (pred runs under it); nullptr when none.
    TPooledThread* FindThread(const std::function<bool(TPooledThread*)>& pred);

private:
    friend class TPooledThread;
    std::shared_ptr<TThreadPoolState> FState;
    std::atomic<int> FTerminateTimeOut{DefaultTerminateTimeOut};
};

class TPooledThread {
public:
    // Makes a T (constructed with owner and args), registered with the owner when given, and
    // starts it unless createSuspended.
    template <typename T, typename... Args>
    static T* Create(TThreadPool* owner, bool createSuspended, Args&&... args) {
        T* thread = new T(owner, std::forward<Args>(args)...);
        thread->Register();
        if (!createSuspended)
            thread->Resume();
        return thread;
    }

    TPooledThread(const TPooledThread&) = delete;
    TPooledThread& operator=(const TPooledThread&) = delete;

    // Starts a suspended thread; does nothing once it has started.
    void Resume();
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    bool Suspended() const;

protected:
    // Remembers the owner; Create registers the finished object with it. Suspended until Resume.
    explicit TPooledThread(TThreadPool* owner);
    // Freed by the thread itself when it ends; never delete a started pooled thread.
    virtual ~TPooledThread();
    virtual void Execute() = 0;
    // Runs in the ending thread after Execute: unregisters from the owner.
    virtual void DoTerminate();

private:
    void Register();
    static void ThreadProc(TPooledThread* self);

    TThreadPool* FRegisterWith = nullptr;
    std::shared_ptr<TThreadPoolState> FOwner;
    std::atomic<bool> FTerminated{false};
    mutable std::mutex FStartLock;
    std::thread FThread;
    bool FStarted = false;
};
