#include "common/proptree/skin_properties.h"
#include "platform/date_time.h"
#include "platform/xml_lite.h"
#include "proptree_support.h"

#include <QBuffer>
#include <QLocale>
#include <QRegularExpression>

namespace {
// Loads a property of the given type from a node with the given attributes.
template <class T> std::unique_ptr<T> LoadNode(std::initializer_list<std::pair<QString, QString>> attrs) {
    TXmlNode node("P");
    for (const auto& [n, v] : attrs)
        node.SetAttribute(n, v);
    auto p = std::make_unique<T>(nullptr, "P");
    p->LoadFromXMLNode(&node, nullptr);
    return p;
}
template <class T> QString SavedValue(T& p, const QString& attr = "value") {
    TXmlNode node("P");
    p.SaveToXMLNode(&node, nullptr);
    return node.Attribute(attr);
}
} // namespace

TEST(SkinTypes, IntegerAndFloatTexts) {
    struct {
        const char* text;
        std::optional<int32_t> value;
    } ints[] = {{"24", 24},
                {"-7", -7},
                {"$1F", 31},
                {"$FFFFFFFF", -1},
                {"abc", std::nullopt},
                {"", std::nullopt},
                {"2147483648", std::nullopt},
                {"-2147483648", INT32_MIN},
                {"$100000000", std::nullopt}};
    for (const auto& c : ints)
        EXPECT_EQ(SkinStrToInt(c.text), c.value) << c.text;
    EXPECT_EQ(LoadNode<TSkinIntegerProperty>({})->GetAsInteger(), 0);
    EXPECT_EQ(LoadNode<TSkinIntegerProperty>({{"value", "$1F"}})->GetAsInteger(), 31);
    EXPECT_EQ(LoadNode<TSkinIntegerProperty>({{"value", "abc"}})->GetAsInteger(), 0);

    struct {
        double v;
        const char* text;
    } floats[] = {{0.2, "0.2"},         {0, "0"},
                  {-1.5, "-1.5"},       {100, "100"},
                  {1e20, "1E20"},       {1.5e-7, "1.5E-7"},
                  {0.00001, "0.00001"}, {123456789012345.0, "123456789012345"},
                  {1e15, "1E15"},       {1.0 / 3.0, "0.333333333333333"}};
    for (const auto& c : floats) {
        EXPECT_EQ(SkinFloatToStr(c.v), c.text);
        ASSERT_TRUE(SkinStrToFloat(c.text).has_value()) << c.text;
    }
    EXPECT_EQ(SkinStrToFloat("0.2"), 0.2);
    EXPECT_FALSE(SkinStrToFloat("0,2").has_value());
    EXPECT_FALSE(SkinStrToFloat("1.2.3").has_value());

    // The number forms do not follow the user's locale.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TSkinDoubleProperty d(nullptr, "D");
    d.SetAsDouble(0.2);
    EXPECT_EQ(SavedValue(d), "0.2");
    EXPECT_EQ(LoadNode<TSkinDoubleProperty>({{"value", "0.2"}})->GetAsDouble(), 0.2);
    QLocale::setDefault(saved);
}

TEST(SkinTypes, BooleanColourAndDateTexts) {
    EXPECT_FALSE(LoadNode<TSkinBooleanProperty>({{"value", "yes"}})->GetAsBoolean());
    EXPECT_TRUE(LoadNode<TSkinBooleanProperty>({{"value", "1"}})->GetAsBoolean());
    EXPECT_TRUE(LoadNode<TSkinBooleanProperty>({{"value", "tRuE"}})->GetAsBoolean());
    EXPECT_FALSE(LoadNode<TSkinBooleanProperty>({{"value", "0.0"}})->GetAsBoolean());

    EXPECT_EQ(LoadNode<TSkinColorProperty>({{"value", "clBtnFace"}})->GetAsColor(), int32_t(0xFF00000F));
    EXPECT_EQ(LoadNode<TSkinColorProperty>({{"value", "$FF0000"}})->GetAsColor(), 0x000000FF);
    EXPECT_EQ(LoadNode<TSkinColorProperty>({{"value", "red"}})->GetAsColor(), clNone);
    EXPECT_EQ(LoadNode<TSkinColorProperty>({})->GetAsColor(), clNone);
    EXPECT_EQ(SkinColorToString(0x00123456), "$00563412");
    EXPECT_EQ(StringToSkinColor("$00563412"), 0x00123456);
    EXPECT_EQ(SkinColorToString(0x000000FF), "clRed");
    EXPECT_EQ(SkinColorToString(clNone), "clNone");

    const TSkinDateTime when = EncodeDateTime(2026, 12, 12, 0, 29, 18, 0);
    EXPECT_EQ(SkinDateTimeToStr(when), "12.12.2026 00:29:18.000 12.12.2026 00:29:18.000");
    EXPECT_EQ(SkinDateTimeToStr(EncodeDateTime(2026, 12, 12)), "12.12.2026 00:00:00.000");
    EXPECT_EQ(SkinDateTimeToStr(EncodeDateTime(2026, 12, 12, 0, 0, 0, 500)), "12.12.2026 00:00:00.500");
    EXPECT_DOUBLE_EQ(*SkinStrToDateTime(SkinDateTimeToStr(when)), when);
    EXPECT_EQ(LoadNode<TSkinDateTimeProperty>({{"value", "31.02.2026 00:00:00.000"}})->GetAsDataTime(), 0);
    EXPECT_DOUBLE_EQ(*SkinStrToDateTime("01.01.1800 12:00:00.000"), EncodeDateTime(1800, 1, 1, 12));
    EXPECT_DOUBLE_EQ(*SkinStrToDateTime(SkinDateTimeToStr(-1000.75)), -1000.75);

    const TGUID g = TGUID::FromString("{6A2F3B1C-0000-4000-8000-00AABBCCDDEE}");
    EXPECT_EQ(LoadNode<TSkinGUIDProperty>({{"value", g.ToString()}})->GetAsGUID(), g);
    EXPECT_TRUE(LoadNode<TSkinGUIDProperty>({{"value", "nonsense"}})->GetAsGUID().IsNull());

    TSkinGPColorProperty gp(nullptr, "G");
    gp.SetAsGPColor(0x80FF0000u);
    EXPECT_EQ(SavedValue(gp), "$80FF0000");
    EXPECT_EQ(LoadNode<TSkinGPColorProperty>({{"value", "$80FF0000"}})->GetAsGPColor(), 0x80FF0000u);
}

TEST(SkinTypes, PointPairsRectsPolygonsAndSets) {
    TSkinPointProperty pt(nullptr, "P");
    pt.SetAsPoint({3, 7});
    EXPECT_EQ(SavedValue(pt), "(3,7);");
    EXPECT_EQ(LoadNode<TSkinPointProperty>({{"value", "( 3 , 7 )"}})->GetAsPoint(), QPoint(3, 7));
    auto unchanged = LoadNode<TSkinPointProperty>({{"value", "(3;7)"}});
    EXPECT_EQ(unchanged->GetAsPoint(), QPoint(0, 0));
    EXPECT_EQ(LoadNode<TSkinPointProperty>({{"value", "($A,-4)"}})->GetAsPoint(), QPoint(10, -4));

    EXPECT_EQ(LoadNode<TSkinRectProperty>({{"value", "(1,2);(3,4);"}})->GetAsRect(), (TSkinRect{1, 2, 3, 4}));
    EXPECT_EQ(LoadNode<TSkinRectProperty>({{"value", "(1,2)(3,4)"}})->GetAsRect(), TSkinRect{});

    EXPECT_EQ(LoadNode<TSkinPolygonProperty>({{"value", "(1,1);(2,2);(3,3);"}})->GetAsPolygon().size(), 3);
    EXPECT_TRUE(LoadNode<TSkinPolygonProperty>({{"value", ""}})->GetAsPolygon().isEmpty());

    // A number that does not parse raises; the polygon keeps the points read before it.
    TXmlNode bad("P");
    bad.SetAttribute("value", "(1,1);(x,2);");
    TSkinPolygonProperty poly(nullptr, "P");
    EXPECT_THROW(poly.LoadFromXMLNode(&bad, nullptr), ESkinStorageError);
    EXPECT_EQ(poly.GetAsPolygon(), TPolygon({QPoint(1, 1)}));

    auto set = LoadNode<TSkinSetProperty>({{"value", " Bold, Italic ,,Underline"}});
    EXPECT_EQ(set->GetAsSet(), QStringList({"Bold", "Italic", "", "Underline"}));
    EXPECT_TRUE(set->ExistsElem("italic"));
}

TEST(SkinTypes, AccessorConversions) {
    TSkinIntegerProperty i(nullptr, "I");
    i.SetAsInteger(256);
    EXPECT_FALSE(i.GetAsBoolean());
    i.SetAsWideString("zz");
    EXPECT_EQ(i.GetAsInteger(), 256);
    i.SetAsDouble(-3.9);
    EXPECT_EQ(i.GetAsInteger(), -3);
    i.SetAsDouble(1e12); // outside the 32-bit range: ignored
    EXPECT_EQ(i.GetAsInteger(), -3);

    TSkinBooleanProperty b(nullptr, "B");
    b.SetAsInteger(0x102);
    EXPECT_EQ(b.GetAsInteger(), 2);
    EXPECT_TRUE(b.GetAsBoolean());
    EXPECT_EQ(b.GetAsWideString(), "True");

    TSkinWideStringProperty w(nullptr, "W");
    w.SetAsColor(0x000000FF);
    EXPECT_EQ(w.GetAsWideString(), "clRed");
    w.SetAsDouble(0.5);
    EXPECT_EQ(w.GetAsWideString(), "0.5");
    EXPECT_EQ(w.GetAsInteger(), 0);

    TSkinInt64Property l(nullptr, "L");
    l.SetAsInteger(-2);
    EXPECT_EQ(l.GetAsInt64(), -2);
    l.SetAsInt64(0x100000005LL);
    EXPECT_EQ(l.GetAsInteger(), 5);

    TSkinSizeProperty sz(nullptr, "S");
    sz.SetAsPoint({4, 5});
    EXPECT_EQ(sz.GetAsSize(), QSize(4, 5));
}

TEST(SkinTypes, RawStreamForms) {
    TSkinIntegerProperty i(nullptr, "I");
    i.SetAsInteger(0x11223344);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadWrite);
    EXPECT_TRUE(i.SaveToStream(&buf));
    EXPECT_EQ(bytes, QByteArray("\x44\x33\x22\x11", 4));

    // A value one byte short is refused, not half read.
    QByteArray shortBytes("\x01\x02\x03", 3);
    QBuffer shortBuf(&shortBytes);
    shortBuf.open(QIODevice::ReadOnly);
    EXPECT_FALSE(i.LoadFromStream(&shortBuf));
    EXPECT_EQ(i.GetAsInteger(), 0x11223344);
    EXPECT_FALSE(i.LoadFromStream(nullptr));

    TSkinGUIDProperty g(nullptr, "G");
    g.SetAsGUID(TGUID::FromString("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    QByteArray gb;
    QBuffer gbuf(&gb);
    gbuf.open(QIODevice::ReadWrite);
    EXPECT_TRUE(g.SaveToStream(&gbuf));
    EXPECT_EQ(gb.toHex(), "33221100554477668899aabbccddeeff");

    TSkinWideStringProperty w(nullptr, "W");
    QByteArray wb("A\0B", 3); // odd length: the last unit has a high byte 0
    QBuffer wbuf(&wb);
    wbuf.open(QIODevice::ReadOnly);
    EXPECT_TRUE(w.LoadFromStream(&wbuf));
    EXPECT_EQ(w.GetAsWideString(), QString("AB"));

    TSkinPointProperty p(nullptr, "P");
    EXPECT_FALSE(p.SaveToStream(&buf));
    TSkinBinaryProperty bin(nullptr, "Bin");
    EXPECT_TRUE(bin.LoadFromStream(nullptr));
}

TEST(SkinTypes, NewPictureAndBinaryPropertiesGetGuidFileNames) {
    TSkinBitmapProperty bmp(nullptr, "B");
    TSkinGPBitmapProperty gp(nullptr, "G");
    TSkinBinaryProperty bin(nullptr, "X");
    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F-]{36}\\}\\.bmp$").match(bmp.DataFileName()).hasMatch());
    EXPECT_TRUE(gp.DataFileName().endsWith(".bmp"));
    EXPECT_TRUE(bin.DataFileName().endsWith(".bin"));
    EXPECT_NE(bmp.DataFileName(), gp.DataFileName());
}
