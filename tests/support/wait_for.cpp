#include "support/wait_for.h"

#include <QCoreApplication>
#include <thread>

namespace {
thread_local std::chrono::milliseconds PollInterval{5};
} // namespace

TWaitForPollInterval::TWaitForPollInterval(std::chrono::milliseconds Interval) : FPrevious(PollInterval) {
    PollInterval = Interval;
}

TWaitForPollInterval::~TWaitForPollInterval() {
    PollInterval = FPrevious;
}

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit, bool processEvents) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (processEvents && QCoreApplication::instance())
            QCoreApplication::processEvents();
        std::this_thread::sleep_for(PollInterval);
    }
    return true;
}
