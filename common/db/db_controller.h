#pragma once
// Entity controllers: find, store, refresh and delete the entities of one table.
//
// TAbstractEntityController holds the connection manager that gives it sessions and the
// notification provider to which concrete controllers post entity messages. Concrete controllers
// override the hooks CreateEntityFromQuery, LoadEntityFromQuery and PrepareSelectByFieldQuery, and
// Clone/Store/Delete/Refresh; they inherit FindById and FindByField. Controllers never raise to
// their callers: failures are logged with "TClass.Method" and give nothing, an empty set or -1.
// A search that fails part-way gives an empty set, never the rows read before the failure; a
// caller that must tell a failed read from an empty result (before deleting what it did not find)
// uses ReadByField, which says whether the read succeeded.
//
// TFilterConditions describes a conditional select; ConditionText/BindParams give each condition
// its own parameter (two conditions on one column do not share one).
#include "common/db/db_entity.h"
#include "common/db/db_session.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TEntityProvider; // the notification hub (core/entity_notification.h)

using TStringSet = QStringList;
using TEntitySet = std::vector<std::unique_ptr<TAbstractEntity>>;

enum TCondition { cLess, cLessOrEqual, cEqual, cGreater, cGreaterOrEqual, cNotEqual };
enum TCombineType { ctAnd, ctOr };

// "<", "<=", "=", ">", ">=", "<>"; empty text for any other value.
QString GetConditionString(int condition);

struct TFilterCondition {
    TAbstractEntityField* EntityField = nullptr;
    TCondition Condition = cEqual;
};

class TFilterConditions {
public:
    explicit TFilterConditions(TCombineType combineType = ctAnd) : FCombineType(combineType) {}
    ~TFilterConditions(); // frees the fields
    TFilterConditions(const TFilterConditions&) = delete;
    TFilterConditions& operator=(const TFilterConditions&) = delete;

    TCombineType CombineType() const { return FCombineType; }
    void SetCombineType(TCombineType t) { FCombineType = t; }
    int Count() const { return int(FConditionsArray.size()); }
    void AddFilterCondition(TAbstractEntityField* field, TCondition condition); // takes ownership
    // The pair at index; a pair without a field when index is out of range.
    TFilterCondition GetFilterCondition(int index) const;

    // "((NAME= :NAME_0) and (NAME<> :NAME_1))", or empty without conditions: every condition has
    // a parameter of its own, named after its field and position.
    QString ConditionText() const;
    static QString ParamName(const TAbstractEntityField* field, int index);
    // Writes each condition's value into its own parameter.
    void BindParams(TFBQuery& query) const;

private:
    std::vector<TFilterCondition> FConditionsArray;
    TCombineType FCombineType;
};

// The terms of a read's where line: Filter's condition (none without a filter) and the caller's
// Additional text, which is written to follow a condition, so a leading "and"/"or" is dropped when
// there is no condition. Empty when both are.
QString FilterWhereTerms(const TFilterConditions* Filter, const QString& Additional);

class TAbstractEntityController {
public:
    TAbstractEntityController(TConnectionManager* connectionManager, TEntityProvider* msgProvider);
    virtual ~TAbstractEntityController();
    TAbstractEntityController(const TAbstractEntityController&) = delete;
    TAbstractEntityController& operator=(const TAbstractEntityController&) = delete;

    TConnectionManager* ConnectionManager() const { return FConnectionManager; }
    TEntityProvider* MsgProvider() const { return FMsgProvider; }

    // Hooks.
    virtual TAbstractEntity* CreateEntityFromQuery(TFBQuery& query); // new entity or nullptr
    virtual bool LoadEntityFromQuery(TFBQuery& query, TAbstractEntity& entity, bool ignoreDeferredFlag);
    virtual void PrepareSelectByFieldQuery(TFBQuery& query, const QString& fieldName,
                                           TAbstractEntityField* fieldValue, const QString& whereClause,
                                           const TStringSet& orderSet, bool ignoreDeferredFlag,
                                           bool showDeleted);

    virtual std::unique_ptr<TAbstractEntityController> Clone() const;

    // The entity with that ID, or nothing (also on failure, which is logged).
    virtual std::unique_ptr<TAbstractEntity> FindById(const TGUID& id, bool ignoreDeferredFlag = false,
                                                      bool showDeleted = false);
    // Every entity whose fieldName equals fieldValue, in row order; empty on failure (logged).
    virtual TEntitySet FindByField(const QString& fieldName, TAbstractEntityField* fieldValue,
                                   const QString& whereClause = {}, const TStringSet& orderSet = {},
                                   bool ignoreDeferredFlag = false, bool showDeleted = false);
    // The same into result; false when the read failed (result empty, the failure logged).
    [[nodiscard]] bool ReadByField(TEntitySet& result, const QString& fieldName,
                                   TAbstractEntityField* fieldValue, const QString& whereClause = {},
                                   const TStringSet& orderSet = {}, bool ignoreDeferredFlag = false,
                                   bool showDeleted = false);
    virtual void Delete(std::unique_ptr<TAbstractEntity>& entity);
    virtual void Store(TAbstractEntity& entity, bool restoreIfDeleted = false);
    virtual void Refresh(std::unique_ptr<TAbstractEntity>& entity);

    // A session of the controller's manager with its transaction started, or nothing when the
    // controller has no manager.
    IDBSession GetDBSession();

protected:
    // Reads entity's row again by its ID into entity through the select that
    // PrepareSelectByFieldQuery builds (deleted rows left out); the query is closed afterwards.
    void ReloadEntity(TFBQuery& query, TAbstractEntity& entity, bool ignoreDeferredFlag);
    // Loads every field (deferred ones only with ignoreDeferredFlag) and clears changed flags.
    static void LoadFields(TFBQuery& query, TAbstractEntity& entity, bool ignoreDeferredFlag);

    TConnectionManager* FConnectionManager;
    TEntityProvider* FMsgProvider;
};
