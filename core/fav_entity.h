#pragma once
// Favorites entities: the in-memory form of one row of FAVORITIES_DOCUMENTS (a bookmark, a
// folder, one of the special folders or a separator line), and the notices that tell the rest of
// the program about changes to favorites. Every property setter that changes what the user sees
// also clears the replicated flag, which marks the row for the next online synchronization; the
// picture, icon, description and refresh-mark setters leave it alone.
#include "common/db/db_entity.h"
#include "core/entity_notification.h"

#include <QString>

enum TFavEntityType : int {
    fetFavDocument = 0,
    fetFavFolder = 1,
    fetFavRootFolder = 2,
    fetFavTemporalRootFolder = 3,
    fetFavLine = 4,
    fetFavBookmarksPanelFolder = 5,
};

struct TGPRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    friend bool operator==(const TGPRect&, const TGPRect&) = default;
};

// The entity set of favorites notices.
inline const QString FavoritiesEntitySet = QStringLiteral("Favorities");
inline const QString ReplicationEntitySet = QStringLiteral("Replication");

class TFavFolder;

class TFavEntity : public TAbstractEntity {
public:
    explicit TFavEntity(const TGUID& ID);

    TGUID ParentID() const { return FParent->GetGUID(); }
    void SetParentID(const TGUID& v);
    void SetParent(const TFavFolder& folder); // does not clear REPLICATED
    QString Name() const { return FName->GetWideString(); }
    void SetName(const QString& v);
    QString Description() const { return FDescription->GetWideString(); }
    void SetDescription(const QString& v) { FDescription->SetWideString(v); }
    TDateTime Created() const { return FCreated->GetDateTime(); }
    TDateTime Modified() const { return FModified->GetDateTime(); }
    TDateTime LastUserAccess() const { return FLastUserAccess->GetDateTime(); }
    int UserAccessCount() const { return FUserAccessCount->GetInteger(); }
    void SetUserAccessCount(int v) { FUserAccessCount->SetInteger(v); }
    TGPRect PosRect() const;
    void SetPosRect(const TGPRect& r);
    bool ShowName() const { return FShowName->GetBoolean(); }
    void SetShowName(bool v);
    int SortOrderNum() const { return FSortOrderNum->GetInteger(); }
    void SetSortOrderNum(int v);
    int PosNum() const { return FPosNum->GetInteger(); }
    void SetPosNum(int v);
    int ObjectType() const { return FObjectType->GetInteger(); }
    bool Replicated() const { return FReplicated->GetBoolean(); }
    // Records a use: LAST_USER_ACCESS := now (UTC), USER_ACCESS_COUNT + 1.
    void Accessed();

    TEntityGUIDField* FParent;
    TEntityWideStringField* FName;
    TEntityWideStringField* FDescription;
    TEntityDateTimeField* FCreated;
    TEntityDateTimeField* FModified;
    TEntityDateTimeField* FLastUserAccess;
    TEntityIntegerField* FUserAccessCount;
    TEntityIntegerField* FPosX;
    TEntityIntegerField* FPosY;
    TEntityIntegerField* FPosWidth;
    TEntityIntegerField* FPosHeight;
    TEntityIntegerField* FObjectType;
    TEntityBooleanField* FShowName;
    TEntityIntegerField* FSortOrderNum;
    TEntityIntegerField* FPosNum;
    TEntityBooleanField* FReplicated;

protected:
    void ClearReplicated() { FReplicated->SetBoolean(false); }
};

// Thumbnail scales: the page picture's size divided by the scale gives the thumbnail rectangle.
// A scale must be finite and at least MinThumbScale; anything else (NaN, infinity, zero, negative
// or tiny values, which overflow the rectangle) is refused wherever a scale comes in.
constexpr double DefaultThumbScale = 3.0;
constexpr double MinThumbScale = 0.01;
bool IsValidThumbScale(double scale);
// A thumbnail rectangle's origin (X or Y) lies inside the page picture: 0 up to the picture's side.
// Without the picture at hand the largest page picture the manager keeps bounds it (page captures
// are at most 8192 pixels a side). An origin from outside (a server's row) that lies beyond is
// refused, so the rectangle arithmetic on it cannot overflow.
constexpr int MaxPagePictureSide = 16384;
bool IsValidThumbOrigin(int v, int pictureSide = MaxPagePictureSide);

class TFavDoc : public TFavEntity {
public:
    explicit TFavDoc(const TGUID& ID);

    QString Link() const { return FLink->GetWideString(); }
    void SetLink(const QString& v);
    const TGPBitmap& Thumb() const { return FThumb->GetGPBitmap(); }
    void SetThumb(const TGPBitmap* v) { FThumb->SetGPBitmap(v); }
    const QByteArray* IconStream() const { return FIcon->GetIconStream(); }
    void SetIconStream(const QByteArray* v) { FIcon->SetIconStream(v); }
    TGPRect ThumbRect() const;
    void SetThumbRect(const TGPRect& r);
    bool ShowLink() const { return FShowLink->GetBoolean(); }
    void SetShowLink(bool v);
    bool ShowPicture() const { return FShowPicture->GetBoolean(); }
    void SetShowPicture(bool v);
    double ThumbScale() const { return FThumbScale->GetDouble(); }
    // A scale that IsValidThumbScale refuses is not taken (the old one stays; logged).
    void SetThumbScale(double v);
    const TGPBitmap& OrigPicture() const { return FOrigPicture->GetGPBitmap(); }
    void SetOrigPicture(const TGPBitmap* v) { FOrigPicture->SetGPBitmap(v); }
    bool RefreshSite() const { return FRefreshSite->GetBoolean(); }
    void SetRefreshSite(bool v) { FRefreshSite->SetBoolean(v); }
    bool UseCustomPicture() const { return FUseCustomPicture->GetBoolean(); }
    void SetUseCustomPicture(bool v);
    QString CustomPicturePath() const { return FCustomPicturePath->GetWideString(); }
    void SetCustomPicturePath(const QString& v);
    bool UseCustomName() const { return FUseCustomName->GetBoolean(); }
    void SetUseCustomName(bool v);
    QString CustomName() const { return FCustomName->GetWideString(); }
    void SetCustomName(const QString& v);
    int RefreshType() const { return FRefreshType->GetInteger(); }
    void SetRefreshType(int v);
    int RefreshInterval() const { return FRefreshInterval->GetInteger(); }
    void SetRefreshInterval(int v);
    int RefreshTimeUnits() const { return FRefreshTimeUnits->GetInteger(); }
    void SetRefreshTimeUnits(int v);

    TEntityWideStringField* FLink;
    TEntityIntegerField* FThumbX;
    TEntityIntegerField* FThumbY;
    TEntityIntegerField* FThumbWidth;
    TEntityIntegerField* FThumbHeight;
    TEntityGPBitmapField* FThumb;
    TEntityIconField* FIcon;
    TEntityBooleanField* FShowLink;
    TEntityBooleanField* FShowPicture;
    TEntityDoubleField* FThumbScale;
    TEntityGPBitmapField* FOrigPicture;
    TEntityBooleanField* FRefreshSite;
    TEntityBooleanField* FUseCustomPicture;
    TEntityWideStringField* FCustomPicturePath;
    TEntityBooleanField* FUseCustomName;
    TEntityWideStringField* FCustomName;
    TEntityIntegerField* FRefreshType;
    TEntityIntegerField* FRefreshInterval;
    TEntityIntegerField* FRefreshTimeUnits;
};

class TFavLine : public TFavEntity {
public:
    explicit TFavLine(const TGUID& ID);
};

class TFavFolder : public TFavEntity {
public:
    explicit TFavFolder(const TGUID& ID);
};

class TFavRootFolder : public TFavFolder {
public:
    explicit TFavRootFolder(const TGUID& ID);
};

class TFavTemporalRootFolder : public TFavFolder {
public:
    explicit TFavTemporalRootFolder(const TGUID& ID);
};

class TFavBookmarksPanelFolder : public TFavFolder {
public:
    explicit TFavBookmarksPanelFolder(const TGUID& ID);
};

// A new entity of the kind stored as objectType (0..5), or nullptr for any other value.
std::unique_ptr<TFavEntity> CreateFavEntity(int objectType, const TGUID& ID);

// Notices.
class TFavEntityMessage : public TEntityMessage {
public:
    using TEntityMessage::TEntityMessage;
    TGUID Parent;
};

class TFavEntityMessageMoved : public TFavEntityMessage {
public:
    using TFavEntityMessage::TFavEntityMessage;
    TGUID OldParent;
};

class TChangeEntityPosNumMessage : public TEntityMessage {
public:
    using TEntityMessage::TEntityMessage;
    TGUID Parent;
};

class TReorderEntityMessage : public TEntityMessage {
public:
    using TEntityMessage::TEntityMessage;
    TGUID Parent;
    int OldIndex = -1;
    int NewIndex = -1;
};
