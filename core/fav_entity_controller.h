#pragma once
// The favorites entity controller: reads, writes, positions, copies and soft-deletes the rows of
// FAVORITIES_DOCUMENTS as favorites entities, and announces every change through entity notices
// ("Favorities" for the views, "Replication" for the online synchronization). Each operation
// opens its own session, catches its own failures and logs them ("TFavEntityController.<Op>").
//
// Store and delete report whether they succeeded: a commit that fails is a failure (nothing is
// announced and the caller learns of it). A failure after the commit (re-indexing the bookmark's
// name and description) is logged and the notices are still sent, since the row is written.
#include "common/db/db_controller.h"
#include "core/fav_entity.h"

#include <functional>
#include <vector>

class TFavEntityController : public TAbstractEntityController {
public:
    TFavEntityController(TConnectionManager* connectionManager, TEntityProvider* msgProvider);

    TAbstractEntity* CreateEntityFromQuery(TFBQuery& query) override;
    bool LoadEntityFromQuery(TFBQuery& query, TAbstractEntity& entity, bool ignoreDeferredFlag) override;
    void PrepareSelectByFieldQuery(TFBQuery& query, const QString& fieldName,
                                   TAbstractEntityField* fieldValue, const QString& whereClause,
                                   const TStringSet& orderSet, bool ignoreDeferredFlag,
                                   bool showDeleted) override;
    std::unique_ptr<TAbstractEntityController> Clone() const override;

    // Live children of a folder (never the folder itself).
    TEntitySet FindChildList(const TGUID& folderID, const TStringSet& orderSet = {},
                             bool ignoreDeferredFlag = false);
    // The same into result; false when the read failed (result empty, the failure logged), so
    // that a folder that could not be read is never taken for an empty one.
    [[nodiscard]] bool ReadChildList(const TGUID& folderID, TEntitySet& result,
                                     const TStringSet& orderSet = {}, bool ignoreDeferredFlag = false);
    // The root (2), the temporal root (3) or the bookmarks panel folder (5); nullptr otherwise.
    std::unique_ptr<TFavFolder> FindSpecialFolder(TFavEntityType entityType);
    QString GetBookmarkBarFolderName();
    void LoadDeferredFields(TAbstractEntity& entity);
    void Refresh(std::unique_ptr<TAbstractEntity>& entity) override;

    // One integer aggregate over live rows; -1 on failure.
    int GetIntValueForConditions(const QString& selectValueText, const TFilterConditions* filter,
                                 const QString& additionalWhereClause);
    using TEntityFactory = std::function<std::unique_ptr<TAbstractEntity>(const TGUID&)>;
    // Filtered, ordered, paged live favorites (zero-based row numbers, negative = not given).
    TEntitySet SelectEntitiesForConditions(const TEntityFactory& entityClass, const TFilterConditions& filter,
                                           const QString& additionalWhereClause, const TStringSet& orderSet,
                                           int selectFrom, int selectTo, bool ignoreDeferredFlag);
    int GetNewPosNumForFolder(const TGUID& folderID);
    int GetPosNumForFolderByIndex(const TGUID& folderID, int index, const std::vector<TGUID>& skipIDs);

    // Inserts or updates; true when the row was written and committed.
    [[nodiscard]] bool StoreFavorite(TAbstractEntity& entity);
    void Store(TAbstractEntity& entity, bool restoreIfDeleted = false) override;
    // Soft-deletes the entity and its subtree; frees the entity on success.
    [[nodiscard]] bool DeleteFavorite(std::unique_ptr<TAbstractEntity>& entity);
    void Delete(std::unique_ptr<TAbstractEntity>& entity) override;
    bool DeleteByID(const TGUID& id);
    // Copies (or moves) a favorite with its subtree. Copying or moving a folder into itself or
    // below itself is refused (false, nothing changes).
    bool CopyFavEntity(const TGUID& sourceID, const TGUID& newID, const TGUID& newParentID, bool moveSource,
                       int newPosNum, bool& sourceDeleted);

    QString FieldsImmediate() const { return FStrFieldsImmediate; }
    QString FieldsDeferred() const { return FStrFieldsDeferred; }

private:
    bool IsInSubtree(const TGUID& rootID, const TGUID& candidateID);
    bool CopyChildren(const TGUID& oldFolderID, const TGUID& newFolderID);
    void Post(std::unique_ptr<TEntityMessage> message);

    QString FStrFieldsImmediate;
    QString FStrFieldsDeferred;
};

// The program's two controllers: on the per-operation and on the continuous connection manager.
TFavEntityController* FavEntityController();
TFavEntityController* ContinuousFavEntityController();
void SetFavEntityControllers(std::unique_ptr<TFavEntityController> perSession,
                             std::unique_ptr<TFavEntityController> continuous);
