#include "search/text_model.h"

#include <gtest/gtest.h>

namespace {
using F = TDocumentFieldFlag;

QString ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ArgumentException& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}
} // namespace

TEST(TextModel, WorkspaceKeyLimit) {
    EXPECT_EQ(TWorkSpace(QString(40, 'k')).Key().size(), 40);
    EXPECT_EQ(ErrorOf([] { TWorkSpaceDB w(QString(41, 'k')); }),
              QStringLiteral("Размер ключа не должен привашать 40 символов!"));
    EXPECT_EQ(TWorkSpaceDB("w").WorkspaceID, -1);
}

TEST(TextModel, FieldChecksInOrder) {
    struct Case {
        std::function<void()> make;
        QString error;
    } cases[] = {
        {[] { TDocumentField("n", "v", F::Indexed, true, 0); },
         QStringLiteral("Ключевое поле должно быть сохранено в индексе!")},
        // IsPrimary is checked before DateTime.
        {[] { TDocumentFieldDB("n", "v", F::DateTime, true, 0); },
         QStringLiteral("Ключевое поле должно быть сохранено в индексе!")},
        {[] { TDocumentFieldDB("n", "v", F::Stored | F::DateTime, false, 0); },
         QStringLiteral(
             "Для определения поля DateTime необходимо использовать класс TDateTimeDocumentFieldDB!")},
        {[] { TGUIDDocumentFieldDB("g", TGUID(), F::Stored | F::DateTime, false); },
         QStringLiteral(
             "Для определения поля DateTime необходимо использовать класс TDateTimeDocumentFieldDB!")},
        // The kind checks come first: Tokenized, then Indexed, then the common checks.
        {[] { TDateTimeDocumentFieldDB("d", 0, F::Tokenized | F::Indexed, true); },
         QStringLiteral("Поле документа (TDateTimeDocumentFieldDB). Дата не может быть токенизирована!")},
        {[] { TDateTimeDocumentFieldDB("d", 0, F::Indexed, true); },
         QStringLiteral("Поле документа (TDateTimeDocumentFieldDB). По дате не может производится поиск - "
                        "только фильтрация!")},
        {[] { TGUIDDocumentFieldDB("g", TGUID(), F::Tokenized, false); },
         QStringLiteral("Поле документа (TGUIDDocumentFieldDB). Дата не может быть токенизирована!")},
        {[] { TGUIDDocumentFieldDB("g", TGUID(), F::Indexed, false); },
         QStringLiteral("Поле документа (TGUIDDocumentFieldDB). По дате не может производится поиск - только "
                        "фильтрация!")},
        {[] { TGUIDDocumentFieldDB("g", TGUID(), F::Stored, true); }, QStringLiteral("<no error>")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.make), c.error);
}

TEST(TextModel, FlagValuesAndDiagnosticText) {
    TDocumentFieldDB f("Name", "Value", F::Stored | F::Indexed | F::Tokenized, true, ValueEncodingUTF8);
    EXPECT_EQ(f.FlagValue(), 7);
    EXPECT_EQ(f.DocumentFieldID, -1);
    EXPECT_EQ(f.Boost(), 1.0f);
    EXPECT_EQ(f.ToString(),
              QStringLiteral(" Field:\r\n  FieldName:  Name\r\n  FieldValue : Value\r\n"
                             "  FieldFlagValue : 7\r\n  FieldBoost : 1.00\r\n  FieldIsPimary : True"));
    const TGUID g = *TGUID::TryParse("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    TGUIDDocumentFieldDB gf("id", g, F::Stored, false);
    EXPECT_EQ(gf.FlagValue(), 17);
    EXPECT_EQ(gf.Value(), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_EQ(gf.GetGUID(), g);
    EXPECT_TRUE(
        gf.ToString().endsWith("FieldIsPimary : False\r\nguid - {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));

    TDocumentDB doc;
    doc.AddField(std::make_unique<TDocumentFieldDB>("a", "1", F::Stored, false, 0));
    doc.AddField(std::make_unique<TDocumentFieldDB>("b", "2", F::Stored, false, 0));
    EXPECT_EQ(doc.ToString(),
              "\r\n" + doc.Fields()->Field(0)->ToString() + "\r\n" + doc.Fields()->Field(1)->ToString());
}

TEST(TextModel, DateFieldPacksDosDateTime) {
    struct Case {
        TDateTime when;
        QString value;
    } cases[] = {
        {EncodeDateTime(1980, 1, 1), "2162688"},
        {EncodeDateTime(1979, 12, 31, 23, 59, 59), "0"},
        {EncodeDateTime(2108, 1, 1), "0"},
        {EncodeDateTime(2024, 5, 17, 13, 45, 31),
         QString::number((44 << 25) | (5 << 21) | (17 << 16) | (13 << 11) | (45 << 5) | 15)},
        // Years from 2044 set the sign bit: the value is negative.
        {EncodeDateTime(2100, 1, 1), QString::number(int32_t((120u << 25) | (1u << 21) | (1u << 16)))},
    };
    for (const auto& c : cases) {
        TDateTimeDocumentFieldDB f("d", c.when, F::Stored, false);
        EXPECT_EQ(f.Value(), c.value);
        EXPECT_EQ(f.FlagValue(), 9);
        EXPECT_EQ(f.ValueEncoding(), 0);
    }
    TDateTimeDocumentFieldDB f("d", 0, F::Stored, false);
    f.SetValue("  2162688 ");
    EXPECT_EQ(f.Value(), "2162688");
    EXPECT_DOUBLE_EQ(f.DateTime(), EncodeDateTime(1980, 1, 1));
    // Only the low 32 bits count.
    f.SetValue(QString::number((qint64(1) << 32) + 2162688));
    EXPECT_DOUBLE_EQ(f.DateTime(), EncodeDateTime(1980, 1, 1));
    EXPECT_EQ(ErrorOf([&] { f.SetValue(" 12x "); }),
              QStringLiteral("Не верная строка представления даты! (надо целое число!)"));
    EXPECT_EQ(f.Value(), "12x"); // replaced before the error
}

TEST(TextModel, DocumentRefusesSecondFieldOfAName) {
    TDocument doc(2.5f);
    EXPECT_EQ(doc.Boost(), 2.5f);
    TWorkSpaceDB ws("key");
    doc.SetWorkSpace(&ws);
    EXPECT_EQ(doc.WorkSpace(), &ws);
    doc.AddField(std::make_unique<TDocumentFieldDB>("title", "x", F::Stored, false, 0));
    EXPECT_EQ(
        ErrorOf([&] { doc.AddField(std::make_unique<TDocumentFieldDB>("title", "y", F::Stored, false, 0)); }),
        QStringLiteral("Element with key \"title\" already exist."));
    ASSERT_EQ(doc.Fields()->Count(), 1);
    EXPECT_EQ(doc.Fields()->FindField("title")->Value(), "x");
    // A field made from a reader owns it.
    auto rf = std::make_unique<TDocumentFieldDB>("body", std::make_unique<TWideStringReader>("text"),
                                                 F::Tokenized, false, 0);
    ASSERT_NE(rf->Reader(), nullptr);
    EXPECT_EQ(rf->Reader()->ReadToEnd(), "text");
}

TEST(TextModel, TermListCutsFindsAndKeepsIdentifiers) {
    TDocumentTermList terms;
    const QString t26 = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    TDocumentTermDB* a = terms.FindOrAdd(t26);
    EXPECT_EQ(a->GetText(), t26.left(25));
    EXPECT_EQ(a->TermID, -1);
    EXPECT_EQ(a->PositionCount(), 0);
    EXPECT_EQ(terms.FindOrAdd(t26.left(25) + "!"), a);
    EXPECT_EQ(terms.FindOrAdd(t26.left(25)), a);
    TDocumentTermDB* b = terms.FindOrAdd("other");
    EXPECT_NE(a, b);
    EXPECT_EQ(terms.Count(), 2);

    TDocumentFieldDB field("f", "v", F::Stored, false, 0);
    a->TermID = 7;
    a->AddPosition(&field, 1, 0);
    a->AddPosition(&field, 3, 12);
    b->AddPosition(&field, 2, 5);
    ASSERT_EQ(a->PositionCount(), 2);
    EXPECT_EQ(a->Position(1)->Ordinal, 3);
    EXPECT_EQ(a->Position(1)->Start, 12u);
    EXPECT_EQ(a->Position(1)->Field, &field);
    terms.ClearPositions();
    EXPECT_EQ(a->PositionCount(), 0);
    EXPECT_EQ(b->PositionCount(), 0);
    EXPECT_EQ(terms.FindOrAdd(t26)->TermID, 7);
}

TEST(TextModel, TermComparisonAndAssignment) {
    TTermDB x(0, "apple"), y(0, "apple"), z(0, "banana");
    x.TermID = 10;
    y.TermID = 4;
    EXPECT_EQ(x.CompareTo(y), 6);
    EXPECT_LT(x.CompareTo(z), 0);
    EXPECT_GT(z.CompareTo(x), 0);
    TTermDB copy;
    z.TermID = 3;
    z.AssignTo(copy);
    EXPECT_EQ(copy.GetText(), "banana");
    EXPECT_EQ(copy.TermID, 3);
    TTerm plain(1, QString(30, 'q'));
    EXPECT_EQ(plain.GetText().size(), 25);
}
