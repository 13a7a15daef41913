#include "common/proptree/skin_archiver.h"
#include "common/proptree/skin_properties.h"
#include "platform/xml_lite.h"
#include "proptree_support.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QtEndian>
#include <thread>

namespace {

QImage TestImage(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, Qt::blue);
    return img;
}

QByteArray Encoded(const QImage& img, const char* format) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return out;
}

// Fills an element with one property of every type; returns the expected XML types in order.
void FillAllTypes(TSkinElement* e) {
    (new TSkinIntegerProperty(e, "Int"))->SetAsInteger(-24);
    (new TSkinDoubleProperty(e, "Double"))->SetAsDouble(0.1 + 0.2);
    (new TSkinBooleanProperty(e, "Bool"))->SetAsBoolean(true);
    (new TSkinColorProperty(e, "Color"))->SetAsColor(0x00123456);
    (new TSkinGPColorProperty(e, "GPColor"))->SetAsGPColor(0x80FF0000u);
    (new TSkinWideStringProperty(e, "WStr"))->SetAsWideString(QStringLiteral("a<b>&\"c'\n\u4e2d\U0001F600"));
    (new TSkinPointProperty(e, "Point"))->SetAsPoint({3, -7});
    (new TSkinSizeProperty(e, "Size"))->SetAsSize({40, 20});
    (new TSkinRectProperty(e, "Rect"))->SetAsRect({1, 2, 3, 4});
    auto* bmp = new TSkinBitmapProperty(e, "Bmp");
    bmp->SetAsCreateBitmap(TestImage(8, 6, Qt::red));
    bmp->Transparent = true;
    bmp->TransparentColor = 0x00FF00FF;
    bmp->TransparentMode = TSkinTransparentMode::tmAuto;
    bmp->PixelFormat = TSkinPixelFormat::pf24bit;
    auto* set = new TSkinSetProperty(e, "Set");
    set->AddElem("Bold");
    set->AddElem("Italic");
    (new TSkinEllipseProperty(e, "Ellipse"))->SetAsRect({-5, -6, 7, 8});
    (new TSkinRoundRectProperty(e, "RoundRect"))->SetAsRoundRect({{0, 0, 10, 10}, QSize(3, 4)});
    (new TSkinPolygonProperty(e, "Poly"))->SetAsPolygon({{1, 1}, {2, 2}, {3, -3}});
    (new TSkinGPBitmapProperty(e, "GPBmp"))->SetAsCreateGPBitmap(TestImage(5, 5, Qt::green));
    (new TSkinInt64Property(e, "Int64"))->SetAsInt64(-9000000000000000000LL);
    (new TSkinDateTimeProperty(e, "DT"))->SetAsDataTime(46003.0204861111);
    (new TSkinGUIDProperty(e, "GUID"))
        ->SetAsGUID(TGUID::FromString("{6A2F3B1C-0000-4000-8000-00AABBCCDDEE}"));
    auto* bin = new TSkinBinaryProperty(e, "Bin");
    bin->SetData(QByteArray("\x00\xFF\x10 binary", 10));
}

void ExpectAllTypes(const TSkinElement* e, const TSkinElement* original) {
    ASSERT_EQ(e->PropertiesCount(), 19);
    ASSERT_EQ(original->PropertiesCount(), 19);
    for (int i = 0; i < 19; ++i) {
        const TSkinProperty* a = e->GetProperty(i);
        const TSkinProperty* b = original->GetProperty(i);
        SCOPED_TRACE(b->PropertyName().toStdString());
        EXPECT_EQ(a->PropertyName(), b->PropertyName());
        EXPECT_EQ(a->ClassType(), b->ClassType());
    }
    EXPECT_EQ(e->ReadIntegerProperty("Int", 0), -24);
    EXPECT_DOUBLE_EQ(e->ReadDoubleProperty("Double", 0), 0.3);
    EXPECT_TRUE(e->ReadBooleanProperty("Bool", false));
    EXPECT_EQ(e->FindPropertyByName("Color")->GetAsColor(), 0x00123456);
    EXPECT_EQ(e->ReadGPColorProperty("GPColor", 0), 0x80FF0000u);
    EXPECT_EQ(e->ReadWideStringProperty("WStr", ""), QStringLiteral("a<b>&\"c'\n\u4e2d\U0001F600"));
    EXPECT_EQ(e->FindPropertyByName("Point")->GetAsPoint(), QPoint(3, -7));
    EXPECT_EQ(e->FindPropertyByName("Size")->GetAsSize(), QSize(40, 20));
    EXPECT_EQ(e->FindPropertyByName("Rect")->GetAsRect(), (TSkinRect{1, 2, 3, 4}));
    auto* bmp = e->PropertyAs<TSkinBitmapProperty>("Bmp");
    ASSERT_NE(bmp, nullptr);
    EXPECT_TRUE(bmp->Transparent);
    EXPECT_EQ(bmp->TransparentColor, 0x00FF00FF);
    EXPECT_EQ(bmp->TransparentMode, TSkinTransparentMode::tmAuto);
    EXPECT_EQ(bmp->PixelFormat, TSkinPixelFormat::pf24bit);
    const QImage bi = bmp->GetAsCreateBitmap();
    ASSERT_FALSE(bi.isNull());
    EXPECT_EQ(bi.size(), QSize(8, 6));
    EXPECT_EQ(QColor(bi.pixel(7, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor(bi.pixel(0, 0)), QColor(Qt::blue));
    EXPECT_EQ(bmp->DataFileName(), original->FindPropertyByName("Bmp")->DataFileName());
    EXPECT_EQ(e->FindPropertyByName("Set")->GetAsSet(), QStringList({"Bold", "Italic"}));
    EXPECT_EQ(e->FindPropertyByName("Ellipse")->GetAsRect(), (TSkinRect{-5, -6, 7, 8}));
    EXPECT_EQ(e->FindPropertyByName("RoundRect")->GetAsRoundRect(),
              (TRoundRect{{0, 0, 10, 10}, QSize(3, 4)}));
    EXPECT_EQ(e->FindPropertyByName("Poly")->GetAsPolygon(), TPolygon({{1, 1}, {2, 2}, {3, -3}}));
    auto* gp = e->PropertyAs<TSkinGPBitmapProperty>("GPBmp");
    ASSERT_NE(gp, nullptr);
    EXPECT_EQ(gp->RawFormat(), "png"); // a picture made in memory is written as PNG
    const QImage gi = gp->GetAsCreateGPBitmap();
    ASSERT_FALSE(gi.isNull());
    EXPECT_EQ(QColor(gi.pixel(4, 4)), QColor(Qt::green));
    EXPECT_EQ(e->ReadInt64Property("Int64", 0), -9000000000000000000LL);
    EXPECT_NEAR(e->ReadDateTimeProperty("DT", 0), 46003.0204861111, 1e-8);
    EXPECT_EQ(e->ReadGUIDProperty("GUID", {}).ToString(), "{6A2F3B1C-0000-4000-8000-00AABBCCDDEE}");
    auto* bin = e->PropertyAs<TSkinBinaryProperty>("Bin");
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(bin->Data(), QByteArray("\x00\xFF\x10 binary", 10));
}

QByteArray ArchiveOf(const QList<QPair<QString, QByteArray>>& entries) {
    TSkinArchiver a;
    for (const auto& [n, d] : entries)
        a.PutBytes(n, d);
    QByteArray out;
    EXPECT_TRUE(a.SaveToBytes(out));
    return out;
}

} // namespace

class SkinStorageForms : public PropTreeTest {};

TEST_F(SkinStorageForms, EveryTypeRoundTripsThroughArchiveAndDocument) {
    TSkinStorage s("Skin");
    TSkinElement* button = s.RootSkinElement()->CreateAndAddChild("Button");
    FillAllTypes(button);
    for (bool readable : {true, false})
        for (bool full : {false, true}) {
            SCOPED_TRACE(testing::Message() << "readable " << readable << " full " << full);
            s.SetReadableFormat(readable);
            s.SetFullXMLNodes(full);
            QByteArray zip;
            ASSERT_TRUE(s.SaveToBytes(zip));
            TSkinStorage fromZip;
            ASSERT_TRUE(fromZip.LoadFromBytes(zip));
            ASSERT_NE(fromZip.RootSkinElement()->FindChildByName("Button"), nullptr);
            ExpectAllTypes(fromZip.RootSkinElement()->FindChildByName("Button"), button);

            const QByteArray xml = s.SaveToXML();
            TSkinStorage fromXml;
            ASSERT_TRUE(fromXml.LoadFromXML(xml));
            ASSERT_NE(fromXml.RootSkinElement()->FindChildByName("Button"), nullptr);
            ExpectAllTypes(fromXml.RootSkinElement()->FindChildByName("Button"), button);
        }
    EXPECT_TRUE(box->texts.isEmpty()) << box->texts.join("|").toStdString();
}

TEST_F(SkinStorageForms, ArchiveLayoutAndDocumentShape) {
    TSkinStorage s("Skin");
    TSkinElement* button = s.RootSkinElement()->CreateAndAddChild("Button");
    button->WriteIntegerProperty("Height", 24, false);
    auto* face = new TSkinBitmapProperty(button, "Face");
    face->SetAsCreateBitmap(TestImage(4, 4, Qt::red));
    QByteArray zip;
    ASSERT_TRUE(s.SaveToBytes(zip));
    TSkinArchiver a;
    ASSERT_TRUE(a.LoadFromBytes(zip));
    EXPECT_EQ(a.EntryNames(), QStringList({"images/" + face->DataFileName(), "skin.xml"}));
    QByteArray xml;
    ASSERT_TRUE(a.GetBytes("skin.xml", xml));
    TXmlDocument doc;
    ASSERT_TRUE(doc.Parse(xml));
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    ASSERT_EQ(doc.Root->Name, "Skin");
    TXmlNode* prop = doc.Root->FirstChild("elem")->FirstChild("Button")->FirstChild("prop");
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->Children[0]->Name, "Height");
    EXPECT_EQ(prop->Children[0]->Attributes[0].Name, "type");
    EXPECT_EQ(prop->Children[0]->Attribute("type"), "int");
    EXPECT_EQ(prop->Children[0]->Attribute("value"), "24");
    QStringList faceAttrs;
    for (const auto& at : prop->Children[1]->Attributes)
        faceAttrs << at.Name;
    EXPECT_EQ(faceAttrs, QStringList({"type", "transparent", "transparentcolor", "pixelformat",
                                      "transparentmode", "file"}));

    // Entry lookups ignore case and separators.
    a.PutBytes("images\\face.bmp", "x");
    EXPECT_TRUE(a.FileExist("Images\\Face.BMP"));
    EXPECT_TRUE(a.FileExist("/images/FACE.bmp"));
    QByteArray held("held");
    QBuffer heldBuf(&held);
    heldBuf.open(QIODevice::ReadWrite);
    EXPECT_FALSE(a.GetStreamByInternalName("skin.xml", &heldBuf));
    EXPECT_EQ(held, "held");

    // No root: only "skin.xml"; loading it gives false and an empty storage.
    TSkinStorage empty;
    QByteArray emptyZip;
    ASSERT_TRUE(empty.SaveToBytes(emptyZip));
    ASSERT_TRUE(a.LoadFromBytes(emptyZip));
    EXPECT_EQ(a.EntryNames(), QStringList({"skin.xml"}));
    TSkinStorage back("Old");
    EXPECT_FALSE(back.LoadFromBytes(emptyZip));
    EXPECT_EQ(back.RootSkinElement(), nullptr);
}

TEST_F(SkinStorageForms, StreamsAreReadAndWrittenFromTheFirstByte) {
    TSkinStorage s("Skin");
    s.RootSkinElement()->WriteWideStringProperty("Name", "value", false);
    QByteArray bytes(200000, 'Z');
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadWrite);
    buf.seek(bytes.size());
    ASSERT_TRUE(s.SaveToStream(&buf, false));
    EXPECT_TRUE(bytes.startsWith("PK"));
    EXPECT_EQ(bytes.size(), 200000);
    EXPECT_TRUE(bytes.endsWith("ZZZZ")); // the old bytes after the archive stay
    buf.seek(bytes.size());
    // The archive reader sees trailing bytes after the archive; libzip accepts only exact archives,
    // so read the archive back from a stream holding just it.
    QByteArray exact;
    ASSERT_TRUE(s.SaveToBytes(exact));
    QBuffer exactBuf(&exact);
    exactBuf.open(QIODevice::ReadOnly);
    exactBuf.seek(exact.size());
    TSkinStorage back;
    ASSERT_TRUE(back.LoadFromStream(&exactBuf, false));
    EXPECT_EQ(back.RootSkinElement()->ReadWideStringProperty("Name", ""), "value");
}

TEST_F(SkinStorageForms, FilesAndReadFromFileFailure) {
    TSkinStorage s("Skin");
    s.RootSkinElement()->WriteIntegerProperty("A", 1, false);
    const QString path = dir.filePath("my.skin");
    ASSERT_TRUE(s.WriteToFile(path));
    TSkinStorage back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.RootSkinElement()->ReadIntegerProperty("A", 0), 1);

    EXPECT_FALSE(back.ReadFromFile(dir.filePath("missing.skin")));
    ASSERT_EQ(box->captions.size(), 1);
    EXPECT_EQ(box->captions[0], "Error in Skin Storage");
    EXPECT_EQ(box->icons[0], TSkinMessageIcon::Error);
    EXPECT_TRUE(ErrorLogText().contains("TSkinStorage.ReadFromFile"));

    TSkinArchiver a;
    EXPECT_FALSE(a.LoadFromFile(dir.filePath("missing.skin")));
    EXPECT_FALSE(a.SaveToFile("  "));
    a.PutBytes("x", "1");
    ASSERT_TRUE(a.SaveToFile(path)); // replaces the existing file
    ASSERT_TRUE(a.LoadFromFile(path));
    EXPECT_EQ(a.EntryNames(), QStringList({"x"}));
}

TEST_F(SkinStorageForms, NumericAndGuidNamesRoundTrip) {
    TSkinStorage s("0");
    TSkinElement* rows = s.RootSkinElement();
    const QString guidName = "{6A2F3B1C-0000-4000-8000-00AABBCCDDEE}";
    for (int i = 0; i < 3; ++i)
        rows->CreateAndAddChild(QString::number(i))
            ->WriteWideStringProperty(guidName, QString("row %1").arg(i), false);
    rows->CreateAndAddChild(guidName)->WriteIntegerProperty("1", 11, false);
    QByteArray zip;
    ASSERT_TRUE(s.SaveToBytes(zip));
    const QByteArray xml = s.SaveToXML();
    EXPECT_TRUE(xml.contains("<0>"));
    EXPECT_TRUE(xml.contains("<" + guidName.toUtf8() + " type=\"wstr\""));
    for (int form = 0; form < 2; ++form) {
        TSkinStorage back;
        ASSERT_TRUE(form == 0 ? back.LoadFromBytes(zip) : back.LoadFromXML(xml));
        TSkinElement* r = back.RootSkinElement();
        EXPECT_EQ(r->SkinName(), "0");
        ASSERT_EQ(r->ChildsCount(), 4);
        EXPECT_EQ(r->GetChild(1)->SkinName(), "1");
        EXPECT_EQ(r->GetChild(2)->ReadWideStringProperty(guidName, ""), "row 2");
        EXPECT_EQ(r->FindChildByName(guidName)->ReadIntegerProperty("1", 0), 11);
    }
}

TEST_F(SkinStorageForms, PicturesKeepTheirEncodedBytes) {
    const QByteArray gif = Encoded(TestImage(6, 6, Qt::yellow), "GIF").isEmpty()
                               ? QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=")
                               : Encoded(TestImage(6, 6, Qt::yellow), "GIF");
    TSkinStorage s("Skin");
    auto* gp = new TSkinGPBitmapProperty(s.RootSkinElement(), "Anim");
    ASSERT_TRUE(gp->SetEncodedData(gif));
    EXPECT_EQ(gp->RawFormat(), "gif");
    EXPECT_FALSE(gp->GetAsCreateGPBitmap().isNull());
    auto* same = new TSkinGPBitmapProperty(s.RootSkinElement(), "Same");
    same->SetDataFileName(gp->DataFileName()); // two properties naming one entry
    QByteArray zip;
    ASSERT_TRUE(s.SaveToBytes(zip));
    TSkinArchiver a;
    ASSERT_TRUE(a.LoadFromBytes(zip));
    EXPECT_EQ(a.EntryNames().size(), 2); // the picture once, then skin.xml
    QByteArray stored;
    ASSERT_TRUE(a.GetBytes("images\\" + gp->DataFileName(), stored));
    EXPECT_EQ(stored, gif); // unchanged bytes, although Qt cannot write GIF
    TSkinStorage back;
    ASSERT_TRUE(back.LoadFromBytes(zip));
    EXPECT_EQ(back.RootSkinElement()->PropertyAs<TSkinGPBitmapProperty>("Anim")->EncodedData(), gif);
    EXPECT_EQ(back.RootSkinElement()->PropertyAs<TSkinGPBitmapProperty>("Same")->EncodedData(), gif);
}

TEST_F(SkinStorageForms, Base64WithLineBreaksIsAccepted) {
    const QByteArray data(300, '\x7F');
    QString wrapped;
    const QString b64 = QString::fromLatin1(data.toBase64());
    for (int i = 0; i < b64.size(); i += 76)
        wrapped += b64.mid(i, 76) + "\r\n";
    const QByteArray doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R><prop><B type=\"bin\" file=\"x.bin\">" +
        wrapped.toUtf8() + "</B></prop></R>";
    TSkinStorage s;
    ASSERT_TRUE(s.LoadFromXML(doc));
    EXPECT_EQ(s.RootSkinElement()->PropertyAs<TSkinBinaryProperty>("B")->Data(), data);
    EXPECT_FALSE(s.SaveToXML().contains("\r\n"));
    // Written back in lines of 76 characters separated by a line feed.
    const QByteArray written = s.SaveToXML();
    QByteArray lines;
    for (qsizetype i = 0; i < b64.size(); i += 76)
        lines += (i > 0 ? "\n" : "") + b64.mid(i, 76).toLatin1();
    EXPECT_TRUE(written.contains(">" + lines + "<")) << written.toStdString();
    TSkinStorage again;
    ASSERT_TRUE(again.LoadFromXML(written));
    EXPECT_EQ(again.RootSkinElement()->PropertyAs<TSkinBinaryProperty>("B")->Data(), data);
}

TEST_F(SkinStorageForms, BadNodesAreReportedAndSkipped) {
    const QByteArray doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<Skin>
  <elem>
    <!-- a comment -->
    <Good><prop><A type="int" value="1"/></prop></Good>
    <Deep>
      <elem><Inner><prop><P type="point" value="(x,1);"/><Q type="int" value="5"/></prop></Inner></elem>
    </Deep>
    <good/>
    <After/>
  </elem>
  <prop>
    <Dup type="int" value="1"/>
    <Dup type="double" value="2"/>
    <W type="weird" value="1"/>
    <NoType value="1"/>
    <!-- c -->
    <Last type="wstr" value="kept"/>
  </prop>
</Skin>)";
    TSkinStorage s;
    ASSERT_TRUE(s.LoadFromXML(doc));
    TSkinElement* r = s.RootSkinElement();
    EXPECT_EQ(r->ChildsCount(), 3); // Good, Deep, After; the second "good" is refused
    EXPECT_NE(r->FindChildByName("After"), nullptr);
    EXPECT_EQ(r->FindElementByPath("Deep/Inner", false)->ReadIntegerProperty("Q", 0), 5);
    EXPECT_EQ(r->ReadIntegerProperty("Dup", 0), 1);
    EXPECT_EQ(r->FindPropertyByName("W"), nullptr);
    EXPECT_EQ(r->FindPropertyByName("NoType"), nullptr);
    EXPECT_EQ(r->ReadWideStringProperty("Last", ""), "kept");
    ASSERT_EQ(box->texts.size(), 4) << box->texts.join("|").toStdString();
    for (const QString& c : box->captions)
        EXPECT_EQ(c, "Error in Skin Storage");
    EXPECT_TRUE(box->texts[0].startsWith("P ")); // reported by the innermost element
    EXPECT_TRUE(box->texts[1].startsWith("good ") &&
                box->texts[1].endsWith("Name in TSkinElement must be unique"));
    EXPECT_TRUE(box->texts[2].startsWith("Dup ") &&
                box->texts[2].endsWith("Name in TSkinProperty must be unique"));
    EXPECT_TRUE(box->texts[3].startsWith("W "));
}

TEST_F(SkinStorageForms, NoMessageBoxOffTheMainThreadOrWhenNotWanted) {
    const QByteArray doc = "<R><prop><W type=\"weird\"/><Ok type=\"int\" value=\"3\"/></prop></R>";
    std::thread worker([&] {
        TSkinStorage s;
        EXPECT_TRUE(s.LoadFromXML(doc));
        EXPECT_EQ(s.RootSkinElement()->ReadIntegerProperty("Ok", 0), 3);
    });
    worker.join();
    EXPECT_TRUE(box->texts.isEmpty());
    EXPECT_TRUE(ErrorLogText().contains("TSkinElement.LoadFromXMLNode|W Unknown property type"));

    SetSkinStorageMessageBoxesWanted(false);
    TSkinStorage s;
    EXPECT_TRUE(s.LoadFromXML(doc));
    EXPECT_TRUE(box->texts.isEmpty());
    SetSkinStorageMessageBoxesWanted(true);
    EXPECT_TRUE(s.LoadFromXML(doc));
    EXPECT_EQ(box->texts.size(), 1);
}

TEST_F(SkinStorageForms, DamagedArchivesFailCleanly) {
    TSkinStorage s("Skin");
    TSkinElement* root = s.RootSkinElement();
    auto* bin = new TSkinBinaryProperty(root, "Big");
    bin->SetData(QByteArray(5000, 'q'));
    root->WriteIntegerProperty("A", 1, false);
    QByteArray zip;
    ASSERT_TRUE(s.SaveToBytes(zip));

    TSkinStorage back;
    // Not a zip, truncated archives.
    for (const QByteArray& bad : {QByteArray(), QByteArray("not a zip at all"), zip.left(zip.size() / 2),
                                  zip.left(zip.size() - 10), zip.mid(30)}) {
        EXPECT_FALSE(back.LoadFromBytes(bad));
        EXPECT_EQ(back.RootSkinElement(), nullptr);
    }

    // An entry whose recorded size lies (local header and central directory agree on the lie).
    const auto patchSizes = [](QByteArray z, quint32 size) {
        for (qsizetype at = z.indexOf("PK\x03\x04"); at >= 0; at = z.indexOf("PK\x03\x04", at + 4))
            qToLittleEndian<quint32>(size, z.data() + at + 22);
        for (qsizetype at = z.indexOf("PK\x01\x02"); at >= 0; at = z.indexOf("PK\x01\x02", at + 4))
            qToLittleEndian<quint32>(size, z.data() + at + 24);
        return z;
    };
    for (quint32 lie : {quint32(10), quint32(6000), quint32(0xFFFFFFF0)}) {
        SCOPED_TRACE(lie);
        EXPECT_FALSE(back.LoadFromBytes(patchSizes(zip, lie)));
    }
    EXPECT_TRUE(ErrorLogText().contains("TSkinArchiver.LoadFromStream"));

    // Limits: more unpacked data than allowed.
    TSkinArchiver limited;
    TSkinArchiveLimits l;
    l.MaxEntryBytes = 1000;
    limited.SetLimits(l);
    EXPECT_FALSE(limited.LoadFromBytes(zip));
    EXPECT_TRUE(limited.EntryNames().isEmpty());
}

TEST_F(SkinStorageForms, HostileDocumentsFailCleanly) {
    // 100,000 levels deep.
    QByteArray deep = "<R>";
    for (int i = 0; i < 50000; ++i)
        deep += "<elem><n>";
    TSkinStorage s;
    EXPECT_FALSE(s.LoadFromBytes(ArchiveOf({{"skin.xml", deep}})));
    EXPECT_FALSE(s.LoadFromXML(deep));
    EXPECT_TRUE(ErrorLogText().contains("nested deeper"));

    // Nesting just within the limit loads.
    QByteArray ok = "<R>";
    for (int i = 0; i < 200; ++i)
        ok += "<elem><n>";
    for (int i = 0; i < 200; ++i)
        ok += "</n></elem>";
    ok += "</R>";
    EXPECT_TRUE(s.LoadFromXML(ok));
    EXPECT_NE(s.RootSkinElement()->FindElementByPath(QString("n/").repeated(200), false), nullptr);

    // A root without a name after escaping, a document without a root, a missing skin.xml.
    EXPECT_FALSE(s.LoadFromBytes(ArchiveOf({{"other.xml", "<R/>"}})));
    EXPECT_FALSE(s.LoadFromXML("<?xml version=\"1.0\"?>"));
    EXPECT_FALSE(s.LoadFromXML("<R><elem></R>"));
    EXPECT_FALSE(s.LoadFromXML("<&#32;/>"));
}

TEST_F(SkinStorageForms, WideDocumentsLoadEverySibling) {
    // Many uniquely named siblings and properties: every one is found by name afterwards, and a
    // repeated name (in another letter case) is still refused.
    QByteArray doc = "<R><elem>";
    for (int i = 0; i < 20000; ++i)
        doc += "<n" + QByteArray::number(i) + "/>";
    doc += "<N19999/></elem><prop>";
    for (int i = 0; i < 20000; ++i)
        doc += "<p" + QByteArray::number(i) + " type=\"int\" value=\"" + QByteArray::number(i) + "\"/>";
    doc += "</prop></R>";
    SetSkinStorageMessageBoxesWanted(false);
    TSkinStorage s;
    ASSERT_TRUE(s.LoadFromXML(doc));
    TSkinElement* r = s.RootSkinElement();
    EXPECT_EQ(r->ChildsCount(), 20000);
    EXPECT_EQ(r->PropertiesCount(), 20000);
    EXPECT_EQ(r->IndexOfChild("N12345"), 12345);
    EXPECT_EQ(r->ReadIntegerProperty("P19999", 0), 19999);
    EXPECT_TRUE(r->DeleteChild("n0"));
    EXPECT_EQ(r->IndexOfChild("n1"), 0);
    EXPECT_EQ(r->FindChildByName("n0"), nullptr);
}
