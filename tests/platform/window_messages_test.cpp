#include "platform/window_messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs the main thread's event loop until pred holds or two seconds passed.
bool PumpUntil(const std::function<bool()>& pred) {
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

struct Window {
    explicit Window(bool topLevel = false)
        : handle(AllocateHWnd([this](TMessage& m) { received(m); }, topLevel)) {}
    ~Window() { DeallocateHWnd(handle); }
    void received(TMessage& m) {
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        messages.push_back(m.Msg);
        if (m.Msg == 42)
            throw std::runtime_error("procedure failed");
        m.Result = LRESULT(m.WParam + m.LParam);
    }
    HWND handle;
    std::vector<UINT> messages;
    bool onMainThread = true;
};

} // namespace

TEST(WindowMessages, PostedMessagesArriveInOrderOnTheMainThread) {
    Window w;
    EXPECT_TRUE(IsWindow(w.handle));
    EXPECT_FALSE(IsWindow(0));
    std::thread worker([&] {
        for (UINT i = 1; i <= 3; ++i)
            EXPECT_TRUE(PostMessage(w.handle, i, 0, 0));
        EXPECT_TRUE(PostMessage(w.handle, 42, 0, 0)); // the procedure throws: logged, loop goes on
        EXPECT_TRUE(PostMessage(w.handle, 4, 0, 0));
    });
    worker.join();
    EXPECT_TRUE(w.messages.empty()); // nothing runs before the event loop does
    ASSERT_TRUE(PumpUntil([&] { return w.messages.size() == 5; }));
    EXPECT_EQ(w.messages, (std::vector<UINT>{1, 2, 3, 42, 4}));
    EXPECT_TRUE(w.onMainThread);

    // A message posted to a handle that goes away before delivery is dropped.
    auto* gone = new Window;
    const HWND goneHandle = gone->handle;
    EXPECT_TRUE(PostMessage(goneHandle, 7, 0, 0));
    delete gone;
    EXPECT_FALSE(IsWindow(goneHandle));
    EXPECT_FALSE(PostMessage(goneHandle, 7, 0, 0));
    QCoreApplication::processEvents();
}

TEST(WindowMessages, SendFromAWorkerBlocksUntilHandledAndReturnsTheResult) {
    Window w;
    EXPECT_EQ(SendMessage(w.handle, 5, 2, 3), 5); // main thread: called at once

    std::atomic<LRESULT> result{-1};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        result = SendMessage(w.handle, 6, 10, 20);
        returned = true;
    });
    QThread::msleep(50);
    EXPECT_FALSE(returned); // blocked: the main thread has not handled it yet
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(result, 30);
    EXPECT_TRUE(w.onMainThread);
}

TEST(WindowMessages, MainThreadWaitingOnAWorkerStillHandlesItsSends) {
    Window w;
    std::atomic<bool> finished{false};
    LRESULT result = 0;
    std::thread worker([&] {
        result = SendMessage(w.handle, 8, 1, 1);
        finished = true;
    });
    // No event loop runs here: the wait itself must handle the worker's message.
    EXPECT_TRUE(WaitProcessingSentMessages([&] { return finished.load(); }, 5000));
    worker.join();
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(WaitProcessingSentMessages([] { return false; }, 20)); // times out
}

TEST(WindowMessages, BlockedSendersAreReleasedWhenTheWindowGoesOrDeliveryStops) {
    // Waits (without running the event loop) until a sender on another thread is blocked.
    const auto senderWaiting = [] {
        QElapsedTimer timer;
        timer.start();
        while (SentMessagesWaiting() == 0 && timer.elapsed() < 5000)
            QThread::yieldCurrentThread();
        return SentMessagesWaiting() == 1;
    };
    auto* w = new Window;
    const HWND first_handle = w->handle;
    std::atomic<int> released{0};
    std::thread first([&] {
        EXPECT_EQ(SendMessage(first_handle, 9, 1, 1), 0);
        ++released;
    });
    ASSERT_TRUE(senderWaiting());
    delete w; // the pending send is dropped
    first.join();
    EXPECT_EQ(released, 1);

    Window other;
    std::thread second([&] {
        EXPECT_EQ(SendMessage(other.handle, 9, 1, 1), 0);
        ++released;
    });
    ASSERT_TRUE(senderWaiting());
    StopMessageDelivery();
    second.join();
    EXPECT_EQ(released, 2);
    EXPECT_EQ(SentMessagesWaiting(), 0);
    std::thread late([&] { EXPECT_EQ(SendMessage(other.handle, 9, 1, 1), 0); });
    late.join(); // returns at once after the stop
    RestartMessageDelivery();
    QCoreApplication::processEvents();
    EXPECT_TRUE(other.messages.empty());
}

TEST(WindowMessages, BroadcastReachesTopLevelWindowsAndTheForwarder) {
    Window top(true), child(false);
    std::vector<UINT> forwarded;
    SetBroadcastForwarder([&](UINT msg, WPARAM, LPARAM) { forwarded.push_back(msg); });
    EXPECT_TRUE(PostMessage(HWND_BROADCAST, 0xC123, 0, 0));
    SetBroadcastForwarder(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !top.messages.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(top.messages, std::vector<UINT>{0xC123});
    EXPECT_TRUE(child.messages.empty());
    EXPECT_EQ(forwarded, std::vector<UINT>{0xC123});
    EXPECT_TRUE(TopLevelWindows().contains(top.handle));
    EXPECT_FALSE(TopLevelWindows().contains(child.handle));
}

TEST(WindowMessages, RegisteredIdsAreStableAndCaseInsensitive) {
    const UINT id = RegisterWindowMessage("WM_ExitName_Quarnhive");
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
    EXPECT_EQ(id, RegisterWindowMessage("wm_exitname_quarnhive"));
    EXPECT_NE(id, RegisterWindowMessage("WM_ExitName_Quarnhive2"));
    // Pinned: a change of the hash would make programs of different versions miss each other.
    EXPECT_EQ(id, 0xE8ABu);
    EXPECT_EQ(RegisterWindowMessage("IntegrateInBrowser"), 0xD9CDu);
}

TEST(WindowMessages, TheProgramsOwnRegisteredNamesDoNotCollide) {
    const QStringList names = {
        "WM_QRNRuned6BE96172-73C1-4230-83D5-A9B6B162A788",
        "WM_ExitName_Quarnhive",
        "{165EC2A1-CBCA-43BB-ADFA-E327D6F77BCD}",
        "ChangeSkin-ADFA-E327D77BCD",
        "WM_EnableContent45AC9319-E2CB-4A0D-B655-58D38C4A6CDF",
        "{EE040588-2CF5-4C60-B5F5-D6F172ADBE99}",
        "{48FF0060-982C-4057-AA8E-6AA084E3E19C}",
        "{6143A231-5AD8-4B7E-B643-E0CF49655061}",
        "IntegrateInBrowser",
        "OpenQNAssistant",
    };
    QHash<UINT, QString> seen;
    for (const QString& name : names) {
        const UINT id = RegisterWindowMessage(name);
        EXPECT_FALSE(seen.contains(id))
            << name.toStdString() << " collides with " << seen.value(id).toStdString();
        seen.insert(id, name);
    }
}
