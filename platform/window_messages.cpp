#include "platform/window_messages.h"

#include "platform/platform_log.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace {

struct TWindowEntry {
    TWndProc proc;
    bool topLevel = false;
};

enum class TSendState { Waiting, Running, Done, Dropped };

struct TPendingSend {
    HWND wnd = 0;
    TMessage msg;
    TSendState state = TSendState::Waiting;
};

struct TMessageTable {
    std::mutex lock;
    std::condition_variable sendDone;                      // a pending send finished or was dropped
    std::condition_variable sendArrived;                   // a new send waits for the main thread
    std::map<HWND, std::shared_ptr<TWindowEntry>> windows; // ordered: allocation order
    HWND next = 0x10000; // above HWND_BROADCAST and the small values callers use as markers
    std::deque<std::shared_ptr<TPendingSend>> sends;
    bool stopped = false;
    std::function<void(UINT, WPARAM, LPARAM)> forwarder;
};

TMessageTable& table() {
    static TMessageTable t;
    return t;
}

bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

std::shared_ptr<TWindowEntry> entryOf(HWND wnd) {
    TMessageTable& t = table();
    std::lock_guard guard(t.lock);
    const auto it = t.windows.find(wnd);
    return it == t.windows.end() ? nullptr : it->second;
}

// Calls the window procedure; returns the message's result, 0 for a handle that is gone.
LRESULT deliver(HWND wnd, TMessage& msg) {
    const std::shared_ptr<TWindowEntry> entry = entryOf(wnd);
    if (!entry || !entry->proc)
        return 0;
    try {
        entry->proc(msg);
    } catch (const std::exception& e) {
        PlatformErrorLog("TWindowMessages.Deliver", QString::fromLocal8Bit(e.what()));
    } catch (...) {
        PlatformErrorLog("TWindowMessages.Deliver", "unknown exception");
    }
    return msg.Result;
}

bool queueOnMainThread(std::function<void()> call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    return QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

void postOne(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    queueOnMainThread([wnd, msg, wParam, lParam] {
        TMessage m{msg, wParam, lParam, 0};
        deliver(wnd, m);
    });
}

} // namespace

HWND AllocateHWnd(TWndProc proc, bool topLevel) {
    TMessageTable& t = table();
    std::lock_guard guard(t.lock);
    const HWND wnd = t.next++;
    t.windows.emplace(wnd, std::make_shared<TWindowEntry>(TWindowEntry{std::move(proc), topLevel}));
    return wnd;
}

void DeallocateHWnd(HWND wnd) {
    TMessageTable& t = table();
    std::lock_guard guard(t.lock);
    t.windows.erase(wnd);
    bool dropped = false;
    for (auto it = t.sends.begin(); it != t.sends.end();) {
        if ((*it)->wnd == wnd) {
            (*it)->state = TSendState::Dropped;
            it = t.sends.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    if (dropped)
        t.sendDone.notify_all();
}

bool IsWindow(HWND wnd) {
    return entryOf(wnd) != nullptr;
}

QList<HWND> TopLevelWindows() {
    TMessageTable& t = table();
    std::lock_guard guard(t.lock);
    QList<HWND> result;
    for (const auto& [wnd, entry] : t.windows)
        if (entry->topLevel)
            result.append(wnd);
    return result;
}

void PostToTopLevelWindows(UINT msg, WPARAM wParam, LPARAM lParam) {
    for (HWND wnd : TopLevelWindows())
        postOne(wnd, msg, wParam, lParam);
}

void SetBroadcastForwarder(std::function<void(UINT, WPARAM, LPARAM)> forwarder) {
    TMessageTable& t = table();
    std::lock_guard guard(t.lock);
    t.forwarder = std::move(forwarder);
}

bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (wnd == HWND_BROADCAST) {
        PostToTopLevelWindows(msg, wParam, lParam);
        std::function<void(UINT, WPARAM, LPARAM)> forwarder;
        {
            TMessageTable& t = table();
            std::lock_guard guard(t.lock);
            forwarder = t.forwarder;
        }
        if (forwarder) {
            try {
                forwarder(msg, wParam, lParam);
            } catch (const std::exception& e) {
                PlatformErrorLog("PostMessage", QString::fromLocal8Bit(e.what()));
            }
        }
        return true;
    }
    if (!IsWindow(wnd) || !QCoreApplication::instance())
        return false;
    postOne(wnd, msg, wParam, lParam);
    return true;
}

LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (wnd == HWND_BROADCAST) {
        // Local windows get it sent; other programs can only get it posted.
        if (onMainThread()) {
            for (HWND w : TopLevelWindows()) {
                TMessage m{msg, wParam, lParam, 0};
                deliver(w, m);
            }
        } else {
            for (HWND w : TopLevelWindows())
                SendMessage(w, msg, wParam, lParam);
        }
        return 0;
    }
    if (onMainThread()) {
        TMessage m{msg, wParam, lParam, 0};
        return deliver(wnd, m);
    }
    TMessageTable& t = table();
    auto pending = std::make_shared<TPendingSend>();
    pending->wnd = wnd;
    pending->msg = TMessage{msg, wParam, lParam, 0};
    {
        std::lock_guard guard(t.lock);
        if (t.stopped || t.windows.find(wnd) == t.windows.end())
            return 0;
        t.sends.push_back(pending);
    }
    t.sendArrived.notify_all();
    if (!queueOnMainThread([] { ProcessSentMessages(); })) {
        std::lock_guard guard(t.lock);
        std::erase(t.sends, pending);
        return 0;
    }
    std::unique_lock guard(t.lock);
    t.sendDone.wait(
        guard, [&] { return pending->state == TSendState::Done || pending->state == TSendState::Dropped; });
    return pending->state == TSendState::Done ? pending->msg.Result : 0;
}

void ProcessSentMessages() {
    TMessageTable& t = table();
    for (;;) {
        std::shared_ptr<TPendingSend> pending;
        {
            std::lock_guard guard(t.lock);
            if (t.sends.empty())
                return;
            pending = t.sends.front();
            t.sends.pop_front();
            pending->state = TSendState::Running;
        }
        TMessage m = pending->msg;
        deliver(pending->wnd, m);
        {
            std::lock_guard guard(t.lock);
            pending->msg = m;
            pending->state = TSendState::Done;
        }
        t.sendDone.notify_all();
    }
}

bool WaitProcessingSentMessages(const std::function<bool()>& done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    TMessageTable& t = table();
    for (;;) {
        ProcessSentMessages();
        if (done())
            return true;
        if (timeoutMs >= 0 && Clock::now() >= deadline)
            return false;
        // Wake at once for a new send; look at done() again every few milliseconds.
        std::unique_lock guard(t.lock);
        t.sendArrived.wait_for(guard, std::chrono::milliseconds(5), [&] { return !t.sends.empty(); });
    }
}

void StopMessageDelivery() {
    TMessageTable& t = table();
    {
        std::lock_guard guard(t.lock);
        t.stopped = true;
        for (const auto& pending : t.sends)
            pending->state = TSendState::Dropped;
        t.sends.clear();
    }
    t.sendDone.notify_all();
}

int SentMessagesWaiting() {
    TMessageTable& t = table();
    std::lock_guard guard(t.lock);
    return int(t.sends.size());
}

void RestartMessageDelivery() {
    TMessageTable& t = table();
    std::lock_guard guard(t.lock);
    t.stopped = false;
}

UINT RegisterWindowMessage(const QString& name) {
    // FNV-1a over the upper-cased UTF-16 code units: the same name gives the same id in every
    // process and every run.
    const QString upper = name.toUpper();
    uint32_t hash = 2166136261u;
    for (const QChar c : upper) {
        hash ^= c.unicode() & 0xFF;
        hash *= 16777619u;
        hash ^= c.unicode() >> 8;
        hash *= 16777619u;
    }
    return 0xC000u + (hash % 0x4000u);
}
