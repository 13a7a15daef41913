#include "common/db/db_entity.h"

#include "common/base/logger.h"

#include <algorithm>

ETypedAccessError::ETypedAccessError(const QString& accessor)
    : std::logic_error(
          (accessor + " in TAbstractEntityField must be defined in child classes").toStdString()),
      FMessage(accessor + QStringLiteral(" in TAbstractEntityField must be defined in child classes")) {}

// ---------------------------------------------------------------------------------------------
// TAbstractEntityField

TAbstractEntityField::TAbstractEntityField(TAbstractEntity* owner) {
    if (owner)
        SetEntity(owner);
}

TAbstractEntityField::~TAbstractEntityField() {
    if (FOwner)
        FOwner->UnregisterField(this);
}

void TAbstractEntityField::SetEntity(TAbstractEntity* entity) {
    if (FOwner == entity)
        return;
    if (FOwner)
        FOwner->UnregisterField(this);
    FOwner = nullptr;
    if (entity)
        entity->RegisterField(this);
}

void TAbstractEntityField::SetParamValuesToQuery(TFBQuery&) {}

void TAbstractEntityField::LoadFieldValuesFromQuery(TFBQuery&) {
    FStatus.Exclude(fesChanged);
}

void TAbstractEntityField::SetValueToQueryAsParam(TFBQuery& query, const QString& paramName) {
    const QString old = FFieldName;
    FFieldName = paramName;
    try {
        SetParamValuesToQuery(query);
    } catch (...) {
        FFieldName = old;
        throw;
    }
    FFieldName = old;
}

bool TAbstractEntityField::GetBoolean() const {
    throw ETypedAccessError("GetBoolean");
}
const TGPBitmap& TAbstractEntityField::GetGPBitmap() const {
    throw ETypedAccessError("GetGPBitmap");
}
TGUID TAbstractEntityField::GetGUID() const {
    throw ETypedAccessError("GetGUID");
}
int32_t TAbstractEntityField::GetInteger() const {
    throw ETypedAccessError("GetInteger");
}
QString TAbstractEntityField::GetWideString() const {
    throw ETypedAccessError("GetWideString");
}
TDateTime TAbstractEntityField::GetDateTime() const {
    throw ETypedAccessError("GetDateTime");
}
const QByteArray* TAbstractEntityField::GetIconStream() const {
    throw ETypedAccessError("GetIconStream");
}
double TAbstractEntityField::GetDouble() const {
    throw ETypedAccessError("GetDouble");
}
void TAbstractEntityField::SetBoolean(bool) {
    throw ETypedAccessError("SetBoolean");
}
void TAbstractEntityField::SetGPBitmap(const TGPBitmap*) {
    throw ETypedAccessError("SetGPBitmap");
}
void TAbstractEntityField::SetGUID(const TGUID&) {
    throw ETypedAccessError("SetGUID");
}
void TAbstractEntityField::SetInteger(int32_t) {
    throw ETypedAccessError("SetInteger");
}
void TAbstractEntityField::SetWideString(const QString&) {
    throw ETypedAccessError("SetWideString");
}
void TAbstractEntityField::SetDateTime(TDateTime) {
    throw ETypedAccessError("SetDateTime");
}
void TAbstractEntityField::SetIconStream(const QByteArray*) {
    throw ETypedAccessError("SetIconStream");
}
void TAbstractEntityField::SetDouble(double) {
    throw ETypedAccessError("SetDouble");
}

// ---------------------------------------------------------------------------------------------
// Typed fields

void TEntityIntegerField::SetParamValuesToQuery(TFBQuery& query) {
    query.ParamByName(FieldName()).SetAsInteger(FValue);
}
void TEntityIntegerField::LoadFieldValuesFromQuery(TFBQuery& query) {
    TAbstractEntityField::LoadFieldValuesFromQuery(query);
    FValue = query.FieldByName(FieldName()).AsInteger();
}
void TEntityIntegerField::SetInteger(int32_t v) {
    FValue = v;
    MarkChanged();
}

void TEntityGUIDField::SetParamValuesToQuery(TFBQuery& query) {
    query.ParamByName(FieldName()).SetAsGUID(FValue);
}
void TEntityGUIDField::LoadFieldValuesFromQuery(TFBQuery& query) {
    TAbstractEntityField::LoadFieldValuesFromQuery(query);
    FValue = query.FieldByName(FieldName()).AsGUID();
}
void TEntityGUIDField::SetGUID(const TGUID& v) {
    FValue = v;
    MarkChanged();
}

void TEntityWideStringField::SetParamValuesToQuery(TFBQuery& query) {
    query.ParamByName(FieldName()).SetAsString(FValue);
}
void TEntityWideStringField::LoadFieldValuesFromQuery(TFBQuery& query) {
    TAbstractEntityField::LoadFieldValuesFromQuery(query);
    FValue = query.FieldByName(FieldName()).AsString();
}
void TEntityWideStringField::SetWideString(const QString& v) {
    if (FMaxSize >= 0 && v.size() > FMaxSize) {
        // Cut between characters: a lone half of a surrogate pair is not valid text and the
        // database refuses to store it.
        qsizetype n = FMaxSize;
        if (n > 0 && v.at(n - 1).isHighSurrogate() && v.at(n).isLowSurrogate())
            --n;
        FValue = v.left(n);
    } else {
        FValue = v;
    }
    MarkChanged();
}

void TEntityDateTimeField::SetParamValuesToQuery(TFBQuery& query) {
    TFBParam& p = query.ParamByName(FieldName());
    if (FWriteZeroAsNull && FValue == 0)
        p.SetNull();
    else
        p.SetAsDateTime(FValue);
}
void TEntityDateTimeField::LoadFieldValuesFromQuery(TFBQuery& query) {
    TAbstractEntityField::LoadFieldValuesFromQuery(query);
    FValue = query.FieldByName(FieldName()).AsDateTime();
}
void TEntityDateTimeField::SetDateTime(TDateTime v) {
    FValue = v;
    MarkChanged();
}

void TEntityGPBitmapField::SetParamValuesToQuery(TFBQuery& query) {
    TFBParam& p = query.ParamByName(FieldName());
    if (FValue.IsEmpty())
        p.SetNull();
    else
        SaveGPBitmapToQueryCell(p, &FValue, FImageFormat);
}
void TEntityGPBitmapField::LoadFieldValuesFromQuery(TFBQuery& query) {
    TAbstractEntityField::LoadFieldValuesFromQuery(query);
    std::optional<TGPBitmap> b = LoadGPBitmapFromQueryCell(query.FieldByName(FieldName()));
    FValue = b ? std::move(*b) : TGPBitmap();
}
void TEntityGPBitmapField::SetGPBitmap(const TGPBitmap* v) {
    if (v) {
        FValue = *v;
        if (FUseRawBitmapFormat)
            FImageFormat = v->RawFormat().IsNull() ? ImageFormatPNG : v->RawFormat();
    } else {
        FValue = TGPBitmap();
        if (FUseRawBitmapFormat)
            FImageFormat = ImageFormatPNG;
    }
    MarkChanged();
}
void TEntityGPBitmapField::ClearValue() {
    SetGPBitmap(nullptr);
}

void TEntityIconField::SetParamValuesToQuery(TFBQuery& query) {
    try {
        TFBParam& p = query.ParamByName(FieldName());
        if (!FValue || FValue->isEmpty())
            p.SetNull();
        else
            p.LoadFromBytes(*FValue);
    } catch (const std::exception& e) {
        ErrorLog("TEntityIconField.SetParamValuesToQuery", e);
    }
}
void TEntityIconField::LoadFieldValuesFromQuery(TFBQuery& query) {
    TAbstractEntityField::LoadFieldValuesFromQuery(query);
    try {
        const QByteArray b = query.FieldByName(FieldName()).AsBytes();
        if (b.isEmpty())
            FValue.reset();
        else
            FValue = b;
    } catch (const std::exception& e) {
        FValue.reset();
        ErrorLog("TEntityIconField.LoadFieldValuesFromQuery", e);
    }
}
void TEntityIconField::SetIconStream(const QByteArray* v) {
    if (v)
        FValue = *v;
    else
        FValue.reset();
    MarkChanged();
}
void TEntityIconField::ClearValue() {
    SetIconStream(nullptr);
}

void TEntityBooleanField::SetParamValuesToQuery(TFBQuery& query) {
    query.ParamByName(FieldName()).SetAsInteger(FValue ? 1 : 0);
}
void TEntityBooleanField::LoadFieldValuesFromQuery(TFBQuery& query) {
    TAbstractEntityField::LoadFieldValuesFromQuery(query);
    const TFBField& f = query.FieldByName(FieldName());
    FValue = !f.IsNull() && f.AsInt64() == 1;
}
void TEntityBooleanField::SetBoolean(bool v) {
    FValue = v;
    MarkChanged();
}

void TEntityDoubleField::SetParamValuesToQuery(TFBQuery& query) {
    query.ParamByName(FieldName()).SetAsDouble(FValue);
}
void TEntityDoubleField::LoadFieldValuesFromQuery(TFBQuery& query) {
    TAbstractEntityField::LoadFieldValuesFromQuery(query);
    FValue = query.FieldByName(FieldName()).AsDouble();
}
void TEntityDoubleField::SetDouble(double v) {
    FValue = v;
    MarkChanged();
}

// ---------------------------------------------------------------------------------------------
// TAbstractEntity

TAbstractEntity::TAbstractEntity(const TGUID& id) {
    FID = new TEntityGUIDField(this);
    FID->SetFieldName(QStringLiteral("ID"));
    FID->SetGUID(id);
    FID->SetStatus({fesPrimary});
}

TAbstractEntity::~TAbstractEntity() {
    const std::vector<TAbstractEntityField*> fields = FFieldList;
    FFieldList.clear();
    for (TAbstractEntityField* f : fields) {
        f->FOwner = nullptr;
        delete f;
    }
}

void TAbstractEntity::RegisterField(TAbstractEntityField* field) {
    if (!field || IndexOfField(field) >= 0)
        return;
    FFieldList.push_back(field);
    field->FOwner = this;
}

void TAbstractEntity::UnregisterField(TAbstractEntityField* field) {
    auto it = std::find(FFieldList.begin(), FFieldList.end(), field);
    if (it == FFieldList.end())
        return;
    FFieldList.erase(it);
    if (field->FOwner == this)
        field->FOwner = nullptr;
}

int TAbstractEntity::IndexOfField(const TAbstractEntityField* field) const {
    auto it = std::find(FFieldList.begin(), FFieldList.end(), field);
    return it == FFieldList.end() ? -1 : int(it - FFieldList.begin());
}

TAbstractEntityField* TAbstractEntity::FieldByName(const QString& name) const {
    for (TAbstractEntityField* f : FFieldList)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

void TAbstractEntity::ClearChangedFlags() {
    for (TAbstractEntityField* f : FFieldList) {
        TEntityFieldStatusSet s = f->Status();
        s.Exclude(fesChanged);
        f->SetStatus(s);
    }
}

void TAbstractEntity::MarkFieldsChanged() {
    for (TAbstractEntityField* f : FFieldList) {
        if (auto* t = dynamic_cast<TEntityWideStringField*>(f); t && t->GetWideString().isEmpty())
            continue;
        TEntityFieldStatusSet s = f->Status();
        s.Include(fesChanged);
        f->SetStatus(s);
    }
}

// ---------------------------------------------------------------------------------------------
// Helpers

void CreateEntityGUID(TGUID& guid) {
    guid = TGUID::Create();
}
TGUID CreateEntityGUID() {
    return TGUID::Create();
}

void SaveGPBitmapToQueryCell(TFBParam& param, const TGPBitmap* bitmap, const TGUID& formatID) {
    try {
        QByteArray bytes;
        if (bitmap && !bitmap->IsEmpty() && !bitmap->SaveToBytes(formatID, bytes))
            bitmap->SaveToBytes(ImageFormatPNG, bytes); // no encoder for the format: PNG keeps the pixels
        if (bytes.isEmpty()) {
            if (bitmap && !bitmap->IsEmpty())
                ErrorLog("SaveGPBitmapToQueryCell", QStringLiteral("The picture could not be encoded"));
            param.SetNull(); // a stored picture is never a BLOB of zero bytes
            return;
        }
        param.LoadFromBytes(bytes);
    } catch (const std::exception& e) {
        ErrorLog("SaveGPBitmapToQueryCell", e);
    }
}

std::optional<TGPBitmap> LoadGPBitmapFromQueryCell(const TFBField& column) {
    try {
        const QByteArray bytes = column.AsBytes();
        if (bytes.isEmpty())
            return std::nullopt;
        TGPBitmap b = TGPBitmap::FromEncoded(bytes);
        if (b.IsEmpty())
            return std::nullopt;
        return b;
    } catch (const std::exception& e) {
        ErrorLog("LoadGPBitmapFromQueryCell", e);
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------
// Statement builders

void TEntityInsertHelper::Clear() {
    FFieldList.clear();
    FTableName.clear();
}

void TEntityInsertHelper::FillInsertListByEntity(const TAbstractEntity& entity) {
    Clear();
    for (TAbstractEntityField* f : entity.Fields())
        if (!f->Status().IsEmpty())
            FFieldList.push_back(f);
    FTableName = entity.TableName();
}

bool TEntityInsertHelper::PrepareQuery() {
    if (FFieldList.empty())
        return false;
    QString columns, params;
    for (size_t i = 0; i < FFieldList.size(); ++i) {
        if (i) {
            columns += u',';
            params += u',';
        }
        columns += FFieldList[i]->FieldName();
        params += u':' + FFieldList[i]->FieldName();
    }
    FQuery->SQL.clear();
    FQuery->SQL << QStringLiteral("insert into ") + FTableName + u'(' + columns + u')'
                << QStringLiteral("values(") + params + QStringLiteral(");");
    for (TAbstractEntityField* f : FFieldList)
        f->SetParamValuesToQuery(*FQuery);
    return true;
}

void TEntityUpdateHelper::Clear() {
    FTableName.clear();
    FFieldList.clear();
    FID = nullptr;
    FWhereClause.clear();
}

void TEntityUpdateHelper::FillUpdateListByEntity(const TAbstractEntity& entity) {
    for (TAbstractEntityField* f : entity.Fields()) {
        if (f->Status().Contains(fesChanged))
            FFieldList.push_back(f);
        if (f->Status().Contains(fesPrimary))
            FID = f;
    }
    FTableName = entity.TableName();
}

bool TEntityUpdateHelper::PrepareQuery() {
    if (FFieldList.empty() || !FID)
        return false;
    QString assignments;
    for (size_t i = 0; i < FFieldList.size(); ++i) {
        if (i)
            assignments += u',';
        const QString name = FFieldList[i]->FieldName();
        if (dynamic_cast<TEntityNullField*>(FFieldList[i]))
            assignments += name + QStringLiteral("= NULL");
        else
            assignments += name + QStringLiteral("= :") + name;
    }
    const QString key = FID->FieldName();
    FQuery->SQL.clear();
    FQuery->SQL << QStringLiteral("update ") + FTableName + QStringLiteral(" set ") << assignments
                << QStringLiteral("where (") + key + QStringLiteral("= :") + key + QStringLiteral(") ") +
                       FWhereClause + u';';
    FID->SetParamValuesToQuery(*FQuery);
    for (TAbstractEntityField* f : FFieldList)
        if (f != FID && !dynamic_cast<TEntityNullField*>(f))
            f->SetParamValuesToQuery(*FQuery);
    return true;
}
