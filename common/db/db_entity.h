#pragma once
// Entity fields and entities: rows of the favorites database as objects.
//
// An entity (TAbstractEntity) is one row of one table: an ordered list of typed fields, each bound
// by name to one column (FieldName is also the name of the :NAME parameter it writes). The ID
// field, a TEntityGUIDField named "ID" with status {fesPrimary}, is always first. Setting a value
// marks the field fesChanged; loading it from a query or ClearChangedFlags clears the mark. Inserts
// take every field whose status is not empty, updates every fesChanged field (TEntityInsertHelper,
// TEntityUpdateHelper below build those statements on a TFBQuery).
//
//   class TMyEntity : public TAbstractEntity {
//   public:
//       explicit TMyEntity(const TGUID& id) : TAbstractEntity(id) {
//           FName = new TEntityWideStringField(this); FName->SetFieldName("NAME");
//           FName->SetStatus({fesNotNull});
//           FTableName = "MY_TABLE";
//       }
//       TEntityWideStringField* FName;
//   };
//
// Typed access goes through GetX/SetX (AsX reads): a field raises ETypedAccessError
// "<accessor> in TAbstractEntityField must be defined in child classes" for a type it does not hold.
// Pictures (TEntityGPBitmapField) keep their encoded bytes; an empty picture or icon is written as
// NULL. Dates are written as they are (0 as 30 December 1899) unless WriteZeroAsNull is set.
#include "common/db/db_firebird.h"
#include "common/db/db_picture.h"
#include "platform/date_time.h"
#include "platform/guid.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <vector>

enum TEntityFieldStatus : uint8_t { fesPrimary = 1, fesForeign = 2, fesChanged = 4, fesNotNull = 8 };

class TEntityFieldStatusSet {
public:
    TEntityFieldStatusSet() = default;
    TEntityFieldStatusSet(std::initializer_list<TEntityFieldStatus> flags) {
        for (auto f : flags)
            FBits |= f;
    }
    bool Contains(TEntityFieldStatus f) const { return FBits & f; }
    bool IsEmpty() const { return FBits == 0; }
    void Include(TEntityFieldStatus f) { FBits |= f; }
    void Exclude(TEntityFieldStatus f) { FBits &= uint8_t(~f); }
    friend bool operator==(TEntityFieldStatusSet a, TEntityFieldStatusSet b) { return a.FBits == b.FBits; }

private:
    uint8_t FBits = 0;
};

class ETypedAccessError : public std::logic_error {
public:
    explicit ETypedAccessError(const QString& accessor);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

class TAbstractEntity;

class TAbstractEntityField {
public:
    // Registers the field at the end of owner's field list when an owner is given.
    explicit TAbstractEntityField(TAbstractEntity* owner = nullptr);
    virtual ~TAbstractEntityField(); // leaves its entity's list, keeping the others' order
    TAbstractEntityField(const TAbstractEntityField&) = delete;
    TAbstractEntityField& operator=(const TAbstractEntityField&) = delete;

    TAbstractEntity* Entity() const { return FOwner; }
    virtual void SetEntity(TAbstractEntity* entity); // moves the field to entity's list (or none)

    TEntityFieldStatusSet Status() const { return FStatus; }
    void SetStatus(TEntityFieldStatusSet s) { FStatus = s; }
    QString FieldName() const { return FFieldName; }
    void SetFieldName(const QString& name) { FFieldName = name; }
    bool DeferredLoading() const { return FDeferredLoading; }
    void SetDeferredLoading(bool v) { FDeferredLoading = v; }

    // Writes the value into the parameter named FieldName.
    virtual void SetParamValuesToQuery(TFBQuery& query);
    // Clears fesChanged, then reads the current row's column named FieldName.
    virtual void LoadFieldValuesFromQuery(TFBQuery& query);
    // Writes the value into the parameter paramName; FieldName is unchanged afterwards, also when
    // writing fails.
    void SetValueToQueryAsParam(TFBQuery& query, const QString& paramName);

    virtual bool GetBoolean() const;
    virtual const TGPBitmap& GetGPBitmap() const;
    virtual TGUID GetGUID() const;
    virtual int32_t GetInteger() const;
    virtual QString GetWideString() const;
    virtual TDateTime GetDateTime() const;
    virtual const QByteArray* GetIconStream() const; // nullptr: no stream
    virtual double GetDouble() const;
    virtual void SetBoolean(bool v);
    virtual void SetGPBitmap(const TGPBitmap* v); // nullptr: no picture
    virtual void SetGUID(const TGUID& v);
    virtual void SetInteger(int32_t v);
    virtual void SetWideString(const QString& v);
    virtual void SetDateTime(TDateTime v);
    virtual void SetIconStream(const QByteArray* v); // nullptr: no stream
    virtual void SetDouble(double v);

    bool AsBoolean() const { return GetBoolean(); }
    const TGPBitmap& AsGPBitmap() const { return GetGPBitmap(); }
    TGUID AsGUID() const { return GetGUID(); }
    int32_t AsInteger() const { return GetInteger(); }
    QString AsWideString() const { return GetWideString(); }
    TDateTime AsDateTime() const { return GetDateTime(); }
    const QByteArray* AsIconStream() const { return GetIconStream(); }
    double AsDouble() const { return GetDouble(); }

protected:
    void MarkChanged() { FStatus.Include(fesChanged); }

private:
    friend class TAbstractEntity;
    TAbstractEntity* FOwner = nullptr;
    TEntityFieldStatusSet FStatus;
    QString FFieldName;
    bool FDeferredLoading = false;
};

class TEntityIntegerField : public TAbstractEntityField {
public:
    using TAbstractEntityField::TAbstractEntityField;
    void SetParamValuesToQuery(TFBQuery& query) override;
    void LoadFieldValuesFromQuery(TFBQuery& query) override;
    int32_t GetInteger() const override { return FValue; }
    void SetInteger(int32_t v) override;

private:
    int32_t FValue = 0;
};

class TEntityGUIDField : public TAbstractEntityField {
public:
    using TAbstractEntityField::TAbstractEntityField;
    void SetParamValuesToQuery(TFBQuery& query) override;
    void LoadFieldValuesFromQuery(TFBQuery& query) override;
    TGUID GetGUID() const override { return FValue; }
    void SetGUID(const TGUID& v) override;

private:
    TGUID FValue;
};

class TEntityWideStringField : public TAbstractEntityField {
public:
    using TAbstractEntityField::TAbstractEntityField;
    void SetParamValuesToQuery(TFBQuery& query) override;
    void LoadFieldValuesFromQuery(TFBQuery& query) override; // not cut to MaxSize
    QString GetWideString() const override { return FValue; }
    void SetWideString(const QString& v) override; // cut to MaxSize code units
    int32_t MaxSize() const { return FMaxSize; }
    void SetMaxSize(int32_t v) { FMaxSize = v; }

private:
    QString FValue;
    int32_t FMaxSize = 2147483647;
};

class TEntityDateTimeField : public TAbstractEntityField {
public:
    using TAbstractEntityField::TAbstractEntityField;
    void SetParamValuesToQuery(TFBQuery& query) override;
    void LoadFieldValuesFromQuery(TFBQuery& query) override; // NULL reads as 0
    TDateTime GetDateTime() const override { return FValue; }
    void SetDateTime(TDateTime v) override;
    // The converter writes 0 as NULL; the manager writes it as 30 December 1899 (the default).
    bool WriteZeroAsNull() const { return FWriteZeroAsNull; }
    void SetWriteZeroAsNull(bool v) { FWriteZeroAsNull = v; }

private:
    TDateTime FValue = 0;
    bool FWriteZeroAsNull = false;
};

// A picture column: the BLOB holds a complete image file. The field always holds a picture (one
// with no size when empty), written as NULL when its width or height is 0. Saving uses the encoder
// of ImageFormat (PNG at creation); a picture whose raw format is ImageFormat keeps its bytes.
class TEntityGPBitmapField : public TAbstractEntityField {
public:
    using TAbstractEntityField::TAbstractEntityField;
    void SetParamValuesToQuery(TFBQuery& query) override;
    void LoadFieldValuesFromQuery(TFBQuery& query) override;
    const TGPBitmap& GetGPBitmap() const override { return FValue; }
    // Keeps its own copy; with UseRawBitmapFormat ImageFormat becomes the picture's raw format.
    void SetGPBitmap(const TGPBitmap* v) override;
    TGUID ImageFormat() const { return FImageFormat; }
    void SetImageFormat(const TGUID& f) { FImageFormat = f; }
    bool UseRawBitmapFormat() const { return FUseRawBitmapFormat; }
    void SetUseRawBitmapFormat(bool v) { FUseRawBitmapFormat = v; }
    // Drops the picture and marks the field changed.
    void ClearValue();

private:
    TGPBitmap FValue;
    TGUID FImageFormat = ImageFormatPNG;
    bool FUseRawBitmapFormat = false;
};

// An icon column: the BLOB holds the raw bytes that were set.
class TEntityIconField : public TAbstractEntityField {
public:
    using TAbstractEntityField::TAbstractEntityField;
    void SetParamValuesToQuery(TFBQuery& query) override;
    void LoadFieldValuesFromQuery(TFBQuery& query) override;
    const QByteArray* GetIconStream() const override { return FValue ? &*FValue : nullptr; }
    void SetIconStream(const QByteArray* v) override;
    void ClearValue();

private:
    std::optional<QByteArray> FValue;
};

class TEntityBooleanField : public TAbstractEntityField {
public:
    using TAbstractEntityField::TAbstractEntityField;
    void SetParamValuesToQuery(TFBQuery& query) override;    // 1 or 0
    void LoadFieldValuesFromQuery(TFBQuery& query) override; // true only for 1
    bool GetBoolean() const override { return FValue; }
    void SetBoolean(bool v) override;

private:
    bool FValue = false;
};

class TEntityDoubleField : public TAbstractEntityField {
public:
    using TAbstractEntityField::TAbstractEntityField;
    void SetParamValuesToQuery(TFBQuery& query) override;
    void LoadFieldValuesFromQuery(TFBQuery& query) override;
    double GetDouble() const override { return FValue; }
    void SetDouble(double v) override;

private:
    double FValue = 0;
};

// No value: an update writes "<name>= NULL" for it (restores a soft-deleted row's DELETED).
class TEntityNullField : public TAbstractEntityField {
public:
    using TAbstractEntityField::TAbstractEntityField;
    void SetParamValuesToQuery(TFBQuery&) override {}
};

class TAbstractEntity {
public:
    explicit TAbstractEntity(const TGUID& id);
    virtual ~TAbstractEntity(); // frees every field in list order
    TAbstractEntity(const TAbstractEntity&) = delete;
    TAbstractEntity& operator=(const TAbstractEntity&) = delete;

    TGUID ID() const { return FID->GetGUID(); }
    TGUID GetID() const { return ID(); }
    void SetID(const TGUID& id) { FID->SetGUID(id); }
    TEntityGUIDField* IDField() const { return FID; }
    QString TableName() const { return FTableName; }

    const std::vector<TAbstractEntityField*>& Fields() const { return FFieldList; }
    void RegisterField(TAbstractEntityField* field);   // appends unless already there
    void UnregisterField(TAbstractEntityField* field); // closes the gap; nothing when absent
    int IndexOfField(const TAbstractEntityField* field) const;
    TAbstractEntityField* FieldByName(const QString& name) const; // case-insensitive, or nullptr

    void ClearChangedFlags();
    // Marks every field changed except text fields whose value is empty.
    void MarkFieldsChanged();

protected:
    TEntityGUIDField* FID;
    QString FTableName;

private:
    std::vector<TAbstractEntityField*> FFieldList;
};

// A new GUID for a new entity.
void CreateEntityGUID(TGUID& guid);
TGUID CreateEntityGUID();

// Encodes bitmap with the encoder of formatID into the BLOB parameter param; a picture whose format
// has no encoder (one made in memory) is encoded as PNG. No picture, or one that cannot be encoded,
// gives NULL, never a BLOB of zero bytes. Failures are logged under "SaveGPBitmapToQueryCell" and
// not passed on.
void SaveGPBitmapToQueryCell(TFBParam& param, const TGPBitmap* bitmap, const TGUID& formatID);
// The picture in a BLOB column; std::nullopt for NULL, empty or undecodable data. Failures are
// logged under "LoadGPBitmapFromQueryCell" and give nothing.
std::optional<TGPBitmap> LoadGPBitmapFromQueryCell(const TFBField& column);

// Statement builders over a session's query.
class TEntityInsertHelper {
public:
    explicit TEntityInsertHelper(TFBQuery* query) : FQuery(query) {}
    void Clear();
    void AddField(TAbstractEntityField* field) { FFieldList.push_back(field); }
    QString TableName() const { return FTableName; }
    void SetTableName(const QString& t) { FTableName = t; }
    // Takes every field whose status is not empty, in the entity's order, and its table.
    void FillInsertListByEntity(const TAbstractEntity& entity);
    // "insert into T(A,B)" / "values(:A,:B);" and the parameters; false with no fields.
    bool PrepareQuery();
    const std::vector<TAbstractEntityField*>& FieldList() const { return FFieldList; }

private:
    TFBQuery* FQuery;
    std::vector<TAbstractEntityField*> FFieldList;
    QString FTableName;
};

class TEntityUpdateHelper {
public:
    explicit TEntityUpdateHelper(TFBQuery* query) : FQuery(query) {}
    void Clear();
    void AddField(TAbstractEntityField* field) { FFieldList.push_back(field); }
    QString TableName() const { return FTableName; }
    void SetTableName(const QString& t) { FTableName = t; }
    std::vector<TAbstractEntityField*>& FieldList() { return FFieldList; }
    TAbstractEntityField* IDField() const { return FID; }
    void SetIDField(TAbstractEntityField* f) { FID = f; }
    QString WhereClause() const { return FWhereClause; }
    void SetWhereClause(const QString& w) { FWhereClause = w; }
    // Appends every fesChanged field (the list is not emptied first); the fesPrimary field becomes
    // the key.
    void FillUpdateListByEntity(const TAbstractEntity& entity);
    // "update T set " / "A= :A,B= :B" / "where (ID= :ID) <where>;" and the parameters; false with
    // no fields or no key field.
    bool PrepareQuery();

private:
    TFBQuery* FQuery;
    std::vector<TAbstractEntityField*> FFieldList;
    TAbstractEntityField* FID = nullptr;
    QString FTableName;
    QString FWhereClause;
};
