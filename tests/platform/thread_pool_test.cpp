// Worker threads in locked pools: registration, terminating and waiting, suspended threads,
// bounded waits.
#include "platform/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct TProbe {
    std::atomic<int> executed{0};
    std::atomic<int> freed{0};
    std::atomic<bool> release{false};
};

// Runs until terminated (or, when ignoreTerminate is set, until the probe releases it).
class TProbeThread : public TPooledThread {
public:
    TProbeThread(TThreadPool* pool, TProbe& probe, bool ignoreTerminate = false)
        : TPooledThread(pool), FProbe(probe), FIgnoreTerminate(ignoreTerminate) {}

protected:
    ~TProbeThread() override { ++FProbe.freed; }
    void Execute() override {
        ++FProbe.executed;
        while (FIgnoreTerminate ? !FProbe.release.load() : !Terminated())
            std::this_thread::sleep_for(2ms);
        // Some work after the request to stop: the pool must still wait for it.
        std::this_thread::sleep_for(20ms);
    }

private:
    TProbe& FProbe;
    bool FIgnoreTerminate;
};

TEST(ThreadPool, DestroyingThePoolWaitsUntilEveryThreadHasEndedAndFreedItself) {
    TProbe probe;
    {
        TThreadPool pool;
        for (int i = 0; i < 3; ++i)
            TPooledThread::Create<TProbeThread>(&pool, false, probe);
        EXPECT_EQ(pool.ThreadCount(), 3);
        while (probe.executed < 3)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(probe.freed, 3);
}

TEST(ThreadPool, RegistrationOrderAndRemoval) {
    TProbe probe;
    TThreadPool pool;
    auto* a = TPooledThread::Create<TProbeThread>(&pool, true, probe);
    auto* b = TPooledThread::Create<TProbeThread>(&pool, true, probe);
    auto* c = TPooledThread::Create<TProbeThread>(&pool, true, probe);
    EXPECT_EQ(pool.IndexOfThread(a), 0);
    EXPECT_EQ(pool.IndexOfThread(c), 2);
    EXPECT_EQ(pool.FindThread([&](TPooledThread* t) { return t == b; }), b);
    pool.RemoveThread(b);
    EXPECT_EQ(pool.IndexOfThread(b), -1);
    EXPECT_EQ(pool.IndexOfThread(c), 1);
    EXPECT_EQ(pool.ThreadCount(), 2);
    pool.AddThread(b); // back again, so that the pool ends it too
    EXPECT_TRUE(pool.TerminateAll());
    EXPECT_EQ(pool.ThreadCount(), 0);
    EXPECT_EQ(probe.freed, 3);
}

TEST(ThreadPool, SuspendedThreadsNeverResumedAreEndedByTerminateAll) {
    TProbe probe;
    {
        TThreadPool pool;
        auto* t = TPooledThread::Create<TProbeThread>(&pool, true, probe);
        EXPECT_TRUE(t->Suspended());
    }
    EXPECT_EQ(probe.freed, 1);
    EXPECT_EQ(probe.executed, 0); // told to terminate before it ever ran
}

TEST(ThreadPool, TerminateAllWaitsABoundedTimeAndAStuckThreadEndsSafelyLater) {
    TProbe probe;
    {
        TThreadPool pool;
        pool.SetTerminateTimeOut(100);
        TPooledThread::Create<TProbeThread>(&pool, false, probe, true);
        while (probe.executed < 1)
            std::this_thread::sleep_for(1ms);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(pool.TerminateAll());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_EQ(pool.ThreadCount(), 1);
    }
    // Let it go only after the pool is gone: it must not touch the freed pool.
    probe.release = true;
    const auto start = std::chrono::steady_clock::now();
    while (probe.freed < 1 && std::chrono::steady_clock::now() - start < 5s)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(probe.freed, 1);
}

} // namespace
