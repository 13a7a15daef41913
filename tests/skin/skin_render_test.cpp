#include "skin/skin_render.h"
#include "skin_test_support.h"

#include <gtest/gtest.h>

using namespace skintest;

namespace {

class TFirstRender : public TSkinRender {
public:
    using TSkinRender::TSkinRender;
};
class TSecondRender : public TSkinRender {
public:
    using TSkinRender::TSkinRender;
};

struct ChainFixture : ::testing::Test {
    TSkinStorage storage{"Skin"};
    void SetUp() override {
        TSkinElement* base = Element(storage, "Base");
        Color(base, "Color", clRed);
        Str(base, "FontName", "DejaVu Serif");
        Int(base, "FontSize", 14);
        Color(base, "FontColor", clBlue);
        Set(base, "FontStyle", {"bold", "UNDERLINE"});
        Int(base, "DefScale", 100);
        Str(base, "Caption", "  \tBase caption \n");
        Str(base, "HAlign", " alright ");
        Str(base, "VAlign", "alBottom");
        Str(base, "Align", "alCenter");
        Str(base, "Bad", "alMiddle");
        TSkinElement* button = Element(storage, "Button");
        Str(button, "InheritsFrom", "Base");
        Str(button, "Color", "not a colour"); // hides the inherited colour
        Int(button, "DefScale", 50);          // the nearer one wins
        TSkinElement* plain = Element(storage, "Plain");
        Str(plain, "FontName", "Only name");
        Str(Element(storage, "Loop1"), "InheritsFrom", "Loop2");
        Str(Element(storage, "Loop2"), "InheritsFrom", "loop1");
        Str(Element(storage, "Self"), "InheritsFrom", "SELF");
        Int(Element(storage, "IntInherit"), "InheritsFrom", 3);
        Str(Element(storage, "Missing"), "InheritsFrom", "Nowhere");
        TSkinElement* deep = Element(storage, "Deep");
        Str(deep, "InheritsFrom", "Button");
    }
    QStringList Names(const TSkinElementsHelper& h) {
        QStringList out;
        for (TSkinElement* e : h.Elements())
            out << e->SkinName();
        return out;
    }
};

} // namespace

TEST_F(ChainFixture, ChainFollowsInheritanceAndStops) {
    EXPECT_EQ(Names(TSkinElementsHelper("Deep", &storage)), (QStringList{"Deep", "Button", "Base"}));
    EXPECT_EQ(Names(TSkinElementsHelper("button", &storage)), (QStringList{"Button", "Base"}));
    EXPECT_EQ(Names(TSkinElementsHelper("IntInherit", &storage)), QStringList{"IntInherit"});
    EXPECT_EQ(Names(TSkinElementsHelper("Missing", &storage)), QStringList{"Missing"});
    // Cycles end the chain before an element comes in a second time.
    EXPECT_EQ(Names(TSkinElementsHelper("Loop1", &storage)), (QStringList{"Loop1", "Loop2"}));
    EXPECT_EQ(Names(TSkinElementsHelper("Self", &storage)), QStringList{"Self"});
    EXPECT_FALSE(TSkinElementsHelper("Nope", &storage).HasElements());
    EXPECT_FALSE(TSkinElementsHelper("", &storage).HasElements());
    EXPECT_FALSE(TSkinElementsHelper("Base", nullptr).HasElements());
    TSkinStorage empty;
    EXPECT_FALSE(TSkinElementsHelper("Base", &empty).HasElements());
    // Element names are names, not paths.
    EXPECT_FALSE(TSkinElementsHelper("Skin\\Base", &storage).HasElements());
}

TEST_F(ChainFixture, TypedReadersFallBackToDefaults) {
    TSkinElementsHelper base("Base", &storage), button("Button", &storage), plain("Plain", &storage);
    EXPECT_EQ(base.GetColor(clGreen), clRed);
    EXPECT_EQ(button.GetColor(clGreen), clGreen); // wide-string "Color" hides the colour
    EXPECT_EQ(button.GetDefScale(1), 50);
    EXPECT_EQ(plain.GetDefScale(7), 7);
    EXPECT_EQ(plain.GetDefaultSize(QSize(3, 4)), QSize(3, 4));
    EXPECT_EQ(base.GetTransparent(true), true);
    EXPECT_EQ(base.GetTransparentValue(9), 9);
    EXPECT_EQ(button.GetStringValue("Caption", "d", true), "Base caption");
    EXPECT_EQ(button.GetStringValue("Caption", "d", false), "  \tBase caption \n");
    EXPECT_EQ(button.GetStringValue("DefScale", "d", true), "d"); // wrong type
    EXPECT_EQ(button.GetHorzAlignment("HAlign", 0), haRight);
    EXPECT_EQ(button.GetVertAlignment("VAlign", 0), vaBottom);
    EXPECT_EQ(button.GetAlignment("Align", 0), saCenter);
    EXPECT_EQ(button.GetAlignment("VAlign", 0), saBottom);
    EXPECT_EQ(button.GetHorzAlignment("VAlign", 9), 9); // a vertical word is no horizontal one
    EXPECT_EQ(button.GetAlignment("Bad", 9), 9);
    EXPECT_EQ(button.GetAlignment("None", 8), 8);
}

TEST_F(ChainFixture, AssignFontTakesWhatIsFound) {
    TFont f;
    f.SetName("Before");
    f.SetSize(8);
    f.SetStyle(fsItalic);
    TSkinElementsHelper("Button", &storage).AssignFont(&f);
    EXPECT_EQ(f.Name(), "DejaVu Serif");
    EXPECT_EQ(f.Size(), 14);
    EXPECT_EQ(f.Color(), clBlue);
    EXPECT_EQ(f.Style(), fsBold | fsUnderline);

    TFont g;
    g.SetSize(8);
    g.SetStyle(fsItalic);
    TSkinElementsHelper("Plain", &storage).AssignFont(&g);
    EXPECT_EQ(g.Name(), "Only name");
    EXPECT_EQ(g.Size(), 8);
    EXPECT_EQ(g.Style(), fsItalic); // no FontStyle set: the style stays
    TSkinElementsHelper("Plain", &storage).AssignFont(nullptr);
}

TEST(RenderPool, RegistrationAndLookupByName) {
    TSkinRenderPool pool;
    EXPECT_TRUE(pool.RegisterRender("ClassicRender", RenderClassOf<TFirstRender>()));
    EXPECT_FALSE(pool.RegisterRender("ClassicRender", RenderClassOf<TSecondRender>()));
    EXPECT_FALSE(pool.RegisterRender("CLASSICRENDER", RenderClassOf<TSecondRender>()));
    EXPECT_TRUE(pool.RegisterRender("Empty", nullptr));
    EXPECT_EQ(pool.Count(), 2);
    EXPECT_EQ(pool.IndexOf("classicrender"), 0);
    EXPECT_EQ(pool.IndexOf(" ClassicRender"), -1);

    TSkinStorage storage("Skin");
    Element(storage, "E");
    TSkinElementsHelper helper("E", &storage);
    TControl owner;
    auto r = pool.CreateRender("CLASSICrender", &owner, &helper);
    ASSERT_TRUE(r);
    EXPECT_NE(dynamic_cast<TFirstRender*>(r.get()), nullptr); // the first class stays
    EXPECT_TRUE(r->Valid());
    EXPECT_EQ(r->Control(), &owner);
    EXPECT_EQ(r->ElementsHelper(), &helper);
    EXPECT_FALSE(pool.CreateRender(" ClassicRender", &owner, &helper));
    EXPECT_FALSE(pool.CreateRender("   ", &owner, &helper));
    EXPECT_FALSE(pool.CreateRender("ClassicRender", nullptr, &helper));
    EXPECT_FALSE(pool.CreateRender("ClassicRender", &owner, nullptr));
    EXPECT_FALSE(pool.CreateRender("Empty", &owner, &helper));
    EXPECT_FALSE(pool.CreateRender("Unknown", &owner, &helper));
    pool.Clear();
    EXPECT_EQ(pool.IndexOf("ClassicRender"), -1);
}

TEST(RenderPool, RenderOfAnObjectThatIsNoControl) {
    struct TThing : TObject {
    } thing;
    TControl control;
    TSkinRender r(&thing, nullptr);
    EXPECT_TRUE(r.Valid());
    EXPECT_EQ(r.Control(), nullptr);
    EXPECT_EQ(r.OwnerObject(), &thing);
    r.SetControl(&control);
    EXPECT_EQ(r.Control(), &control);
    r.SetControl(&thing); // not a control: Control keeps its value
    EXPECT_EQ(r.Control(), &control);
    EXPECT_EQ(r.OwnerObject(), &thing);
    EXPECT_FALSE(TSkinRender(nullptr, nullptr).Valid());
}

TEST_F(ChainFixture, ChainCreatesTheRenderNamedByTheElement) {
    InitializeSkinRenderPool();
    SkinRenderPool()->RegisterRender("TestRender", RenderClassOf<TFirstRender>());
    Str(storage.RootSkinElement()->FindChildByName("Base"), "Render", "testrender");
    Int(storage.RootSkinElement()->FindChildByName("Plain"), "Render", 5);
    TControl c;
    TSkinElementsHelper button("Button", &storage), plain("Plain", &storage);
    EXPECT_TRUE(button.CreateRender(&c));
    EXPECT_FALSE(plain.CreateRender(&c)); // an integer "Render" is no name
    FinalizeSkinRenderPool();
    EXPECT_EQ(SkinRenderPool(), nullptr);
    EXPECT_FALSE(button.CreateRender(&c));
}
