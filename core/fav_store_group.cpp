#include "core/fav_store_group.h"

#include "common/base/logger.h"

TFavStoreGroup::TFavStoreGroup(TFavEntityController& Controller) : FController(Controller) {}

int TFavStoreGroup::Waiting() const {
    std::lock_guard<std::mutex> lock(FLock);
    return int(FQueue.size());
}

void TFavStoreGroup::SetBeforeGroup(std::function<void(int)> Hook) {
    std::lock_guard<std::mutex> lock(FLock);
    FBeforeGroup = std::move(Hook);
}

bool TFavStoreGroup::Store(TAbstractEntity& Entity) {
    TPending pending;
    pending.Entity = &Entity;
    std::unique_lock<std::mutex> lock(FLock);
    FQueue.push_back(&pending);
    while (!pending.Done) {
        if (FWriting) {
            FChanged.wait(lock);
            continue;
        }
        // No group is being written: this thread writes everything that waits, its own store
        // included. The lock is not held while the group is written.
        FWriting = true;
        std::vector<TPending*> group;
        group.swap(FQueue);
        lock.unlock();
        bool stored = false;
        try {
            stored = WriteGroup(group);
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("TFavEntityController.Store"), e);
        }
        lock.lock();
        for (TPending* p : group) {
            p->Stored = stored;
            p->Done = true;
        }
        FWriting = false;
        FChanged.notify_all();
    }
    return pending.Stored;
}

bool TFavStoreGroup::WriteGroup(const std::vector<TPending*>& Group) {
    std::function<void(int)> before;
    {
        std::lock_guard<std::mutex> lock(FLock);
        before = FBeforeGroup;
    }
    if (before)
        before(int(Group.size()));
    std::unique_ptr<TFavStoreBatch> batch = FController.BeginBatch();
    if (!batch)
        return false;
    for (TPending* p : Group)
        if (!batch->Store(*p->Entity))
            return false; // the batch rolled back; nothing of the group is kept
    return batch->Commit(true);
}
