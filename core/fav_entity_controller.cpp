#include "core/fav_entity_controller.h"

#include "common/base/logger.h"
#include "core/db_schema.h"
#include "core/global_texts.h"
#include "core/utc_time.h"
#include "search/index_controller.h"

#include <set>

namespace {

std::unique_ptr<TFavEntityController> gFavController;
std::unique_ptr<TFavEntityController> gContinuousFavController;

void SetSQL(TFBQuery& q, const QStringList& lines) {
    q.Close();
    q.SQL = lines;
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
    SetSQL(query, {QStringLiteral("select ") + FStrFieldsImmediate +
                       (ignoreDeferredFlag ? QStringLiteral(",") + FStrFieldsDeferred : QString()),
                   QStringLiteral("from FAVORITIES_DOCUMENTS as Fav1"),
                   QStringLiteral("where ") + QStringLiteral(" (Fav1.") + fieldName + QStringLiteral("= :") +
                       fieldName + QStringLiteral(") ") +
                       (showDeleted ? QString() : QStringLiteral(" and (Deleted is null) ")) + whereClause,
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
    if (entityType != fetFavRootFolder && entityType != fetFavTemporalRootFolder &&
        entityType != fetFavBookmarksPanelFolder)
        return nullptr;
    try {
        TEntityIntegerField value;
        value.SetInteger(entityType);
        TEntitySet set = FindByField(QStringLiteral("OBJECT_TYPE"), &value);
        if (set.empty())
            return nullptr;
        auto* folder = dynamic_cast<TFavFolder*>(set.front().get());
        if (!folder)
            return nullptr;
        set.front().release();
        return std::unique_ptr<TFavFolder>(folder);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.FindSpecialFolder"), e);
        return nullptr;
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
                   QStringLiteral("where ") + (filter ? filter->ConditionText() : QString()) + u' ' +
                       additionalWhereClause + QStringLiteral(" and (Deleted is null) "),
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
            QStringList names;
            for (TAbstractEntityField* f : entityClass(TGUID())->Fields())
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
        QString condition = filter.ConditionText();
        QStringList lines{first, QStringLiteral("from FAVORITIES_DOCUMENTS as Fav1"),
                          QStringLiteral("where ") + condition + u' ' + additionalWhereClause +
                              QStringLiteral(" and (Deleted is null) and (ID <> FID)"),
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

bool TFavEntityController::StoreFavorite(TAbstractEntity& entity) {
    auto* fav = dynamic_cast<TFavEntity*>(&entity);
    bool isNew = false;
    TGUID oldParent;
    try {
        IDBSession session = GetDBSession();
        if (!session)
            throw EFBError(QStringLiteral("The controller has no connection manager"));
        TFBQuery& q = session->Query();
        if (fav && fav->PosNum() < 1 && fav->ParentID() != DBSchema::TemporalRootFolderID()) {
            SetSQL(q, {QStringLiteral("select max(POS_NUM) from FAVORITIES_DOCUMENTS"),
                       QStringLiteral("where (FID = :FID) and (ID <> FID) and (Deleted is null);")});
            q.ParamByName(QStringLiteral("FID")).SetAsGUID(fav->ParentID());
            q.ExecQuery();
            const int max = q.Eof() || q.Field(0).IsNull() ? 0 : q.Field(0).AsInteger();
            q.Close();
            fav->SetPosNum(max + 1000);
        }
        SetSQL(q, {QStringLiteral("select id, fid from FAVORITIES_DOCUMENTS where ID = :ID;")});
        q.ParamByName(QStringLiteral("ID")).SetAsGUID(entity.ID());
        q.ExecQuery();
        isNew = q.Eof();
        oldParent = isNew ? (fav ? fav->ParentID() : TGUID()) : q.FieldByName(QStringLiteral("FID")).AsGUID();
        q.Close();
        const TDateTime now = NowUTC();
        if (isNew) {
            if (fav) {
                fav->FCreated->SetDateTime(now);
                fav->FModified->SetDateTime(now);
            }
            session->InsertHelper().Clear();
            session->InsertHelper().FillInsertListByEntity(entity);
            if (session->InsertHelper().PrepareQuery())
                q.ExecQuery();
        } else {
            if (fav)
                fav->FModified->SetDateTime(now);
            session->UpdateHelper().Clear();
            session->UpdateHelper().FillUpdateListByEntity(entity);
            if (session->UpdateHelper().PrepareQuery())
                q.ExecQuery();
        }
        q.Close();
        if (!session->Commit())
            throw EFBError(
                QStringLiteral("The changes of %1 could not be committed").arg(entity.ID().ToString()));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.Store"), e);
        return false;
    }
    // The row is written: from here on failures are logged and the notices still go out.
    const bool askReplication =
        fav && (isNew || (fav->FReplicated->Status().Contains(fesChanged) && !fav->Replicated()));
    auto* doc = dynamic_cast<TFavDoc*>(&entity);
    if (doc &&
        (doc->FName->Status().Contains(fesChanged) || doc->FDescription->Status().Contains(fesChanged))) {
        try {
            if (TSearchIndexController* index = SearchIndexController())
                index->ReindexDocument(entity.ID());
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("TFavEntityController.Store"), e);
        }
    }
    entity.ClearChangedFlags();
    const TGUID parent = fav ? fav->ParentID() : TGUID();
    if (isNew) {
        auto m = std::make_unique<TFavEntityMessage>(entity.ID(), FavoritiesEntitySet, eaCreate);
        m->Parent = parent;
        Post(std::move(m));
    } else if (oldParent == parent) {
        auto m = std::make_unique<TFavEntityMessage>(entity.ID(), FavoritiesEntitySet, eaModify);
        m->Parent = parent;
        Post(std::move(m));
    } else {
        auto m = std::make_unique<TFavEntityMessageMoved>(entity.ID(), FavoritiesEntitySet, eaModify);
        m->Parent = parent;
        m->OldParent = oldParent;
        Post(std::move(m));
    }
    if (askReplication)
        Post(std::make_unique<TEntityMessage>(entity.ID(), ReplicationEntitySet, eaAsk));
    return true;
}

void TFavEntityController::Store(TAbstractEntity& entity, bool) {
    (void)StoreFavorite(entity);
}

bool TFavEntityController::DeleteFavorite(std::unique_ptr<TAbstractEntity>& entity) {
    if (!entity)
        return false;
    const TGUID id = entity->ID();
    std::vector<std::unique_ptr<TFavEntityMessage>> notices;
    try {
        IDBSession session = GetDBSession();
        if (!session)
            throw EFBError(QStringLiteral("The controller has no connection manager"));
        TFBQuery& q = session->Query();
        // The subtree is read once; the rows are then marked by primary key. (A condition such as
        // "ID in (select ID from SELECTFAVTREE(...))" makes the engine walk the tree again for every
        // row of the table.)
        SetSQL(q, {QStringLiteral("SELECT Fav1.ID, Fav1.FID, Fav1.OBJECT_TYPE"),
                   QStringLiteral("FROM FAVORITIES_DOCUMENTS as Fav1"),
                   QStringLiteral("inner JOIN SELECTFAVTREE( :ID, 1) as RFav ON Fav1.ID = RFav.id"),
                   QStringLiteral("where (Fav1.ID <> Fav1.FID) and (Fav1.Deleted is null);")});
        q.ParamByName(QStringLiteral("ID")).SetAsGUID(id);
        q.ExecQuery();
        std::vector<TGUID> subtree;
        std::set<TGUID> seen;
        while (!q.Eof()) {
            const TGUID rowID = q.FieldByName(QStringLiteral("ID")).AsGUID();
            if (seen.insert(rowID).second) {
                subtree.push_back(rowID);
                const int type = q.FieldByName(QStringLiteral("OBJECT_TYPE")).AsInteger();
                if (type != fetFavRootFolder && type != fetFavTemporalRootFolder) {
                    auto m = std::make_unique<TFavEntityMessage>(rowID, FavoritiesEntitySet, eaRemove);
                    m->Parent = q.FieldByName(QStringLiteral("FID")).AsGUID();
                    notices.push_back(std::move(m));
                }
            }
            q.Next();
        }
        q.Close();
        SetSQL(q, {QStringLiteral("update FAVORITIES_DOCUMENTS"),
                   QStringLiteral(
                       "set DELETED = :DELETED, DESCRIPTION = NULL, ORIGINALPICTURE = NULL, THUMBNAIL = "
                       "NULL, REPLICATED = 0"),
                   QStringLiteral("where (ID = :ID) and (FID <> ID) and (Deleted is null);")});
        const TDateTime deleted = NowUTC();
        for (const TGUID& rowID : subtree) {
            q.ParamByName(QStringLiteral("DELETED")).SetAsDateTime(deleted);
            q.ParamByName(QStringLiteral("ID")).SetAsGUID(rowID);
            q.ExecQuery();
        }
        q.Close();
        if (!session->Commit())
            throw EFBError(QStringLiteral("The deletion of %1 could not be committed").arg(id.ToString()));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.Delete"), e);
        return false;
    }
    try {
        if (TSearchIndexController* index = SearchIndexController())
            index->RemoveDocument(id);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavEntityController.Delete"), e);
    }
    for (auto& m : notices)
        Post(std::move(m));
    Post(std::make_unique<TEntityMessage>(id, ReplicationEntitySet, eaAsk));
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
