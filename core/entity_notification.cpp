#include "core/entity_notification.h"

#include "common/base/logger.h"
#include "common/base/qwide_strings.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <future>

// ---------------------------------------------------------------------------------------------
// Messages and listeners

TEntityMessage::TEntityMessage(const TGUID& entityID, const QString& entitySet, TEntityAction entityAction)
    : FEntityID(entityID), FEntitySet(entitySet), FEntityAction(entityAction),
      FEntitySetHash(QWideTextCRC32(entitySet)) {}

TEntityMessage::~TEntityMessage() = default;

TEntityListener::TEntityListener() = default;

TEntityListener::~TEntityListener() {
    if (FOwner)
        FOwner->RemoveListener(this);
}

void TEntityListener::SetEntityProvider(TEntityProvider* provider) {
    if (provider == FOwner)
        return;
    if (FOwner)
        FOwner->RemoveListener(this);
    if (provider)
        provider->AddListener(this);
}

void TEntityListener::ListenMessage(TEntityMessage* message) {
    if (OnEntityNotify)
        OnEntityNotify(this, message);
}

void TEntityListenerEntityID::SetEntityID(const TGUID& id) {
    TEntityProvider* owner = EntityProvider();
    if (!owner) {
        FEntityID = id;
        return;
    }
    QMutexLocker l(&owner->FCSListeners);
    owner->UnindexListener(this);
    FEntityID = id;
    owner->IndexListener(this);
}

void TEntityListenerEntityID::ListenMessage(TEntityMessage* message) {
    if (message->EntityID() == FEntityID)
        TEntityListener::ListenMessage(message);
}

TEntityListenerEntitySet::TEntityListenerEntitySet(const QString& entitySet)
    : FEntitySet(entitySet), FEntitySetHash(QWideTextCRC32(entitySet)) {}

void TEntityListenerEntitySet::SetEntitySet(const QString& set) {
    FEntitySet = set;
    FEntitySetHash = QWideTextCRC32(set);
}

void TEntityListenerEntitySet::ListenMessage(TEntityMessage* message) {
    if (message->EntitySetHash() == FEntitySetHash && QWideSameText(message->EntitySet(), FEntitySet))
        TEntityListener::ListenMessage(message);
}

// ---------------------------------------------------------------------------------------------
// TEntityProvider

// One hand-over to the main thread: the waiting thread sleeps on it until the main thread has run
// the work or the provider stops.
struct TEntityProvider::TTicket {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Cancelled = false;
    bool Started = false;
    std::exception_ptr Error;
};

TEntityProvider::TEntityProvider() {
    FMainContext = std::make_unique<QObject>();
    FEntityPostman = std::thread([this] { PostmanLoop(); });
}

TEntityProvider::~TEntityProvider() {
    {
        std::lock_guard<std::mutex> l(FCSPostMessage);
        FTerminated = true;
        for (auto& t : FPendingTickets) {
            std::lock_guard<std::mutex> tl(t->Lock);
            t->Cancelled = true;
            t->Done.notify_all();
        }
    }
    FPostSignal.notify_all();
    // A delivery already running on this (main) thread cannot be under way here, since the
    // destructor runs on the main thread; the postman only waits for cancellable tickets.
    if (FEntityPostman.joinable())
        FEntityPostman.join();
    { // a send in progress from another thread ends its wait (cancelled above)
        std::lock_guard<std::mutex> s(FCSSendMessage);
    }
    FMainContext.reset(); // queued deliveries still in the event queue are dropped with it
    std::lock_guard<std::mutex> l(FCSPostMessage);
    FPostMessageList.clear();
    QMutexLocker ll(&FCSListeners);
    for (const auto& [registration, listener] : FListeners) {
        listener->FOwner = nullptr;
        listener->FIndexed = false;
    }
    FListeners.clear();
    FUnfiltered.clear();
    FByEntity.clear();
}

bool TEntityProvider::AddListener(TEntityListener* listener) {
    QMutexLocker l(&FCSListeners);
    const auto found = FListeners.find(listener->FRegistration);
    if (found == FListeners.end() || found->second != listener) {
        if (listener->FOwner && listener->FOwner != this)
            listener->FOwner->RemoveListener(listener);
        listener->FRegistration = FNextRegistration++;
        FListeners.emplace(listener->FRegistration, listener);
        IndexListener(listener);
    }
    listener->FOwner = this;
    return true;
}

bool TEntityProvider::RemoveListener(TEntityListener* listener) {
    QMutexLocker l(&FCSListeners);
    const auto it = FListeners.find(listener->FRegistration);
    if (it != FListeners.end() && it->second == listener) {
        UnindexListener(listener);
        FListeners.erase(it);
        listener->FOwner = nullptr;
        listener->FRegistration = 0;
    }
    return true;
}

void TEntityProvider::IndexListener(TEntityListener* listener) {
    TGUID id;
    listener->FIndexed = listener->OnlyEntity(id);
    listener->FIndexedID = id;
    if (listener->FIndexed)
        FByEntity[id].emplace(listener->FRegistration, listener);
    else
        FUnfiltered.emplace(listener->FRegistration, listener);
}

void TEntityProvider::UnindexListener(TEntityListener* listener) {
    if (!listener->FIndexed) {
        FUnfiltered.erase(listener->FRegistration);
        return;
    }
    if (const auto it = FByEntity.find(listener->FIndexedID); it != FByEntity.end()) {
        it->second.erase(listener->FRegistration);
        if (it->second.empty())
            FByEntity.erase(it);
    }
    listener->FIndexed = false;
}

int TEntityProvider::IndexOfListener(TEntityListener* listener) const {
    QMutexLocker l(&FCSListeners);
    const auto it = FListeners.find(listener->FRegistration);
    return it == FListeners.end() || it->second != listener ? -1 : int(std::distance(FListeners.begin(), it));
}

int TEntityProvider::ListenerCount() const {
    QMutexLocker l(&FCSListeners);
    return int(FListeners.size());
}

int TEntityProvider::PendingCount() const {
    std::lock_guard<std::mutex> l(FCSPostMessage);
    return int(FPostMessageList.size());
}

void TEntityProvider::DeliverMessage(TEntityMessage* message) {
    QMutexLocker l(&FCSListeners);
    // The listeners of this delivery, newest first; each is called only while it is still
    // registered under the same registration, and at most once.
    struct TEntry {
        TEntityListener* Listener;
        uint64_t Registration;
    };
    // Those that see every message and those of the message's entity, merged by registration.
    std::vector<TEntry> order;
    order.reserve(FUnfiltered.size() + 4);
    for (auto it = FUnfiltered.rbegin(); it != FUnfiltered.rend(); ++it)
        order.push_back({it->second, it->first});
    if (const auto own = FByEntity.find(message->EntityID()); own != FByEntity.end()) {
        const size_t unfiltered = order.size();
        for (auto it = own->second.rbegin(); it != own->second.rend(); ++it)
            order.push_back({it->second, it->first});
        std::inplace_merge(order.begin(), order.begin() + unfiltered, order.end(),
                           [](const TEntry& a, const TEntry& b) { return a.Registration > b.Registration; });
    }
    for (const TEntry& e : order) {
        if (message->MessageCompleted())
            break;
        const auto found = FListeners.find(e.Registration);
        const bool registered = found != FListeners.end() && found->second == e.Listener;
        if (!registered || !e.Listener->Active())
            continue;
        e.Listener->ListenMessage(message);
    }
}

void TEntityProvider::PostEntityMessage(std::unique_ptr<TEntityMessage> message) {
    if (!message)
        return;
    std::lock_guard<std::mutex> l(FCSPostMessage);
    if (FTerminated)
        return; // the postman has stopped: freed, never delivered
    FPostMessageList.push_back(std::move(message));
    FPostSignal.notify_all();
}

void TEntityProvider::PostEntityMessages(std::vector<std::unique_ptr<TEntityMessage>>& messages) {
    {
        std::lock_guard<std::mutex> l(FCSPostMessage);
        if (!FTerminated)
            for (std::unique_ptr<TEntityMessage>& message : messages)
                if (message)
                    FPostMessageList.push_back(std::move(message));
    }
    // Freed undelivered when the postman has stopped.
    messages.clear();
    FPostSignal.notify_all();
}

bool TEntityProvider::RunOnMainThread(const std::function<void()>& fn, bool abandonOnStop,
                                      std::exception_ptr* error) {
    auto ticket = std::make_shared<TTicket>();
    {
        std::lock_guard<std::mutex> l(FCSPostMessage);
        if (FTerminated)
            return false;
        FPendingTickets.push_back(ticket);
    }
    QObject* context = FMainContext.get();
    QMetaObject::invokeMethod(
        context,
        [ticket, fn] {
            {
                std::lock_guard<std::mutex> tl(ticket->Lock);
                if (ticket->Cancelled)
                    return;
                ticket->Started = true;
            }
            std::exception_ptr err;
            try {
                fn();
            } catch (...) {
                err = std::current_exception();
            }
            std::lock_guard<std::mutex> tl(ticket->Lock);
            ticket->Error = err;
            ticket->Finished = true;
            ticket->Done.notify_all();
        },
        Qt::QueuedConnection);
    bool finished;
    {
        std::unique_lock<std::mutex> tl(ticket->Lock);
        // A delivery that has started is waited for to its end; one that has not is abandoned
        // when the provider stops.
        ticket->Done.wait(tl, [&] { return ticket->Finished || (ticket->Cancelled && !ticket->Started); });
        finished = ticket->Finished;
        if (!finished)
            ticket->Cancelled = true;
        if (error)
            *error = ticket->Error;
    }
    (void)abandonOnStop;
    std::lock_guard<std::mutex> l(FCSPostMessage);
    FPendingTickets.erase(std::remove(FPendingTickets.begin(), FPendingTickets.end(), ticket),
                          FPendingTickets.end());
    return finished;
}

bool TEntityProvider::SendEntityMessage(TEntityMessage& message) {
    std::lock_guard<std::mutex> s(FCSSendMessage);
    if (QThread::currentThread() == FMainContext->thread()) {
        DeliverMessage(&message);
        return true;
    }
    std::exception_ptr error;
    const bool done = RunOnMainThread([this, &message] { DeliverMessage(&message); }, true, &error);
    if (error)
        std::rethrow_exception(error);
    return done;
}

void TEntityProvider::PostmanLoop() {
    for (;;) {
        std::unique_ptr<TEntityMessage> current;
        {
            std::unique_lock<std::mutex> l(FCSPostMessage);
            FPostSignal.wait_for(l, std::chrono::milliseconds(10),
                                 [this] { return FTerminated || !FPostMessageList.empty(); });
            if (FTerminated)
                return;
            if (FPostMessageList.empty())
                continue;
            current = std::move(FPostMessageList.front());
            FPostMessageList.pop_front();
        }
        try {
            TEntityMessage* m = current.get();
            std::exception_ptr error;
            RunOnMainThread([this, m] { DeliverMessage(m); }, true, &error);
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            ErrorLog("TEntityPostman.Execute", e);
        } catch (...) {
            ErrorLog("TEntityPostman.Execute", QStringLiteral("unknown failure"));
        }
        // The message is freed here whether or not its delivery succeeded: a failing listener
        // never makes it come round again.
    }
}

// ---------------------------------------------------------------------------------------------
// The process-wide provider

namespace {
TEntityProvider* gMsgProvider = nullptr;
}

TEntityProvider* MsgProvider() {
    return gMsgProvider;
}

void CreateMsgProvider() {
    if (!gMsgProvider)
        gMsgProvider = new TEntityProvider();
}

void FreeMsgProvider() {
    delete gMsgProvider;
    gMsgProvider = nullptr;
}
