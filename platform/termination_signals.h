#pragma once
// Termination signals (SIGTERM, SIGINT, SIGHUP) as a call on the main thread: a program that ends
// in order when asked to (saving its work, closing its connections) watches them with this class.
// The signal handler only writes a byte into a socket pair; a notifier on the thread that made the
// watch reads it and runs the callback there, so the callback may do anything the thread may.
//
// Install the watch before the embedded Firebird engine is first used: the engine then chains
// the program's handler behind its own instead of replacing it. The engine's own reaction (close
// every connection at once) is turned off with KeepConnectionsOnTerminationSignals (common/db).
#include <functional>
#include <memory>

class QSocketNotifier;

class TTerminationSignalWatch {
public:
    // Calls OnSignal on the calling thread (which runs an event loop) for every signal that comes.
    explicit TTerminationSignalWatch(std::function<void()> OnSignal);
    // The signals get their default handling back.
    ~TTerminationSignalWatch();
    TTerminationSignalWatch(const TTerminationSignalWatch&) = delete;
    TTerminationSignalWatch& operator=(const TTerminationSignalWatch&) = delete;

    // False when the socket pair could not be made (the signals then keep their default handling).
    bool Active() const { return FNotifier != nullptr; }

private:
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::function<void()> FOnSignal;
};
