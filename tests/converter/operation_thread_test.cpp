#include "converter/operation_thread.h"

#include "support/wait_for.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>

namespace {

// Walks the items of a tree it shares with its owner and reports each one.
class TWalkThread : public TBaseOperationThread {
public:
    explicit TWalkThread(std::shared_ptr<std::vector<int>> tree) : FTree(std::move(tree)) {}
    std::atomic<int> Walked{0};

protected:
    void Execute() override {
        const int n = int(FTree->size());
        for (int i = 0; i < n; ++i) {
            if (NeedToBreak())
                return;
            Walked = (*FTree)[size_t(i)];
            SetProgress(0, (i + 1) * 100 / n, n - i - 1, QString::number((*FTree)[size_t(i)]), nullptr);
        }
        SetComplete(7);
    }

private:
    std::shared_ptr<std::vector<int>> FTree;
};

struct TReports {
    std::vector<QString> Texts;
    std::vector<int> Remains;
    int Completions = 0;
    int CompletionStatus = -1;
    bool AllOnMainThread = true;
};

std::shared_ptr<std::vector<int>> MakeTree(int n) {
    auto tree = std::make_shared<std::vector<int>>();
    for (int i = 1; i <= n; ++i)
        tree->push_back(i);
    return tree;
}

bool ProcessUntil(const std::function<bool()>& pred) {
    return WaitFor(pred, std::chrono::seconds(30), true);
}

} // namespace

TEST(OperationThreads, ReportsReachTheMainThreadInOrderAndTheManagerIsIdleAfterCompletion) {
    auto tree = MakeTree(5);
    TBaseOperationManager manager([tree] { return std::make_shared<TWalkThread>(tree); });
    TReports r;
    bool inOperationDuringCompletion = false;
    manager.SetOnProgress(
        [&](TBaseOperationThread*, int, int, int remains, const QString& text, const QImage*) {
            r.AllOnMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
            r.Texts.push_back(text);
            r.Remains.push_back(remains);
        });
    manager.SetOnComplete([&](TBaseOperationThread*, int status) {
        inOperationDuringCompletion = manager.InOperation();
        ++r.Completions;
        r.CompletionStatus = status;
    });
    ASSERT_TRUE(manager.StartOperation());
    EXPECT_FALSE(manager.StartOperation()); // one at a time; the running one goes on
    ASSERT_TRUE(ProcessUntil([&] { return !manager.InOperation(); }));
    EXPECT_TRUE(manager.WaitForThreads(30000));
    EXPECT_EQ(r.Texts, (std::vector<QString>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(r.Remains, (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_TRUE(r.AllOnMainThread);
    EXPECT_EQ(r.Completions, 1);
    EXPECT_EQ(r.CompletionStatus, 7);
    EXPECT_TRUE(inOperationDuringCompletion);
    // The manager runs the next operation with a new thread.
    ASSERT_TRUE(manager.StartOperation());
    ASSERT_TRUE(ProcessUntil([&] { return r.Completions == 2; }));
}

TEST(OperationThreads, StopFromItsOwnProgressHandlerReturnsAtOnceAndTheThreadNeverOutlivesItsTree) {
    auto tree = MakeTree(1000);
    std::weak_ptr<std::vector<int>> watch = tree;
    auto manager =
        std::make_unique<TBaseOperationManager>([tree] { return std::make_shared<TWalkThread>(tree); });
    tree.reset(); // from now on only the manager's factory and its threads keep the tree
    int reports = 0, completions = 0;
    std::chrono::milliseconds stopTook{0};
    manager->SetOnProgress([&](TBaseOperationThread*, int, int, int, const QString&, const QImage*) {
        if (++reports != 2)
            return;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(manager->StopOperation()); // the thread is waiting for this very handler
        stopTook =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_FALSE(manager->InOperation());
    });
    manager->SetOnComplete([&](TBaseOperationThread*, int) { ++completions; });
    ASSERT_TRUE(manager->StartOperation());
    ASSERT_TRUE(ProcessUntil([&] { return reports >= 2 && !manager->InOperation(); }));
    EXPECT_LT(stopTook.count(), TBaseOperationManager::StopWaitMs / 2); // never the full wait
    manager.reset();                                                    // joins the stopped thread
    EXPECT_TRUE(watch.expired());
    QCoreApplication::processEvents(); // reports queued by the stopped thread find no one
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(completions, 0);
}

TEST(OperationThreads, PauseHoldsTheThreadAtItsNextCheckAndStopEndsAPausedThread) {
    struct TCase {
        const char* Name;
        bool StopWhilePaused;
    };
    for (const TCase c : {TCase{"resume", false}, TCase{"stop", true}}) {
        SCOPED_TRACE(c.Name);
        auto tree = MakeTree(5);
        std::shared_ptr<TWalkThread> thread;
        TBaseOperationManager manager([&] { return thread = std::make_shared<TWalkThread>(tree); });
        std::vector<QString> texts;
        int completions = 0;
        manager.SetOnProgress([&](TBaseOperationThread*, int, int, int, const QString& text, const QImage*) {
            texts.push_back(text);
            if (texts.size() == 1) {
                EXPECT_TRUE(manager.PauseOperation(true));
            }
        });
        manager.SetOnComplete([&](TBaseOperationThread*, int) { ++completions; });
        ASSERT_TRUE(manager.StartOperation());
        ASSERT_TRUE(ProcessUntil([&] { return thread && thread->WaitingInPause(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(texts.size(), 1u); // nothing moves while paused
        EXPECT_EQ(thread->Walked.load(), 1);
        if (c.StopWhilePaused) {
            EXPECT_TRUE(manager.StopOperation());
            EXPECT_FALSE(manager.InOperation());
            EXPECT_TRUE(manager.WaitForThreads(30000)); // the stop opened the pause
            QCoreApplication::processEvents();
            EXPECT_EQ(texts.size(), 1u);
            EXPECT_EQ(completions, 0);
        } else {
            EXPECT_TRUE(manager.PauseOperation(false));
            ASSERT_TRUE(ProcessUntil([&] { return completions == 1; }));
            EXPECT_EQ(texts, (std::vector<QString>{"1", "2", "3", "4", "5"}));
        }
    }
}

TEST(OperationThreads, DestroyingTheManagerWhileAReportWaitsForTheMainThreadDoesNotHang) {
    auto tree = MakeTree(3);
    std::shared_ptr<TWalkThread> thread;
    auto manager =
        std::make_unique<TBaseOperationManager>([&] { return thread = std::make_shared<TWalkThread>(tree); });
    manager->SetOnProgress([&](TBaseOperationThread*, int, int, int, const QString&, const QImage*) {
        ADD_FAILURE() << "no report may run after the manager is gone";
    });
    ASSERT_TRUE(manager->StartOperation());
    // The thread's first report is queued; the main thread does not run it.
    ASSERT_TRUE(WaitFor([&] { return thread && thread->Walked.load() == 1; }));
    manager.reset();
    EXPECT_EQ(thread.use_count(), 1); // the worker has let go of it: it ended
    QCoreApplication::processEvents();
}

TEST(OperationThreads, AReportQueuedByAStoppedRunNeverReachesTheNextRun) {
    auto tree = MakeTree(3);
    std::vector<std::shared_ptr<TWalkThread>> threads;
    TBaseOperationManager manager([&] {
        threads.push_back(std::make_shared<TWalkThread>(tree));
        return threads.back();
    });
    std::vector<QString> texts;
    std::vector<TBaseOperationThread*> senders;
    int completions = 0;
    manager.SetOnProgress(
        [&](TBaseOperationThread* sender, int, int, int, const QString& text, const QImage*) {
            texts.push_back(text);
            senders.push_back(sender);
        });
    manager.SetOnComplete([&](TBaseOperationThread*, int) { ++completions; });
    ASSERT_TRUE(manager.StartOperation());
    // The first run's first report waits in the main thread's queue; the run is stopped before it
    // is handled and a new run starts at once.
    ASSERT_TRUE(WaitFor([&] { return threads.size() == 1 && threads[0]->Walked.load() == 1; }));
    EXPECT_TRUE(manager.StopOperation());
    ASSERT_TRUE(manager.StartOperation());
    ASSERT_TRUE(ProcessUntil([&] { return completions == 1; }));
    EXPECT_EQ(texts, (std::vector<QString>{"1", "2", "3"}));
    for (TBaseOperationThread* s : senders)
        EXPECT_EQ(s, threads[1].get());
}

// Starts and stops racing the threads' own ends: the manager never holds two threads, only runs
// that were not stopped report completion (having walked everything), and nothing is left running.
TEST(OperationThreads, StartAndStopRacingTheThreadsEndsLeaveTheManagerConsistent) {
    auto tree = MakeTree(2);
    int starts = 0, completions = 0, partial = 0;
    {
        TBaseOperationManager manager([&] { return std::make_shared<TWalkThread>(tree); });
        manager.SetOnComplete([&](TBaseOperationThread* sender, int) {
            ++completions;
            partial += static_cast<TWalkThread*>(sender)->Walked.load() != 2;
        });
        for (int i = 0; i < 300; ++i) {
            if (manager.StartOperation())
                ++starts;
            if (i % 3 == 0)
                QCoreApplication::processEvents();
            if (i % 2 == 0) {
                EXPECT_TRUE(manager.StopOperation());
                EXPECT_FALSE(manager.InOperation());
            }
        }
        ASSERT_TRUE(ProcessUntil([&] { return !manager.InOperation(); }));
        EXPECT_TRUE(manager.WaitForThreads(30000));
    }
    QCoreApplication::processEvents();
    EXPECT_GT(starts, 100);
    EXPECT_LE(completions, starts);
    EXPECT_EQ(partial, 0);
}
