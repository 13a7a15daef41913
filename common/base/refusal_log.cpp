#include "common/base/refusal_log.h"

namespace {
std::mutex g_refusalClockLock;
std::function<std::chrono::steady_clock::time_point()> g_refusalClock;

std::chrono::steady_clock::time_point RefusalClockNow() {
    std::lock_guard<std::mutex> g(g_refusalClockLock);
    return g_refusalClock ? g_refusalClock() : std::chrono::steady_clock::now();
}
} // namespace

void TRefusalLog::SetClockForTests(std::function<std::chrono::steady_clock::time_point()> Clock) {
    std::lock_guard<std::mutex> g(g_refusalClockLock);
    g_refusalClock = std::move(Clock);
}

bool TRefusalLog::Take(const QString& Reason, int& Omitted) {
    const auto now = RefusalClockNow();
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FReasons.find(Reason);
    if (it == FReasons.end()) {
        FReasons.emplace(Reason, TReason{now, 0});
        Omitted = 0;
        return true;
    }
    if (now - it->second.Last < Interval) {
        ++it->second.Omitted;
        return false;
    }
    Omitted = it->second.Omitted;
    it->second = TReason{now, 0};
    return true;
}

QString TRefusalLog::LeftOutText(int Omitted) {
    if (Omitted <= 0)
        return QString();
    return QStringLiteral("; %1 more of these were left out since the last such line").arg(Omitted);
}
