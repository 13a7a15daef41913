#pragma once
// The favorites entity controller: reads, writes, positions, copies and soft-deletes the rows of
// FAVORITIES_DOCUMENTS as favorites entities, and announces every change through entity notices
// ("Favorities" for the views, "Replication" for the online synchronization). Each operation
// opens its own session, catches its own failures and logs them ("TFavEntityController.<Op>").
//
// Store and delete report whether they succeeded: a commit that fails is a failure (nothing is
// announced and the caller learns of it). A bookmark whose name or description changed is
// re-indexed in the store's own transaction (one commit for the row and its document); when that
// fails, the document is written again after the commit on the index's own connection. When that
// fails too, the failure is logged and the row stays written, without notices and with the
// entity's changed flags still set (the store still reports true: the row is committed).
//
// Many changes at once (synchronization, import) go through a batch (TFavStoreBatch, below): one
// session and one transaction for all of them, statements prepared once, each folder's last
// position read once, and the notices and index updates sent after the commit.
#include "common/db/db_controller.h"
#include "core/fav_entity.h"
#include "search/index_favorites_writer.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class TEntityMessage;
class TFavStoreBatch;
class TIndexDocumentRun;
class TSearchIndexController;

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
    // The same into result (nullptr when there is none); false when the read failed (logged), so
    // that a folder that could not be read is never taken for a missing one.
    [[nodiscard]] bool ReadSpecialFolder(TFavEntityType entityType, std::unique_ptr<TFavFolder>& result);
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
    // The live favorites directly in a folder in POS_NUM order (equal numbers by ID), rows
    // selectFrom..selectTo of that order (zero-based; negative: from the first / to the last).
    // Only the IDs and positions are ordered by the database, and whole rows only of a page:
    // ordering whole rows makes it sort every column of every row of the folder, most of a second
    // for a folder of thousands. Nothing on failure.
    TEntitySet SelectFolderInPosNumOrder(const TGUID& folderID, int selectFrom, int selectTo);
    int GetNewPosNumForFolder(const TGUID& folderID);
    int GetPosNumForFolderByIndex(const TGUID& folderID, int index, const std::vector<TGUID>& skipIDs);

    // Inserts or updates; true when the row was written and committed. With indexInBackground the
    // bookmark's document is brought up to date by the index's background worker after the call
    // returns (the answer to an add request does not wait for it).
    [[nodiscard]] bool StoreFavorite(TAbstractEntity& entity, bool indexInBackground = false);
    void Store(TAbstractEntity& entity, bool restoreIfDeleted = false) override;
    // Soft-deletes the entity and its subtree; frees the entity on success.
    [[nodiscard]] bool DeleteFavorite(std::unique_ptr<TAbstractEntity>& entity);
    void Delete(std::unique_ptr<TAbstractEntity>& entity) override;
    bool DeleteByID(const TGUID& id);
    // Copies (or moves) a favorite with its subtree. Copying or moving a folder into itself or
    // below itself is refused (false, nothing changes).
    bool CopyFavEntity(const TGUID& sourceID, const TGUID& newID, const TGUID& newParentID, bool moveSource,
                       int newPosNum, bool& sourceDeleted);

    // True when candidateID is folderID or a live favorite below it: the candidate's live
    // ancestors are read in one statement, up to the root, a repeated row or 256 levels. Raises
    // when the database cannot be read.
    bool IsSameOrBelow(const TGUID& folderID, const TGUID& candidateID);

    QString FieldsImmediate() const { return FStrFieldsImmediate; }
    QString FieldsDeferred() const { return FStrFieldsDeferred; }

    // A batch of stores and deletes on this controller (see TFavStoreBatch); nullptr when the
    // controller has no connection manager or no session could be opened (logged).
    std::unique_ptr<TFavStoreBatch> BeginBatch();

private:
    friend class TFavStoreBatch;
    // The statements of one session, prepared once and reused by every change made in it.
    struct TWriteContext;
    // What a change leaves to do once its transaction is committed, in the order of the changes.
    struct TAfterCommit {
        std::vector<std::unique_ptr<TEntityMessage>> Notices;
        std::vector<TQRNIndexWriter::TChange> IndexChanges;
        std::set<TGUID> Created; // new bookmarks among them: no document of theirs exists yet
    };
    struct TStoreOutcome {
        bool IsNew = false;
        bool AskReplication = false;
        bool Reindex = false;
        TGUID OldParent;
        TGUID Parent;
    };
    // Writes one favorite in the context's transaction; raises on failure.
    TStoreOutcome StoreInContext(TWriteContext& context, TAbstractEntity& entity);
    // Re-indexes a stored bookmark in the session's transaction, under a savepoint that a failure
    // rolls back (logged to the debug log); true when its document was written.
    bool ReindexInStoreTransaction(TDBSession& session, const TGUID& id);
    void AddStoreNotices(const TGUID& id, const TStoreOutcome& outcome, TAfterCommit& after);
    // Soft-deletes a favorite and its subtree in the context's transaction; raises on failure.
    void DeleteInContext(TWriteContext& context, const TGUID& id, TAfterCommit& after);
    // Index updates (failures logged under source; queued for the background worker when asked),
    // then the notices. In the background, new bookmarks are left to the worker or, when the
    // program ends first, to the next start's look for favorites without a document; the other
    // changes (documents that the look would not find stale or left over) are made before the
    // index controller is freed.
    void Finish(TAfterCommit& after, const QString& source, bool indexInBackground);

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

// Many stores and deletes in one session and one transaction. The statements are prepared once,
// the last position of each folder is read once (and kept up to date by the batch's own changes),
// and the notices and index updates of every change are sent after the commit, in the order of
// the changes, exactly as the same stores and deletes one by one would send them.
//
// The first failure ends the batch: it is logged, the transaction is rolled back and every later
// call, Commit included, returns false; nothing of the batch is kept and nothing is announced. A
// batch destroyed without Commit is rolled back the same way. Entities stored in a batch have
// their changed flags cleared at once (the caller may free them before the commit).
//
// One thread uses a batch. Other sessions do not see its rows before the commit.
class TFavStoreBatch {
public:
    ~TFavStoreBatch();
    TFavStoreBatch(const TFavStoreBatch&) = delete;
    TFavStoreBatch& operator=(const TFavStoreBatch&) = delete;

    // Insert or update, as TFavEntityController::StoreFavorite.
    bool Store(TAbstractEntity& entity);
    // The same under a savepoint: when this store fails, only it is undone (logged, false) and the
    // batch goes on without it.
    bool StoreOrSkip(TAbstractEntity& entity);
    // Soft-deletes the favorite and its subtree, as TFavEntityController::DeleteByID.
    bool Delete(const TGUID& id);
    // Commits, then sends the index updates and the notices. False when the batch failed (rolled
    // back) or the commit failed (rolled back, logged). With indexInBackground the new names and
    // descriptions are indexed by the index's background worker after the call returns, and an
    // index run of the batch (SetIndexBeside) stops at once and keeps nothing: a cancelled batch
    // (an exit during an import) ends without indexing what it stored. stopAsked is asked while
    // the commit waits for the run to write its last documents; when it says yes, the commit goes
    // on in the same way. New bookmarks that the worker has not reached when the program ends have
    // no document, and the next start's look for such favorites indexes them.
    bool Commit(bool indexInBackground = false, const std::function<bool()>& stopAsked = {});
    bool Failed() const { return FFailed; }
    // With on, the documents of new bookmarks are written while the batch runs, by an index run
    // (TIndexDocumentRun) whose transaction is committed only after the batch's own commit; when
    // that run fails, those bookmarks are indexed after the commit like every other change. The
    // run holds the index from the first new bookmark until the commit: a store one by one meanwhile
    // (on any thread, this one included) does not wait for it but leaves its document to the
    // index's worker, which writes it once the run has ended; other index operations wait. Call
    // before the first store.
    void SetIndexBeside(bool on) { FIndexBeside = on; }
    // The batch's session, for a statement of the caller's in the same transaction.
    TDBSession& Session();

private:
    friend class TFavEntityController;
    TFavStoreBatch(TFavEntityController& controller,
                   std::unique_ptr<TFavEntityController::TWriteContext> context);
    void Fail(const QString& source, const std::exception& e);
    // Hands a new bookmark's document to the index run (started on the first one).
    void IndexBeside(const TAbstractEntity& entity);
    // What follows a store that went through: its notices, its index run, the entity's flags.
    bool Stored(TAbstractEntity& entity, const TFavEntityController::TStoreOutcome& outcome);

    TFavEntityController& FController;
    std::unique_ptr<TFavEntityController::TWriteContext> FContext;
    TFavEntityController::TAfterCommit FAfter;
    TSearchIndexController* FRunIndex = nullptr;
    std::unique_ptr<TIndexDocumentRun> FRun;
    std::vector<size_t> FRunChanges; // the places in FAfter.IndexChanges that the run makes
    bool FFailed = false;
    bool FDone = false;
    bool FIndexBeside = false;
};
