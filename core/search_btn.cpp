#include "core/search_btn.h"

#include "common/base/logger.h"
#include "core/utc_time.h"

namespace {

std::unique_ptr<TSearchBtnController> gController;

void SetSQL(TFBQuery& q, const QStringList& lines) {
    q.Close();
    q.SQL = lines;
}

bool RowExists(TFBQuery& q, const TGUID& id) {
    SetSQL(q, {QStringLiteral("select id from SEARCH_BUTTONS where ID = :ID")});
    q.ParamByName(QStringLiteral("ID")).SetAsGUID(id);
    q.ExecQuery();
    const bool exists = !q.Eof();
    q.Close();
    return exists;
}

} // namespace

TSearchBtnController* SearchBtnController() {
    return gController.get();
}
void SetSearchBtnController(std::unique_ptr<TSearchBtnController> controller) {
    gController = std::move(controller);
}

TSearchBtnEntity::TSearchBtnEntity(const TGUID& ID) : TAbstractEntity(ID) {
    FTableName = QStringLiteral("SEARCH_BUTTONS");
    FName = new TEntityWideStringField(this);
    FName->SetFieldName(QStringLiteral("NAME"));
    FName->SetMaxSize(255);
    FName->SetStatus({fesNotNull});
    FLink = new TEntityWideStringField(this);
    FLink->SetFieldName(QStringLiteral("LINK"));
    FLink->SetMaxSize(4096);
    FLink->SetStatus({fesNotNull});
    FSortOrderNum = new TEntityIntegerField(this);
    FSortOrderNum->SetFieldName(QStringLiteral("SORTORDERNUM"));
    FSortOrderNum->SetStatus({fesNotNull});
    FSortOrderNum->SetInteger(0);
    FModified = new TEntityDateTimeField(this);
    FModified->SetFieldName(QStringLiteral("MODIFIED"));
    FModified->SetDateTime(NowUTC());
    FModified->SetStatus({fesNotNull});
    FReplicated = new TEntityBooleanField(this);
    FReplicated->SetFieldName(QStringLiteral("REPLICATED"));
    FReplicated->SetStatus({fesNotNull});
    FReplicated->SetBoolean(false);
}

void TSearchBtnEntity::SetName(const QString& v) {
    FName->SetWideString(v);
    FReplicated->SetBoolean(false);
}
void TSearchBtnEntity::SetLink(const QString& v) {
    FLink->SetWideString(v);
    FReplicated->SetBoolean(false);
}
void TSearchBtnEntity::SetSortOrderNum(int v) {
    FSortOrderNum->SetInteger(v);
    FReplicated->SetBoolean(false);
}

std::unique_ptr<TAbstractEntityController> TSearchBtnController::Clone() const {
    return std::make_unique<TSearchBtnController>(FConnectionManager, FMsgProvider);
}

TAbstractEntity* TSearchBtnController::CreateEntityFromQuery(TFBQuery& query) {
    if (query.Eof())
        return nullptr;
    return new TSearchBtnEntity(query.FieldByName(QStringLiteral("ID")).AsGUID());
}

bool TSearchBtnController::LoadEntityFromQuery(TFBQuery& query, TAbstractEntity& entity, bool) {
    if (query.Eof())
        return false;
    LoadFields(query, entity, true);
    return true;
}

void TSearchBtnController::PrepareSelectByFieldQuery(TFBQuery& query, const QString& fieldName,
                                                     TAbstractEntityField* fieldValue,
                                                     const QString& whereClause, const TStringSet& orderSet,
                                                     bool, bool showDeleted) {
    QString where;
    const QString live = showDeleted ? QString() : QStringLiteral(" and (Deleted is null) ");
    if (!fieldName.isEmpty())
        where = QStringLiteral("where  (") + fieldName + QStringLiteral("= :") + fieldName +
                QStringLiteral(") ") + live + whereClause;
    else if (whereClause.isEmpty())
        where = showDeleted ? QString() : QStringLiteral("where (Deleted is null)");
    else
        where = (showDeleted ? QStringLiteral("where ") : QStringLiteral("where (Deleted is null) ")) +
                whereClause;
    SetSQL(query, {QStringLiteral("select * from SEARCH_BUTTONS"), where,
                   orderSet.isEmpty() ? QString() : QStringLiteral("order by ") + orderSet.join(u','),
                   QStringLiteral(";")});
    if (!fieldName.isEmpty() && fieldValue)
        fieldValue->SetValueToQueryAsParam(query, fieldName);
}

bool TSearchBtnController::StoreButton(TAbstractEntity& entity) {
    auto* button = dynamic_cast<TSearchBtnEntity*>(&entity);
    bool isNew = false;
    try {
        if (button && button->Link().size() > MaxLinkLength)
            throw EFBError(QStringLiteral("The link of search button %1 is longer than %2 characters")
                               .arg(entity.ID().ToString())
                               .arg(MaxLinkLength));
        IDBSession session = GetDBSession();
        if (!session)
            throw EFBError(QStringLiteral("The controller has no connection manager"));
        TFBQuery& q = session->Query();
        isNew = !RowExists(q, entity.ID());
        if (button)
            button->FModified->SetDateTime(NowUTC());
        if (isNew) {
            session->InsertHelper().Clear();
            session->InsertHelper().FillInsertListByEntity(entity);
            if (session->InsertHelper().PrepareQuery())
                q.ExecQuery();
        } else {
            session->UpdateHelper().Clear();
            session->UpdateHelper().FillUpdateListByEntity(entity);
            if (session->UpdateHelper().PrepareQuery())
                q.ExecQuery();
        }
        q.Close();
        if (!session->Commit())
            throw EFBError(
                QStringLiteral("The search button %1 could not be committed").arg(entity.ID().ToString()));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSearchBtnController.Store"), e);
        return false;
    }
    const bool ask =
        isNew || (button && button->FReplicated->Status().Contains(fesChanged) && !button->Replicated());
    entity.ClearChangedFlags();
    if (FMsgProvider) {
        FMsgProvider->PostEntityMessage(
            std::make_unique<TEntityMessage>(entity.ID(), SearchBtnsEntitySet, isNew ? eaCreate : eaModify));
        if (ask)
            FMsgProvider->PostEntityMessage(
                std::make_unique<TEntityMessage>(entity.ID(), QStringLiteral("Replication"), eaAsk));
    }
    return true;
}

void TSearchBtnController::Store(TAbstractEntity& entity, bool) {
    (void)StoreButton(entity);
}

void TSearchBtnController::Delete(std::unique_ptr<TAbstractEntity>& entity) {
    if (!entity)
        return;
    try {
        IDBSession session = GetDBSession();
        if (!session)
            throw EFBError(QStringLiteral("The controller has no connection manager"));
        TFBQuery& q = session->Query();
        if (RowExists(q, entity->ID())) {
            SetSQL(q, {QStringLiteral("update SEARCH_BUTTONS"),
                       QStringLiteral("set DELETED = :DELETED, REPLICATED = 0"),
                       QStringLiteral("where ID = :ID")});
            q.ParamByName(QStringLiteral("DELETED")).SetAsDateTime(NowUTC());
            q.ParamByName(QStringLiteral("ID")).SetAsGUID(entity->ID());
            q.ExecQuery();
            q.Close();
            if (!session->Commit())
                throw EFBError(QStringLiteral("The deletion of search button %1 could not be committed")
                                   .arg(entity->ID().ToString()));
            if (FMsgProvider) {
                FMsgProvider->PostEntityMessage(
                    std::make_unique<TEntityMessage>(entity->ID(), SearchBtnsEntitySet, eaRemove));
                FMsgProvider->PostEntityMessage(
                    std::make_unique<TEntityMessage>(entity->ID(), QStringLiteral("Replication"), eaAsk));
            }
        } else {
            session->Commit();
        }
        entity.reset();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSearchBtnController.Delete"), e);
    }
}

void TSearchBtnController::Refresh(std::unique_ptr<TAbstractEntity>& entity) {
    if (!entity)
        return;
    try {
        IDBSession session = GetDBSession();
        TFBQuery& q = session->Query();
        if (!RowExists(q, entity->ID())) {
            session->Commit();
            entity.reset();
            return;
        }
        ReloadEntity(q, *entity, false);
        session->Commit();
        entity->ClearChangedFlags();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSearchBtnController.Refresh"), e);
    }
}
