#pragma once
// Entity notifications: changes to stored entities announced to listeners on the main thread.
//
//   TEntityListenerEntitySet listener(QStringLiteral("Favorities"));
//   listener.OnEntityNotify = [](TEntityListener*, TEntityMessage* m) { ... };
//   listener.SetEntityProvider(MsgProvider());
//   MsgProvider()->PostEntityMessage(std::make_unique<TEntityMessage>(id, "Favorities", eaCreate));
//
// Any thread may post: the provider owns the message, and its postman thread hands queued messages
// one by one to the main thread (a queued call on the provider's main-thread context), where every
// active listener sees it, newest listener first, until one sets MessageCompleted. Sending delivers
// at once: directly on the main thread, otherwise by waiting for the main thread's delivery; the
// sender keeps the message and receives a listener's exception.
//
// Listeners registered or removed during a delivery: a listener removed before its turn is not
// called, one added is not called for the message under way, and no listener sees one message
// twice. A posted message whose delivery raises is logged ("TEntityPostman.Execute") and freed; it
// is not delivered again. Destroying the provider stops and joins its postman (the postman never
// waits for the main thread without also watching for the stop) and frees undelivered messages;
// messages posted after that are freed at once.
#include "platform/guid.h"

#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

enum TEntityAction : uint8_t { eaCreate = 0, eaModify = 1, eaRemove = 2, eaAsk = 3 };

class TEntityMessage {
public:
    TEntityMessage(const TGUID& entityID, const QString& entitySet, TEntityAction entityAction);
    virtual ~TEntityMessage();

    TGUID EntityID() const { return FEntityID; }
    QString EntitySet() const { return FEntitySet; }
    TEntityAction EntityAction() const { return FEntityAction; }
    uint32_t EntitySetHash() const { return FEntitySetHash; }
    bool MessageCompleted() const { return FMessageCompleted; }
    void SetMessageCompleted(bool v) { FMessageCompleted = v; }

private:
    TGUID FEntityID;
    QString FEntitySet;
    TEntityAction FEntityAction;
    uint32_t FEntitySetHash;
    bool FMessageCompleted = false;
};

class TEntityProvider;

struct TGUIDHash {
    size_t operator()(const TGUID& g) const noexcept { return qHash(g); }
};

class TEntityListener {
public:
    using TNotifyEvent = std::function<void(TEntityListener* sender, TEntityMessage* message)>;

    TEntityListener();
    virtual ~TEntityListener(); // leaves its provider
    TEntityListener(const TEntityListener&) = delete;
    TEntityListener& operator=(const TEntityListener&) = delete;

    TEntityProvider* EntityProvider() const { return FOwner; }
    void SetEntityProvider(TEntityProvider* provider); // nullptr: unregistered
    bool Active() const { return FActive; }
    void SetActive(bool v) { FActive = v; }

    TNotifyEvent OnEntityNotify;

    // Calls OnEntityNotify when assigned; filtering listeners override it.
    virtual void ListenMessage(TEntityMessage* message);

protected:
    // The one entity whose messages this listener can take, when it takes no others: the provider
    // then offers it only those (a view's thousands of tiles each listen to their own favorite).
    virtual bool OnlyEntity(TGUID& id) const {
        (void)id;
        return false;
    }

private:
    friend class TEntityProvider;
    TEntityProvider* FOwner = nullptr;
    bool FActive = true;
    uint64_t FRegistration = 0;
    bool FIndexed = false; // filed under FIndexedID in its provider's entity index
    TGUID FIndexedID;
};

// Passes on only messages about one entity.
class TEntityListenerEntityID : public TEntityListener {
public:
    explicit TEntityListenerEntityID(const TGUID& entityID = {}) : FEntityID(entityID) {}
    TGUID EntityID() const { return FEntityID; }
    void SetEntityID(const TGUID& id);
    void ListenMessage(TEntityMessage* message) override;

protected:
    bool OnlyEntity(TGUID& id) const override {
        id = FEntityID;
        return true;
    }

private:
    TGUID FEntityID;
};

// Passes on only messages of one set (names compared ignoring case).
class TEntityListenerEntitySet : public TEntityListener {
public:
    explicit TEntityListenerEntitySet(const QString& entitySet = {});
    QString EntitySet() const { return FEntitySet; }
    void SetEntitySet(const QString& set);
    void ListenMessage(TEntityMessage* message) override;

private:
    QString FEntitySet;
    uint32_t FEntitySetHash;
};

class TEntityProvider {
public:
    // Create on the main thread: deliveries run on the thread that creates the provider.
    TEntityProvider();
    ~TEntityProvider();
    TEntityProvider(const TEntityProvider&) = delete;
    TEntityProvider& operator=(const TEntityProvider&) = delete;

    bool AddListener(TEntityListener* listener);
    bool RemoveListener(TEntityListener* listener);
    int IndexOfListener(TEntityListener* listener) const;
    int ListenerCount() const;

    // Queues the message; the provider owns it from now on. Returns at once; any thread.
    void PostEntityMessage(std::unique_ptr<TEntityMessage> message);
    void PostEntityMessage(TEntityMessage* message) {
        PostEntityMessage(std::unique_ptr<TEntityMessage>(message));
    }
    // Queues many messages in their order at once (a batch's notices): one wake-up of the postman
    // for all of them. The provider owns them from now on; the vector is left empty.
    void PostEntityMessages(std::vector<std::unique_ptr<TEntityMessage>>& messages);
    // Delivers on the main thread and returns when done; the caller keeps the message. A
    // listener's exception reaches the caller. False when the provider is shutting down.
    bool SendEntityMessage(TEntityMessage& message);
    // The delivery loop (main thread).
    void DeliverMessage(TEntityMessage* message);

    // Messages waiting for the postman.
    int PendingCount() const;

private:
    friend class TEntityListenerEntityID;
    struct TTicket;
    void PostmanLoop();
    // Files the listener under the entity it takes, or among those that see every message.
    void IndexListener(TEntityListener* listener);
    void UnindexListener(TEntityListener* listener);
    bool RunOnMainThread(const std::function<void()>& fn, bool abandonOnStop, std::exception_ptr* error);

    mutable QRecursiveMutex FCSListeners;
    // By registration: the order of coming, and a listener found at once (a view holds thousands).
    std::map<uint64_t, TEntityListener*> FListeners;
    // The same listeners split for delivery: those of one entity by its ID, the rest together.
    std::map<uint64_t, TEntityListener*> FUnfiltered;
    std::unordered_map<TGUID, std::map<uint64_t, TEntityListener*>, TGUIDHash> FByEntity;
    uint64_t FNextRegistration = 1;

    mutable std::mutex FCSPostMessage;
    std::condition_variable FPostSignal;
    std::deque<std::unique_ptr<TEntityMessage>> FPostMessageList;
    bool FTerminated = false;
    std::vector<std::shared_ptr<TTicket>> FPendingTickets;

    std::mutex FCSSendMessage;
    std::unique_ptr<QObject> FMainContext;
    std::thread FEntityPostman;
};

// The process-wide hub: CreateMsgProvider at start-up (main thread), FreeMsgProvider at shutdown.
TEntityProvider* MsgProvider();
void CreateMsgProvider();
void FreeMsgProvider();
