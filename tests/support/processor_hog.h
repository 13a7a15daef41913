#pragma once
// Keeping one processor busy, for tests that starve a process of the processor (it runs there with
// the scheduler's idle policy, below the hog's usual priority).
#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

// The first processor this process may run on (-1 when none can be read).
inline int FirstUsableProcessor() {
    cpu_set_t own;
    if (::sched_getaffinity(0, sizeof own, &own) != 0)
        return -1;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor)
        if (CPU_ISSET(processor, &own))
            return processor;
    return -1;
}

// The first count processors this process may run on (fewer when it may run on fewer).
inline std::vector<int> UsableProcessors(int count) {
    std::vector<int> found;
    cpu_set_t own;
    if (::sched_getaffinity(0, sizeof own, &own) != 0)
        return found;
    for (int processor = 0; processor < CPU_SETSIZE && int(found.size()) < count; ++processor)
        if (CPU_ISSET(processor, &own))
            found.push_back(processor);
    return found;
}

// A thread that keeps Processor busy from its making until it goes (nothing when Processor < 0).
class TProcessorHog {
public:
    explicit TProcessorHog(int Processor) {
        if (Processor < 0)
            return;
        FThread = std::thread([this, Processor] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(Processor, &one);
            ::sched_setaffinity(0, sizeof one, &one);
            while (!FStop.load(std::memory_order_relaxed)) {
            }
        });
    }
    ~TProcessorHog() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    TProcessorHog(const TProcessorHog&) = delete;
    TProcessorHog& operator=(const TProcessorHog&) = delete;

private:
    std::atomic<bool> FStop{false};
    std::thread FThread;
};
