#pragma once
// Search buttons: a name and an address template ("<search>" stands for the search words) in
// the table SEARCH_BUTTONS, with their controller. Stores and deletions are announced on the set
// "SearchBtns" and ask for an online synchronization on "Replication".
#include "common/db/db_controller.h"
#include "core/entity_notification.h"

inline const QString SearchBtnsEntitySet = QStringLiteral("SearchBtns");

class TSearchBtnEntity : public TAbstractEntity {
public:
    explicit TSearchBtnEntity(const TGUID& ID);
    QString Name() const { return FName->GetWideString(); }
    void SetName(const QString& v);
    QString Link() const { return FLink->GetWideString(); }
    void SetLink(const QString& v);
    int SortOrderNum() const { return FSortOrderNum->GetInteger(); }
    void SetSortOrderNum(int v);
    TDateTime Modified() const { return FModified->GetDateTime(); }
    bool Replicated() const { return FReplicated->GetBoolean(); }

    TEntityWideStringField* FName;
    TEntityWideStringField* FLink;
    TEntityIntegerField* FSortOrderNum;
    TEntityDateTimeField* FModified;
    TEntityBooleanField* FReplicated;
};

class TSearchBtnController : public TAbstractEntityController {
public:
    // The LINK column holds at most this many characters; longer links are refused.
    static constexpr int MaxLinkLength = 255;

    using TAbstractEntityController::TAbstractEntityController;
    TAbstractEntity* CreateEntityFromQuery(TFBQuery& query) override;
    bool LoadEntityFromQuery(TFBQuery& query, TAbstractEntity& entity, bool ignoreDeferredFlag) override;
    void PrepareSelectByFieldQuery(TFBQuery& query, const QString& fieldName,
                                   TAbstractEntityField* fieldValue, const QString& whereClause,
                                   const TStringSet& orderSet, bool ignoreDeferredFlag,
                                   bool showDeleted) override;
    std::unique_ptr<TAbstractEntityController> Clone() const override;

    [[nodiscard]] bool StoreButton(TAbstractEntity& entity);
    void Store(TAbstractEntity& entity, bool restoreIfDeleted = false) override;
    // Soft delete; the row is marked not replicated so the deletion reaches the account.
    void Delete(std::unique_ptr<TAbstractEntity>& entity) override;
    void Refresh(std::unique_ptr<TAbstractEntity>& entity) override;
};

TSearchBtnController* SearchBtnController();
void SetSearchBtnController(std::unique_ptr<TSearchBtnController> controller);
