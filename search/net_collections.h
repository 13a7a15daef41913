#pragma once
// The full-text index's small collections: dictionaries kept as lists with a stored hash per
// entry, owned object lists and their enumerators. Public API: stable.
//
// Key matching: an entry matches a sought key when its stored hash (QWideStringCRC32 of the key
// without case folding) equals the hash of the sought key and the keys are equal ignoring letter
// case. Keys that differ only in letter case therefore have different hashes and are different
// keys, unless the hashes collide. Lookups visit the entries in order; the first match wins.
//
// Each collection has one enumerator, made with it; GetEnumerator always hands out that one, so
// one loop at a time walks a collection and every loop starts with Reset.
#include "platform/object.h"
#include "search/search_errors.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class IEnumerator {
public:
    virtual ~IEnumerator() = default;
    virtual bool MoveNext() = 0;
    virtual void Reset() = 0;
    // The current item; ArgumentException "Invalid indexs" outside the items.
    virtual TObject* Current() = 0;
};

class TDictionaryEntry;

class IDictionaryEnumerator : public IEnumerator {
public:
    virtual TDictionaryEntry* Entry() = 0;
    virtual QString Key() = 0;
    virtual TObject* Value() = 0;
};

class TDictionaryEntry : public TObject {
public:
    TDictionaryEntry(const QString& Key, TObject* Value); // takes ownership of Value
    ~TDictionaryEntry() override;
    TDictionaryEntry(const TDictionaryEntry&) = delete;
    TDictionaryEntry& operator=(const TDictionaryEntry&) = delete;

    const QString& Key() const { return FKey; }
    TObject* Value() const { return FValue; }
    uint32_t Hash() const { return FHash; }

private:
    QString FKey;
    TObject* FValue;
    uint32_t FHash;
};

class TAbstractEnumerator {
public:
    virtual ~TAbstractEnumerator() = default;
    virtual int GetCount() const = 0;
    virtual bool InRange() const { return FIndex >= 0 && FIndex < GetCount(); }
    virtual bool MoveNext() {
        ++FIndex;
        return InRange();
    }
    virtual TObject* GetCurrent() = 0;
    void ResetIndex() { FIndex = -1; }
    int Index() const { return FIndex; }

protected:
    void CheckRange() const;
    int FIndex = -1;
};

class TSimpleEnumerator : public TAbstractEnumerator, public IEnumerator {
public:
    explicit TSimpleEnumerator(const std::vector<TObject*>& Items) : FItems(Items) {}
    int GetCount() const override { return int(FItems.size()); }
    TObject* GetCurrent() override;
    bool MoveNext() override { return TAbstractEnumerator::MoveNext(); }
    void Reset() override { ResetIndex(); }
    TObject* Current() override { return GetCurrent(); }

private:
    const std::vector<TObject*>& FItems;
};

class TBaseDictionaryEnumerator : public TAbstractEnumerator, public IDictionaryEnumerator {
public:
    explicit TBaseDictionaryEnumerator(const std::vector<TDictionaryEntry*>& Entries) : FEntries(Entries) {}
    int GetCount() const override { return int(FEntries.size()); }
    TObject* GetCurrent() override { return Entry(); }
    bool MoveNext() override { return TAbstractEnumerator::MoveNext(); }
    void Reset() override { ResetIndex(); }
    TObject* Current() override { return GetCurrent(); }
    TDictionaryEntry* Entry() override;
    QString Key() override;
    TObject* Value() override;

private:
    const std::vector<TDictionaryEntry*>& FEntries;
};

class TDictionaryEnumerator : public TBaseDictionaryEnumerator {
public:
    using TBaseDictionaryEnumerator::TBaseDictionaryEnumerator;
};

class TCollectionSimple : public TObject {
public:
    virtual int Count() const = 0;
};

class TDictionarySimple : public TCollectionSimple {
public:
    TDictionarySimple();
    ~TDictionarySimple() override;
    TDictionarySimple(const TDictionarySimple&) = delete;
    TDictionarySimple& operator=(const TDictionarySimple&) = delete;

    // Appends an entry; the dictionary owns Value once the call succeeded. A key already present
    // raises ArgumentException "Element with key "<key>" already exist." and changes nothing
    // (Value stays the caller's).
    TDictionaryEntry* Add(const QString& Key, TObject* Value);
    TDictionaryEntry* AddKey(const QString& Key) { return Add(Key, nullptr); }
    bool ContainsKey(const QString& Key) const { return Find(Key) != nullptr; }
    TDictionaryEntry* Find(const QString& Key) const;
    // Frees the entry (and its value); a missing key raises ArgumentException "Key "<key>" not found".
    void Remove(const QString& Key);
    // Frees every entry and with it every value.
    void Clear();
    int Count() const override { return int(FItems.size()); }
    TDictionaryEntry* Item(int Index) const;
    IDictionaryEnumerator* GetEnumerator() { return &FEnumerator; }

protected:
    // Frees one entry; none raises ArgumentNullException.
    virtual void FreeItemObject(TDictionaryEntry* Entry);
    int IndexOfKey(const QString& Key) const;

    std::vector<TDictionaryEntry*> FItems;
    // The entries by the hash of their key, so that a look-up does not walk every entry.
    std::unordered_multimap<uint32_t, TDictionaryEntry*> FByHash;
    TDictionaryEnumerator FEnumerator;
};

class TSimpleHashtable : public TDictionarySimple {};
class THashtable : public TSimpleHashtable {};

class TSimpleOwneredHashTable : public TSimpleHashtable {
public:
    explicit TSimpleOwneredHashTable(TObject* Owner = nullptr) : FOwner(Owner) {}
    TObject* Owner() const { return FOwner; }
    void SetOwner(TObject* Owner) { FOwner = Owner; }

private:
    TObject* FOwner;
};

class TOwneredHashTable : public TSimpleOwneredHashTable {
public:
    using TSimpleOwneredHashTable::TSimpleOwneredHashTable;
};

class TSimpleOwneredObjectList : public TCollectionSimple {
public:
    TSimpleOwneredObjectList(TObject* Owner, bool OwnsObjects);
    ~TSimpleOwneredObjectList() override;
    TSimpleOwneredObjectList(const TSimpleOwneredObjectList&) = delete;
    TSimpleOwneredObjectList& operator=(const TSimpleOwneredObjectList&) = delete;

    virtual bool CanAdd(TObject* Object) { return true; }
    // Appends; refused objects raise ArgumentException "Объект не может быть добавлен в список."
    // and stay the caller's.
    virtual int Add(TObject* Object);
    void Insert(int Index, TObject* Object);
    virtual void Clear();
    bool Contains(TObject* Object) const { return IndexOf(Object) >= 0; }
    int IndexOf(TObject* Object) const;
    int Remove(TObject* Object);
    void Delete(int Index);
    TObject* Item(int Index) const;
    void SetItem(int Index, TObject* Object);
    TObject* Owner() const { return FOwner; }
    void SetOwner(TObject* Owner) { FOwner = Owner; }
    bool OwnsObjects() const { return FOwnsObjects; }
    int Count() const override { return int(FItems.size()); }
    IEnumerator* GetEnumerator() { return &FEnumerator; }

private:
    void CheckIndex(int Index, bool AllowEnd) const;
    void Release(TObject* Object);

    TObject* FOwner;
    bool FOwnsObjects;
    std::vector<TObject*> FItems;
    TSimpleEnumerator FEnumerator;
};

class TOwneredObjectList : public TSimpleOwneredObjectList {
public:
    using TSimpleOwneredObjectList::TSimpleOwneredObjectList;
};
