#include "common/proptree/skin_properties.h"
#include "proptree_support.h"

#include <QBuffer>

namespace {
QString Raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const ESkinStorageError& e) {
        return e.Message();
    }
    return {};
}
} // namespace

TEST(SkinModel, NamesKeepBlanksAndCompareWithoutCase) {
    TSkinStorage s("Root");
    TSkinElement* root = s.RootSkinElement();
    TSkinElement* a = root->CreateAndAddChild(" a ");
    EXPECT_EQ(a->SkinName(), " a ");
    EXPECT_EQ(root->FindChildByName("A"), nullptr);
    EXPECT_EQ(root->FindChildByName(" A "), a);

    TSkinElement* header = root->CreateAndAddChild("header");
    new TSkinIntegerProperty(header, "X");
    EXPECT_EQ(Raised([&] { root->CreateAndAddChild("Header"); }), "Name in TSkinElement must be unique");
    EXPECT_EQ(root->FindChildByName("HEADER"), header);
    EXPECT_EQ(header->PropertiesCount(), 1);
    EXPECT_EQ(root->ChildsCount(), 2);

    EXPECT_EQ(Raised([&] { new TSkinElement(root, "  "); }), "Name in TSkinElement must not be clean");
    EXPECT_EQ(Raised([&] { new TSkinIntegerProperty(root, ""); }), "Name in TSkinProperty must not be clean");
    new TSkinIntegerProperty(root, "Dup");
    EXPECT_EQ(Raised([&] { new TSkinDoubleProperty(root, "DUP"); }), "Name in TSkinProperty must be unique");
    EXPECT_TRUE(root->FindPropertyByName("dup")->InheritsFrom(&TSkinIntegerProperty::ClassInfo));

    // A child and a property may share a name.
    new TSkinIntegerProperty(root, "header");
    EXPECT_NE(root->FindPropertyByName("header"), nullptr);
    EXPECT_NE(root->FindChildByName("header"), nullptr);
}

TEST(SkinModel, RenamingDeletingAndPaths) {
    TSkinStorage s("Root");
    TSkinElement* root = s.RootSkinElement();
    TSkinElement* item = root->CreateAndAddChild("Item");
    item->SetSkinName("ITEM"); // the new name is found as the child itself
    EXPECT_EQ(item->SkinName(), "Item");
    item->SetSkinName("Other");
    EXPECT_EQ(item->SkinName(), "Other");
    EXPECT_EQ(root->FindChildByName("other"), item);
    EXPECT_EQ(root->FindChildByName("Item"), nullptr);
    root->SetSkinName("NewRoot");
    EXPECT_EQ(root->SkinName(), "Root");

    TSkinElement* a = root->CreateAndAddChild("a");
    TSkinElement* b = a->CreateAndAddChild("b");
    TSkinElement* c = b->CreateAndAddChild("c");
    EXPECT_EQ(root->FindElementByPath("a\\b", false), b);
    EXPECT_EQ(root->FindElementByPath("/a//b/", false), b);
    EXPECT_EQ(root->FindElementByPath("a\\b\\c", false), c);
    EXPECT_EQ(root->FindElementByPath("", false), root);
    EXPECT_EQ(root->FindElementByPath("a\\x", false), nullptr);
    TSkinElement* x = root->FindElementByPath("a\\x", true);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->Owner(), a);

    auto* p0 = new TSkinIntegerProperty(root, "P0");
    new TSkinIntegerProperty(root, "P1");
    new TSkinIntegerProperty(root, "P2");
    (void)p0;
    EXPECT_TRUE(root->DeleteProperty(0));
    ASSERT_EQ(root->PropertiesCount(), 2);
    EXPECT_EQ(root->GetProperty(0)->PropertyName(), "P1");
    EXPECT_EQ(root->GetProperty(1)->PropertyName(), "P2");
    EXPECT_FALSE(root->DeleteProperty(3));
    EXPECT_TRUE(root->DeleteChild("a"));
    EXPECT_EQ(root->FindChildByName("a"), nullptr);

    // Freeing a property directly detaches it; RemoveChild detaches without freeing.
    delete root->GetProperty(0);
    EXPECT_EQ(root->PropertiesCount(), 1);
    EXPECT_TRUE(root->RemoveChild(item));
    EXPECT_EQ(item->Owner(), nullptr);
    EXPECT_FALSE(root->RemoveChild(item));
    delete item;
}

TEST(SkinModel, TypedHelpersAndRecreation) {
    TSkinStorage s("Root");
    TSkinElement* e = s.RootSkinElement();
    new TSkinIntegerProperty(e, "First");
    auto* d = new TSkinDoubleProperty(e, "Value");
    d->SetAsDouble(2.5);
    new TSkinIntegerProperty(e, "Last");
    EXPECT_EQ(e->ReadIntegerProperty("Value", 7), 7);
    EXPECT_FALSE(e->WriteIntegerProperty("Value", 3, false));
    EXPECT_DOUBLE_EQ(e->ReadDoubleProperty("Value", 0), 2.5);
    EXPECT_TRUE(e->WriteIntegerProperty("Value", 3, true));
    EXPECT_EQ(e->ReadIntegerProperty("Value", 7), 3);
    EXPECT_EQ(e->GetProperty(e->PropertiesCount() - 1)->PropertyName(), "Value");

    EXPECT_TRUE(e->WriteWideStringProperty("S", "text", false));
    EXPECT_TRUE(e->WriteInt64Property("I64", -5000000000LL, false));
    EXPECT_TRUE(e->WriteBooleanProperty("B", true, false));
    EXPECT_TRUE(e->WriteGPColorProperty("G", 0x80FF0000u, false));
    const TGUID g = TGUID::Create();
    EXPECT_TRUE(e->WriteGUIDProperty("Id", g, false));
    EXPECT_TRUE(e->WriteDateTimeProperty("When", 46000.25, false));
    EXPECT_EQ(e->ReadWideStringProperty("S", ""), "text");
    EXPECT_EQ(e->ReadInt64Property("I64", 0), -5000000000LL);
    EXPECT_TRUE(e->ReadBooleanProperty("B", false));
    EXPECT_EQ(e->ReadGPColorProperty("G", 0), 0x80FF0000u);
    EXPECT_EQ(e->ReadGUIDProperty("Id", {}), g);
    EXPECT_DOUBLE_EQ(e->ReadDateTimeProperty("When", 0), 46000.25);
    EXPECT_EQ(e->ReadWideStringProperty("missing", "dflt"), "dflt");

    QByteArray bytes("\x00\x01\x02", 3);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    in.seek(2);
    EXPECT_TRUE(e->WriteBinaryProperty("Blob", &in, false, false));
    QByteArray outBytes("XY");
    QBuffer out(&outBytes);
    out.open(QIODevice::ReadWrite);
    out.seek(2);
    EXPECT_TRUE(e->ReadBinaryProperty("Blob", &out, false));
    EXPECT_EQ(outBytes, QByteArray("XY\x00\x01\x02", 5));
    EXPECT_FALSE(e->ReadBinaryProperty("S", &out, false));
    EXPECT_FALSE(e->ReadBinaryProperty("Blob", nullptr, false));
}

TEST(SkinModel, UnsupportedAccessorsRaiseNamedErrors) {
    TSkinIntegerProperty p(nullptr, "Free");
    EXPECT_EQ(Raised([&] { p.GetAsPoint(); }), "GetPoint in TSkinProperty must be defined in child classes");
    EXPECT_EQ(Raised([&] { p.SetAsGUID({}); }), "SetGUID in TSkinProperty must be defined in child classes");
    TSkinGUIDProperty g(nullptr, "G");
    EXPECT_EQ(Raised([&] { g.GetAsWideString(); }),
              "GetWideString in TSkinProperty must be defined in child classes");
}

TEST(SkinModel, FactoryRegistration) {
    TSkinPropertyFactory& f = SkinPropertyFactory();
    ASSERT_EQ(f.Count(), 19);
    const char* order[] = {"int",   "double", "bool", "color", "gpcolor", "wstr",      "point",
                           "size",  "rect",   "bmp",  "set",   "ellipse", "roundrect", "poly",
                           "gpbmp", "int64",  "dt",   "guid",  "bin"};
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(f.Record(i).XMLTypeName, order[i]);
    EXPECT_EQ(f.GetPropertyClassFromXMLType("INT"), &TSkinIntegerProperty::ClassInfo);
    EXPECT_EQ(f.GetPropertyClassFromXMLType("weird"), nullptr);

    TSkinPropertyFactory mine;
    EXPECT_TRUE(mine.RegisterXMLTypeWithPropertyClass("int", &TSkinIntegerProperty::ClassInfo));
    EXPECT_FALSE(mine.RegisterXMLTypeWithPropertyClass("int", &TSkinDoubleProperty::ClassInfo));
    EXPECT_FALSE(mine.RegisterXMLTypeWithPropertyClass("integer", &TSkinIntegerProperty::ClassInfo));
    EXPECT_FALSE(mine.RegisterXMLTypeWithPropertyClass("   ", &TSkinDoubleProperty::ClassInfo));
    EXPECT_FALSE(mine.RegisterXMLTypeWithPropertyClass("double", nullptr));
    TSkinEllipseProperty ellipse(nullptr, "E");
    EXPECT_EQ(f.PropertyToXMLType(&ellipse), "ellipse");
    EXPECT_FALSE(ellipse.InheritsFrom(&TSkinRectProperty::ClassInfo));
}

TEST(SkinModel, SetProperty) {
    TSkinSetProperty set(nullptr, "Style");
    EXPECT_TRUE(set.AddElem(" Bold "));
    EXPECT_FALSE(set.AddElem("BOLD"));
    EXPECT_TRUE(set.AddElem("Italic"));
    EXPECT_TRUE(set.ExistsElem("italic "));
    EXPECT_EQ(set.GetAsSet(), QStringList({"Bold", "Italic"}));
    set.SetAsSet({});
    EXPECT_EQ(set.GetAsSet().size(), 2);
    EXPECT_TRUE(set.RemoveElem("bold"));
    EXPECT_FALSE(set.RemoveElem("bold"));
    set.ClearSet();
    EXPECT_TRUE(set.GetAsSet().isEmpty());
}

TEST(SkinModel, DeepTreesFreeWithoutRecursion) {
    TSkinStorage s("Root");
    TSkinElement* e = s.RootSkinElement();
    for (int i = 0; i < 100000; ++i)
        e = e->CreateAndAddChild("n");
    s.ClearAll();
    EXPECT_EQ(s.RootSkinElement(), nullptr);
}
