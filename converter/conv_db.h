#pragma once
// The converter's work database "conv.fdb": one row per captured bookmark (name, description,
// link, icon, thumbnail), filled by the page capture and read by the transfer.
//
// The file is created on the embedded engine with the manager's private Firebird set-up, under a
// temporary name beside its final name, and renamed into place only when its schema and rows are
// complete: a creation that fails or is interrupted never leaves a "conv.fdb" that looks usable.
// The administrator password is a setting (ConvDBPassword) with the manager's default; embedded
// connections do not check it.
#include "common/db/db_controller.h"
#include "common/db/db_entity.h"
#include "common/db/db_session.h"

#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

class EConvDBCreateDatabase : public std::runtime_error {
public:
    explicit EConvDBCreateDatabase(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// The administrator password the work database is created and opened with.
QString ConvDBPassword();
void SetConvDBPassword(const QString& Password);

// Creates the database at Path when no file is there; a failure is logged
// ("uConvDBInitialization.ConvDBInitialization") and raised as EConvDBCreateDatabase, and leaves
// no file at Path. An existing file is opened once through GuardedDatabaseOpen
// (common/db/db_open_guard.h): a file that cannot be used raises EDBRefused (EDBDamaged when it is
// damaged; the refusal says why otherwise, also when it could not be checked) and is kept as it
// is; a file that cannot be opened raises EFBError. True otherwise.
bool ConvDBInitialization(const QString& Path);
// The name the file is built under before it is renamed to Path.
QString ConvDBCreationPath(const QString& Path);
// Test hook: called after each creation step (1-5 the schema statements, 6 the rows); throwing
// from it interrupts the creation there.
void SetConvDBCreationHookForTests(std::function<void(int Step)> Hook);

class TConvFavEntity : public TAbstractEntity {
public:
    static constexpr int NameMaxSize = 255;
    static constexpr int TextMaxSize = 4096;

    explicit TConvFavEntity(const TGUID& ID);

    QString Name() const { return FName->GetWideString(); }
    void SetName(const QString& Value) { FName->SetWideString(Value); }
    QString Description() const { return FDescription->GetWideString(); }
    void SetDescription(const QString& Value) { FDescription->SetWideString(Value); }
    QString Link() const { return FLink->GetWideString(); }
    void SetLink(const QString& Value) { FLink->SetWideString(Value); }
    const TGPBitmap& Thumb() const { return FThumb->GetGPBitmap(); }
    void SetThumb(const TGPBitmap* Value) { FThumb->SetGPBitmap(Value); }
    const QByteArray* IconStream() const { return FIcon->GetIconStream(); }
    void SetIconStream(const QByteArray* Value) { FIcon->SetIconStream(Value); }

private:
    TEntityWideStringField* FName;
    TEntityWideStringField* FDescription;
    TEntityWideStringField* FLink;
    TEntityGPBitmapField* FThumb;
    TEntityIconField* FIcon;
};

class TConvFavEntityController : public TAbstractEntityController {
public:
    explicit TConvFavEntityController(TConnectionManager* ConnectionManager,
                                      TEntityProvider* MsgProvider = nullptr);

    TAbstractEntity* CreateEntityFromQuery(TFBQuery& Query) override;
    bool LoadEntityFromQuery(TFBQuery& Query, TAbstractEntity& Entity, bool IgnoreDeferredFlag) override;
    // The select of FindByField. FieldName and the order fields must be column names (an order
    // field may add its direction, as in SelectEntitiesForConditions); anything else raises.
    void PrepareSelectByFieldQuery(TFBQuery& Query, const QString& FieldName,
                                   TAbstractEntityField* FieldValue, const QString& WhereClause,
                                   const TStringSet& OrderSet, bool IgnoreDeferredFlag,
                                   bool ShowDeleted) override;
    std::unique_ptr<TAbstractEntityController> Clone() const override;

    // Inserts a new row or updates the changed fields of an existing one; errors are logged
    // ("TConvFavEntityController.Store") and raised.
    void Store(TAbstractEntity& Entity, bool RestoreIfDeleted = false) override;
    // Reads every field of the row again; a row that does not exist leaves the entity as it is.
    // Errors are logged and raised.
    void Refresh(std::unique_ptr<TAbstractEntity>& Entity) override;
    // Deletes the row and frees the entity; errors are logged only.
    void Delete(std::unique_ptr<TAbstractEntity>& Entity) override;
    void DeleteAll();
    void DeleteByID(const TGUID& ID);

    // The rows that meet the filter (each value bound as a parameter of its own, never written into
    // the statement) and the additional where text (program text such as "and (LINK is not null)"),
    // ordered by the order fields (names of columns, each optionally followed by "asc" or "desc",
    // which it keeps; Descending sorts the fields without a direction the other way), from
    // row First to row Last (zero-based; a negative value: not limited on that side). EntityClass
    // makes the entities (null: TConvFavEntity); IgnoreDeferredFlag also reads the deferred fields.
    // The work table has no deleted rows, so ShowDeleted changes nothing. Errors are logged
    // ("TConvFavEntityController.SelectEntitiesForConditions") and give what was read before.
    using TEntityFactory = std::function<std::unique_ptr<TAbstractEntity>(const TGUID&)>;
    TEntitySet SelectEntitiesForConditions(const TEntityFactory& EntityClass, const TFilterConditions& Filter,
                                           const QString& AdditionalWhereClause, const TStringSet& OrderSet,
                                           bool Descending, int First, int Last, bool IgnoreDeferredFlag,
                                           bool ShowDeleted = false);
    // One integer aggregate ("count(*)", "max(...)") over the rows that meet the filter and the
    // additional where text; 0 for a NULL aggregate, -1 when the statement fails (logged under
    // "TConvFavEntityController.GetIntValueForConditions") or gives no row.
    int GetIntValueForConditions(const QString& SelectValueText, const TFilterConditions* Filter,
                                 const QString& AdditionalWhereClause);
};
