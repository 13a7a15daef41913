#pragma once
// Which repeated failures are written to the log: at most one line per reason a minute, and that
// line says how many of the same reason were left out since the one before. Other programs cause
// these (a page of any site can send a request at every moment, a browser's adds arrive one after
// another while the disk is full or the database is shut down): a line for each would fill the
// log, and a reason is never silenced for good. Reasons are the program's own words (never values
// a request gave), so their number stays small. Thread-safe.
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

class TRefusalLog {
public:
    // True when a line for Reason is to be written now: the first time, or a minute or more after
    // the last line of it. Omitted then gives how many of Reason were left out since that line.
    bool Take(const QString& Reason, int& Omitted);
    // ", 12 more of these were left out since the last such line", or nothing for 0.
    static QString LeftOutText(int Omitted);
    // Tests move the time of every refusal log on through this; null restores the real clock.
    static void SetClockForTests(std::function<std::chrono::steady_clock::time_point()> Clock);

    static constexpr std::chrono::seconds Interval{60};

private:
    struct TReason {
        std::chrono::steady_clock::time_point Last;
        int Omitted = 0;
    };
    std::mutex FLock;
    std::map<QString, TReason> FReasons;
};
