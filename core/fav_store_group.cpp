#include "core/fav_store_group.h"

#include "common/base/logger.h"
#include "common/db/db_session.h"

#include <algorithm>

TFavStoreGroup::TFavStoreGroup(TFavEntityController& Controller) : FController(Controller) {}

int TFavStoreGroup::Waiting() const {
    std::lock_guard<std::mutex> lock(FLock);
    return int(FQueue.size());
}

void TFavStoreGroup::SetBeforeGroup(std::function<void(int)> Hook) {
    std::lock_guard<std::mutex> lock(FLock);
    FBeforeGroup = std::move(Hook);
}

void TFavStoreGroup::SetWaitLimitForTests(std::chrono::milliseconds Limit) {
    std::lock_guard<std::mutex> lock(FLock);
    FWaitLimit = Limit;
}

void TFavStoreGroup::LogRefusal(const QString& Reason, const QString& Text) {
    // Other programs cause these (a browser's adds, on a full disk one after another): at most a
    // line a minute for each reason, with the count of those left out.
    int omitted = 0;
    {
        std::lock_guard<std::mutex> lock(FLock);
        const auto now = std::chrono::steady_clock::now();
        auto it = FRefusals.find(Reason);
        if (it != FRefusals.end() && now - it->second.first < std::chrono::minutes(1)) {
            ++it->second.second;
            return;
        }
        if (it != FRefusals.end())
            omitted = it->second.second;
        FRefusals[Reason] = {now, 0};
    }
    ErrorLog(QStringLiteral("TFavEntityController.Store"),
             Text + (omitted > 0 ? QStringLiteral(" (logged at most once a minute; %1 more of these were "
                                                  "left out since the last such line)")
                                       .arg(omitted)
                                 : QStringLiteral(" (logged at most once a minute)")));
}

bool TFavStoreGroup::RoomToWrite() {
    const QString path =
        FController.ConnectionManager() ? FController.ConnectionManager()->DBPath() : QString();
    qint64 free = -1;
    if (RoomForDatabaseWrites(path, &free))
        return true;
    LogRefusal(QStringLiteral("no room"),
               QStringLiteral("Not stored: the disk of the database has %1 KB free, and its writes are not "
                              "started with less than %2 KB free; make room on it")
                   .arg(free / 1024)
                   .arg(DatabaseRoomNeededNow() / 1024));
    return false;
}

bool TFavStoreGroup::Store(TAbstractEntity& Entity) {
    // A full disk is answered at once, without a wait for the writer.
    if (!RoomToWrite())
        return false;
    TPending pending;
    pending.Entity = &Entity;
    std::unique_lock<std::mutex> lock(FLock);
    const auto giveUpAt = std::chrono::steady_clock::now() + FWaitLimit;
    FQueue.push_back(&pending);
    while (!pending.Done) {
        if (FWriting) {
            if (pending.Taken) {
                FChanged.wait(lock); // in the group being written: answered by its end
                continue;
            }
            // Still waiting for a group: not longer than the limit (a writer that does not come
            // back from the engine holds no other store).
            if (FChanged.wait_until(lock, giveUpAt) == std::cv_status::timeout && !pending.Done &&
                !pending.Taken) {
                FQueue.erase(std::find(FQueue.begin(), FQueue.end(), &pending));
                lock.unlock();
                LogRefusal(QStringLiteral("no answer"),
                           QStringLiteral("Not stored: the database did not take the favorite within %1 "
                                          "seconds (an earlier store is still being written)")
                               .arg(std::chrono::duration_cast<std::chrono::seconds>(FWaitLimit).count()));
                return false;
            }
            continue;
        }
        // No group is being written: this thread writes everything that waits, its own store
        // included. The lock is not held while the group is written.
        FWriting = true;
        std::vector<TPending*> group;
        group.swap(FQueue);
        for (TPending* p : group)
            p->Taken = true;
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
    // The disk may have filled while the group gathered.
    if (!RoomToWrite())
        return false;
    std::unique_ptr<TFavStoreBatch> batch = FController.BeginBatch();
    if (!batch)
        return false;
    for (TPending* p : Group)
        if (!batch->Store(*p->Entity))
            return false; // the batch rolled back; nothing of the group is kept
    return batch->Commit(true);
}
