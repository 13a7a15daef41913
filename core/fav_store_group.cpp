#include "core/fav_store_group.h"

#include "common/base/logger.h"
#include "common/db/db_session.h"

#include <algorithm>

TFavStoreGroup::TFavStoreGroup(TFavEntityController& Controller) : FController(Controller) {
    FWatcher = std::thread([this] { Watch(); });
}

TFavStoreGroup::~TFavStoreGroup() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FEnding = true;
    }
    FWatchWake.notify_all();
    FWatcher.join();
}

void TFavStoreGroup::Watch() {
    std::unique_lock<std::mutex> lock(FLock);
    while (!FEnding) {
        if (!FGroupDatabase || FGroupCancelled) {
            FWatchWake.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < FGroupDeadline) {
            FWatchWake.wait_until(lock, FGroupDeadline);
            continue;
        }
        // The writer clears FGroupDatabase under the lock before its connection goes: the call
        // reaches a live connection.
        FGroupCancelled = true;
        FGroupDatabase->CancelOperation();
    }
}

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
    // Other programs cause these (a browser's adds, on a full disk one after another).
    if (int omitted = 0; FRefusals.Take(Reason, omitted))
        ErrorLog(
            QStringLiteral("TFavEntityController.Store"),
            Text +
                QStringLiteral(" (logged at most once a minute%1)").arg(TRefusalLog::LeftOutText(omitted)));
}

bool TFavStoreGroup::MayWrite(QString& Why) {
    const QString path =
        FController.ConnectionManager() ? FController.ConnectionManager()->DBPath() : QString();
    if (const QString cause = DatabaseStateRefusal(path); !cause.isEmpty()) {
        Why = cause;
        LogRefusal(cause, QStringLiteral("Not stored: ") + cause);
        return false;
    }
    qint64 free = -1;
    if (RoomForDatabaseWrites(path, &free))
        return true;
    Why = QStringLiteral(
              "the disk of the database is full (%1 KB free; its writes need %2 KB); make room on it")
              .arg(free / 1024)
              .arg(DatabaseRoomNeededNow() / 1024);
    LogRefusal(QStringLiteral("no room"),
               QStringLiteral("Not stored: the disk of the database has %1 KB free, and its writes are not "
                              "started with less than %2 KB free; make room on it")
                   .arg(free / 1024)
                   .arg(DatabaseRoomNeededNow() / 1024));
    return false;
}

bool TFavStoreGroup::Store(TAbstractEntity& Entity, QString* Why) {
    QString why;
    const auto fail = [&] {
        if (Why)
            *Why = why;
        return false;
    };
    // A full disk or a file shut down is answered at once, without a wait for the writer.
    if (!MayWrite(why))
        return fail();
    TPending pending;
    pending.Entity = &Entity;
    std::unique_lock<std::mutex> lock(FLock);
    const auto giveUpAt = std::chrono::steady_clock::now() + FWaitLimit;
    FQueue.push_back(&pending);
    while (!pending.Done) {
        if (FWriting) {
            if (pending.Taken) {
                // In the group being written: answered by its end, which the watch thread brings
                // about at the group's deadline.
                FChanged.wait(lock);
                continue;
            }
            // Still waiting for a group: not longer than the limit (a writer that does not come
            // back from the engine holds no other store).
            if (FChanged.wait_until(lock, giveUpAt) == std::cv_status::timeout && !pending.Done &&
                !pending.Taken) {
                FQueue.erase(std::find(FQueue.begin(), FQueue.end(), &pending));
                lock.unlock();
                why = QStringLiteral("the database did not take the page within %1 seconds (an earlier store "
                                     "is still being written)")
                          .arg(QString::number(double(FWaitLimit.count()) / 1000.0));
                LogRefusal(QStringLiteral("no answer"), QStringLiteral("Not stored: ") + why);
                return fail();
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
        QString groupWhy;
        try {
            stored = WriteGroup(group, groupWhy);
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("TFavEntityController.Store"), e);
        }
        if (!stored && groupWhy.isEmpty())
            groupWhy = QStringLiteral("the database could not store it; error.log says why");
        lock.lock();
        for (TPending* p : group) {
            p->Stored = stored;
            p->Why = groupWhy;
            p->Done = true;
        }
        FWriting = false;
        FChanged.notify_all();
    }
    if (!pending.Stored) {
        why = pending.Why;
        return fail();
    }
    return true;
}

bool TFavStoreGroup::WriteGroup(const std::vector<TPending*>& Group, QString& Why) {
    std::function<void(int)> before;
    {
        std::lock_guard<std::mutex> lock(FLock);
        before = FBeforeGroup;
    }
    if (before)
        before(int(Group.size()));
    // The disk may have filled, or the file been shut down, while the group gathered.
    if (!MayWrite(Why))
        return false;
    std::unique_ptr<TFavStoreBatch> batch = FController.BeginBatch();
    if (!batch) {
        Why = DatabaseStateRefusal(FController.ConnectionManager() ? FController.ConnectionManager()->DBPath()
                                                                   : QString());
        return false;
    }
    TFBDatabase* database = batch->Session().Database();
    {
        std::lock_guard<std::mutex> lock(FLock);
        FGroupDatabase = database;
        FGroupDeadline = std::chrono::steady_clock::now() + FWaitLimit;
        FGroupCancelled = false;
    }
    FWatchWake.notify_all();
    bool stored = true;
    for (TPending* p : Group)
        if (!batch->Store(*p->Entity)) {
            stored = false; // the batch rolled back; nothing of the group is kept
            break;
        }
    if (stored)
        stored = batch->Commit(true);
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        cancelled = FGroupCancelled;
        FGroupDatabase = nullptr;
    }
    if (cancelled) {
        // A cancel that reached no running call would stay with the connection and end a later
        // one: the connection is closed, not handed to the next session.
        try {
            database->Disconnect();
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("TFavEntityController.Store"), e);
        }
        if (!stored) {
            Why = QStringLiteral("the database did not finish writing within %1 seconds; the write was "
                                 "cancelled and nothing of it is kept")
                      .arg(QString::number(double(FWaitLimit.count()) / 1000.0));
            LogRefusal(QStringLiteral("cancelled"), QStringLiteral("Not stored: ") + Why);
        }
    }
    return stored;
}
