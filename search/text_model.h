#pragma once
// The in-memory form of what the full-text index stores: workspace, document with named fields,
// terms and their positions. Public API: stable (TWorkSpace, TWorkSpaceDB, TDocument,
// TDocumentDB, TDocumentField, TDocumentFieldDB, TDateTimeDocumentFieldDB, TGUIDDocumentFieldDB,
// TTerm, TTermDB, TDocumentTerm, TDocumentTermDB, TDocumentTermPosition, TDocumentFieldList,
// TDocumentTermList, TDocumentTermPositionList).
//
// Identifiers of the DB classes: -1 not yet known (to be looked up), -2 known to be missing (to be
// generated), anything else the row's identifier. Every DB object starts at -1.
#include "platform/date_time.h"
#include "platform/guid.h"
#include "search/net_collections.h"
#include "search/net_strings.h"

#include <QFlags>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

constexpr int32_t IdUnknown = -1;
constexpr int32_t IdMissing = -2;
constexpr int MaxWorkSpaceKeyLength = 40;
constexpr int MaxTermLength = 25;

enum class TDocumentFieldFlag : uint8_t {
    Stored = 1,    // the value is written to the index
    Indexed = 2,   // the field can be searched
    Tokenized = 4, // the value is analysed and its terms go into the index
    DateTime = 8,  // only TDateTimeDocumentFieldDB
    GUID = 16,     // only TGUIDDocumentFieldDB
};
Q_DECLARE_FLAGS(TDocumentFieldFlags, TDocumentFieldFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDocumentFieldFlags)

// Value encoding: how the index writes a field's value.
constexpr uint8_t ValueEncodingUnicode = 0;
constexpr uint8_t ValueEncodingUTF8 = 1;

class TWorkSpace : public TObject {
public:
    // A key longer than 40 characters raises ArgumentException.
    explicit TWorkSpace(const QString& Key);
    const QString& Key() const { return FKey; }

private:
    QString FKey;
};

class TWorkSpaceDB : public TWorkSpace {
public:
    using TWorkSpace::TWorkSpace;
    int32_t WorkspaceID = IdUnknown;
};

class TDocumentField;
class TDocumentFieldDB;

// Field name to field, in the order added; owns the fields.
class TDocumentFieldList : public TOwneredHashTable {
public:
    using TOwneredHashTable::TOwneredHashTable;
    TDocumentField* Field(int Index) const;
    TDocumentField* FindField(const QString& Name) const;
};

class TDocument : public TObject {
public:
    explicit TDocument(float Boost = 1.0f);
    ~TDocument() override;
    virtual void SetWorkSpace(TWorkSpace* WorkSpace) { FWorkSpace = WorkSpace; }
    virtual QString ToString() const;

    // Adds the field under its name and owns it. A second field of that name raises
    // ArgumentException "Element with key "<name>" already exist." and leaves the document as it
    // was (the refused field is freed).
    void AddField(std::unique_ptr<TDocumentField> Field);

    TWorkSpace* WorkSpace() const { return FWorkSpace; }
    TDocumentFieldList* Fields() const { return FFields.get(); }
    float Boost() const { return FBoost; }

private:
    TWorkSpace* FWorkSpace = nullptr; // not owned
    std::unique_ptr<TDocumentFieldList> FFields;
    float FBoost;
};

class TDocumentDB : public TDocument {
public:
    using TDocument::TDocument;
    int32_t DocumentID = IdUnknown;
};

class TDocumentField : public TObject {
public:
    // Checks, in order: IsPrimary without Stored, then DateTime in the flags; both raise
    // ArgumentException.
    TDocumentField(const QString& Name, const QString& Value, TDocumentFieldFlags Flags, bool IsPrimary,
                   uint8_t ValueEncoding);
    // As above with a reader over the text to analyse instead of a value; the field owns the reader.
    TDocumentField(const QString& Name, std::unique_ptr<TTextReader> Reader, TDocumentFieldFlags Flags,
                   bool IsPrimary, uint8_t ValueEncoding);

    virtual void SetValue(const QString& Text) { FValue = Text; }
    virtual QString ToString() const;

    uint8_t FlagValue() const { return uint8_t(FFlags.toInt()); }
    TTextReader* Reader() const { return FReader.get(); }
    bool IsPrimary() const { return FIsPrimary; }
    float Boost() const { return FBoost; }
    const QString& Name() const { return FName; }
    TDocumentFieldFlags Flags() const { return FFlags; }
    bool HasFlag(TDocumentFieldFlag F) const { return FFlags.testFlag(F); }
    const QString& Value() const { return FValue; }
    uint8_t ValueEncoding() const { return FValueEncoding; }

protected:
    struct TKindCheck {};
    // For the date and GUID classes: their own checks ran already; DateTime is allowed when AllowDateTime.
    TDocumentField(TKindCheck, bool AllowDateTime, const QString& Name, const QString& Value,
                   TDocumentFieldFlags Flags, bool IsPrimary, uint8_t ValueEncoding);
    void CheckFlags(bool AllowDateTime) const;

    std::unique_ptr<TTextReader> FReader;
    bool FIsPrimary;
    float FBoost = 1.0f;
    QString FName;
    TDocumentFieldFlags FFlags;
    QString FValue;
    uint8_t FValueEncoding;
};

class TDocumentFieldDB : public TDocumentField {
public:
    using TDocumentField::TDocumentField;
    int32_t DocumentFieldID = IdUnknown;
};

// A date field. Its value is the decimal text of the date and time packed in the MS-DOS format as
// a signed 32-bit number (0 for years before 1980 or after 2107).
class TDateTimeDocumentFieldDB : public TDocumentFieldDB {
public:
    TDateTimeDocumentFieldDB(const QString& Name, TDateTime DateTime, TDocumentFieldFlags Flags,
                             bool IsPrimary);
    // Trims the text and makes it the value, then keeps the date its low 32 bits pack; a text
    // that is not an integer raises ArgumentException (after the value was replaced).
    void SetValue(const QString& Text) override;
    TDateTime DateTime() const { return FDateTime; }

    static int32_t PackDosDateTime(TDateTime Value);
    // 0 when the packed value is not a valid date.
    static TDateTime UnpackDosDateTime(int32_t Packed);

private:
    TDateTime FDateTime = 0;
};

// A GUID field: the value is the braced upper-case GUID text.
class TGUIDDocumentFieldDB : public TDocumentFieldDB {
public:
    TGUIDDocumentFieldDB(const QString& Name, const TGUID& Guid, TDocumentFieldFlags Flags, bool IsPrimary);
    TGUID GetGUID() const { return TGUID::FromString(FValue); }
    QString ToString() const override;
};

class TDocumentTermDB;
class TDocumentTermPosition;

// The positions of one term, in the order added; owns them.
class TDocumentTermPositionList : public TOwneredObjectList {
public:
    explicit TDocumentTermPositionList(TObject* Owner) : TOwneredObjectList(Owner, true) {}
    TDocumentTermPosition* Position(int Index) const;
};

class TTerm : public TObject {
public:
    explicit TTerm(int32_t Number = 0, const QString& Text = QString());
    virtual QString GetText() const { return FText; }
    void SetText(const QString& Text) { FText = Text.left(MaxTermLength); }
    // Case-sensitive comparison of the texts by the user's locale; for DB terms with equal texts,
    // TermID minus the other's TermID.
    virtual int CompareTo(const TTerm& Other) const;
    // Copies the text (and for DB terms the TermID) into Other; returns Other.
    virtual TTerm& AssignTo(TTerm& Other) const;
    int32_t Number() const { return FNumber; }

private:
    int32_t FNumber;
    QString FText;
};

class TTermDB : public TTerm {
public:
    using TTerm::TTerm;
    int CompareTo(const TTerm& Other) const override;
    TTerm& AssignTo(TTerm& Other) const override;
    int32_t TermID = IdUnknown;
};

class TDocumentTerm : public TTermDB {
public:
    explicit TDocumentTerm(int32_t Number = 0);
    // The key of the dictionary entry under which the term is stored.
    QString GetText() const override;
    virtual void AddPosition(TDocumentFieldDB* Field, uint16_t Ordinal, uint32_t Start) = 0;
    uint16_t PositionCount() const { return uint16_t(FPositions->Count()); }
    TDocumentTermPosition* Position(int Index) const { return FPositions->Position(Index); }
    void ClearPositions() { FPositions->Clear(); }
    void SetEntry(TDictionaryEntry* Entry) { FEntry = Entry; }
    TDictionaryEntry* Entry() const { return FEntry; }

protected:
    TDictionaryEntry* FEntry = nullptr;
    std::unique_ptr<TDocumentTermPositionList> FPositions;
};

class TDocumentTermDB : public TDocumentTerm {
public:
    using TDocumentTerm::TDocumentTerm;
    void AddPosition(TDocumentFieldDB* Field, uint16_t Ordinal, uint32_t Start) override;
};

class TBaseDocumentTermPosition : public TObject {
public:
    TBaseDocumentTermPosition(TDocumentFieldDB* Field, uint16_t Ordinal, uint32_t Start)
        : Start(Start), Ordinal(Ordinal), Field(Field) {}
    uint32_t Start;          // 0-based character offset of the term in the field's text
    uint16_t Ordinal;        // 1-based ordinal among the kept terms of the field
    TDocumentFieldDB* Field; // not owned
};

class TDocumentTermPosition : public TBaseDocumentTermPosition {
public:
    using TBaseDocumentTermPosition::TBaseDocumentTermPosition;
};

// Term text to TDocumentTermDB, in the order first added; owns the terms.
class TDocumentTermList : public THashtable {
public:
    using TTermClass = std::function<TDocumentTermDB*()>;
    explicit TDocumentTermList(TTermClass TermClass = [] { return new TDocumentTermDB(); })
        : FTermClass(std::move(TermClass)) {}
    // The term of the text's first 25 characters, created (identifier -1, no positions) when new.
    TDocumentTermDB* FindOrAdd(const QString& Text);
    TDocumentTermDB* Term(int Index) const;
    // Clears the positions of every term; the terms stay.
    void ClearPositions();

private:
    TTermClass FTermClass;
};
