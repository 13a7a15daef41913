// The zoomable bookmark tile on a favorites database in a temporary folder: its layout, the hover
// animation on a manual clock, and region selection (drag, zoom buttons, wheel, Finish) changing
// the stored region of the favorite.
#include "common/proptree/skin_storage.h"
#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "fav_test_db.h"
#include "platform/clock.h"
#include "platform/url_opener.h"
#include "skin/default_skin.h"
#include "skin/view_item_renders.h"
#include "support/ui_test_support.h"
#include "support/wait_for.h"
#include "ui/drag_drop.h"
#include "ui/forms.h"
#include "views/thumbnail_item_control.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

struct ZoomTile : ::testing::Test {
    std::unique_ptr<TFavTestDb> db;
    std::unique_ptr<TForm> form;
    std::unique_ptr<TFavEntity> entity;
    TViewItemThumbnailControl* tile = nullptr;
    TManualClock clock;
    TGUID id;

    void SetUp() override {
        db = std::make_unique<TFavTestDb>();
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 400, 300);
        form->Show();
    }
    void TearDown() override {
        SetURLOpenerHookForTests(nullptr);
        delete tile;
        form.reset();
        entity.reset();
        db.reset();
    }
    // A bookmark with a page picture of the given size (or only a thumbnail) and a tile for it at
    // (10, 10), 120 x 120.
    void MakeTile(QSize picture, double scale, QPoint origin = {}) {
        TFavDoc doc(CreateEntityGUID());
        doc.SetParentID(DBSchema::RootFolderID());
        doc.SetName("Bücher");
        doc.SetLink("https://example.org/bücher/");
        QImage image(picture, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::darkBlue);
        const TGPBitmap bitmap = TGPBitmap::FromImage(image);
        doc.SetOrigPicture(&bitmap);
        doc.SetThumbScale(scale);
        doc.SetThumbRect({origin.x(), origin.y(), 0, 0});
        ASSERT_TRUE(db->Store(doc));
        id = doc.ID();
        entity = db->Load(id);
        tile = new TViewItemThumbnailControl(form.get(), entity.get());
        tile->Clock = &clock;
        tile->SetBounds(10, 10, 120, 120);
        tile->UpdateThumbnail(true);
        tile->LayoutChildren();
    }
    QWidget* w() const { return form->Widget(); }
    static QPoint At(QPoint p) { return p + QPoint(10, 10); }
    static QPoint Centre(const TRect& r) { return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }
    LRESULT Wheel(int delta) {
        return tile->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, delta),
                             PointToLParam(tile->ClientToScreen({60, 60})));
    }
};

TEST_F(ZoomTile, LayoutWithTheDefaultSkinValues) {
    MakeTile({1024, 1024}, 1);
    const TRect full = tile->FullThumbRect;
    EXPECT_EQ(full.Left, 2);
    EXPECT_EQ(full.Top, 2);
    EXPECT_EQ(full.Right, 118);
    EXPECT_EQ(tile->LinkRect.Bottom, 118);
    EXPECT_EQ(full.Bottom, tile->LinkRect.Top - 2);
    EXPECT_GE(tile->LinkRect.Height(), 20);
    const TRect rest = tile->ReducedThumbRect;
    EXPECT_EQ(rest, RestingThumbRect(full, 10, 1));
    EXPECT_EQ(rest.Top, full.Top + 10);
    EXPECT_EQ(rest.Left - full.Left, full.Right - rest.Right);
    // At rest the thumbnail is drawn in the reduced rectangle, framed 2 pixels around it.
    EXPECT_EQ(tile->ImageRect, rest);
    EXPECT_EQ(tile->ImageBorderRect, TRect(rest.Left - 2, rest.Top - 2, rest.Right + 2, rest.Bottom + 2));
    EXPECT_EQ(tile->NameRect.Left, rest.Left);
    EXPECT_EQ(tile->LinkRect.Left, rest.Left);
    ASSERT_FALSE(tile->DisplayBitmap.isNull());
    EXPECT_EQ(tile->ImageOrigin, tile->ClipRect.topLeft());
    EXPECT_EQ(tile->FinishButtonRect, TRect(full.Right - 16, full.Top, full.Right, full.Top + 16));
    EXPECT_EQ(tile->ZoomInButtonRect, TRect(full.Right - 16, full.Top + 18, full.Right, full.Top + 34));
    EXPECT_EQ(tile->ZoomOutButtonRect, TRect(full.Right - 16, full.Top + 36, full.Right, full.Top + 52));

    tile->SetScaleValue(32); // scale factor 2: the rest rectangle is lowered by 20
    EXPECT_EQ(tile->ReducedThumbRect.Top, tile->FullThumbRect.Top + 20);
    EXPECT_EQ(tile->FullThumbRect.Left, 4);
    tile->SetScaleValue(16);

    // The default skin's tile: the link text starts right of the icon, the resting thumbnail below
    // the name.
    TSkinStorage storage;
    ASSERT_TRUE(storage.ReadFromFile(DefaultSkinFileName()));
    RegisterViewItemRenders();
    tile->SetSkinStorage(&storage);
    tile->SetSkinElement(DefaultSkinElement::ThumbnailLinkItem);
    EXPECT_EQ(tile->LinkTextOffset, (TMargins{24, 2, 4, 2}));
    EXPECT_EQ(tile->FullThumbRect.Left, 2);
    EXPECT_EQ(tile->ReducedThumbRect, RestingThumbRect(tile->FullThumbRect, 20, 1));
    EXPECT_GE(tile->ReducedThumbRect.Top - 2, tile->NameRect.Bottom);
    EXPECT_FALSE(form->PaintToImage().isNull());
    tile->SetSkinStorage(nullptr);
}

TEST_F(ZoomTile, HoverGrowsTheThumbnailAndTheLastMovementWins) {
    MakeTile({1024, 1024}, 1);
    const TRect full = tile->FullThumbRect, rest = tile->ReducedThumbRect;
    Move(w(), At({60, 60}));
    EXPECT_FALSE(tile->Collapsed);
    clock.Advance(100);
    EXPECT_NE(tile->ImageRect, rest);
    EXPECT_NE(tile->ImageRect, full);
    EXPECT_FALSE(tile->OptionsShown);
    clock.Advance(150);
    EXPECT_EQ(tile->ImageRect, full);
    EXPECT_TRUE(tile->OptionsShown);
    EXPECT_TRUE(tile->FindButton(TViewItemThumbnailControl::CopyLinkButtonID)->Visible);

    // Out, in and out again within the animation: it ends at rest without option buttons.
    Move(w(), At({200, 200}));
    clock.Advance(50);
    Move(w(), At({60, 60}));
    clock.Advance(50);
    Move(w(), At({200, 200}));
    clock.Advance(400);
    EXPECT_TRUE(tile->Collapsed);
    EXPECT_EQ(tile->ImageRect, rest);
    EXPECT_FALSE(tile->OptionsShown);

    // While a capture is pending the buttons show at once and the thumbnail stays at rest.
    tile->SetRefreshSite(true);
    tile->Collapsed = true;
    Move(w(), At({60, 60}));
    EXPECT_TRUE(tile->OptionsShown);
    clock.Advance(400);
    EXPECT_EQ(tile->ImageRect, rest);
}

TEST_F(ZoomTile, RegionDragZoomAndFinishChangeTheStoredRegion) {
    db->StartCapturePool();
    QStringList opened;
    SetURLOpenerHookForTests([&](const QString& url) {
        opened << url;
        return true;
    });
    MakeTile({1024, 3000}, 2);
    tile->SetRegionMode(true);
    EXPECT_FALSE(tile->IsInteractive());
    EXPECT_EQ(tile->ImageRect, tile->FullThumbRect);
    EXPECT_TRUE(tile->FindButton(TViewItemThumbnailControl::FinishButtonID)->Visible);
    const double f = tile->FullThumbRect.Width() / 1024.0 * 2;

    // Dragging right moves the region left, past the page's left edge: an empty margin shows.
    Press(w(), At({60, 60}));
    Move(w(), At({80, 60}), Qt::LeftButton);
    EXPECT_EQ(tile->GetThumbOrigin(), QPoint(-int(std::nearbyint(20 / f)), 0));
    EXPECT_GT(tile->ClipRect.left(), tile->ImageRect.Left);
    Release(w(), At({80, 60}));
    EXPECT_EQ(tile->GetThumbOrigin(), QPoint(0, 0)); // clamped on release
    EXPECT_TRUE(opened.isEmpty());                   // no click on the link in region mode

    // Dragging left far: the region stops at half the page's width at scale 2.
    Press(w(), At({110, 60}));
    Move(w(), At({-200, 30}), Qt::LeftButton);
    Release(w(), At({-200, 30}));
    const int dy = int(std::nearbyint(30 / f));
    EXPECT_EQ(tile->GetThumbOrigin(), QPoint(512, dy));

    // Zoom in with the button, then a wheel notch forward back to 2.
    Click(w(), At(Centre(tile->ZoomInButtonRect)));
    EXPECT_DOUBLE_EQ(tile->GetThumbScale(), 2.1);
    EXPECT_EQ(tile->GetThumbOrigin(), QPoint(512, dy)); // within trunc(1024 × (1 − 1/2.1)) = 536
    EXPECT_EQ(Wheel(120), 1);
    EXPECT_DOUBLE_EQ(tile->GetThumbScale(), 2.0);
    // Zooming out to 1 pulls the region back to the left edge.
    tile->SetZoom(1.1);
    Click(w(), At(Centre(tile->ZoomOutButtonRect)));
    EXPECT_DOUBLE_EQ(tile->GetThumbScale(), 1.0);
    EXPECT_EQ(tile->GetThumbOrigin(), QPoint(0, dy));
    tile->SetZoom(1.5);
    EXPECT_EQ(tile->GetThumbnail()->size(), QSize(290, 850)); // 682 × 2000 reduced

    // Nothing is stored before Finish.
    EXPECT_DOUBLE_EQ(db->LoadDoc(id)->ThumbScale(), 2.0);
    Click(w(), At(Centre(tile->FinishButtonRect)));
    EXPECT_FALSE(tile->RegionMode);
    EXPECT_TRUE(tile->OptionsShown);
    EXPECT_TRUE(opened.isEmpty());
    auto stored = db->LoadDoc(id);
    EXPECT_DOUBLE_EQ(stored->ThumbScale(), 1.5);
    EXPECT_EQ(stored->ThumbRect(), (TGPRect{0, dy, 682, 2000}));
    EXPECT_TRUE(stored->RefreshSite());
    EXPECT_TRUE(db->CaptureRequested(id));
    // Outside region selection the wheel belongs to the view.
    EXPECT_EQ(Wheel(120), 0);
}

TEST_F(ZoomTile, ZoomLimitsAndCopyLink) {
    MakeTile({1024, 1024}, 10);
    tile->SetRegionMode(true);
    Click(w(), At(Centre(tile->ZoomInButtonRect)));
    EXPECT_DOUBLE_EQ(tile->GetThumbScale(), 10.0);
    tile->SetZoom(0.1);
    Click(w(), At(Centre(tile->ZoomOutButtonRect)));
    EXPECT_DOUBLE_EQ(tile->GetThumbScale(), 0.1);
    EXPECT_EQ(Wheel(0), 1); // answered, nothing changes
    EXPECT_DOUBLE_EQ(tile->GetThumbScale(), 0.1);

    tile->CopyLink();
    EXPECT_EQ(Clipboard::GetText(), "https://example.org/bücher/");
}

} // namespace
