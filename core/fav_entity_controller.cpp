#include "core/fav_entity_controller.h"

#include "common/base/logger.h"
#include "core/db_schema.h"
#include "core/global_texts.h"
#include "core/utc_time.h"
#include "search/index_controller.h"
#include "search/index_db_shell.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

// A bookmark is re-indexed when its name or description changed.
bool NameOrDescriptionChanged(const TAbstractEntity& entity) {
    const auto* doc = dynamic_cast<const TFavDoc*>(&entity);
    return doc &&
           (doc->FName->Status().Contains(fesChanged) || doc->FDescription->Status().Contains(fesChanged));
}

std::unique_ptr<TFavEntityController> gFavController;
std::unique_ptr<TFavEntityController> gContinuousFavController;

void SetSQL(TFBQuery& q, const QStringList& lines) {
    q.Close();
    q.SQL = lines;
}

// The where line of a read: the filter's condition and the caller's additional text, then the
// fixed terms.
QString WhereLine(const TFilterConditions* filter, const QString& additional, const QString& fixedTerms) {
    const QString both = FilterWhereTerms(filter, additional);
    return QStringLiteral("where ") +
           (both.isEmpty() ? fixedTerms : both + QStringLiteral(" and ") + fixedTerms);
}

} // namespace

TFavEntityController* FavEntityController() {
    return gFavController.get();
}
TFavEntityController* ContinuousFavEntityController() {
    return gContinuousFavController.get();
}
void SetFavEntityControllers(std::unique_ptr<TFavEntityController> perSession,
                             std::unique_ptr<TFavEntityController> continuous) {
    gFavController = std::move(perSession);
    gContinuousFavController = std::move(continuous);
}

TFavEntityController::TFavEntityController(TConnectionManager* connectionManager,
                                           TEntityProvider* msgProvider)
    : TAbstractEntityController(connectionManager, msgProvider) {
    TFavDoc doc{TGUID()};
    QStringList immediate, deferred;
    for (TAbstractEntityField* f : doc.Fields())
        (f->DeferredLoading() ? deferred : immediate) << f->FieldName();
    FStrFieldsImmediate = immediate.join(u',');
    FStrFieldsDeferred = deferred.join(u',');
}

std::unique_ptr<TAbstractEntityController> TFavEntityController::Clone() const {
    return std::make_unique<TFavEntityController>(FConnectionManager, FMsgProvider);
}

void TFavEntityController::Post(std::unique_ptr<TEntityMessage> message) {
    if (FMsgProvider)
        FMsgProvider->PostEntityMessage(std::move(message));
}

TAbstractEntity* TFavEntityController::CreateEntityFromQuery(TFBQuery& query) {
    if (query.Eof())
        return nullptr;
    return CreateFavEntity(query.FieldByName(QStringLiteral("OBJECT_TYPE")).AsInteger(),
                           query.FieldByName(QStringLiteral("ID")).AsGUID())
        .release();
}

bool TFavEntityController::LoadEntityFromQuery(TFBQuery& query, TAbstractEntity& entity,
                                               bool ignoreDeferredFlag) {
    if (query.Eof())
        return false;
    LoadFields(query, entity, ignoreDeferredFlag);
    return true;
}

void TFavEntityController::PrepareSelectByFieldQuery(TFBQuery& query, const QString& fieldName,
                                                     TAbstractEntityField* fieldValue,
                                                     const QString& whereClause, const TStringSet& orderSet,
                                                     bool ignoreDeferredFlag, bool showDeleted) {
    SetSQL(query,
           {QStringLiteral("select ") + FStrFieldsImmediate +
                (ignoreDeferredFlag ? QStringLiteral(",") + FStrFieldsDeferred : QString()),
            QStringLiteral("from FAVORITIES_DOCUMENTS as Fav1"),
            QStringLiteral("where ") + QStringLiteral(" (Fav1.") + fieldName + QStringLiteral("= :") +
                fieldName + QStringLiteral(") ") +
                // "Deleted + 0": the index of DELETED holds every live row under its null
                // key; with statistics older than the rows the engine would read all of it
                // beside the index of the field.
                (showDeleted ? QString() : QStringLiteral(" and (Deleted + 0 is null) ")) + whereClause,
            orderSet.isEmpty() ? QString() : QStringLiteral("order by ") + orderSet.join(u','),
            QStringLiteral(";")});
    if (fieldValue)
        fieldValue->SetValueToQueryAsParam(query, fieldName);
}

TEntitySet TFavEntityController::FindChildList(const TGUID& folderID, const TStringSet& orderSet,
                                               bool ignoreDeferredFlag) {
    TEntitySet result;
    (void)ReadChildList(folderID, result, orderSet, ignoreDeferredFlag);
    return result;
}

bool TFavEntityController::ReadChildList(const TGUID& folderID, TEntitySet& result,
                                         const TStringSet& orderSet, bool ignoreDeferredFlag) {
    result.clear();
    try {
        TEntityGUIDField value;
        value.SetGUID(folderID);
        if (ReadByField(result, QStringLiteral("FID"), &value, QStringLiteral(" and (FID <> ID) "), orderSet,
                        ignoreDeferredFlag))
            return true;
        ErrorLog(QStringLiteral("TFavEntityController.FindChildList"),
                 QStringLiteral("The children of %1 could not be read").arg(folderID.ToString()));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.FindChildList"), e);
    }
    result.clear();
    return false;
}

std::unique_ptr<TFavFolder> TFavEntityController::FindSpecialFolder(TFavEntityType entityType) {
    std::unique_ptr<TFavFolder> folder;
    (void)ReadSpecialFolder(entityType, folder);
    return folder;
}

bool TFavEntityController::ReadSpecialFolder(TFavEntityType entityType, std::unique_ptr<TFavFolder>& result) {
    result.reset();
    if (entityType != fetFavRootFolder && entityType != fetFavTemporalRootFolder &&
        entityType != fetFavBookmarksPanelFolder)
        return true;
    try {
        TEntityIntegerField value;
        value.SetInteger(entityType);
        TEntitySet set;
        if (!ReadByField(set, QStringLiteral("OBJECT_TYPE"), &value))
            return false;
        if (set.empty())
            return true;
        auto* folder = dynamic_cast<TFavFolder*>(set.front().get());
        if (!folder)
            return true;
        set.front().release();
        result.reset(folder);
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.FindSpecialFolder"), e);
        return false;
    }
}

QString TFavEntityController::GetBookmarkBarFolderName() {
    if (auto folder = FindSpecialFolder(fetFavBookmarksPanelFolder))
        return folder->Name();
    return GlobalText(QStringLiteral("Strings"), 15);
}

void TFavEntityController::LoadDeferredFields(TAbstractEntity& entity) {
    try {
        IDBSession session = GetDBSession();
        TFBQuery& q = session->Query();
        SetSQL(q, {QStringLiteral("select id,Deleted,") + FStrFieldsDeferred +
                   QStringLiteral(" from FAVORITIES_DOCUMENTS where (ID = :ID) and (Deleted is null);")});
        q.ParamByName(QStringLiteral("ID")).SetAsGUID(entity.ID());
        q.ExecQuery();
        if (!q.Eof())
            for (TAbstractEntityField* f : entity.Fields())
                if (f->DeferredLoading()) {
                    const TEntityFieldStatusSet status = f->Status();
                    f->LoadFieldValuesFromQuery(q);
                    f->SetStatus(status); // the changed flags stay as they were
                }
        q.Close();
        session->Commit();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.LoadDeferredFields"), e);
    }
}

void TFavEntityController::Refresh(std::unique_ptr<TAbstractEntity>& entity) {
    if (!entity)
        return;
    try {
        IDBSession session = GetDBSession();
        TFBQuery& q = session->Query();
        SetSQL(q, {QStringLiteral(
                      "select id from FAVORITIES_DOCUMENTS where (ID = :ID) and (Deleted is null);")});
        q.ParamByName(QStringLiteral("ID")).SetAsGUID(entity->ID());
        q.ExecQuery();
        const bool live = !q.Eof();
        q.Close();
        if (live)
            ReloadEntity(q, *entity, true);
        session->Commit();
        entity->ClearChangedFlags();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.Refresh"), e);
    }
}

int TFavEntityController::GetIntValueForConditions(const QString& selectValueText,
                                                   const TFilterConditions* filter,
                                                   const QString& additionalWhereClause) {
    int result = -1;
    try {
        IDBSession session = GetDBSession();
        TFBQuery& q = session->Query();
        SetSQL(q, {QStringLiteral("select ") + selectValueText, QStringLiteral("from FAVORITIES_DOCUMENTS"),
                   // "Deleted + 0": the index of DELETED holds every live row under its null key;
                   // read beside the filter's index it costs more than the whole count.
                   WhereLine(filter, additionalWhereClause, QStringLiteral("(Deleted + 0 is null)")),
                   QStringLiteral(";")});
        if (filter)
            filter->BindParams(q);
        q.ExecQuery();
        if (!q.Eof())
            result = q.Field(0).IsNull() ? 0 : q.Field(0).AsInteger();
        q.Close();
        session->Commit();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.GetIntValueForConditions"), e);
        result = -1;
    }
    return result;
}

TEntitySet TFavEntityController::SelectEntitiesForConditions(const TEntityFactory& entityClass,
                                                             const TFilterConditions& filter,
                                                             const QString& additionalWhereClause,
                                                             const TStringSet& orderSet, int selectFrom,
                                                             int selectTo, bool ignoreDeferredFlag) {
    TEntitySet result;
    try {
        QString columns;
        if (entityClass) {
            // The prototype lives for the whole loop: its fields belong to it.
            const std::unique_ptr<TAbstractEntity> prototype = entityClass(TGUID());
            if (!prototype)
                throw std::runtime_error("The entity factory made no entity");
            QStringList names;
            for (TAbstractEntityField* f : prototype->Fields())
                names << f->FieldName();
            columns = names.join(u',');
        } else {
            columns = FStrFieldsImmediate +
                      (ignoreDeferredFlag ? QStringLiteral(",") + FStrFieldsDeferred : QString());
        }
        QString first;
        if (selectFrom >= 0 && selectTo < 0)
            first = QStringLiteral("select skip %1 ").arg(selectFrom) + columns;
        else if (selectFrom < 0 && selectTo >= 0)
            first = QStringLiteral("select first %1 ").arg(selectTo + 1) + columns;
        else
            first = QStringLiteral("select ") + columns;
        QStringList lines{first, QStringLiteral("from FAVORITIES_DOCUMENTS as Fav1"),
                          WhereLine(&filter, additionalWhereClause,
                                    QStringLiteral("(Deleted + 0 is null) and (ID <> FID)")),
                          orderSet.isEmpty() ? QString() : QStringLiteral("order by ") + orderSet.join(u',')};
        if (selectFrom >= 0 && selectTo >= 0)
            lines << QStringLiteral(" rows %1 to %2").arg(selectFrom + 1).arg(selectTo + 1);
        lines << QStringLiteral(";");
        IDBSession session = GetDBSession();
        TFBQuery& q = session->Query();
        SetSQL(q, lines);
        filter.BindParams(q);
        q.ExecQuery();
        while (!q.Eof()) {
            std::unique_ptr<TAbstractEntity> e;
            if (entityClass) {
                e = entityClass(q.FieldByName(QStringLiteral("ID")).AsGUID());
                LoadFields(q, *e, true);
            } else {
                e.reset(CreateEntityFromQuery(q));
                if (e)
                    LoadEntityFromQuery(q, *e, ignoreDeferredFlag);
            }
            if (e)
                result.push_back(std::move(e));
            q.Next();
        }
        q.Close();
        session->Commit();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.SelectEntitiesForConditions"), e);
    }
    return result;
}

TEntitySet TFavEntityController::SelectFolderInPosNumOrder(const TGUID& folderID, int selectFrom,
                                                           int selectTo) {
    TEntitySet result;
    try {
        TFilterConditions filter;
        auto* fid = new TEntityGUIDField;
        fid->SetFieldName(QStringLiteral("FID"));
        fid->SetGUID(folderID);
        filter.AddFilterCondition(fid, cEqual);
        const QString where =
            WhereLine(&filter, QString(), QStringLiteral("(Deleted + 0 is null) and (ID <> FID)"));
        IDBSession session = GetDBSession();
        TFBQuery& q = session->Query();
        const auto readRows = [&](TEntitySet& into) {
            filter.BindParams(q);
            q.ExecQuery();
            while (!q.Eof()) {
                std::unique_ptr<TAbstractEntity> e(CreateEntityFromQuery(q));
                if (e) {
                    LoadEntityFromQuery(q, *e, false);
                    into.push_back(std::move(e));
                }
                q.Next();
            }
            q.Close();
        };
        if (selectFrom >= 0 || selectTo >= 0) {
            // A page: its IDs in order, then its rows joined to them; only the page's rows are sorted.
            QStringList columns = FStrFieldsImmediate.split(u',');
            for (QString& c : columns)
                c = QStringLiteral("Fav1.") + c.trimmed();
            const int first = std::max(selectFrom, 0) + 1;
            const QString last = selectTo >= 0 ? QString::number(selectTo + 1) : QString::number(INT_MAX);
            SetSQL(q, {QStringLiteral("select ") + columns.join(u','),
                       QStringLiteral("from (select ID, POS_NUM from FAVORITIES_DOCUMENTS"), where,
                       QStringLiteral("order by POS_NUM, ID rows %1 to %2) as Page").arg(first).arg(last),
                       QStringLiteral("join FAVORITIES_DOCUMENTS as Fav1 on Fav1.ID = Page.ID"),
                       QStringLiteral("order by Page.POS_NUM, Page.ID;")});
            readRows(result);
        } else {
            // The whole folder: the order of its IDs, then its rows unordered.
            SetSQL(q, {QStringLiteral("select ID from FAVORITIES_DOCUMENTS"), where,
                       QStringLiteral("order by POS_NUM, ID;")});
            filter.BindParams(q);
            q.ExecQuery();
            QHash<TGUID, size_t> rank;
            while (!q.Eof()) {
                rank.insert(q.Field(0).AsGUID(), size_t(rank.size()));
                q.Next();
            }
            q.Close();
            SetSQL(q, {QStringLiteral("select ") + FStrFieldsImmediate,
                       QStringLiteral("from FAVORITIES_DOCUMENTS as Fav1"), where, QStringLiteral(";")});
            TEntitySet rows;
            readRows(rows);
            std::vector<std::unique_ptr<TAbstractEntity>> placed(size_t(rank.size()));
            TEntitySet later; // stored between the two reads
            for (auto& e : rows) {
                const auto it = rank.constFind(e->ID());
                if (it != rank.cend())
                    placed[it.value()] = std::move(e);
                else
                    later.push_back(std::move(e));
            }
            const auto posNum = [](const std::unique_ptr<TAbstractEntity>& e) {
                const auto* fav = dynamic_cast<const TFavEntity*>(e.get());
                return fav ? fav->PosNum() : 0;
            };
            std::stable_sort(later.begin(), later.end(),
                             [&posNum](const auto& a, const auto& b) { return posNum(a) < posNum(b); });
            result.reserve(placed.size() + later.size());
            for (auto& e : placed)
                if (e) // removed between the two reads
                    result.push_back(std::move(e));
            for (auto& e : later)
                result.push_back(std::move(e));
        }
        session->Commit();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.SelectFolderInPosNumOrder"), e);
        result.clear();
    }
    return result;
}

int TFavEntityController::GetNewPosNumForFolder(const TGUID& folderID) {
    TFilterConditions filter(ctAnd);
    auto* fid = new TEntityGUIDField;
    fid->SetFieldName(QStringLiteral("FID"));
    fid->SetGUID(folderID);
    filter.AddFilterCondition(fid, cEqual);
    auto* id = new TEntityGUIDField;
    id->SetFieldName(QStringLiteral("ID"));
    id->SetGUID(folderID);
    filter.AddFilterCondition(id, cNotEqual);
    const int max = GetIntValueForConditions(QStringLiteral("max(POS_NUM)"), &filter, QString());
    return max > 0 ? max + 1000 : max;
}

int TFavEntityController::GetPosNumForFolderByIndex(const TGUID& folderID, int index,
                                                    const std::vector<TGUID>& skipIDs) {
    TFilterConditions filter(ctAnd);
    auto* fid = new TEntityGUIDField;
    fid->SetFieldName(QStringLiteral("FID"));
    fid->SetGUID(folderID);
    filter.AddFilterCondition(fid, cEqual);
    TFavEntityController* reader = FavEntityController() ? FavEntityController() : this;
    TEntitySet list = reader->SelectEntitiesForConditions(nullptr, filter, QString(),
                                                          {QStringLiteral("POS_NUM")}, index - 1, -1, false);
    const std::set<TGUID> skip(skipIDs.begin(), skipIDs.end());
    auto posOf = [&](int i) { return static_cast<TFavEntity*>(list[size_t(i)].get())->PosNum(); };
    std::function<int(int, int)> between = [&](int p, int n) -> int {
        const int previous = p < 0 ? 0 : posOf(p);
        while (n < int(list.size()) && skip.count(list[size_t(n)]->ID()))
            ++n;
        const int next =
            n >= int(list.size()) ? (list.empty() ? 0 : posOf(int(list.size()) - 1)) + 2000 : posOf(n);
        int result = (previous + next) / 2;
        if ((result == previous || result == next) && n < int(list.size())) {
            static_cast<TFavEntity*>(list[size_t(n)].get())->SetPosNum(between(n, n + 1));
            result = (posOf(n) + previous) / 2;
        }
        return result;
    };
    int result = 0;
    if (!list.empty())
        result = between(index == 0 ? -1 : 0, (index == 0 ? -1 : 0) + 1);
    for (auto& e : list) {
        auto* fav = static_cast<TFavEntity*>(e.get());
        if (fav->FPosNum->Status().Contains(fesChanged))
            (void)StoreFavorite(*fav);
    }
    if (result == 0)
        result = GetNewPosNumForFolder(folderID);
    return result;
}

struct TFavEntityController::TWriteContext {
    IDBSession Session; // declared first: the statements below go before it
    TFBQuery MaxPos;
    TFBQuery Exists;
    TFBQuery Subtree;
    TFBQuery MarkDeleted;      // one row
    TFBQuery MarkDeletedGroup; // MarkGroup rows at once
    static constexpr int MarkGroup = 50;
    // Batches only: the highest live POS_NUM of each folder, as the batch's own changes left it.
    bool KeepPositions = false;
    std::map<TGUID, int> FolderMax;

    explicit TWriteContext(IDBSession session)
        : Session(std::move(session)), MaxPos(Session->Database()), Exists(Session->Database()),
          Subtree(Session->Database()), MarkDeleted(Session->Database()),
          MarkDeletedGroup(Session->Database()) {
        // The highest position among the folder's live rows, read down the look-up index
        // FAVORITIES_DOCUMENTS_LASTPOS from the top (rows without a position come last). "Deleted
        // + 0" keeps the engine from also reading the index of DELETED, which holds every live row.
        MaxPos.SQL =
            QStringList{QStringLiteral("select first 1 POS_NUM from FAVORITIES_DOCUMENTS"),
                        QStringLiteral("where (FID = :FID) and (ID <> FID) and (Deleted + 0 is null)"),
                        QStringLiteral("order by FID desc, POS_NUM desc;")};
        Exists.SQL = QStringList{QStringLiteral("select id, fid from FAVORITIES_DOCUMENTS where ID = :ID;")};
        // The favorite and every row below it, depth first with each folder's rows after it (the
        // order of SELECTFAVTREE, rows deleted before included so that the walk passes through
        // them), in one statement without a procedure call per row.
        Subtree.SQL = QStringList{
            QStringLiteral("with recursive TREE (ID, FID, OBJECT_TYPE, DELETED) as ("),
            QStringLiteral("select ID, FID, OBJECT_TYPE, DELETED from FAVORITIES_DOCUMENTS where ID = :ID"),
            QStringLiteral(
                "union all select F.ID, F.FID, F.OBJECT_TYPE, F.DELETED from FAVORITIES_DOCUMENTS F"),
            QStringLiteral("join TREE on F.FID = TREE.ID where F.ID <> F.FID)"),
            QStringLiteral("select ID, FID, OBJECT_TYPE from TREE where (ID <> FID) and (DELETED is null);")};
        // The subtree is read once; the rows are then marked by primary key. (A condition such as
        // "ID in (select ID from SELECTFAVTREE(...))" makes the engine walk the tree again for
        // every row of the table.)
        MarkDeleted.SQL = QStringList{
            QStringLiteral("update FAVORITIES_DOCUMENTS"),
            QStringLiteral("set DELETED = :DELETED, DESCRIPTION = NULL, ORIGINALPICTURE = NULL, THUMBNAIL = "
                           "NULL, REPLICATED = 0"),
            QStringLiteral("where (ID = :ID) and (FID <> ID) and (Deleted is null);")};
        QStringList keys;
        for (int i = 0; i < MarkGroup; ++i)
            keys << QStringLiteral(":ID%1").arg(i);
        MarkDeletedGroup.SQL = QStringList{
            QStringLiteral("update FAVORITIES_DOCUMENTS"),
            QStringLiteral("set DELETED = :DELETED, DESCRIPTION = NULL, ORIGINALPICTURE = NULL, THUMBNAIL = "
                           "NULL, REPLICATED = 0"),
            QStringLiteral("where (ID in (") + keys.join(u',') +
                QStringLiteral(")) and (FID <> ID) and (Deleted is null);")};
    }
    ~TWriteContext() {
        MaxPos.Close();
        Exists.Close();
        Subtree.Close();
        MarkDeleted.Close();
        MarkDeletedGroup.Close();
    }

    int LastPosition(const TGUID& folder) {
        if (KeepPositions)
            if (auto it = FolderMax.find(folder); it != FolderMax.end())
                return it->second;
        MaxPos.ParamByName(QStringLiteral("FID")).SetAsGUID(folder);
        MaxPos.ExecQuery();
        const int max = MaxPos.Eof() || MaxPos.Field(0).IsNull() ? 0 : MaxPos.Field(0).AsInteger();
        MaxPos.Close();
        if (KeepPositions)
            FolderMax[folder] = max;
        return max;
    }
};

TFavEntityController::TStoreOutcome TFavEntityController::StoreInContext(TWriteContext& context,
                                                                         TAbstractEntity& entity) {
    auto* fav = dynamic_cast<TFavEntity*>(&entity);
    TStoreOutcome outcome;
    if (fav && fav->PosNum() < 1 && fav->ParentID() != DBSchema::TemporalRootFolderID())
        fav->SetPosNum(context.LastPosition(fav->ParentID()) + 1000);
    TFBQuery& exists = context.Exists;
    exists.ParamByName(QStringLiteral("ID")).SetAsGUID(entity.ID());
    exists.ExecQuery();
    outcome.IsNew = exists.Eof();
    outcome.OldParent = outcome.IsNew ? (fav ? fav->ParentID() : TGUID())
                                      : exists.FieldByName(QStringLiteral("FID")).AsGUID();
    exists.Close();
    const TDateTime now = NowUTC();
    TFBQuery& q = context.Session->Query();
    if (outcome.IsNew) {
        if (fav) {
            fav->FCreated->SetDateTime(now);
            fav->FModified->SetDateTime(now);
        }
        context.Session->InsertHelper().Clear();
        context.Session->InsertHelper().FillInsertListByEntity(entity);
        if (context.Session->InsertHelper().PrepareQuery())
            q.ExecQuery();
    } else {
        if (fav)
            fav->FModified->SetDateTime(now);
        context.Session->UpdateHelper().Clear();
        context.Session->UpdateHelper().FillUpdateListByEntity(entity);
        if (context.Session->UpdateHelper().PrepareQuery())
            q.ExecQuery();
    }
    q.Close();
    outcome.Parent = fav ? fav->ParentID() : TGUID();
    if (context.KeepPositions && fav) {
        if (outcome.IsNew) {
            if (auto it = context.FolderMax.find(outcome.Parent); it != context.FolderMax.end())
                it->second = std::max(it->second, fav->PosNum());
        } else { // an update may move or renumber the folder's last child: read it again when needed
            context.FolderMax.erase(outcome.OldParent);
            context.FolderMax.erase(outcome.Parent);
        }
    }
    outcome.AskReplication =
        fav && (outcome.IsNew || (fav->FReplicated->Status().Contains(fesChanged) && !fav->Replicated()));
    outcome.Reindex = NameOrDescriptionChanged(entity);
    return outcome;
}

void TFavEntityController::AddStoreNotices(const TGUID& id, const TStoreOutcome& outcome,
                                           TAfterCommit& after) {
    if (outcome.Reindex)
        after.IndexChanges.push_back({id, false});
    if (outcome.Reindex && outcome.IsNew)
        after.Created.insert(id);
    if (outcome.IsNew) {
        auto m = std::make_unique<TFavEntityMessage>(id, FavoritiesEntitySet, eaCreate);
        m->Parent = outcome.Parent;
        after.Notices.push_back(std::move(m));
    } else if (outcome.OldParent == outcome.Parent) {
        auto m = std::make_unique<TFavEntityMessage>(id, FavoritiesEntitySet, eaModify);
        m->Parent = outcome.Parent;
        after.Notices.push_back(std::move(m));
    } else {
        auto m = std::make_unique<TFavEntityMessageMoved>(id, FavoritiesEntitySet, eaModify);
        m->Parent = outcome.Parent;
        m->OldParent = outcome.OldParent;
        after.Notices.push_back(std::move(m));
    }
    if (outcome.AskReplication)
        after.Notices.push_back(std::make_unique<TEntityMessage>(id, ReplicationEntitySet, eaAsk));
}

void TFavEntityController::DeleteInContext(TWriteContext& context, const TGUID& id, TAfterCommit& after) {
    TFBQuery& q = context.Subtree;
    q.ParamByName(QStringLiteral("ID")).SetAsGUID(id);
    q.ExecQuery();
    std::vector<TGUID> subtree;
    std::set<TGUID> seen;
    std::vector<std::unique_ptr<TEntityMessage>> notices;
    while (!q.Eof()) {
        const TGUID rowID = q.FieldByName(QStringLiteral("ID")).AsGUID();
        if (seen.insert(rowID).second) {
            subtree.push_back(rowID);
            const TGUID parent = q.FieldByName(QStringLiteral("FID")).AsGUID();
            if (context.KeepPositions)
                context.FolderMax.erase(parent);
            const int type = q.FieldByName(QStringLiteral("OBJECT_TYPE")).AsInteger();
            if (type != fetFavRootFolder && type != fetFavTemporalRootFolder) {
                auto m = std::make_unique<TFavEntityMessage>(rowID, FavoritiesEntitySet, eaRemove);
                m->Parent = parent;
                notices.push_back(std::move(m));
            }
        }
        q.Next();
    }
    q.Close();
    // By primary key, in groups of MarkGroup rows and then one by one.
    const TDateTime deleted = NowUTC();
    constexpr size_t group = size_t(TWriteContext::MarkGroup);
    size_t next = 0;
    for (TFBQuery& mark = context.MarkDeletedGroup; subtree.size() - next >= group; next += group) {
        mark.ParamByName(QStringLiteral("DELETED")).SetAsDateTime(deleted);
        for (size_t i = 0; i < group; ++i)
            mark.ParamByName(QStringLiteral("ID%1").arg(i)).SetAsGUID(subtree[next + i]);
        mark.ExecQuery();
        mark.Close();
    }
    for (TFBQuery& mark = context.MarkDeleted; next < subtree.size(); ++next) {
        mark.ParamByName(QStringLiteral("DELETED")).SetAsDateTime(deleted);
        mark.ParamByName(QStringLiteral("ID")).SetAsGUID(subtree[next]);
        mark.ExecQuery();
        mark.Close();
    }
    after.IndexChanges.push_back({id, true});
    for (auto& m : notices)
        after.Notices.push_back(std::move(m));
    after.Notices.push_back(std::make_unique<TEntityMessage>(id, ReplicationEntitySet, eaAsk));
}

namespace {

// One index change made at once; false (nothing done) when another index operation runs.
bool TryIndexChange(TSearchIndexController& index, const TQRNIndexWriter::TChange& change) {
    return change.Remove ? index.TryRemoveDocument(change.ID) : index.TryReindexDocument(change.ID);
}

// Index changes after a commit: made at once when the index is free; when another index operation
// runs (an import's document run, a rebuild, possibly on this very thread through a progress
// window that processes events) they go to the index's background worker instead of waiting for
// it. Failures are logged under source.
void ApplyIndexChanges(TSearchIndexController& index, const std::vector<TQRNIndexWriter::TChange>& changes,
                       const QString& source) {
    if (changes.size() == 1) {
        try {
            if (!TryIndexChange(index, changes.front()))
                index.DeferChanges(changes);
        } catch (const std::exception& e) {
            ErrorLog(source, e);
        }
        return;
    }
    try {
        const std::optional<std::vector<TGUID>> missing = index.TryApplyDocumentChanges(changes);
        if (!missing) {
            index.DeferChanges(changes);
            return;
        }
        for (const TGUID& id : *missing)
            ErrorLog(source, MissingFavoriteText(id));
    } catch (const std::exception& e) {
        // Nothing of the run was written: the changes are made one by one, each on its own.
        ErrorLog(source, e);
        std::vector<TQRNIndexWriter::TChange> left;
        for (const TQRNIndexWriter::TChange& change : changes) {
            try {
                if (!TryIndexChange(index, change))
                    left.push_back(change);
            } catch (const std::exception& one) {
                ErrorLog(source, one);
            }
        }
        index.DeferChanges(left);
    }
}

} // namespace

void TFavEntityController::Finish(TAfterCommit& after, const QString& source, bool indexInBackground) {
    if (TSearchIndexController* index = SearchIndexController(); index && !after.IndexChanges.empty()) {
        if (indexInBackground) {
            // A favorite's changes stay in their order: a new bookmark's document is written before
            // any other change of it.
            std::vector<TGUID> created;
            std::vector<TQRNIndexWriter::TChange> deferred;
            for (const TQRNIndexWriter::TChange& change : after.IndexChanges) {
                if (!change.Remove && after.Created.contains(change.ID))
                    created.push_back(change.ID);
                else
                    deferred.push_back(change);
            }
            index->QueueReindex(created);
            index->DeferChanges(deferred);
        } else {
            ApplyIndexChanges(*index, after.IndexChanges, source);
        }
    }
    after.IndexChanges.clear();
    after.Created.clear();
    // In one go: a large import's thousands of notices cost one hand-over, not one each.
    if (FMsgProvider)
        FMsgProvider->PostEntityMessages(after.Notices);
    after.Notices.clear();
}

bool TFavEntityController::ReindexInStoreTransaction(TDBSession& session, const TGUID& id) {
    TSearchIndexController* index = SearchIndexController();
    TFBDatabase* db = session.Database();
    db->ExecuteImmediate(QStringLiteral("SAVEPOINT FAV_REINDEX"));
    try {
        index->ReindexDocumentIn(*db, id);
        return true;
    } catch (const std::exception& e) {
        // Left to the re-index after the commit, on the index's own connection (which sees what
        // other connections committed meanwhile).
        DebugLog(QStringLiteral("TFavEntityController"), QStringLiteral("Store"),
                 QStringLiteral("Re-indexing %1 in the store's transaction failed: %2")
                     .arg(id.ToString(), ExceptionMessage(e)));
    }
    db->ExecuteImmediate(QStringLiteral("ROLLBACK TO SAVEPOINT FAV_REINDEX"));
    return false;
}

bool TFavEntityController::StoreFavorite(TAbstractEntity& entity, bool indexInBackground) {
    TStoreOutcome outcome;
    TSearchIndexController* index = SearchIndexController();
    bool indexed = false;
    try {
        // A bookmark whose name or description changed gets its document in the row's own
        // transaction, so the store commits once. The index is locked from before that transaction
        // starts until it has ended: it sees every index write committed before it, and no other
        // index write meets its rows before they are committed. When another index operation
        // holds the index (an import, a rebuild, perhaps on this very thread) the store does not
        // wait for it: the document is written after the commit, by the index's worker if the
        // index is still busy then.
        std::unique_lock<QMutex> indexLock;
        if (index && !indexInBackground && NameOrDescriptionChanged(entity) && FConnectionManager &&
            index->DBPath() == FConnectionManager->DBPath())
            indexLock = index->TryHoldLock();
        IDBSession session = GetDBSession();
        if (!session)
            throw EFBError(QStringLiteral("The controller has no connection manager"));
        TWriteContext context(session);
        outcome = StoreInContext(context, entity);
        if (outcome.Reindex && indexLock.owns_lock())
            indexed = ReindexInStoreTransaction(*session, entity.ID());
        if (!session->Commit())
            throw EFBError(
                QStringLiteral("The changes of %1 could not be committed").arg(entity.ID().ToString()));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.Store"), e);
        return false;
    }
    // The row is written. A re-index that fails from here on is logged and leaves the store without
    // notices and with the changed flags set; the row stays.
    TAfterCommit after;
    AddStoreNotices(entity.ID(), outcome, after);
    // (A document written in the store's transaction implies all three.)
    if (index && outcome.Reindex && !indexInBackground) {
        after.IndexChanges.clear();
        if (!indexed) {
            try {
                if (!index->TryReindexDocument(entity.ID()))
                    index->DeferChanges({{entity.ID(), false}});
            } catch (const std::exception& e) {
                ErrorLog(QStringLiteral("TFavEntityController.Store"), e);
                return true;
            }
        }
    }
    entity.ClearChangedFlags();
    Finish(after, QStringLiteral("TFavEntityController.Store"), indexInBackground);
    return true;
}

void TFavEntityController::Store(TAbstractEntity& entity, bool) {
    (void)StoreFavorite(entity);
}

bool TFavEntityController::DeleteFavorite(std::unique_ptr<TAbstractEntity>& entity) {
    if (!entity)
        return false;
    const TGUID id = entity->ID();
    TAfterCommit after;
    try {
        IDBSession session = GetDBSession();
        if (!session)
            throw EFBError(QStringLiteral("The controller has no connection manager"));
        TWriteContext context(session);
        DeleteInContext(context, id, after);
        if (!session->Commit())
            throw EFBError(QStringLiteral("The deletion of %1 could not be committed").arg(id.ToString()));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.Delete"), e);
        return false;
    }
    Finish(after, QStringLiteral("TFavEntityController.Delete"), false);
    entity.reset();
    return true;
}

void TFavEntityController::Delete(std::unique_ptr<TAbstractEntity>& entity) {
    (void)DeleteFavorite(entity);
}

bool TFavEntityController::DeleteByID(const TGUID& id) {
    std::unique_ptr<TAbstractEntity> bare = std::make_unique<TAbstractEntity>(id);
    return DeleteFavorite(bare);
}

bool TFavEntityController::IsInSubtree(const TGUID& rootID, const TGUID& candidateID) {
    IDBSession session = GetDBSession();
    TFBQuery& q = session->Query();
    SetSQL(q, {QStringLiteral("select first 1 ID from SELECTFAVTREE( :ROOT, 1) where ID = :CANDIDATE")});
    q.ParamByName(QStringLiteral("ROOT")).SetAsGUID(rootID);
    q.ParamByName(QStringLiteral("CANDIDATE")).SetAsGUID(candidateID);
    q.ExecQuery();
    const bool found = !q.Eof();
    q.Close();
    session->Commit();
    return found;
}

bool TFavEntityController::IsSameOrBelow(const TGUID& folderID, const TGUID& candidateID) {
    if (candidateID.IsNull())
        return false;
    if (candidateID == folderID)
        return true;
    IDBSession session = GetDBSession();
    if (!session)
        return false;
    TFBQuery& q = session->Query();
    // The candidate and its live ancestors: the folder is among them when it is the parent of
    // one of them. The walk stops at the root (its own parent), at a deleted or missing row and
    // after 256 rows (a cycle of parents).
    SetSQL(q, {QStringLiteral("with recursive UP (ID, FID, DEPTH) as ("),
               QStringLiteral("select ID, FID, 1 from FAVORITIES_DOCUMENTS where (ID = :CANDIDATE) and "
                              "(Deleted is null)"),
               QStringLiteral("union all select F.ID, F.FID, UP.DEPTH + 1 from FAVORITIES_DOCUMENTS F"),
               QStringLiteral("join UP on F.ID = UP.FID where (UP.FID <> UP.ID) and (UP.DEPTH < 256) and "
                              "(F.Deleted is null))"),
               QStringLiteral("select first 1 ID from UP where (FID = :FOLDER) and (FID <> ID);")});
    q.ParamByName(QStringLiteral("CANDIDATE")).SetAsGUID(candidateID);
    q.ParamByName(QStringLiteral("FOLDER")).SetAsGUID(folderID);
    q.ExecQuery();
    const bool found = !q.Eof();
    q.Close();
    session->Commit();
    return found;
}

bool TFavEntityController::CopyChildren(const TGUID& oldFolderID, const TGUID& newFolderID) {
    TEntitySet children;
    if (!ReadChildList(oldFolderID, children, {}, true))
        return false; // a folder that could not be read is not copied (nor moved) as an empty one
    for (auto& child : children) {
        const TGUID oldID = child->ID();
        const TGUID newID = CreateEntityGUID();
        child->SetID(newID);
        static_cast<TFavEntity*>(child.get())->SetParentID(newFolderID);
        child->MarkFieldsChanged();
        if (!StoreFavorite(*child))
            return false;
        if (dynamic_cast<TFavFolder*>(child.get()) && !CopyChildren(oldID, newID))
            return false;
    }
    return true;
}

bool TFavEntityController::CopyFavEntity(const TGUID& sourceID, const TGUID& newID, const TGUID& newParentID,
                                         bool moveSource, int newPosNum, bool& sourceDeleted) {
    sourceDeleted = false;
    try {
        std::unique_ptr<TAbstractEntity> loaded = FindById(sourceID, true);
        auto* source = dynamic_cast<TFavEntity*>(loaded.get());
        if (!source)
            return false;
        const int oldPosNum = source->PosNum();
        const bool withinFolder = moveSource && source->ParentID() == newParentID;
        const bool isFolder = dynamic_cast<TFavFolder*>(source) != nullptr;
        if (!withinFolder && isFolder && IsInSubtree(sourceID, newParentID)) {
            ErrorLog(QStringLiteral("TFavEntityController.CopyFavEntity"),
                     QStringLiteral("A folder cannot be copied or moved into itself: %1")
                         .arg(sourceID.ToString()));
            return false;
        }
        if (!withinFolder) {
            source->SetID(newID);
            source->SetParentID(newParentID);
            source->MarkFieldsChanged();
        }
        if (newPosNum < 1)
            newPosNum = GetNewPosNumForFolder(newParentID);
        source->SetPosNum(newPosNum);
        if (!StoreFavorite(*source))
            return false;
        if (!withinFolder && isFolder && !CopyChildren(sourceID, newID))
            return false;
        if (withinFolder && newPosNum != oldPosNum) {
            auto m = std::make_unique<TChangeEntityPosNumMessage>(sourceID, FavoritiesEntitySet, eaModify);
            m->Parent = newParentID;
            Post(std::move(m));
        }
        if (!withinFolder && moveSource) {
            if (!DeleteByID(sourceID))
                return false;
            sourceDeleted = true;
        }
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.CopyFavEntity"), e);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// TFavStoreBatch

std::unique_ptr<TFavStoreBatch> TFavEntityController::BeginBatch() {
    try {
        IDBSession session = GetDBSession();
        if (!session)
            throw EFBError(QStringLiteral("The controller has no connection manager"));
        auto context = std::make_unique<TWriteContext>(session);
        context->KeepPositions = true;
        return std::unique_ptr<TFavStoreBatch>(new TFavStoreBatch(*this, std::move(context)));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.BeginBatch"), e);
        return nullptr;
    }
}

TFavStoreBatch::TFavStoreBatch(TFavEntityController& controller,
                               std::unique_ptr<TFavEntityController::TWriteContext> context)
    : FController(controller), FContext(std::move(context)) {}

TFavStoreBatch::~TFavStoreBatch() {
    if (!FDone && FContext)
        FContext->Session->Rollback();
    FRun.reset(); // rolled back unless committed
}

TDBSession& TFavStoreBatch::Session() {
    return *FContext->Session;
}

void TFavStoreBatch::Fail(const QString& source, const std::exception& e) {
    ErrorLog(source, e);
    FFailed = true;
    FAfter = {};
    FRun.reset();
    FRunChanges.clear();
    try {
        FContext->Session->Rollback();
    } catch (...) {
    }
}

void TFavStoreBatch::IndexBeside(const TAbstractEntity& entity) {
    const auto* doc = dynamic_cast<const TFavDoc*>(&entity);
    TSearchIndexController* index = SearchIndexController();
    if (!doc || !index || (FRun && index != FRunIndex))
        return;
    if (!FRun) {
        FRun = index->BeginDocumentRun();
        FRunIndex = index;
    }
    // The values as the row gives them back once committed: text through UTF-8, the time as the
    // column keeps it.
    const auto stored = [](const QString& text) { return QString::fromUtf8(text.toUtf8()); };
    FRun->Add({doc->ID(), stored(doc->Name()), stored(doc->Description()), stored(doc->Link()),
               TimestampAsRead(doc->Modified())});
    FRunChanges.push_back(FAfter.IndexChanges.size() - 1);
}

bool TFavStoreBatch::Store(TAbstractEntity& entity) {
    if (FFailed || FDone)
        return false;
    try {
        const TFavEntityController::TStoreOutcome outcome = FController.StoreInContext(*FContext, entity);
        return Stored(entity, outcome);
    } catch (const std::exception& e) {
        Fail(QStringLiteral("TFavEntityController.Store"), e);
        return false;
    }
}

bool TFavStoreBatch::Stored(TAbstractEntity& entity, const TFavEntityController::TStoreOutcome& outcome) {
    FController.AddStoreNotices(entity.ID(), outcome, FAfter);
    if (FIndexBeside && outcome.IsNew && outcome.Reindex)
        IndexBeside(entity);
    entity.ClearChangedFlags();
    return true;
}

bool TFavStoreBatch::StoreOrSkip(TAbstractEntity& entity) {
    if (FFailed || FDone)
        return false;
    TFBDatabase* db = FContext->Session->Database();
    try {
        db->ExecuteImmediate(QStringLiteral("SAVEPOINT FAV_BATCH_STORE"));
    } catch (const std::exception& e) {
        Fail(QStringLiteral("TFavEntityController.Store"), e);
        return false;
    }
    TFavEntityController::TStoreOutcome outcome;
    try {
        outcome = FController.StoreInContext(*FContext, entity);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.Store"), e);
        // The failed statement may have left its cursor open. The folders' last positions need no
        // care: they are brought up to date only after a statement succeeded.
        try {
            FContext->Exists.Close();
            FContext->MaxPos.Close();
            FContext->Session->Query().Close();
            db->ExecuteImmediate(QStringLiteral("ROLLBACK TO SAVEPOINT FAV_BATCH_STORE"));
        } catch (const std::exception& undo) {
            Fail(QStringLiteral("TFavEntityController.Store"), undo);
        }
        return false;
    }
    try {
        return Stored(entity, outcome);
    } catch (const std::exception& e) {
        Fail(QStringLiteral("TFavEntityController.Store"), e);
        return false;
    }
}

bool TFavStoreBatch::Delete(const TGUID& id) {
    if (FFailed || FDone)
        return false;
    try {
        FController.DeleteInContext(*FContext, id, FAfter);
        return true;
    } catch (const std::exception& e) {
        Fail(QStringLiteral("TFavEntityController.Delete"), e);
        return false;
    }
}

bool TFavStoreBatch::Commit(bool indexInBackground, const std::function<bool()>& stopAsked) {
    if (FFailed || FDone)
        return false;
    FDone = true;
    // A cancelled batch's index run keeps nothing (see below): it is told to stop before the
    // commit, and its rollback goes on beside the commit and after it; the index controller
    // frees the run once it has ended. Nothing of the index is waited for here: a cancel may be
    // the program's exit, whose shutdown waits for this commit.
    const bool abandoned = indexInBackground && FRun;
    QElapsedTimer took;
    took.start();
    // Where the time of a commit whose indexing is left to the background goes (the adds of the
    // browser buttons come this way; a cancelled import too, which holds the program's end). What
    // cancelled a walk is logged by the walk itself: a batch does not know why it commits so.
    if (indexInBackground)
        DebugLog(QStringLiteral("TFavStoreBatch"), QStringLiteral("Commit"),
                 QStringLiteral("a batch of %1 changes commits, its indexing left to the index's background "
                                "worker%2")
                     .arg(FAfter.Notices.size())
                     .arg(abandoned ? QStringLiteral("; its index run stops and keeps nothing") : QString()));
    if (abandoned)
        FRun->Abandon();
    const bool committed = FContext->Session->Commit();
    const qint64 commitMs = took.elapsed();
    if (abandoned) {
        FRunIndex->LetRunEnd(std::move(FRun));
        FRunChanges.clear();
    }
    if (!committed) {
        FFailed = true;
        FAfter = {};
        FRun.reset(); // the index run keeps nothing of a batch that was not committed
        ErrorLog(QStringLiteral("TFavEntityController.Commit"),
                 QStringLiteral("The batch could not be committed"));
        return false;
    }
    // The run's documents are kept now that their favorites are. A run that failed, or was stopped
    // (cancelled, or an exit asked for while it writes its last documents), leaves them to the
    // index updates below, which a stop sends to the index's background worker.
    bool background = indexInBackground;
    std::function<bool()> stop;
    if (stopAsked)
        stop = [&] { return background = stopAsked(); };
    if (FRun && FRun->End(true, stop)) {
        std::vector<TQRNIndexWriter::TChange> rest;
        rest.reserve(FAfter.IndexChanges.size() - FRunChanges.size());
        size_t next = 0;
        for (size_t i = 0; i < FAfter.IndexChanges.size(); ++i) {
            if (next < FRunChanges.size() && FRunChanges[next] == i)
                ++next;
            else
                rest.push_back(FAfter.IndexChanges[i]);
        }
        FAfter.IndexChanges.swap(rest);
    }
    FRun.reset();
    FRunChanges.clear();
    const size_t notices = FAfter.Notices.size();
    // The rows are committed: what follows (the notices, the index's updates) failing leaves them
    // stored, and the batch says so; a document not written is made again by a later look.
    try {
        FController.Finish(FAfter, QStringLiteral("TFavEntityController.Store"), background);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.Commit"), e);
    }
    if (indexInBackground)
        DebugLog(QStringLiteral("TFavStoreBatch"), QStringLiteral("Commit"),
                 QStringLiteral("the batch committed in %1 ms, its %2 notices posted and its "
                                "index updates queued %3 ms after the commit")
                     .arg(commitMs)
                     .arg(notices)
                     .arg(took.elapsed() - commitMs));
    return true;
}
