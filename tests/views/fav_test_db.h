#pragma once
// A favorites database in a temporary folder for the view tests: the program's favorites
// controller and notice provider installed on it for the lifetime of the object, and direct
// reads and writes of its rows.
#include "core/fav_entity.h"

#include <QString>
#include <QVariant>
#include <chrono>
#include <memory>

class TFavTestDb {
public:
    TFavTestDb();
    ~TFavTestDb();
    TFavTestDb(const TFavTestDb&) = delete;
    TFavTestDb& operator=(const TFavTestDb&) = delete;

    bool Store(TFavEntity& entity);
    // The live favorite with its deferred columns, or none (gone or soft-deleted).
    std::unique_ptr<TFavEntity> Load(const TGUID& id);
    std::unique_ptr<TFavDoc> LoadDoc(const TGUID& id);
    bool IsLive(const TGUID& id) { return Load(id) != nullptr; }
    // Soft-deletes from elsewhere (another window, synchronization): its notices follow.
    bool DeleteElsewhere(const TGUID& id);
    // One statement on the file, committed (for values the entities refuse to take).
    void Exec(const QString& sql, const QVariantList& params = {});
    QVariant Scalar(const QString& sql, const QVariantList& params = {});
    QString Folder() const;

    // The program's page capture pool over this database, with a page-render service whose pages
    // never finish: a requested capture stays under way until the pool ends.
    void StartCapturePool();
    bool CaptureRequested(const TGUID& id);

private:
    struct TData;
    std::unique_ptr<TData> d;
};

// Lets every notice posted so far be delivered: a marker posted after them arrives last. True when
// it arrived within Limit (the main thread's events run meanwhile).
bool DeliverPostedNotices(std::chrono::seconds Limit = std::chrono::seconds(20));
