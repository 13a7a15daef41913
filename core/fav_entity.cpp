#include "core/fav_entity.h"

#include "common/base/logger.h"
#include "core/utc_time.h"

#include <cmath>

namespace {

template <class F> F* NewField(TAbstractEntity* owner, const char* column, TEntityFieldStatusSet status) {
    auto* f = new F(owner);
    f->SetFieldName(QString::fromLatin1(column));
    f->SetStatus(status);
    return f;
}

TEntityWideStringField* NewText(TAbstractEntity* owner, const char* column, int limit,
                                TEntityFieldStatusSet status) {
    auto* f = NewField<TEntityWideStringField>(owner, column, status);
    f->SetMaxSize(limit);
    return f;
}

} // namespace

TFavEntity::TFavEntity(const TGUID& ID) : TAbstractEntity(ID) {
    FTableName = QStringLiteral("FAVORITIES_DOCUMENTS");
    FParent = NewField<TEntityGUIDField>(this, "FID", {fesForeign, fesNotNull});
    FName = NewText(this, "NAME", 255, {fesNotNull});
    FDescription = NewText(this, "DESCRIPTION", 4096, {});
    FDescription->SetDeferredLoading(true);
    const TDateTime now = NowUTC();
    FCreated = NewField<TEntityDateTimeField>(this, "CREATED", {});
    FCreated->SetDateTime(now);
    FCreated->SetStatus({fesNotNull});
    FModified = NewField<TEntityDateTimeField>(this, "MODIFIED", {});
    FModified->SetDateTime(now);
    FModified->SetStatus({fesNotNull});
    FLastUserAccess = NewField<TEntityDateTimeField>(this, "LAST_USER_ACCESS", {});
    FLastUserAccess->SetDateTime(now);
    FLastUserAccess->SetStatus({});
    FUserAccessCount = NewField<TEntityIntegerField>(this, "USER_ACCESS_COUNT", {});
    FPosX = NewField<TEntityIntegerField>(this, "POS_X", {});
    FPosY = NewField<TEntityIntegerField>(this, "POS_Y", {});
    FPosWidth = NewField<TEntityIntegerField>(this, "WIDTH", {});
    FPosHeight = NewField<TEntityIntegerField>(this, "HEIGHT", {});
    FObjectType = NewField<TEntityIntegerField>(this, "OBJECT_TYPE", {fesNotNull});
    FShowName = NewField<TEntityBooleanField>(this, "SHOWNAME", {});
    FShowName->SetBoolean(true);
    FSortOrderNum = NewField<TEntityIntegerField>(this, "SORTORDERNUM", {});
    FSortOrderNum->SetInteger(0);
    FPosNum = NewField<TEntityIntegerField>(this, "POS_NUM", {});
    FPosNum->SetInteger(0);
    FReplicated = NewField<TEntityBooleanField>(this, "REPLICATED", {fesNotNull});
    FReplicated->SetBoolean(false);
    FObjectType->SetInteger(fetFavDocument);
}

void TFavEntity::SetParentID(const TGUID& v) {
    FParent->SetGUID(v);
    ClearReplicated();
}
void TFavEntity::SetParent(const TFavFolder& folder) {
    FParent->SetGUID(folder.ID());
}
void TFavEntity::SetName(const QString& v) {
    FName->SetWideString(v);
    ClearReplicated();
}
TGPRect TFavEntity::PosRect() const {
    return {FPosX->GetInteger(), FPosY->GetInteger(), FPosWidth->GetInteger(), FPosHeight->GetInteger()};
}
void TFavEntity::SetPosRect(const TGPRect& r) {
    FPosX->SetInteger(r.X);
    FPosY->SetInteger(r.Y);
    FPosWidth->SetInteger(r.Width);
    FPosHeight->SetInteger(r.Height);
    ClearReplicated();
}
void TFavEntity::SetShowName(bool v) {
    FShowName->SetBoolean(v);
    ClearReplicated();
}
void TFavEntity::SetSortOrderNum(int v) {
    FSortOrderNum->SetInteger(v);
    ClearReplicated();
}
void TFavEntity::SetPosNum(int v) {
    FPosNum->SetInteger(v);
    ClearReplicated();
}
void TFavEntity::Accessed() {
    FLastUserAccess->SetDateTime(NowUTC());
    FUserAccessCount->SetInteger(FUserAccessCount->GetInteger() + 1);
}

TFavDoc::TFavDoc(const TGUID& ID) : TFavEntity(ID) {
    FLink = NewText(this, "LINK", 4096, {});
    FThumbX = NewField<TEntityIntegerField>(this, "THUMB_X", {});
    FThumbY = NewField<TEntityIntegerField>(this, "THUMB_Y", {});
    FThumbWidth = NewField<TEntityIntegerField>(this, "THUMB_WIDTH", {});
    FThumbHeight = NewField<TEntityIntegerField>(this, "THUMB_HEIGHT", {});
    FThumb = NewField<TEntityGPBitmapField>(this, "THUMBNAIL", {});
    FIcon = NewField<TEntityIconField>(this, "ICON", {});
    FShowLink = NewField<TEntityBooleanField>(this, "SHOWLINK", {});
    FShowLink->SetBoolean(true);
    FShowPicture = NewField<TEntityBooleanField>(this, "SHOWPICTURE", {});
    FShowPicture->SetBoolean(true);
    FThumbScale = NewField<TEntityDoubleField>(this, "THUMB_SCALE", {});
    FThumbScale->SetDouble(DefaultThumbScale);
    FOrigPicture = NewField<TEntityGPBitmapField>(this, "ORIGINALPICTURE", {});
    FOrigPicture->SetUseRawBitmapFormat(true);
    FOrigPicture->SetDeferredLoading(true);
    FRefreshSite = NewField<TEntityBooleanField>(this, "REFRESHSITE", {});
    FRefreshSite->SetBoolean(false);
    FUseCustomPicture = NewField<TEntityBooleanField>(this, "USECUSTOMPICTURE", {});
    FUseCustomPicture->SetBoolean(false);
    FCustomPicturePath = NewText(this, "CUSTOMPICTUREPATH", 512, {});
    FUseCustomName = NewField<TEntityBooleanField>(this, "USECUSTOMNAME", {});
    FUseCustomName->SetBoolean(false);
    FCustomName = NewText(this, "CUSTOMNAME", 255, {});
    FRefreshType = NewField<TEntityIntegerField>(this, "REFRESHTYPE", {});
    FRefreshType->SetInteger(0);
    FRefreshInterval = NewField<TEntityIntegerField>(this, "REFRESHINTERVAL", {});
    FRefreshInterval->SetInteger(0);
    FRefreshTimeUnits = NewField<TEntityIntegerField>(this, "REFRESHTIMEUNITS", {});
    FRefreshTimeUnits->SetInteger(0);
    FObjectType->SetInteger(fetFavDocument);
}

void TFavDoc::SetLink(const QString& v) {
    FLink->SetWideString(v);
    ClearReplicated();
}
TGPRect TFavDoc::ThumbRect() const {
    return {FThumbX->GetInteger(), FThumbY->GetInteger(), FThumbWidth->GetInteger(),
            FThumbHeight->GetInteger()};
}
void TFavDoc::SetThumbRect(const TGPRect& r) {
    FThumbX->SetInteger(r.X);
    FThumbY->SetInteger(r.Y);
    FThumbWidth->SetInteger(r.Width);
    FThumbHeight->SetInteger(r.Height);
    ClearReplicated();
}
bool IsValidThumbScale(double scale) {
    return std::isfinite(scale) && scale >= MinThumbScale;
}
bool IsValidThumbOrigin(int v, int pictureSide) {
    return v >= 0 && v <= pictureSide;
}

void TFavDoc::SetThumbScale(double v) {
    if (!IsValidThumbScale(v)) {
        ErrorLog(QStringLiteral("TFavDoc.SetThumbScale"),
                 QStringLiteral("The thumbnail scale %1 is refused").arg(v));
        return;
    }
    FThumbScale->SetDouble(v);
    ClearReplicated();
}

#define QUARN_REPLICATED_SETTER(Cls, Name, Type, Field, Setter)                                              \
    void Cls::Set##Name(Type v) {                                                                            \
        Field->Setter(v);                                                                                    \
        ClearReplicated();                                                                                   \
    }
QUARN_REPLICATED_SETTER(TFavDoc, ShowLink, bool, FShowLink, SetBoolean)
QUARN_REPLICATED_SETTER(TFavDoc, ShowPicture, bool, FShowPicture, SetBoolean)
QUARN_REPLICATED_SETTER(TFavDoc, UseCustomPicture, bool, FUseCustomPicture, SetBoolean)
QUARN_REPLICATED_SETTER(TFavDoc, CustomPicturePath, const QString&, FCustomPicturePath, SetWideString)
QUARN_REPLICATED_SETTER(TFavDoc, UseCustomName, bool, FUseCustomName, SetBoolean)
QUARN_REPLICATED_SETTER(TFavDoc, CustomName, const QString&, FCustomName, SetWideString)
QUARN_REPLICATED_SETTER(TFavDoc, RefreshType, int, FRefreshType, SetInteger)
QUARN_REPLICATED_SETTER(TFavDoc, RefreshInterval, int, FRefreshInterval, SetInteger)
QUARN_REPLICATED_SETTER(TFavDoc, RefreshTimeUnits, int, FRefreshTimeUnits, SetInteger)
#undef QUARN_REPLICATED_SETTER

TFavLine::TFavLine(const TGUID& ID) : TFavEntity(ID) {
    FObjectType->SetInteger(fetFavLine);
}
TFavFolder::TFavFolder(const TGUID& ID) : TFavEntity(ID) {
    FObjectType->SetInteger(fetFavFolder);
}
TFavRootFolder::TFavRootFolder(const TGUID& ID) : TFavFolder(ID) {
    FObjectType->SetInteger(fetFavRootFolder);
}
TFavTemporalRootFolder::TFavTemporalRootFolder(const TGUID& ID) : TFavFolder(ID) {
    FObjectType->SetInteger(fetFavTemporalRootFolder);
}
TFavBookmarksPanelFolder::TFavBookmarksPanelFolder(const TGUID& ID) : TFavFolder(ID) {
    FObjectType->SetInteger(fetFavBookmarksPanelFolder);
}

std::unique_ptr<TFavEntity> CreateFavEntity(int objectType, const TGUID& ID) {
    switch (objectType) {
    case fetFavDocument:
        return std::make_unique<TFavDoc>(ID);
    case fetFavFolder:
        return std::make_unique<TFavFolder>(ID);
    case fetFavRootFolder:
        return std::make_unique<TFavRootFolder>(ID);
    case fetFavTemporalRootFolder:
        return std::make_unique<TFavTemporalRootFolder>(ID);
    case fetFavLine:
        return std::make_unique<TFavLine>(ID);
    case fetFavBookmarksPanelFolder:
        return std::make_unique<TFavBookmarksPanelFolder>(ID);
    default:
        return nullptr;
    }
}
