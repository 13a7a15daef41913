#pragma once
// Stores made by many threads at once, written together: a store that arrives while another
// group's transaction is being committed waits and goes into the next group, which one of the
// waiting threads then writes in one session and one transaction (one commit for all of them).
// Each caller gets its answer only after the commit of the group that holds its row.
//
// A group fails as a whole: when one of its stores or its commit fails, the transaction is rolled
// back, every store of the group answers false and none of its rows is kept (the failure is
// logged by the controller). The notices of a committed group are posted after its commit in the
// order of its stores; the new names and descriptions are indexed by the index's background
// worker.
//
// The stores of a group have their changed flags cleared when they are written, also when the
// group then fails.
//
// No store waits without a bound: while the database's disk lacks room (RoomForDatabaseWrites) or
// the file is shut down or locked for a backup (DatabaseStateRefusal) a store fails at once and no
// group is started; a store that has waited WaitLimit for a group to take it (a writer held in the
// engine) gives up and fails; and a group still in the engine WaitLimit after its start has its
// engine call cancelled (TFBDatabase::CancelOperation, by the group's watch thread), so it fails
// as a whole and each of its stores is answered. Every failure gives its cause in plain words.
// These failures are logged at most once a minute each.
#include "common/base/refusal_log.h"
#include "core/fav_entity_controller.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class TFavStoreGroup {
public:
    explicit TFavStoreGroup(TFavEntityController& Controller);
    ~TFavStoreGroup(); // ends the watch thread
    TFavStoreGroup(const TFavStoreGroup&) = delete;
    TFavStoreGroup& operator=(const TFavStoreGroup&) = delete;

    // Inserts or updates the entity in the next group; true once that group is committed. On
    // failure Why (when given) says why in plain words ("the disk of the database is full ...").
    bool Store(TAbstractEntity& Entity, QString* Why = nullptr);

    // Stores waiting for a group that has not started yet.
    int Waiting() const;
    // Called on the writing thread with the group's size before its transaction starts (tests
    // hold a group there to gather the next one).
    void SetBeforeGroup(std::function<void(int)> Hook);
    static constexpr std::chrono::milliseconds WaitLimit{15000};
    void SetWaitLimitForTests(std::chrono::milliseconds Limit);

private:
    struct TPending {
        TAbstractEntity* Entity = nullptr;
        bool Taken = false; // in the group being written
        bool Done = false;
        bool Stored = false;
        QString Why; // the group's failure
    };
    // Why is set when the group failed.
    bool WriteGroup(const std::vector<TPending*>& Group, QString& Why);
    // False (logged, Why set) when the database's disk lacks the room its writes need or the file
    // does not let this program in now.
    bool MayWrite(QString& Why);
    void LogRefusal(const QString& Reason, const QString& Text);
    // The watch thread: cancels the engine call of a group that is still written at its deadline.
    void Watch();

    TFavEntityController& FController;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TPending*> FQueue;
    bool FWriting = false;
    std::function<void(int)> FBeforeGroup;
    std::chrono::milliseconds FWaitLimit = WaitLimit;
    // The group being written: its connection (null until its batch began) and deadline, and
    // whether the watch thread cancelled it.
    TFBDatabase* FGroupDatabase = nullptr;
    std::chrono::steady_clock::time_point FGroupDeadline;
    bool FGroupCancelled = false;
    bool FEnding = false;
    std::condition_variable FWatchWake;
    std::thread FWatcher;
    TRefusalLog FRefusals;
};
