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
        FStoreGroup = std::make_unique<TFavStoreGroup>(*FController);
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
    // Which of them still hold a page picture: the look-up index FAVORITIES_DOCUMENTS_PICTURE
    // serves the first condition, so only those rows are read. When the question cannot be
    // answered every document counts as holding one.
    std::set<TGUID> withPicture;
    bool known = false;
    try {
        if (IDBSession session = FController->GetDBSession()) {
            TFBQuery& q = session->Query();
            q.Close();
            q.SQL = QStringList{QStringLiteral("select ID from FAVORITIES_DOCUMENTS"),
                                QStringLiteral("where (iif(ORIGINALPICTURE is null, null, FID) = :FID) and "
                                               "(ID <> FID) and (DELETED + 0 is null);")};
            q.ParamByName(QStringLiteral("FID")).SetAsGUID(FFolder->ID());
            q.ExecQuery();
            while (!q.Eof()) {
                withPicture.insert(q.FieldByName(QStringLiteral("ID")).AsGUID());
                q.Next();
            }
            q.Close();
            known = session->Commit();
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TStackController.LoadItems"), e);
    }
    QMutexLocker lock(&FLock);
    for (auto& child : children)
        if (auto* fav = dynamic_cast<TFavEntity*>(child.get())) {
            child.release();
            FItems.emplace_back(fav);
            if (dynamic_cast<TFavDoc*>(fav) && (!known || withPicture.count(fav->ID())))
                FPictureCandidates.insert(fav->ID());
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

std::vector<TGUID> TStackController::TrimStack() {
    // Called with the lock held. Only the candidates (documents whose row may hold a picture) that
    // stand below the KeepPicturesCount topmost documents are looked at; everything else is left
    // alone, so a push reads and writes no other row.
    std::vector<TGUID> below;
    if (FPictureCandidates.empty())
        return below;
    std::set<TGUID> kept;
    for (size_t k = 0; k < FItems.size() && int(kept.size()) < FKeepPicturesCount; ++k)
        if (dynamic_cast<TFavDoc*>(FItems[k].get()))
            kept.insert(FItems[k]->ID());
    if (int(kept.size()) < FKeepPicturesCount)
        return below; // the stack does not pass its KeepPicturesCount documents
    for (auto it = FPictureCandidates.begin(); it != FPictureCandidates.end();)
        if (kept.count(*it)) {
            ++it;
        } else {
            below.push_back(*it);
            it = FPictureCandidates.erase(it);
        }
    return below;
}

void TStackController::ClearPictures(const std::vector<TGUID>& IDs) {
    if (IDs.empty() || !FController || !FFolder)
        return;
    // Which of them hold a picture, by primary key, in groups.
    std::vector<TGUID> withPicture;
    try {
        IDBSession session = FController->GetDBSession();
        if (!session)
            return;
        TFBQuery& q = session->Query();
        constexpr size_t group = 50;
        for (size_t first = 0; first < IDs.size(); first += group) {
            const size_t n = std::min(group, IDs.size() - first);
            QStringList keys;
            for (size_t i = 0; i < n; ++i)
                keys << QStringLiteral(":ID%1").arg(i);
            q.Close();
            q.SQL = QStringList{QStringLiteral("select ID from FAVORITIES_DOCUMENTS where ID in (") +
                                    keys.join(u',') + QStringLiteral(")"),
                                QStringLiteral("and (ORIGINALPICTURE is not null) and (DELETED is null);")};
            for (size_t i = 0; i < n; ++i)
                q.ParamByName(QStringLiteral("ID%1").arg(i)).SetAsGUID(IDs[first + i]);
            q.ExecQuery();
            while (!q.Eof()) {
                withPicture.push_back(q.FieldByName(QStringLiteral("ID")).AsGUID());
                q.Next();
            }
            q.Close();
        }
        session->Commit();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TStackController.TrimStack"), e);
        QMutexLocker lock(&FLock); // asked again by the next trim
        FPictureCandidates.insert(IDs.begin(), IDs.end());
        return;
    }
    for (const TGUID& id : withPicture) {
        TFavDoc doc(id);
        doc.FParent->SetGUID(FFolder->ID());
        doc.ClearChangedFlags();
        doc.SetOrigPicture(nullptr); // the store writes NULL into ORIGINALPICTURE and nothing else
        if (!FController->StoreFavorite(doc)) {
            QMutexLocker lock(&FLock);
            if (IndexOfLocked(id) >= 0)
                FPictureCandidates.insert(id);
        }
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

bool TStackController::StoreNewEntry(TFavEntity& Entity, QString* Why) {
    // Written with the entries that other threads store at the same time, in one commit. The new
    // page's index document is written by the index's background worker: neither the stack's lock
    // nor the caller waits for it.
    const bool stored = FStoreGroup && FStoreGroup->Store(Entity, Why);
    QMutexLocker lock(&FLock);
    const int index = IndexOfLocked(Entity.ID());
    if (!stored) {
        if (index >= 0)
            FItems.erase(FItems.begin() + index);
        FPictureCandidates.erase(Entity.ID());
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

bool TStackController::PushDoc(TFavDoc& Doc, QString* Why) {
    if (!FFolder || !FController) {
        ErrorLog(QStringLiteral("TStackController.PushDoc"),
                 QStringLiteral("The database has no stack folder"));
        if (Why)
            *Why = QStringLiteral("the database has no stack folder");
        return false;
    }
    std::vector<TGUID> trim;
    {
        // The number and the place on top under one hold: concurrent pushes never share a number.
        QMutexLocker lock(&FLock);
        Doc.SetSortOrderNum(CalcSortOrder(0));
        Doc.SetParent(*FFolder);
        FItems.insert(FItems.begin(), MakeTwin(Doc));
        // A page that is to be captured, or comes with its picture, may hold one.
        if (Doc.RefreshSite() || !Doc.OrigPicture().IsEmpty())
            FPictureCandidates.insert(Doc.ID());
        trim = TrimStack();
    }
    const bool stored = StoreNewEntry(Doc, Why);
    ClearPictures(trim);
    return stored;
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
    std::vector<TGUID> trim;
    {
        QMutexLocker lock(&FLock);
        const int number = CalcSortOrder(Index);
        if (number == -1)
            return false;
        copy->SetSortOrderNum(number);
        FItems.insert(FItems.begin() + Index, MakeTwin(*copy));
        if (auto* doc = dynamic_cast<TFavDoc*>(copy); doc && !doc->OrigPicture().IsEmpty())
            FPictureCandidates.insert(doc->ID());
        trim = TrimStack();
    }
    const bool stored = StoreNewEntry(*copy);
    ClearPictures(trim);
    return stored;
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
    if (IndexOfLocked(ID) < 0)
        FPictureCandidates.erase(ID);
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
        // A listed document whose row changed may have been given a picture meanwhile. (The create
        // notice of a listed entry is that of its own push, which already knew.)
        QMutexLocker lock(&FLock);
        if (const int index = IndexOfLocked(m->EntityID()); index >= 0) {
            if (m->EntityAction() == eaModify && dynamic_cast<TFavDoc*>(FItems[size_t(index)].get()))
                FPictureCandidates.insert(m->EntityID());
            return;
        }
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
    if (dynamic_cast<TFavDoc*>(fav))
        FPictureCandidates.insert(fav->ID());
}
