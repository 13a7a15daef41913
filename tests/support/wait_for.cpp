#include "support/wait_for.h"

#include <QCoreApplication>
#include <thread>

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit, bool processEvents) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (processEvents && QCoreApplication::instance())
            QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
