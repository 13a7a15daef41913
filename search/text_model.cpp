#include "search/text_model.h"

#include "search/global_code.h"

#include <QDate>
#include <QTime>

// ---- TWorkSpace

TWorkSpace::TWorkSpace(const QString& Key) : FKey(Key) {
    if (Key.size() > MaxWorkSpaceKeyLength)
        throw ArgumentException(
            QStringLiteral("Размер ключа не должен привашать %1 символов!").arg(MaxWorkSpaceKeyLength));
}

// ---- TDocumentFieldList

TDocumentField* TDocumentFieldList::Field(int Index) const {
    return static_cast<TDocumentField*>(Item(Index)->Value());
}

TDocumentField* TDocumentFieldList::FindField(const QString& Name) const {
    TDictionaryEntry* e = Find(Name);
    return e ? static_cast<TDocumentField*>(e->Value()) : nullptr;
}

// ---- TDocument

TDocument::TDocument(float Boost) : FFields(std::make_unique<TDocumentFieldList>(this)), FBoost(Boost) {}

TDocument::~TDocument() = default;

void TDocument::AddField(std::unique_ptr<TDocumentField> Field) {
    if (!Field)
        throw ArgumentNullException(QStringLiteral("TDocument.AddField - Invalid argument!"));
    FFields->Add(Field->Name(), Field.get());
    Field.release();
}

QString TDocument::ToString() const {
    QString s;
    for (int i = 0; i < FFields->Count(); ++i)
        s += QStringLiteral("\r\n") + FFields->Field(i)->ToString();
    return s;
}

// ---- TDocumentField

TDocumentField::TDocumentField(const QString& Name, const QString& Value, TDocumentFieldFlags Flags,
                               bool IsPrimary, uint8_t ValueEncoding)
    : FIsPrimary(IsPrimary), FName(Name), FFlags(Flags), FValue(Value), FValueEncoding(ValueEncoding) {
    CheckFlags(false);
}

TDocumentField::TDocumentField(const QString& Name, std::unique_ptr<TTextReader> Reader,
                               TDocumentFieldFlags Flags, bool IsPrimary, uint8_t ValueEncoding)
    : FIsPrimary(IsPrimary), FName(Name), FFlags(Flags), FValueEncoding(ValueEncoding) {
    CheckFlags(false);
    FReader = std::move(Reader);
}

TDocumentField::TDocumentField(TKindCheck, bool AllowDateTime, const QString& Name, const QString& Value,
                               TDocumentFieldFlags Flags, bool IsPrimary, uint8_t ValueEncoding)
    : FIsPrimary(IsPrimary), FName(Name), FFlags(Flags), FValue(Value), FValueEncoding(ValueEncoding) {
    CheckFlags(AllowDateTime);
}

void TDocumentField::CheckFlags(bool AllowDateTime) const {
    if (FIsPrimary && !FFlags.testFlag(TDocumentFieldFlag::Stored))
        throw ArgumentException(QStringLiteral("Ключевое поле должно быть сохранено в индексе!"));
    if (!AllowDateTime && FFlags.testFlag(TDocumentFieldFlag::DateTime))
        throw ArgumentException(QStringLiteral(
            "Для определения поля DateTime необходимо использовать класс TDateTimeDocumentFieldDB!"));
}

QString TDocumentField::ToString() const {
    return QStringLiteral(" Field:\r\n  FieldName:  %1\r\n  FieldValue : %2\r\n  FieldFlagValue : %3\r\n"
                          "  FieldBoost : %4\r\n  FieldIsPimary : %5")
        .arg(FName, FValue)
        .arg(int(FlagValue()))
        .arg(double(FBoost), 0, 'f', 2)
        .arg(IfThenWide(FIsPrimary, QStringLiteral("True"), QStringLiteral("False")));
}

// ---- date and GUID fields

namespace {
TDocumentFieldFlags CheckedKindFlags(const char* className, TDocumentFieldFlags Flags) {
    if (Flags.testFlag(TDocumentFieldFlag::Tokenized))
        throw ArgumentException(QStringLiteral("Поле документа (%1). Дата не может быть токенизирована!")
                                    .arg(QLatin1String(className)));
    if (Flags.testFlag(TDocumentFieldFlag::Indexed))
        throw ArgumentException(
            QStringLiteral("Поле документа (%1). По дате не может производится поиск - только фильтрация!")
                .arg(QLatin1String(className)));
    return Flags;
}
} // namespace

int32_t TDateTimeDocumentFieldDB::PackDosDateTime(TDateTime Value) {
    const QDateTime dt = QDateTimeFromDateTime(Value, Qt::UTC);
    const QDate d = dt.date();
    const QTime t = dt.time();
    if (!d.isValid() || d.year() < 1980 || d.year() > 2107)
        return 0;
    const uint32_t packed = (uint32_t(d.year() - 1980) << 25) | (uint32_t(d.month()) << 21) |
                            (uint32_t(d.day()) << 16) | (uint32_t(t.hour()) << 11) |
                            (uint32_t(t.minute()) << 5) | uint32_t(t.second() / 2);
    return int32_t(packed);
}

TDateTime TDateTimeDocumentFieldDB::UnpackDosDateTime(int32_t Packed) {
    const uint32_t p = uint32_t(Packed);
    const int year = int((p >> 25) & 0x7F) + 1980;
    const int month = int((p >> 21) & 0x0F);
    const int day = int((p >> 16) & 0x1F);
    const int hour = int((p >> 11) & 0x1F);
    const int minute = int((p >> 5) & 0x3F);
    const int second = int(p & 0x1F) * 2;
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return 0;
    return EncodeDateTime(year, month, day, hour, minute, second);
}

TDateTimeDocumentFieldDB::TDateTimeDocumentFieldDB(const QString& Name, TDateTime DateTime,
                                                   TDocumentFieldFlags Flags, bool IsPrimary)
    : TDocumentFieldDB(TKindCheck{}, true, Name, QString::number(PackDosDateTime(DateTime)),
                       CheckedKindFlags("TDateTimeDocumentFieldDB", Flags) | TDocumentFieldFlag::DateTime,
                       IsPrimary, ValueEncodingUnicode),
      FDateTime(DateTime) {}

void TDateTimeDocumentFieldDB::SetValue(const QString& Text) {
    FValue = Text.trimmed();
    bool ok = false;
    const qlonglong v = FValue.toLongLong(&ok);
    if (!ok)
        throw ArgumentException(QStringLiteral("Не верная строка представления даты! (надо целое число!)"));
    FDateTime = UnpackDosDateTime(int32_t(uint32_t(quint64(v) & 0xFFFFFFFFu)));
}

TGUIDDocumentFieldDB::TGUIDDocumentFieldDB(const QString& Name, const TGUID& Guid, TDocumentFieldFlags Flags,
                                           bool IsPrimary)
    : TDocumentFieldDB(TKindCheck{}, false, Name, Guid.ToString(),
                       CheckedKindFlags("TGUIDDocumentFieldDB", Flags) | TDocumentFieldFlag::GUID, IsPrimary,
                       ValueEncodingUnicode) {}

QString TGUIDDocumentFieldDB::ToString() const {
    return TDocumentFieldDB::ToString() + QStringLiteral("\r\nguid - ") + FValue;
}

// ---- terms

TTerm::TTerm(int32_t Number, const QString& Text) : FNumber(Number), FText(Text.left(MaxTermLength)) {}

int TTerm::CompareTo(const TTerm& Other) const {
    return WideCompare(GetText(), Other.GetText());
}

TTerm& TTerm::AssignTo(TTerm& Other) const {
    Other.SetText(GetText());
    return Other;
}

int TTermDB::CompareTo(const TTerm& Other) const {
    const int c = TTerm::CompareTo(Other);
    if (c != 0)
        return c;
    if (const auto* o = dynamic_cast<const TTermDB*>(&Other))
        return TermID - o->TermID;
    return 0;
}

TTerm& TTermDB::AssignTo(TTerm& Other) const {
    TTerm::AssignTo(Other);
    if (auto* o = dynamic_cast<TTermDB*>(&Other))
        o->TermID = TermID;
    return Other;
}

TDocumentTerm::TDocumentTerm(int32_t Number)
    : TTermDB(Number), FPositions(std::make_unique<TDocumentTermPositionList>(this)) {}

QString TDocumentTerm::GetText() const {
    return FEntry ? FEntry->Key() : TTermDB::GetText();
}

void TDocumentTermDB::AddPosition(TDocumentFieldDB* Field, uint16_t Ordinal, uint32_t Start) {
    auto position = std::make_unique<TDocumentTermPosition>(Field, Ordinal, Start);
    FPositions->Add(position.get());
    position.release();
}

TDocumentTermPosition* TDocumentTermPositionList::Position(int Index) const {
    return static_cast<TDocumentTermPosition*>(Item(Index));
}

TDocumentTermDB* TDocumentTermList::FindOrAdd(const QString& Text) {
    const QString key = Text.left(MaxTermLength);
    if (TDictionaryEntry* e = Find(key))
        return static_cast<TDocumentTermDB*>(e->Value());
    std::unique_ptr<TDocumentTermDB> term(FTermClass());
    TDictionaryEntry* entry = Add(key, term.get());
    TDocumentTermDB* t = term.release();
    t->SetEntry(entry);
    return t;
}

TDocumentTermDB* TDocumentTermList::Term(int Index) const {
    return static_cast<TDocumentTermDB*>(Item(Index)->Value());
}

void TDocumentTermList::ClearPositions() {
    for (TDictionaryEntry* e : FItems)
        static_cast<TDocumentTermDB*>(e->Value())->ClearPositions();
}
