#include "common/db/db_controller.h"

#include "common/base/logger.h"

#include <QRegularExpression>

QString GetConditionString(int condition) {
    switch (condition) {
    case cLess:
        return QStringLiteral("<");
    case cLessOrEqual:
        return QStringLiteral("<=");
    case cEqual:
        return QStringLiteral("=");
    case cGreater:
        return QStringLiteral(">");
    case cGreaterOrEqual:
        return QStringLiteral(">=");
    case cNotEqual:
        return QStringLiteral("<>");
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------------------------
// TFilterConditions

TFilterConditions::~TFilterConditions() {
    for (TFilterCondition& c : FConditionsArray)
        delete c.EntityField;
}

void TFilterConditions::AddFilterCondition(TAbstractEntityField* field, TCondition condition) {
    FConditionsArray.push_back({field, condition});
}

TFilterCondition TFilterConditions::GetFilterCondition(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return FConditionsArray[size_t(index)];
}

QString TFilterConditions::ParamName(const TAbstractEntityField* field, int index) {
    return field->FieldName() + u'_' + QString::number(index);
}

QString FilterWhereTerms(const TFilterConditions* Filter, const QString& Additional) {
    const QString condition = Filter ? Filter->ConditionText().trimmed() : QString();
    QString extra = Additional.trimmed();
    if (condition.isEmpty()) {
        static const QRegularExpression leading(QStringLiteral("^(and|or)\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
        extra.remove(leading);
        extra = extra.trimmed();
    }
    return (condition + u' ' + extra).trimmed();
}

QString TFilterConditions::ConditionText() const {
    if (FConditionsArray.empty())
        return {};
    QStringList parts;
    for (int i = 0; i < Count(); ++i) {
        const TFilterCondition& c = FConditionsArray[size_t(i)];
        parts << u'(' + c.EntityField->FieldName() + GetConditionString(c.Condition) + QStringLiteral(" :") +
                     ParamName(c.EntityField, i) + u')';
    }
    return u'(' + parts.join(FCombineType == ctOr ? QStringLiteral(" or ") : QStringLiteral(" and ")) + u')';
}

void TFilterConditions::BindParams(TFBQuery& query) const {
    for (int i = 0; i < Count(); ++i) {
        TAbstractEntityField* f = FConditionsArray[size_t(i)].EntityField;
        f->SetValueToQueryAsParam(query, ParamName(f, i));
    }
}

// ---------------------------------------------------------------------------------------------
// TAbstractEntityController

TAbstractEntityController::TAbstractEntityController(TConnectionManager* connectionManager,
                                                     TEntityProvider* msgProvider)
    : FConnectionManager(connectionManager), FMsgProvider(msgProvider) {}

TAbstractEntityController::~TAbstractEntityController() = default;

TAbstractEntity* TAbstractEntityController::CreateEntityFromQuery(TFBQuery&) {
    return nullptr;
}

bool TAbstractEntityController::LoadEntityFromQuery(TFBQuery&, TAbstractEntity&, bool) {
    return false;
}

void TAbstractEntityController::PrepareSelectByFieldQuery(TFBQuery&, const QString&, TAbstractEntityField*,
                                                          const QString&, const TStringSet&, bool, bool) {}

std::unique_ptr<TAbstractEntityController> TAbstractEntityController::Clone() const {
    return std::make_unique<TAbstractEntityController>(FConnectionManager, FMsgProvider);
}

void TAbstractEntityController::LoadFields(TFBQuery& query, TAbstractEntity& entity,
                                           bool ignoreDeferredFlag) {
    for (TAbstractEntityField* f : entity.Fields())
        if (ignoreDeferredFlag || !f->DeferredLoading())
            f->LoadFieldValuesFromQuery(query);
    entity.ClearChangedFlags();
}

TEntitySet TAbstractEntityController::FindByField(const QString& fieldName, TAbstractEntityField* fieldValue,
                                                  const QString& whereClause, const TStringSet& orderSet,
                                                  bool ignoreDeferredFlag, bool showDeleted) {
    TEntitySet result;
    (void)ReadByField(result, fieldName, fieldValue, whereClause, orderSet, ignoreDeferredFlag, showDeleted);
    return result;
}

bool TAbstractEntityController::ReadByField(TEntitySet& result, const QString& fieldName,
                                            TAbstractEntityField* fieldValue, const QString& whereClause,
                                            const TStringSet& orderSet, bool ignoreDeferredFlag,
                                            bool showDeleted) {
    result.clear();
    try {
        if (!FConnectionManager)
            throw EFBError(QStringLiteral("The controller has no connection manager"));
        IDBSession session = FConnectionManager->GetDBSession(true);
        TFBQuery& q = session->Query();
        PrepareSelectByFieldQuery(q, fieldName, fieldValue, whereClause, orderSet, ignoreDeferredFlag,
                                  showDeleted);
        q.ExecQuery();
        while (!q.Eof()) {
            std::unique_ptr<TAbstractEntity> e(CreateEntityFromQuery(q));
            if (e) {
                LoadEntityFromQuery(q, *e, ignoreDeferredFlag);
                e->ClearChangedFlags();
                result.push_back(std::move(e));
            }
            q.Next();
        }
        q.Close();
        if (!session->Commit())
            throw EFBError(QStringLiteral("The read of %1 could not be committed").arg(fieldName));
        return true;
    } catch (const std::exception& e) {
        result.clear(); // no partial result
        ErrorLog("TAbstractEntityController.FindByField", e);
        return false;
    }
}

std::unique_ptr<TAbstractEntity> TAbstractEntityController::FindById(const TGUID& id, bool ignoreDeferredFlag,
                                                                     bool showDeleted) {
    try {
        TEntityGUIDField value;
        value.SetGUID(id);
        TEntitySet set = FindByField(QStringLiteral("ID"), &value, {}, {}, ignoreDeferredFlag, showDeleted);
        if (set.empty())
            return nullptr;
        return std::move(set.front());
    } catch (const std::exception& e) {
        ErrorLog("TAbstractEntityController.FindById", e);
        return nullptr;
    }
}

void TAbstractEntityController::Delete(std::unique_ptr<TAbstractEntity>&) {}
void TAbstractEntityController::Store(TAbstractEntity&, bool) {}
void TAbstractEntityController::Refresh(std::unique_ptr<TAbstractEntity>&) {}

void TAbstractEntityController::ReloadEntity(TFBQuery& query, TAbstractEntity& entity,
                                             bool ignoreDeferredFlag) {
    TEntityGUIDField value;
    value.SetGUID(entity.ID());
    PrepareSelectByFieldQuery(query, QStringLiteral("ID"), &value, {}, {}, ignoreDeferredFlag, false);
    query.ExecQuery();
    LoadEntityFromQuery(query, entity, true);
    query.Close();
}

IDBSession TAbstractEntityController::GetDBSession() {
    if (!FConnectionManager)
        return nullptr;
    return FConnectionManager->GetDBSession(true);
}
