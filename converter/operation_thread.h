#pragma once
// The converter's long jobs (page capture, transfer) run on worker threads that share one frame:
// an operation thread that reports progress and completion to the main thread, and an operation
// manager that owns at most one running thread and starts, pauses and stops it.
//
//   class TMyThread : public TBaseOperationThread {
//       void Execute() override {
//           for (...) { if (NeedToBreak()) return; ...; SetProgress(0, p, left, text, nullptr); }
//           SetComplete(0);
//       }
//   };
//   TBaseOperationManager manager([] { return std::make_shared<TMyThread>(); });
//   manager.SetOnProgress(...); manager.SetOnComplete(...); manager.StartOperation();
//
// Reports run on the main thread, one at a time, while the worker waits for each.
//
// Pausing is cooperative: a paused thread stops at its next check (SetProgress, NeedToBreak or
// WaitWhilePaused), never in the middle of what it is doing, so it holds no lock or connection
// that the main thread may need.
//
// Stopping detaches the thread at once: it reports nothing more, a report it is waiting for is
// dropped, and the manager is idle. The stop then waits (at most StopWaitMs) for the thread to
// end, except when it is called from inside a report of that same thread, where it returns at
// once. What a thread walks it owns through shared pointers (InitOperationThread hands them
// over), and the manager's destruction joins the threads it stopped, so a stopped thread never
// outlives what it uses.
#include <QImage>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TBaseOperationManager;
struct TOperationLink;

class TBaseOperationThread {
public:
    TBaseOperationThread();
    virtual ~TBaseOperationThread();
    TBaseOperationThread(const TBaseOperationThread&) = delete;
    TBaseOperationThread& operator=(const TBaseOperationThread&) = delete;

    // The main thread asks for the last item to be repeated (set from inside a report).
    bool NeedToRepeat() const { return FNeedToRepeat.load(); }
    void SetNeedToRepeat(bool Value) { FNeedToRepeat.store(Value); }
    // True once the thread has been asked to end.
    bool Terminated() const { return FTerminated.load(); }
    bool Paused() const;
    // True while the thread waits at a pause check.
    bool WaitingInPause() const;

    int LastStatus() const { return FLastStatus; }
    int LastProgress() const { return FLastProgress; }
    int LastRemainsCount() const { return FLastRemainsCount; }
    QString LastText() const { return FLastText; }

protected:
    // The work; runs on the worker thread. Exceptions are caught and logged.
    virtual void Execute() = 0;

    // Stores the values and runs the progress handler on the main thread, waiting until it has
    // run (or the thread was stopped). A paused thread first waits here until it is resumed.
    void SetProgress(int AStatus, int AProgress, int ARemainsCount, const QString& AText,
                     const QImage* AImage);
    // The completion status; reported when the work has ended.
    void SetComplete(int AStatus);
    // The cancel test of long calls: waits while paused, then answers whether the thread is to end.
    bool NeedToBreak();
    // Waits while the thread is paused (returns at once when it is stopped).
    void WaitWhilePaused();

private:
    friend class TBaseOperationManager;
    void Run();
    void Terminate();
    void SetPaused(bool Value);
    // Runs Call on the main thread and waits until it has run, the thread was detached or the
    // main thread's loop is gone.
    void Synchronize(const std::function<void(TBaseOperationManager*)>& Call);
    void ReportProgress(TBaseOperationManager* Owner);

    std::shared_ptr<TOperationLink> FLink; // shared with the manager; holds the owner and the lock
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FNeedToRepeat{false};
    mutable std::mutex FPauseLock;
    std::condition_variable FPauseCv;
    bool FPaused = false;
    bool FWaitingInPause = false;

    int FLastProgress = 0;
    int FLastStatus = 0;
    int FLastRemainsCount = -1;
    QString FLastText;
    QImage FLastImage;
    bool FHasImage = false;
};

using TOperationThreadFactory = std::function<std::shared_ptr<TBaseOperationThread>()>;

class TBaseOperationManager {
public:
    using TOnProgress = std::function<void(TBaseOperationThread* Sender, int AStatus, int AProgress,
                                           int ARemainsCount, const QString& AText, const QImage* AImage)>;
    using TOnComplete = std::function<void(TBaseOperationThread* Sender, int Status)>;

    static constexpr int StopWaitMs = 5000;
    static constexpr int DestroyWaitMs = 30000;

    explicit TBaseOperationManager(TOperationThreadFactory OperationThreadClass);
    // Stops the running thread and joins every thread it stopped (bounded).
    virtual ~TBaseOperationManager();
    TBaseOperationManager(const TBaseOperationManager&) = delete;
    TBaseOperationManager& operator=(const TBaseOperationManager&) = delete;

    void SetOnProgress(TOnProgress Handler);
    void SetOnComplete(TOnComplete Handler);

    // A new thread runs when none is held; false (nothing changed) while one runs.
    virtual bool StartOperation();
    // Detaches the held thread (no report from it after this), tells it to end and waits for it
    // at most StopWaitMs (not at all from inside one of its reports). True.
    virtual bool StopOperation();
    // Pauses or resumes the held thread at its next check. True.
    bool PauseOperation(bool APause);
    bool InOperation() const;
    void SetNeedToRepeat(bool Value);

    // Waits until every thread this manager started has ended (true) or the time has passed.
    bool WaitForThreads(int Ms);

protected:
    // Hands the manager's data to a new thread before it starts.
    virtual void InitOperationThread(TBaseOperationThread* Thread) {}

private:
    friend class TBaseOperationThread;
    struct TRunning;
    void ReapEnded();

    std::shared_ptr<TOperationLink> FLink;
    TOperationThreadFactory FOperationThreadClass;
    std::vector<std::shared_ptr<TRunning>> FThreads; // every started thread not yet joined
};
