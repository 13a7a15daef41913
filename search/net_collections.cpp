#include "search/net_collections.h"

#include "common/base/qwide_strings.h"

namespace {
const char* const kInvalidIndex = "Invalid indexs";
}

TDictionaryEntry::TDictionaryEntry(const QString& Key, TObject* Value)
    : FKey(Key), FValue(Value), FHash(QWideStringCRC32(Key, false)) {}

TDictionaryEntry::~TDictionaryEntry() {
    // Errors while the value is freed are ignored.
    try {
        delete FValue;
    } catch (...) {
    }
}

void TAbstractEnumerator::CheckRange() const {
    if (!InRange())
        throw ArgumentException(QString::fromLatin1(kInvalidIndex));
}

TObject* TSimpleEnumerator::GetCurrent() {
    CheckRange();
    return FItems[size_t(FIndex)];
}

TDictionaryEntry* TBaseDictionaryEnumerator::Entry() {
    CheckRange();
    return FEntries[size_t(FIndex)];
}

QString TBaseDictionaryEnumerator::Key() {
    return Entry()->Key();
}

TObject* TBaseDictionaryEnumerator::Value() {
    return Entry()->Value();
}

TDictionarySimple::TDictionarySimple() : FEnumerator(FItems) {}

TDictionarySimple::~TDictionarySimple() {
    Clear();
}

int TDictionarySimple::IndexOfKey(const QString& Key) const {
    const uint32_t hash = QWideStringCRC32(Key, false);
    for (size_t i = 0; i < FItems.size(); ++i) {
        const TDictionaryEntry* e = FItems[i];
        if (e->Hash() == hash && QWideSameText(e->Key(), Key))
            return int(i);
    }
    return -1;
}

TDictionaryEntry* TDictionarySimple::Find(const QString& Key) const {
    const uint32_t hash = QWideStringCRC32(Key, false);
    for (auto [it, end] = FByHash.equal_range(hash); it != end; ++it)
        if (QWideSameText(it->second->Key(), Key))
            return it->second;
    return nullptr;
}

TDictionaryEntry* TDictionarySimple::Add(const QString& Key, TObject* Value) {
    if (Find(Key))
        throw ArgumentException(QStringLiteral("Element with key \"%1\" already exist.").arg(Key));
    FItems.reserve(FItems.size() + 1);
    auto* entry = new TDictionaryEntry(Key, Value);
    FByHash.emplace(entry->Hash(), entry);
    FItems.push_back(entry);
    return entry;
}

void TDictionarySimple::Remove(const QString& Key) {
    const int i = IndexOfKey(Key);
    if (i < 0)
        throw ArgumentException(QStringLiteral("Key \"%1\" not found").arg(Key));
    TDictionaryEntry* entry = FItems[size_t(i)];
    for (auto [it, end] = FByHash.equal_range(entry->Hash()); it != end; ++it)
        if (it->second == entry) {
            FByHash.erase(it);
            break;
        }
    FItems.erase(FItems.begin() + i);
    FreeItemObject(entry);
}

void TDictionarySimple::Clear() {
    std::vector<TDictionaryEntry*> items;
    items.swap(FItems);
    FByHash.clear();
    for (TDictionaryEntry* e : items) {
        try {
            FreeItemObject(e);
        } catch (...) {
        }
    }
}

TDictionaryEntry* TDictionarySimple::Item(int Index) const {
    if (Index < 0 || Index >= int(FItems.size()))
        throw ArgumentException(QString::fromLatin1(kInvalidIndex));
    return FItems[size_t(Index)];
}

void TDictionarySimple::FreeItemObject(TDictionaryEntry* Entry) {
    if (!Entry)
        throw ArgumentNullException(QStringLiteral(" TDictionarySimple.FreeItemObject - Invalid argument!"));
    delete Entry;
}

TSimpleOwneredObjectList::TSimpleOwneredObjectList(TObject* Owner, bool OwnsObjects)
    : FOwner(Owner), FOwnsObjects(OwnsObjects), FEnumerator(FItems) {}

TSimpleOwneredObjectList::~TSimpleOwneredObjectList() {
    TSimpleOwneredObjectList::Clear();
}

void TSimpleOwneredObjectList::Release(TObject* Object) {
    if (FOwnsObjects) {
        try {
            delete Object;
        } catch (...) {
        }
    }
}

void TSimpleOwneredObjectList::CheckIndex(int Index, bool AllowEnd) const {
    const int n = int(FItems.size());
    if (Index < 0 || Index > n || (Index == n && !AllowEnd))
        throw ArgumentException(QString::fromLatin1(kInvalidIndex));
}

int TSimpleOwneredObjectList::Add(TObject* Object) {
    if (!CanAdd(Object))
        throw ArgumentException(QStringLiteral("Объект не может быть добавлен в список."));
    FItems.push_back(Object);
    return int(FItems.size()) - 1;
}

void TSimpleOwneredObjectList::Insert(int Index, TObject* Object) {
    CheckIndex(Index, true);
    if (!CanAdd(Object))
        throw ArgumentException(QStringLiteral("Объект не может быть добавлен в список."));
    FItems.insert(FItems.begin() + Index, Object);
}

void TSimpleOwneredObjectList::Clear() {
    std::vector<TObject*> items;
    items.swap(FItems);
    for (TObject* o : items)
        Release(o);
}

int TSimpleOwneredObjectList::IndexOf(TObject* Object) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] == Object)
            return int(i);
    return -1;
}

int TSimpleOwneredObjectList::Remove(TObject* Object) {
    const int i = IndexOf(Object);
    if (i >= 0)
        Delete(i);
    return i;
}

void TSimpleOwneredObjectList::Delete(int Index) {
    CheckIndex(Index, false);
    TObject* o = FItems[size_t(Index)];
    FItems.erase(FItems.begin() + Index);
    Release(o);
}

TObject* TSimpleOwneredObjectList::Item(int Index) const {
    CheckIndex(Index, false);
    return FItems[size_t(Index)];
}

void TSimpleOwneredObjectList::SetItem(int Index, TObject* Object) {
    CheckIndex(Index, false);
    TObject* old = FItems[size_t(Index)];
    FItems[size_t(Index)] = Object;
    if (old != Object)
        Release(old);
}
