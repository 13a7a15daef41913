#pragma once
// Keeping one processor busy, for tests that starve a process of the processor (it runs there with
// the scheduler's idle policy, below the hog's usual priority).
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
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

// A test's claim on the processors it keeps busy with hogs, held until it goes. Tests run in
// processes of their own, many at once, and each pins its hogs to the first processors it may use:
// two of them at once would starve each other's programs far beyond what either means to test. A
// claim waits until no other test holds one of the same processors.
class TProcessorClaim {
public:
    explicit TProcessorClaim(const std::vector<int>& Processors) {
        for (int processor : Processors) {
            if (processor < 0)
                continue;
            const std::string path = "/tmp/quarn-tests-processor-" + std::to_string(processor) + ".lock";
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            FFiles.push_back(fd);
        }
    }
    ~TProcessorClaim() {
        for (int fd : FFiles)
            ::close(fd);
    }
    TProcessorClaim(const TProcessorClaim&) = delete;
    TProcessorClaim& operator=(const TProcessorClaim&) = delete;

private:
    std::vector<int> FFiles;
};
