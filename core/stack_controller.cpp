#include "core/stack_controller.h"

#include "common/base/logger.h"

#include <QMutexLocker>
#include <algorithm>
#include <set>

namespace {

std::unique_ptr<TStackController> gStackController;

constexpr int64_t SortOrderCeiling = 1000000000;
constexpr int SortOrderStep = 1000;

} // namespace

TStackController* StackController() {
    return gStackController.get();
}
void SetStackController(std::unique_ptr<TStackController> Controller) {
    gStackController = std::move(Controller);
}

TStackController::TStackController() : TStackController(FavEntityController(), MsgProvider()) {}

TStackController::TStackController(TFavEntityController* Controller, TEntityProvider* Provider)
    : FController(Controller) {
    if (FController) {
        std::unique_ptr<TFavFolder> folder = FController->FindSpecialFolder(fetFavTemporalRootFolder);
        if (auto* stack = dynamic_cast<TFavTemporalRootFolder*>(folder.get())) {
            folder.release();
            FFolder.reset(stack);
        }
    }
    LoadItems();
    if (Provider) {
        FListener = std::make_unique<TEntityListenerEntitySet>(FavoritiesEntitySet);
        FListener->OnEntityNotify = [this](TEntityListener*, TEntityMessage* m) {
            try {
                EntityNotification(m);
            } catch (const std::exception& e) {
                ErrorLog(QStringLiteral("TStackController.EntityNotification"), e);
            }
        };
        FListener->SetEntityProvider(Provider);
    }
}

TStackController::~TStackController() {
    if (FListener)
        FListener->SetEntityProvider(nullptr);
    QMutexLocker lock(&FLock);
    FItems.clear();
}

void TStackController::LoadItems() {
    if (!FFolder || !FController)
        return;
    TEntitySet children = FController->FindChildList(FFolder->ID(), {QStringLiteral("SORTORDERNUM")}, false);
    QMutexLocker lock(&FLock);
    for (auto& child : children)
        if (auto* fav = dynamic_cast<TFavEntity*>(child.get())) {
            child.release();
            FItems.emplace_back(fav);
        }
}

int TStackController::GetSortOrder(const TFavEntity& Entity) {
    if (dynamic_cast<const TFavDoc*>(&Entity) || dynamic_cast<const TFavLine*>(&Entity))
        return Entity.SortOrderNum();
    return -1;
}

void TStackController::SetSortOrder(TFavEntity& Entity, int Value) {
    if (dynamic_cast<TFavDoc*>(&Entity) || dynamic_cast<TFavLine*>(&Entity))
        Entity.SetSortOrderNum(Value);
}

int TStackController::Count() const {
    QMutexLocker lock(&FLock);
    return int(FItems.size());
}

std::vector<TGUID> TStackController::ItemIDs() const {
    QMutexLocker lock(&FLock);
    std::vector<TGUID> ids;
    for (const auto& e : FItems)
        ids.push_back(e->ID());
    return ids;
}

std::vector<int> TStackController::ItemSortOrders() const {
    QMutexLocker lock(&FLock);
    std::vector<int> numbers;
    for (const auto& e : FItems)
        numbers.push_back(GetSortOrder(*e));
    return numbers;
}

int TStackController::IndexOf(const TGUID& ID) const {
    QMutexLocker lock(&FLock);
    return IndexOfLocked(ID);
}

int TStackController::IndexOfLocked(const TGUID& ID) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->ID() == ID)
            return int(i);
    return -1;
}

int TStackController::CalcSortOrder(int Index) {
    QMutexLocker lock(&FLock);
    const int n = int(FItems.size());
    if (Index < 0 || Index > n)
        return -1;
    if (n == 0)
        return TopSortOrder;
    if (Index == n) {
        const int64_t last = GetSortOrder(*FItems[size_t(n - 1)]);
        if (last >= SortOrderCeiling) {
            Renumber(Index);
            return TopSortOrder;
        }
        const int64_t result = (last + SortOrderCeiling) / 2;
        if (result == last) {
            Renumber(Index);
            return TopSortOrder;
        }
        return int(result);
    }
    const int64_t prev = Index > 0 ? GetSortOrder(*FItems[size_t(Index - 1)]) : -1;
    const int64_t next = GetSortOrder(*FItems[size_t(Index)]);
    if (prev == -1) {
        int64_t result = next - SortOrderStep;
        if (result < 0) {
            result = SortOrderCeiling - int64_t(n + 1) * SortOrderStep;
            Renumber(Index);
        }
        return int(result);
    }
    int64_t result = (prev + next) / 2;
    if (result == prev || result == next) {
        result = SortOrderCeiling - int64_t(n + 1 - Index) * SortOrderStep;
        Renumber(Index);
    }
    return int(result);
}

bool TStackController::ReloadEntry(int Index) {
    const TGUID id = FItems[size_t(Index)]->ID();
    std::unique_ptr<TAbstractEntity> fresh = FController ? FController->FindById(id, false) : nullptr;
    auto* fav = dynamic_cast<TFavEntity*>(fresh.get());
    if (!fav)
        return false;
    fresh.release();
    FItems[size_t(Index)].reset(fav);
    return true;
}

void TStackController::Renumber(int Index) {
    // Called with the lock held. From the bottom up, 1000 apart, with one gap of 2000 above the
    // entry at Index (or, when appending, 1000 free below the bottom entry).
    const int n = int(FItems.size());
    int64_t v = Index == n ? TopSortOrder - SortOrderStep : TopSortOrder;
    for (int k = n - 1; k >= 0; --k) {
        const bool live = ReloadEntry(k);
        TFavEntity& entry = *FItems[size_t(k)];
        SetSortOrder(entry, int(v));
        v -= SortOrderStep;
        if (k == Index)
            v -= SortOrderStep;
        if (live)
            (void)FController->StoreFavorite(entry); // a failure is logged by the controller
        else
            entry.ClearChangedFlags(); // a row deleted elsewhere, or not stored yet: never written here
    }
}

void TStackController::TrimStack() {
    // Called with the lock held. Only documents below the KeepPicturesCount topmost ones whose
    // row still holds a page picture are cleared and stored; the others are left alone, so their
    // rows (and their replicated marks) do not change.
    int documents = 0;
    for (const auto& e : FItems)
        if (dynamic_cast<TFavDoc*>(e.get()))
            ++documents;
    if (documents <= FKeepPicturesCount || !FController || !FFolder)
        return;
    std::set<TGUID> withPicture;
    try {
        IDBSession session = FController->GetDBSession();
        if (!session)
            return;
        TFBQuery& q = session->Query();
        q.Close();
        q.SQL = QStringList{
            QStringLiteral("select ID from FAVORITIES_DOCUMENTS"),
            // The look-up index FAVORITIES_DOCUMENTS_PICTURE serves the first condition,
            // so only the rows that still hold a picture are read.
            QStringLiteral("where (iif(ORIGINALPICTURE is null, null, FID) = :FID) and (ID <> FID) "
                           "and (DELETED + 0 is null);")};
        q.ParamByName(QStringLiteral("FID")).SetAsGUID(FFolder->ID());
        q.ExecQuery();
        while (!q.Eof()) {
            withPicture.insert(q.FieldByName(QStringLiteral("ID")).AsGUID());
            q.Next();
        }
        q.Close();
        session->Commit();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TStackController.TrimStack"), e);
        return;
    }
    for (int k = int(FItems.size()) - 1; k >= 0 && documents > FKeepPicturesCount; --k) {
        auto* doc = dynamic_cast<TFavDoc*>(FItems[size_t(k)].get());
        if (!doc)
            continue;
        --documents;
        if (!withPicture.count(doc->ID()))
            continue;
        doc->SetOrigPicture(nullptr);
        if (!FController->StoreFavorite(*doc))
            doc->ClearChangedFlags();
    }
}

std::unique_ptr<TFavEntity> TStackController::MakeTwin(const TFavEntity& Entity) const {
    std::unique_ptr<TFavEntity> twin = CreateFavEntity(Entity.ObjectType(), Entity.ID());
    if (!twin)
        twin = std::make_unique<TFavDoc>(Entity.ID());
    twin->FParent->SetGUID(Entity.ParentID());
    twin->FSortOrderNum->SetInteger(Entity.SortOrderNum());
    twin->ClearChangedFlags();
    return twin;
}

bool TStackController::StoreNewEntry(TFavEntity& Entity) {
    // The new page's index document is written by the index's background worker: neither the
    // stack's lock nor the caller waits for it.
    const bool stored = FController && FController->StoreFavorite(Entity, true);
    QMutexLocker lock(&FLock);
    const int index = IndexOfLocked(Entity.ID());
    if (!stored) {
        if (index >= 0)
            FItems.erase(FItems.begin() + index);
        return false;
    }
    // A renumbering by another caller between the insert and the store could not write this row
    // yet; it gave the listed entry its new number, which the row takes now.
    if (index >= 0) {
        const int listed = GetSortOrder(*FItems[size_t(index)]);
        if (listed != -1 && listed != Entity.SortOrderNum()) {
            Entity.SetSortOrderNum(listed);
            (void)FController->StoreFavorite(Entity);
        }
    }
    return true;
}

bool TStackController::PushDoc(TFavDoc& Doc) {
    if (!FFolder || !FController) {
        ErrorLog(QStringLiteral("TStackController.PushDoc"),
                 QStringLiteral("The database has no stack folder"));
        return false;
    }
    {
        // The number and the place on top under one hold: concurrent pushes never share a number.
        QMutexLocker lock(&FLock);
        Doc.SetSortOrderNum(CalcSortOrder(0));
        Doc.SetParent(*FFolder);
        FItems.insert(FItems.begin(), MakeTwin(Doc));
        TrimStack();
    }
    return StoreNewEntry(Doc);
}

bool TStackController::InsertLine(int Index) {
    if (!FFolder || !FController)
        return false;
    TFavLine line(CreateEntityGUID());
    line.SetParentID(FFolder->ID());
    {
        QMutexLocker lock(&FLock);
        const int number = CalcSortOrder(Index);
        if (number == -1)
            return false;
        line.SetSortOrderNum(number);
        FItems.insert(FItems.begin() + Index, MakeTwin(line));
    }
    return StoreNewEntry(line);
}

bool TStackController::InsertCopy(const TGUID& ID, int Index) {
    if (!FFolder || !FController)
        return false;
    std::unique_ptr<TAbstractEntity> source = FController->FindById(ID, true);
    auto* copy = dynamic_cast<TFavEntity*>(source.get());
    if (!copy)
        return false;
    copy->MarkFieldsChanged();
    copy->SetID(CreateEntityGUID());
    copy->SetParentID(FFolder->ID());
    {
        QMutexLocker lock(&FLock);
        const int number = CalcSortOrder(Index);
        if (number == -1)
            return false;
        copy->SetSortOrderNum(number);
        FItems.insert(FItems.begin() + Index, MakeTwin(*copy));
        TrimStack();
    }
    return StoreNewEntry(*copy);
}

void TStackController::MoveItem(const TGUID& ID, int Index) {
    if (Index < 0)
        return;
    QMutexLocker lock(&FLock);
    const int from = IndexOfLocked(ID);
    if (from < 0)
        return;
    const int number = CalcSortOrder(Index);
    if (number == -1)
        return; // an index past the end: nothing moves and no number is stored
    const int n = int(FItems.size());
    int to = from;
    if (from >= Index)
        to = Index;
    else if (Index - 1 < n)
        to = Index - 1;
    if (to < from)
        std::rotate(FItems.begin() + to, FItems.begin() + from, FItems.begin() + from + 1);
    else if (to > from)
        std::rotate(FItems.begin() + from, FItems.begin() + from + 1, FItems.begin() + to + 1);
    const bool live = ReloadEntry(to);
    TFavEntity& entry = *FItems[size_t(to)];
    SetSortOrder(entry, number);
    if (live)
        (void)FController->StoreFavorite(entry);
    else
        entry.ClearChangedFlags();
}

void TStackController::RemoveByID(const TGUID& ID) {
    QMutexLocker lock(&FLock);
    const int index = IndexOfLocked(ID);
    if (index >= 0)
        FItems.erase(FItems.begin() + index);
}

void TStackController::EntityNotification(TEntityMessage* Message) {
    // Entities that others store into the stack (online synchronization writes rows directly and
    // then announces them) join the list at the place of their number.
    auto* m = dynamic_cast<TFavEntityMessage*>(Message);
    if (!m || !FFolder || !FController || m->Parent != FFolder->ID())
        return;
    if (m->EntityAction() != eaCreate && m->EntityAction() != eaModify)
        return;
    {
        QMutexLocker lock(&FLock);
        if (IndexOfLocked(m->EntityID()) >= 0)
            return;
    }
    std::unique_ptr<TAbstractEntity> loaded = FController->FindById(m->EntityID(), false);
    auto* fav = dynamic_cast<TFavEntity*>(loaded.get());
    if (!fav || GetSortOrder(*fav) == -1 || fav->ParentID() != FFolder->ID())
        return;
    QMutexLocker lock(&FLock);
    if (IndexOfLocked(fav->ID()) >= 0)
        return;
    const int number = fav->SortOrderNum();
    auto place = std::find_if(FItems.begin(), FItems.end(), [number](const std::unique_ptr<TFavEntity>& e) {
        return GetSortOrder(*e) > number;
    });
    loaded.release();
    FItems.emplace(place, fav);
}
