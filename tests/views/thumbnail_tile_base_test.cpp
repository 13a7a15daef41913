// The thumbnail tile base: its option button panel, the link between the favorite's stored
// position and the tile's pixels, the favorite it follows through notices, and hover tracking.
#include "tile_fixture.h"
#include "views/thumbnail_tile_base.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

QImage Picture(QColor c) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(c);
    return image;
}

class ThumbnailTileBase : public TileFixture {};

} // namespace

TEST_F(ThumbnailTileBase, OptionButtonsStandInColumnsFromTheTopRightCornerWhenTheyFit) {
    struct TCase {
        const char* name;
        QSize tile;
        int scaleValue; // 0: factor 1
        TRect options;
        std::vector<TRect> buttons; // empty: no room, all hidden
    };
    const TCase cases[] = {
        // Rows (56 + 2 - 4) div 26 = 2, so two columns: the first two buttons in the right one.
        {"three buttons in 100 x 60",
         {100, 60},
         0,
         TRect(44, 2, 98, 56),
         {TRect(72, 4, 96, 28), TRect(72, 30, 96, 54), TRect(46, 4, 70, 28)}},
        // Twice the size: every skin size doubles.
        {"scale factor 2",
         {200, 120},
         32,
         TRect(88, 4, 196, 112),
         {TRect(144, 8, 192, 56), TRect(144, 60, 192, 108), TRect(92, 8, 140, 56)}},
        // Rows (96 + 2 - 4) div 26 = 3: one column.
        {"one column",
         {60, 100},
         0,
         TRect(30, 2, 58, 82),
         {TRect(32, 4, 56, 28), TRect(32, 30, 56, 54), TRect(32, 56, 56, 80)}},
        {"too narrow for two columns", {40, 60}, 0, TRect(), {}},
        {"too low for a row", {100, 20}, 0, TRect(), {}},
    };
    const QImage image = Picture(Qt::blue);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TBaseThumbnailControl tile(form.get());
        if (c.scaleValue)
            tile.SetScaleValue(c.scaleValue);
        tile.SetBounds(0, 0, c.tile.width(), c.tile.height());
        for (int id : {5, 2, 1})
            tile.AddOptionButton(id, QString(), nullptr, &image, QString());
        ASSERT_EQ(tile.OptionButtons().size(), 3u);
        for (TSingleOptionButton* b : tile.OptionButtons())
            EXPECT_FALSE(b->Visible()) << "hidden until the pointer comes";
        tile.ShowOptionButtons(true);
        EXPECT_EQ(tile.OptionsRect(), c.options);
        for (size_t k = 0; k < c.buttons.size(); ++k)
            EXPECT_EQ(tile.OptionButtons()[k]->BoundsRect(), c.buttons[k]) << "button " << k;
        for (TSingleOptionButton* b : tile.OptionButtons())
            EXPECT_EQ(b->Visible(), !c.buttons.empty()) << "while the pointer is over the tile";
        EXPECT_EQ(tile.OptionButtonsShown, !c.buttons.empty());
        tile.ShowOptionButtons(false);
        for (TSingleOptionButton* b : tile.OptionButtons())
            EXPECT_FALSE(b->Visible());
        EXPECT_FALSE(tile.OptionButtonsShown);
    }
}

TEST_F(ThumbnailTileBase, AnOptionButtonNeedsItsPictureAndReportsItsNumber) {
    TBaseThumbnailControl tile(form.get());
    const QImage normal = Picture(Qt::blue), hot = Picture(Qt::red), none;
    tile.AddOptionButton(7, "x", &hot, nullptr, "no picture");
    tile.AddOptionButton(7, "x", &hot, &none, "empty picture");
    EXPECT_TRUE(tile.OptionButtons().empty());
    tile.AddOptionButton(2, "two", nullptr, &normal, "Open");
    tile.AddOptionButton(5, "five", &hot, &normal, "Refresh");
    ASSERT_EQ(tile.OptionButtons().size(), 2u);
    const TSingleOptionButton* two = tile.OptionButtons()[0];
    EXPECT_EQ(two->Hint, "Open");
    EXPECT_TRUE(two->ShowHint);
    EXPECT_EQ(two->HotPicture()->pixelColor(0, 0), QColor(Qt::blue))
        << "the picture stands in for a missing hot one";
    EXPECT_EQ(tile.OptionButtons()[1]->HotPicture()->pixelColor(0, 0), QColor(Qt::red));

    std::vector<int> clicked;
    tile.OnOptionClick = [&](TObject* sender, int id) {
        EXPECT_EQ(sender, &tile);
        clicked.push_back(id);
    };
    tile.OptionButtons()[1]->Click();
    tile.OptionButtons()[0]->Click();
    EXPECT_EQ(clicked, (std::vector<int>{5, 2}));
}

TEST_F(ThumbnailTileBase, PixelsAndTheStoredPositionFollowTheScale) {
    struct TCase {
        TGPRect pos;
        double factor;
        TRect pixels;
    };
    const TCase cases[] = {
        {{10, 20, 100, 50}, 1.0, Bounds(10, 20, 100, 50)},
        {{10, 20, 100, 50}, 1.5, Bounds(15, 30, 150, 75)},
        // Each edge is rounded on its own, halves to the even neighbour: 2.5 -> 2, 7.5 -> 8,
        // 5 -> 5, 12.5 -> 12.
        {{2, 6, 2, 4}, 1.25, TRect(2, 8, 5, 12)},
    };
    for (const TCase& c : cases) {
        TBaseThumbnailControl tile(form.get());
        tile.Entity()->SetPosRect(c.pos);
        EXPECT_EQ(tile.ScaledPosRect(c.factor), c.pixels);
        tile.SetScale(c.factor);
        tile.EntityReloaded();
        EXPECT_EQ(tile.BoundsRect(), c.pixels) << "the tile's bounds come from the stored position";
    }
    // Moving or sizing the tile writes the position back in stored units.
    TBaseThumbnailControl tile(form.get());
    tile.SetScale(1.5);
    tile.SetBounds(15, 30, 150, 76);
    EXPECT_EQ(tile.Entity()->PosRect(), (TGPRect{10, 20, 100, 51}));
    // A scale that is not positive keeps pixels as they are instead of dividing by it.
    tile.SetScale(0);
    tile.SetBounds(4, 5, 6, 7);
    EXPECT_EQ(tile.Entity()->PosRect(), (TGPRect{4, 5, 6, 7}));
}

TEST_F(ThumbnailTileBase, TheTileFollowsItsFavoriteThroughModifyNotices) {
    auto doc = StoreDoc("Example", "https://example.org/", {0, 0, 120, 90});
    TBaseThumbnailControl tile(form.get());
    int changed = 0;
    tile.OnChanged = [&](TObject* sender) {
        EXPECT_EQ(sender, &tile);
        ++changed;
    };
    tile.SetEntityID(doc->ID());
    EXPECT_EQ(tile.GetEntityID(), doc->ID());
    EXPECT_EQ(tile.GetParentID(), DBSchema::TemporalRootFolderID());
    EXPECT_EQ(tile.GetName(), "Example");
    EXPECT_TRUE(tile.GetShowName());
    EXPECT_EQ(tile.BoundsRect(), Bounds(0, 0, 120, 90));

    // Another window renames it: the tile reloads and tells its container.
    doc->SetName("Renamed");
    doc->SetPosRect({0, 0, 150, 100});
    ASSERT_TRUE(db->Store(*doc));
    ASSERT_TRUE(Until([&] { return tile.GetName() == "Renamed"; }));
    EXPECT_EQ(tile.BoundsRect(), Bounds(0, 0, 150, 100));
    EXPECT_EQ(changed, 1);

    // An ID with no live favorite: the tile keeps what it shows and goes on following it.
    tile.SetEntityID(CreateEntityGUID());
    EXPECT_EQ(tile.GetEntityID(), doc->ID());
    doc->SetName("Still followed");
    ASSERT_TRUE(db->Store(*doc));
    EXPECT_TRUE(Until([&] { return tile.GetName() == "Still followed"; }));

    // A modify notice after the row has gone leaves the favorite as it was and still reports it.
    auto other = StoreDoc("Other", "https://example.net/");
    DeliverNotices();
    changed = 0;
    ASSERT_TRUE(db->DeleteElsewhere(doc->ID()));
    auto notice = std::make_unique<TFavEntityMessage>(doc->ID(), FavoritiesEntitySet, eaModify);
    MsgProvider()->PostEntityMessage(std::move(notice));
    DeliverNotices();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(tile.GetName(), "Still followed");
    EXPECT_EQ(tile.GetEntityID(), doc->ID());
    // Notices of other favorites and other actions pass it by.
    other->SetName("Other renamed");
    ASSERT_TRUE(db->Store(*other));
    MsgProvider()->PostEntityMessage(
        std::make_unique<TFavEntityMessage>(doc->ID(), FavoritiesEntitySet, eaCreate));
    DeliverNotices();
    EXPECT_EQ(changed, 1);
}

TEST_F(ThumbnailTileBase, DeletingTheFavoriteSoftDeletesItsRowAndAnnouncesIt) {
    auto doc = StoreDoc("Gone", "https://example.org/gone");
    TBaseThumbnailControl tile(form.get());
    tile.SetEntityID(doc->ID());
    DeliverNotices();
    bool removed = false;
    TEntityListenerEntityID listener(doc->ID());
    listener.OnEntityNotify = [&](TEntityListener*, TEntityMessage* m) {
        removed |= m->EntityAction() == eaRemove;
    };
    listener.SetEntityProvider(MsgProvider());
    ASSERT_TRUE(tile.DeleteEntity());
    EXPECT_TRUE(Until([&] { return removed; }));
    EXPECT_EQ(Count("DELETED is not null", doc->ID()), 1);
    EXPECT_FALSE(db->IsLive(doc->ID()));
}

TEST_F(ThumbnailTileBase, ThePointerOverATileBringsItAboveItsNeighbours) {
    TBaseThumbnailControl lower(form.get()), upper(form.get());
    lower.SetBounds(0, 0, 100, 100);
    upper.SetBounds(50, 50, 100, 100);
    auto zIndex = [&](TControl* c) {
        for (int i = 0; i < form->ControlCount(); ++i)
            if (form->Controls(i) == c)
                return i;
        return -1;
    };
    ASSERT_LT(zIndex(&lower), zIndex(&upper));
    EXPECT_FALSE(lower.MouseLeavePending());
    lower.Perform(WM_MOUSEMOVE, 0, PointToLParam(QPoint(10, 10)));
    EXPECT_GT(zIndex(&lower), zIndex(&upper));
    EXPECT_TRUE(lower.MouseLeavePending()) << "the tile waits for the pointer to leave";
}
