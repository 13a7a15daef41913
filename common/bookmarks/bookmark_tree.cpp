#include "common/bookmarks/bookmark_tree.h"

#include "common/base/logger.h"
#include "common/base/qwide_strings.h"

#include <QHash>
#include <algorithm>
#include <functional>
#include <utility>

bool CallProgress(const TProgressHandler& AHandler, int AProgress) {
    bool cancel = false;
    if (AHandler)
        AHandler(AProgress, QString(), cancel);
    return cancel;
}

QString NormalizeBookmarkTitle(const QString& ATitle) {
    static const QString kRefused = QStringLiteral("/\\:*?\"<>|");
    QString r;
    r.reserve(ATitle.size());
    for (const QChar c : ATitle)
        if (!kRefused.contains(c))
            r.append(c);
    return r;
}

QString CutBookmarkTitle(const QString& ATitle) {
    if (ATitle.size() <= MaxMatchedTitleLength)
        return ATitle;
    qsizetype n = MaxMatchedTitleLength;
    if (ATitle.at(n - 1).isHighSurrogate() && ATitle.at(n).isLowSurrogate())
        --n;
    return ATitle.left(n);
}

QString MatchedBookmarkTitle(const QString& ATitle) {
    return NormalizeBookmarkTitle(CutBookmarkTitle(ATitle));
}

// ---------------------------------------------------------------------------------------------
// TBookmarkItem

TBookmarkItem::TBookmarkItem() : FID(TGUID::Create()) {}

TBookmarkItem::~TBookmarkItem() {
    Clear();
    if (FParent) {
        TBookmarkItem* parent = FParent;
        FParent = nullptr;
        auto it = std::find(parent->FItems.begin(), parent->FItems.end(), this);
        if (it != parent->FItems.end())
            parent->FItems.erase(it);
    }
}

void TBookmarkItem::Setup(TBookmarkItem* Parent, TBookmarkKind Kind, const QString& Title,
                          const QString& URL) {
    FSource = GetItemSource();
    if (Parent)
        Parent->Add(this);
    FKind = Kind;
    if (!Title.isNull())
        SetTitle(Title);
    FUrl = URL;
}

TBookmarkItem* TBookmarkItem::CreateSameClass(TBookmarkItem* Parent, TBookmarkKind Kind, const QString& Title,
                                              const QString& URL) const {
    TBookmarkItem* item = NewItem();
    item->Setup(Parent, Kind, Title, URL);
    return item;
}

int TBookmarkItem::Index() const {
    return FParent ? FParent->IndexOf(this) : -1;
}

TBookmarkItem* TBookmarkItem::Root() const {
    if (!FParent)
        return nullptr;
    TBookmarkItem* r = FParent;
    while (r->FParent)
        r = r->FParent;
    return r;
}

void TBookmarkItem::SetParent(TBookmarkItem* Value) {
    if (Value == FParent)
        return;
    if (FParent)
        FParent->Remove(this);
    if (Value)
        Value->Add(this);
}

TBookmarkItem* TBookmarkItem::Previous() const {
    const int i = Index();
    return i < 0 ? nullptr : FParent->GetItem(i - 1);
}

TBookmarkItem* TBookmarkItem::Next() const {
    const int i = Index();
    return i < 0 ? nullptr : FParent->GetItem(i + 1);
}

void TBookmarkItem::SetBaseTitle(const QString& Value) {
    FTitle = Value;
    FNormalizedTitle = NormalizeBookmarkTitle(Value);
    FTitleHashCode = QWideTextCRC32(FNormalizedTitle);
}

void TBookmarkItem::SetTitle(const QString& Value) {
    SetBaseTitle(Value);
}

void TBookmarkItem::Clear() {
    TBookmarkList items;
    items.swap(FItems);
    for (TBookmarkItem* child : items) {
        child->FParent = nullptr;
        delete child;
    }
}

void TBookmarkItem::CopyTo(TBookmarkItem* ADestItem) const {
    if (!ADestItem)
        return;
    ADestItem->Clear();
    ADestItem->FKind = FKind;
    ADestItem->SetTitle(FTitle);
    ADestItem->FUrl = FUrl;
    ADestItem->FID = FID;
    ADestItem->FStatus = FStatus;
    ADestItem->FFolderType = FFolderType;
    ADestItem->FSource = FSource;
    ADestItem->FHitCount = FHitCount;
    for (const TBookmarkItem* child : FItems) {
        TBookmarkItem* copy = ADestItem->CreateSameClass(ADestItem);
        child->CopyTo(copy);
    }
}

int TBookmarkItem::Add(TBookmarkItem* Item) {
    Insert(Count(), Item);
    return Item && Item->FParent == this ? Item->Index() : -1;
}

void TBookmarkItem::Insert(int Index, TBookmarkItem* Item) {
    if (!Item || Item == this || Item->IsChild(this, true))
        return;
    // Taking the item out of its old place first keeps it listed once even when it moves within
    // this same item.
    if (Item->FParent)
        Item->FParent->Remove(Item);
    Index = std::clamp(Index, 0, Count());
    FItems.insert(FItems.begin() + Index, Item);
    Item->FParent = this;
}

int TBookmarkItem::Remove(TBookmarkItem* Item) {
    const int i = IndexOf(Item);
    if (i < 0)
        return -1;
    FItems.erase(FItems.begin() + i);
    Item->FParent = nullptr;
    return i;
}

void TBookmarkItem::Delete(int Index) {
    TBookmarkItem* item = GetItem(Index);
    if (!item)
        return;
    FItems.erase(FItems.begin() + Index);
    item->FParent = nullptr;
    delete item;
}

void TBookmarkItem::Exchange(int Index1, int Index2) {
    if (Index1 < 0 || Index2 < 0 || Index1 >= Count() || Index2 >= Count())
        return;
    std::swap(FItems[size_t(Index1)], FItems[size_t(Index2)]);
}

int TBookmarkItem::IndexOf(const TBookmarkItem* Item) const {
    if (!Item || Item->FParent != this)
        return -1;
    // Items are most often asked for near the end (just added): search from the back.
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[size_t(i)] == Item)
            return i;
    return -1;
}

TBookmarkItem* TBookmarkItem::GetItem(int Index) const {
    return Index >= 0 && Index < Count() ? FItems[size_t(Index)] : nullptr;
}

bool TBookmarkItem::IsChild(const TBookmarkItem* Item, bool Recurse) const {
    if (!Item)
        return false;
    if (!Recurse)
        return Item->FParent == this;
    for (const TBookmarkItem* p = Item->FParent; p; p = p->FParent)
        if (p == this)
            return true;
    return false;
}

bool TBookmarkItem::IsParent(const TBookmarkItem* Item) const {
    if (!Item)
        return false;
    for (const TBookmarkItem* p = FParent; p; p = p->FParent)
        if (p == Item)
            return true;
    return false;
}

TBookmarkItem* TBookmarkItem::Folder(const QString& ATitle) const {
    for (TBookmarkItem* c : FItems)
        if (c->FKind == bkFolder && c->FTitle == ATitle)
            return c;
    return nullptr;
}

int TBookmarkItem::FindFirstIndexByTitle(const QString& ATitle, int AStartIndex) const {
    if (AStartIndex < 0)
        AStartIndex = 0;
    for (int i = AStartIndex; i < Count(); ++i)
        if (QWideSameText(FItems[size_t(i)]->FTitle, ATitle))
            return i;
    return -1;
}

int TBookmarkItem::FindFirstIndexByNormalizedTitle(const QString& ATitle, int AStartIndex) const {
    if (AStartIndex < 0)
        AStartIndex = 0;
    if (AStartIndex >= Count())
        return -1;
    const QString normalized = NormalizeBookmarkTitle(ATitle);
    const uint32_t hash = QWideTextCRC32(normalized);
    for (int i = AStartIndex; i < Count(); ++i) {
        const TBookmarkItem* c = FItems[size_t(i)];
        if (c->FTitleHashCode == hash && QWideSameText(c->FNormalizedTitle, normalized))
            return i;
    }
    return -1;
}

int TBookmarkItem::FindFirstIndexByNormalizedTitleAndUrl(const QString& ATitle, const QString& AURL,
                                                         int AStartIndex) const {
    if (AStartIndex < 0)
        AStartIndex = 0;
    if (AStartIndex >= Count())
        return -1;
    const QString normalized = NormalizeBookmarkTitle(ATitle);
    const uint32_t hash = QWideTextCRC32(normalized);
    for (int i = AStartIndex; i < Count(); ++i) {
        const TBookmarkItem* c = FItems[size_t(i)];
        if (c->FTitleHashCode == hash && QWideSameText(c->FNormalizedTitle, normalized) &&
            QWideSameText(c->FUrl, AURL))
            return i;
    }
    return -1;
}

int TBookmarkItem::FindFirstIndexByFolderType(TFolderType AType) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->FFolderType == AType)
            return i;
    return -1;
}

int TBookmarkItem::GetCountWithStatus(TBookmarkStatusSet AStatus, bool ARecurse) const {
    int n = 0;
    for (const TBookmarkItem* c : FItems) {
        if (AStatus & StatusBit(c->FStatus))
            ++n;
        if (ARecurse)
            n += c->GetCountWithStatus(AStatus, true);
    }
    return n;
}

int TBookmarkItem::GetCountWithKind(TBookmarkKind AKind, bool ARecurse) const {
    int n = 0;
    for (const TBookmarkItem* c : FItems) {
        if (c->FKind == AKind)
            ++n;
        if (ARecurse)
            n += c->GetCountWithKind(AKind, true);
    }
    return n;
}

void TBookmarkItem::SetStatusRecursively(TBookmarkStatus AStatus) {
    FStatus = AStatus;
    for (TBookmarkItem* c : FItems)
        c->SetStatusRecursively(AStatus);
}

void TBookmarkItem::DeleteWithStatus(TBookmarkStatus AStatus) {
    if (FParent && FStatus == AStatus) {
        delete this;
        return;
    }
    for (int i = Count() - 1; i >= 0; --i)
        if (i < Count())
            FItems[size_t(i)]->DeleteWithStatus(AStatus);
}

// ---------------------------------------------------------------------------------------------
// Matching, merge and compare

namespace {
// The matching state of one target level: the indices already matched and, built on first use,
// an index of the level's children by normalized title and URL (both folded to upper case), each
// key holding its child indices in order with a cursor past those known to be taken.
class TLevelMatcher {
public:
    explicit TLevelMatcher(const TBookmarkItem* ATarget, const TBookmarkItem* ASource = nullptr)
        : FTarget(ATarget), FSource(ASource), FMatched(size_t(ATarget->Count()), false) {}

    // The index of the target child that matches X, or -1; a match joins the matched list.
    int Match(const TBookmarkItem* X) {
        if (X->FolderType() == ftBookmarkBar) {
            const int bar = FTarget->FindFirstIndexByFolderType(ftBookmarkBar);
            if (bar >= 0)
                MarkMatched(bar);
            return bar;
        }
        if (!FBuilt)
            Build();
        const TKey key = Key(X);
        auto it = FIndex.find(key);
        if (it == FIndex.end())
            return -1;
        Entry& e = it.value();
        if (FSource && X->Kind() == bkFolder) {
            const int partner = PairedFolder(X, key, e);
            if (partner == -1)
                return -1;
            if (partner >= 0 && !FMatched[size_t(partner)]) {
                MarkMatched(partner); // the cursor stays: the ones before it may still be free
                return partner;
            }
        }
        while (e.Cursor < e.Indices.size()) {
            const int i = e.Indices[e.Cursor];
            if (FMatched[size_t(i)] || FTarget->GetItem(i)->FolderType() == ftBookmarkBar) {
                ++e.Cursor; // taken for good: matches are never undone, folder types never change here
                continue;
            }
            MarkMatched(i);
            ++e.Cursor;
            return i;
        }
        return -1;
    }

    void MarkMatched(int AIndex) {
        if (size_t(AIndex) >= FMatched.size())
            FMatched.resize(size_t(AIndex) + 1, false);
        FMatched[size_t(AIndex)] = true;
    }

    void ClearMatched() {
        std::fill(FMatched.begin(), FMatched.end(), false);
        for (Entry& e : FIndex)
            e.Cursor = 0;
    }

private:
    struct Entry {
        std::vector<int> Indices;
        size_t Cursor = 0;
    };
    using TKey = std::pair<QString, QString>;
    // The normalized title of what the favorites keep of the title, and the URL, both folded.
    static TKey Key(const TBookmarkItem* AItem) {
        const QString title = AItem->Title().size() > MaxMatchedTitleLength
                                  ? MatchedBookmarkTitle(AItem->Title())
                                  : AItem->NormalizedTitle();
        return {QWideUpperCase(title), QWideUpperCase(AItem->URL())};
    }
    // Folders of one name ("News" twice on a level) are told apart by what they hold: the folders
    // of the key on both levels are paired by the most items they share (by title and URL, at any
    // depth), the rest in their order. The target index of X's partner; -1 when X has none; -2
    // when the key has no folders of one name on either level (the plain order decides).
    int PairedFolder(const TBookmarkItem* X, const TKey& AKey, const Entry& e) {
        auto group = FPairs.find(AKey);
        if (group == FPairs.end()) {
            std::vector<const TBookmarkItem*> sources;
            for (const TBookmarkItem* c : FSource->Items())
                if (c->Kind() == bkFolder && !c->Ignored() && c->FolderType() != ftBookmarkBar &&
                    Key(c) == AKey)
                    sources.push_back(c);
            std::vector<int> targets;
            for (const int i : e.Indices) {
                const TBookmarkItem* t = FTarget->GetItem(i);
                if (t->Kind() == bkFolder && !t->Ignored() && t->FolderType() != ftBookmarkBar &&
                    !FMatched[size_t(i)])
                    targets.push_back(i);
            }
            QHash<const TBookmarkItem*, int> partners;
            if (sources.size() > 1 || targets.size() > 1) {
                struct TPair {
                    size_t Shared, S, T;
                };
                std::vector<TPair> pairs;
                std::vector<std::vector<TKey>> held;
                for (const int t : targets)
                    held.push_back(ContentKeys(FTarget->GetItem(t)));
                for (size_t s = 0; s < sources.size(); ++s) {
                    const std::vector<TKey> wanted = ContentKeys(sources[s]);
                    for (size_t t = 0; t < targets.size(); ++t)
                        if (const size_t shared = SharedCount(wanted, held[t]); shared > 0)
                            pairs.push_back({shared, s, t});
                }
                std::sort(pairs.begin(), pairs.end(), [](const TPair& a, const TPair& b) {
                    if (a.Shared != b.Shared)
                        return a.Shared > b.Shared;
                    return a.S + a.T != b.S + b.T ? a.S + a.T < b.S + b.T : a.S < b.S;
                });
                std::vector<bool> sourceDone(sources.size(), false), targetDone(targets.size(), false);
                for (const TPair& p : pairs)
                    if (!sourceDone[p.S] && !targetDone[p.T]) {
                        sourceDone[p.S] = targetDone[p.T] = true;
                        partners.insert(sources[p.S], targets[p.T]);
                    }
                size_t t = 0;
                for (size_t s = 0; s < sources.size(); ++s) {
                    if (sourceDone[s])
                        continue;
                    while (t < targets.size() && targetDone[t])
                        ++t;
                    partners.insert(sources[s], t < targets.size() ? targets[t++] : -1);
                }
            }
            group = FPairs.insert(AKey, partners);
        }
        if (group->isEmpty())
            return -2;
        return group->value(X, -2);
    }
    static size_t SharedCount(const std::vector<TKey>& a, const std::vector<TKey>& b) {
        size_t shared = 0;
        for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
            if (*i < *j) {
                ++i;
            } else if (*j < *i) {
                ++j;
            } else {
                ++shared, ++i, ++j;
            }
        }
        return shared;
    }
    static std::vector<TKey> ContentKeys(const TBookmarkItem* AFolder) {
        std::vector<TKey> keys;
        std::function<void(const TBookmarkItem*)> walk = [&](const TBookmarkItem* item) {
            for (const TBookmarkItem* c : item->Items()) {
                if (c->Ignored())
                    continue;
                keys.push_back(Key(c));
                walk(c);
            }
        };
        walk(AFolder);
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    void Build() {
        FBuilt = true;
        // Only the children present now are indexed: children appended later during the same
        // level are new copies, which join the matched list at once and can never be matched.
        FIndex.reserve(FTarget->Count());
        for (int i = 0; i < FTarget->Count(); ++i) {
            const TBookmarkItem* c = FTarget->GetItem(i);
            FIndex[Key(c)].Indices.push_back(i);
        }
    }

    const TBookmarkItem* FTarget;
    const TBookmarkItem* FSource; // the level X comes from; null when unknown
    std::vector<bool> FMatched;
    QHash<TKey, Entry> FIndex;
    QHash<TKey, QHash<const TBookmarkItem*, int>> FPairs; // folders of one name, paired (PairedFolder)
    bool FBuilt = false;
};
} // namespace

void MergeBookmarkChildren(TBookmarkItem* ATarget, const TBookmarkItem* ASource) {
    if (!ATarget || !ASource)
        return;
    TLevelMatcher matcher(ATarget, ASource);
    for (int i = 0; i < ASource->Count(); ++i) {
        const TBookmarkItem* X = ASource->GetItem(i);
        if (X->Ignored())
            continue;
        const int m = matcher.Match(X);
        if (m < 0) {
            TBookmarkItem* item = ATarget->CreateSameClass(ATarget);
            X->CopyTo(item);
            matcher.MarkMatched(ATarget->Count() - 1);
            item->SetStatusRecursively(X->Status() == bsDeleted ? bsDeleted : bsAdded);
            if (X->Kind() == bkFolder)
                MergeBookmarkChildren(item, X);
        } else {
            TBookmarkItem* T = ATarget->GetItem(m);
            if (X->Status() == bsDeleted && T->Status() == bsNone)
                T->SetStatusRecursively(bsDeleted);
            else if (X->Status() == bsAdded && T->Status() == bsDeleted)
                T->SetStatus(bsAdded);
            if (X->HitCount() > T->HitCount())
                T->SetHitCount(X->HitCount());
            if (X->Kind() == bkFolder)
                MergeBookmarkChildren(T, X);
        }
    }
}

void CompareBookmarkChildren(TBookmarkItem* ACurrent, const TBookmarkItem* AOlder) {
    if (!ACurrent || !AOlder)
        return;
    {
        TLevelMatcher older(AOlder, ACurrent);
        for (int i = 0; i < ACurrent->Count(); ++i) {
            TBookmarkItem* X = ACurrent->GetItem(i);
            if (X->Ignored())
                continue;
            if (older.Match(X) < 0 && X->Status() != bsDeleted)
                X->SetStatusRecursively(bsAdded);
        }
    }
    TLevelMatcher current(ACurrent, AOlder);
    for (int i = 0; i < AOlder->Count(); ++i) {
        const TBookmarkItem* Y = AOlder->GetItem(i);
        if (Y->Ignored())
            continue;
        const int m = current.Match(Y);
        if (m < 0) {
            TBookmarkItem* copy = ACurrent->CreateSameClass(ACurrent);
            Y->CopyTo(copy);
            current.MarkMatched(ACurrent->Count() - 1);
            copy->SetStatusRecursively(bsDeleted);
        } else {
            TBookmarkItem* T = ACurrent->GetItem(m);
            if (T->Status() == bsDeleted && Y->Status() == bsAdded)
                T->SetStatusRecursively(bsAdded);
            if (Y->Kind() == bkFolder)
                CompareBookmarkChildren(T, Y);
        }
    }
}

void MatchBookmarkChildren(
    TBookmarkItem* ATarget, const TBookmarkItem* ASource,
    const std::function<void(TBookmarkItem* ATargetItem, const TBookmarkItem* ASourceItem)>& AOnMatch) {
    if (!ATarget || !ASource)
        return;
    TLevelMatcher matcher(ATarget);
    for (int i = 0; i < ASource->Count(); ++i) {
        const TBookmarkItem* X = ASource->GetItem(i);
        if (X->Ignored())
            continue;
        const int m = matcher.Match(X);
        if (m < 0)
            continue;
        TBookmarkItem* T = ATarget->GetItem(m);
        AOnMatch(T, X);
        if (X->Kind() == bkFolder)
            MatchBookmarkChildren(T, X, AOnMatch);
    }
}

// ---------------------------------------------------------------------------------------------
// TBookmarkTree

TBookmarkTree::TBookmarkTree(const QString& Title) : TBookmarkTree(new TBookmarkItem(), Title) {}

TBookmarkTree::TBookmarkTree(TBookmarkItem* ARoot, const QString& Title) : FRootItem(ARoot) {
    FRootItem->SetSource(FRootItem->GetItemSource());
    FRootItem->SetKind(bkRoot);
    FRootItem->SetTitle(Title);
}

TBookmarkTree::~TBookmarkTree() = default;

void TBookmarkTree::Clear() {
    FRootItem->Clear();
}

bool TBookmarkTree::Load(const TProgressHandler&) {
    Clear();
    FLoadStarted = true;
    return true;
}

bool TBookmarkTree::Save(const TProgressHandler&) {
    return true;
}

bool TBookmarkTree::RefuseSaveAfterFailedLoad(const char* ASource) const {
    if (!FLoadStarted)
        ErrorLog(QString::fromLatin1(ASource),
                 QStringLiteral("The store was never loaded, so what it would replace is not known; "
                                "nothing was saved"));
    else if (FLoadFailed)
        ErrorLog(QString::fromLatin1(ASource),
                 QStringLiteral("The store was not read whole when it was loaded; nothing was saved"));
    return !FLoadStarted || FLoadFailed;
}

void TBookmarkTree::AddTree(const TBookmarkTree* ATree) {
    if (ATree)
        MergeBookmarkChildren(FRootItem.get(), ATree->RootItem());
}

void TBookmarkTree::CompareWithTree(const TBookmarkTree* AComparedTree) {
    if (AComparedTree)
        CompareBookmarkChildren(FRootItem.get(), AComparedTree->RootItem());
}

std::vector<TBookmarkItem*> EmptyStoreRoots(const TBookmarkTree& ATree) {
    std::vector<TBookmarkItem*> roots;
    for (TBookmarkItem* c : ATree.RootItem()->Items())
        if (c->IsStoreRoot() && c->Kind() == bkFolder && c->FolderType() != ftBookmarkBar && c->Count() == 0)
            roots.push_back(c);
    return roots;
}

int LeaveOutEmptyStoreRoots(TBookmarkTree& ATree, const std::function<bool(const TBookmarkItem*)>& AKeep) {
    int count = 0;
    for (TBookmarkItem* root : EmptyStoreRoots(ATree)) {
        if (AKeep && AKeep(root))
            continue;
        delete root; // leaves its parent
        ++count;
    }
    return count;
}
