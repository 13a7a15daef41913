#include "skin/view_item_renders.h"
#include "skin_test_support.h"
#include "ui/forms.h"

#include <gtest/gtest.h>

using namespace skintest;

namespace {

std::string R(const TRect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

struct ItemFixture : ::testing::Test {
    TSkinStorage storage{"Skin"};
    std::unique_ptr<TForm> form;
    void SetUp() override {
        InitializeSkinRenderPool();
        RegisterViewItemRenders();
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 300, 200);
        form->Show();
    }
    void TearDown() override {
        form.reset();
        FinalizeSkinRenderPool();
    }
    uint32_t At(int x, int y) { return form->PaintToImage().pixel(x, y) & 0xFFFFFF; }
};

} // namespace

TEST(ViewItemLayout, IconItemsPlaceThePictureAndTheCaptionLine) {
    const TRect none;
    struct Case {
        const char* what;
        int align;
        double scale;
        TRect image, text;
        int height;
        TRect insets;
        QSize control;
        const char* picture;
        const char* caption;
    } cases[] = {
        {"on top, a square centred above an 18 line",
         saTop,
         1.0,
         none,
         none,
         18,
         none,
         {100, 60},
         "29,0,71,42",
         "0,42,100,60"},
        {"a zero scale counts as 1",
         saTop,
         0.0,
         none,
         none,
         18,
         none,
         {100, 60},
         "29,0,71,42",
         "0,42,100,60"},
        {"a negative scale counts as 1",
         saTop,
         -2.0,
         none,
         none,
         18,
         none,
         {100, 60},
         "29,0,71,42",
         "0,42,100,60"},
        {"twice the scale: a 36 line",
         saTop,
         2.0,
         none,
         none,
         18,
         none,
         {100, 60},
         "38,0,62,24",
         "0,24,100,60"},
        {"narrow: the square moves down",
         saTop,
         1.0,
         none,
         none,
         18,
         none,
         {40, 100},
         "0,21,40,61",
         "0,82,40,100"},
        {"offsets and a shadow inset",
         saTop,
         1.0,
         {2, 2, 2, 2},
         {4, 1, 4, 1},
         18,
         {0, 0, 4, 4},
         {104, 64},
         "32,2,68,38",
         "4,41,96,59"},
        {"at the left: a square as high as the item",
         saLeft,
         1.0,
         none,
         {4, 0, 0, 0},
         18,
         none,
         {200, 40},
         "0,0,40,40",
         "4,11,200,29"},
        {"other alignments: nothing", saRight, 1.0, none, none, 18, none, {100, 60}, "0,0,0,0", "0,0,0,0"},
        {"", saCenter, 1.0, none, none, 18, none, {100, 60}, "0,0,0,0", "0,0,0,0"},
    };
    for (const Case& c : cases) {
        const TIconItemLayout l =
            IconLinkLayout(c.align, c.scale, c.image, c.text, c.height, c.insets, c.control);
        EXPECT_EQ(R(l.PictureRect), c.picture) << c.what;
        EXPECT_EQ(R(l.CaptionRect), c.caption) << c.what;
    }
}

TEST(ViewItemLayout, AFolderPictureKeepsItsProportionsInItsRegion) {
    // A 40 x 58 item: an 18 line below a 40 x 40 region.
    const TRect none;
    struct Case {
        QSize picture;
        const char* rect;
    } cases[] = {
        {{64, 32}, "0,10,40,30"}, {{32, 64}, "10,0,30,40"}, {{0, 0}, "0,0,40,40"}, {{10, 0}, "0,0,40,40"}};
    for (const Case& c : cases)
        EXPECT_EQ(R(IconFolderLayout(saTop, 1.0, none, none, 18, {40, 58}, c.picture).PictureRect), c.rect)
            << c.picture.width() << "x" << c.picture.height();
    EXPECT_EQ(R(IconFolderLayout(saLeft, 1.0, none, none, 18, {200, 40}, {64, 32}).PictureRect), "0,0,80,40");
}

TEST_F(ItemFixture, ButtonsDrawByKindAndAFolderShowsItsDropHighlight) {
    TSkinElement* f = Element(storage, "Folder");
    Str(f, "Render", "IconFolderControlRender");
    Color(f, "Color", clWhite);
    Color(f, "ColorSelected", clYellow);
    TSkinElement* l = Element(storage, "Link");
    Str(l, "Render", "IconLinkControlRender");
    QImage red(6, 6, QImage::Format_ARGB32), blue(6, 6, QImage::Format_ARGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    auto buttons = [&](TViewItemLook& item) {
        auto child = std::make_unique<TChildControlInfo>();
        child->Rect = TRect(2, 2, 8, 8);
        child->Visible = true;
        child->OnGetImage = [&](int, int) { return &red; };
        item.ChildButtons.push_back(std::move(child));
        auto option = std::make_unique<TChildControlInfo>();
        option->Rect = TRect(20, 2, 26, 8);
        option->Visible = false;
        option->OnGetImage = [&](int, int) { return &blue; };
        item.OptionButtons.push_back(std::move(option));
    };
    TViewItemLook folder(form.get());
    folder.SetBounds(0, 0, 60, 60);
    buttons(folder);
    folder.SetSkinStorage(&storage);
    folder.SetSkinElement("Folder");
    ASSERT_NE(folder.SkinRender(), nullptr);
    EXPECT_EQ(At(4, 4), 0xFF0000u) << "the child button";
    EXPECT_EQ(At(22, 4), 0xFFFFFFu) << "a hidden option button is not drawn";
    folder.OptionButtons[0]->Visible = true;
    EXPECT_EQ(At(22, 4), 0x0000FFu);
    EXPECT_EQ(At(40, 30), 0xFFFFFFu);
    folder.DropHighlight = true;
    EXPECT_EQ(At(40, 30), 0xFFFF00u);

    TViewItemLook link(form.get());
    link.SetBounds(100, 0, 60, 60);
    buttons(link);
    link.OptionButtons[0]->Visible = true;
    link.SetSkinStorage(&storage);
    link.SetSkinElement("Link");
    ASSERT_NE(link.SkinRender(), nullptr);
    EXPECT_NE(At(104, 4), 0xFF0000u) << "an icon link item never draws child buttons";
    EXPECT_EQ(At(122, 4), 0x0000FFu);
    // Any scale draws.
    for (int scale : {0, -3, 32}) {
        link.SetScaleValue(scale);
        folder.SetScaleValue(scale);
        EXPECT_EQ(At(122, 4), 0x0000FFu) << scale;
    }
    // An item render over a control that is not a view item is not valid.
    TSkinGraphicControlWE notAnItem(form.get());
    notAnItem.SetSkinStorage(&storage);
    notAnItem.SetSkinElement("Link");
    EXPECT_EQ(notAnItem.SkinRender(), nullptr);
}

namespace {
// An item look that says what kind of item it stands for, as the favorites' item controls do.
struct KindLook : TViewItemLook {
    KindLook(TWinControl* parent, unsigned kinds) : TViewItemLook(parent), Kinds(kinds) {}
    unsigned ItemKinds() const override { return Kinds; }
    unsigned Kinds;
};
} // namespace

TEST_F(ItemFixture, EachItemRenderDrawsOnlyTheItemsItIsMadeFor) {
    constexpr unsigned folder = TViewItemLook::ikFavorite;
    constexpr unsigned link = folder | TViewItemLook::ikLink;
    constexpr unsigned tile = link | TViewItemLook::ikThumbnail;
    struct Case {
        const char* render;
        unsigned kinds;
        bool valid;
    } cases[] = {
        {"IconLinkControlRender", link, true},       {"IconLinkControlRender", tile, true},
        {"IconLinkControlRender", folder, false},    {"IconLinkControlRender", 0, false},
        {"IconFolderControlRender", folder, true},   {"IconFolderControlRender", link, true},
        {"IconFolderControlRender", 0, false},       {"ThumbnailLinkControlRender", tile, true},
        {"ThumbnailLinkControlRender", link, false}, {"ThumbnailLinkControlRender", folder, false},
    };
    for (const Case& k : cases) {
        const QString name = QLatin1String(k.render);
        if (!storage.RootSkinElement()->FindChildByName(name))
            Str(Element(storage, name), "Render", name);
        KindLook item(form.get(), k.kinds);
        item.SetBounds(0, 0, 60, 60);
        item.SetSkinStorage(&storage);
        item.SetSkinElement(name);
        EXPECT_EQ(item.SkinRender() != nullptr, k.valid) << k.render << " over kinds " << k.kinds;
    }
}
