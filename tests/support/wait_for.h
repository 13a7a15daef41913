#pragma once
// Waiting in tests: poll a condition until it holds or a generous limit passes, never a fixed sleep.
#include <chrono>
#include <functional>

// True as soon as pred() holds; false when it still does not after the limit. With
// processEvents the calling thread's Qt events are handled between polls.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(30),
             bool processEvents = false);
// The same with the limit in milliseconds.
inline bool WaitFor(const std::function<bool()>& pred, int limitMs) {
    return WaitFor(pred, std::chrono::milliseconds(limitMs));
}

// WaitFor on this thread polls every Interval while the object lives (5 ms otherwise): for
// conditions that grab the screen or ask another process at each poll.
class TWaitForPollInterval {
public:
    explicit TWaitForPollInterval(std::chrono::milliseconds Interval);
    ~TWaitForPollInterval();
    TWaitForPollInterval(const TWaitForPollInterval&) = delete;
    TWaitForPollInterval& operator=(const TWaitForPollInterval&) = delete;

private:
    std::chrono::milliseconds FPrevious;
};
