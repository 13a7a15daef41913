// The stack's thumbnail tile: its picture, name and link layout, the thumbnail cut out of the
// stored page picture, the hover animations, copying and opening the link, and the "Delete Link"
// menu and question while notices may free the tile.
#include "common/proptree/skin_properties.h"
#include "platform/clock.h"
#include "platform/url_opener.h"
#include "skin/basic_renders.h"
#include "skin/context_menu.h"
#include "skin/default_skin.h"
#include "skin/view_renders.h"
#include "tile_fixture.h"
#include "ui/dialogs.h"
#include "ui/drag_drop.h"
#include "views/thumbnail_tile.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>
#include <set>

namespace {

QImage Page(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x40, 0x80, 0xC0));
    return image;
}

class ThumbnailTile : public TileFixture {
protected:
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        SetURLOpenerHookForTests(nullptr);
        TileFixture::TearDown();
    }
    // A tile on the form showing the stored page.
    std::unique_ptr<TThumbnailControl> TileFor(const TGUID& id) {
        auto tile = std::make_unique<TThumbnailControl>(form.get());
        tile->SetEntityID(id);
        return tile;
    }
};

} // namespace

TEST_F(ThumbnailTile, TheRestingPictureIsLowerNarrowerAndOnTheSkinGrid) {
    struct TCase {
        const char* name;
        int scaleValue;
        int step;
        TRect resting;
    };
    const TCase cases[] = {
        // Reduced width 130 x 200 / 140 = 185, margins 7: (7, 10, 193, 140), then the left edge goes
        // on to 10 and the right edge back to 190.
        {"aligned to 5", 16, 5, TRect(10, 10, 190, 140)},
        {"no grid", 16, 0, TRect(7, 10, 193, 140)},
        // At 2/16 the lowering is 1 and the grid step truncates to 0: nothing is aligned.
        {"grid too small to align", 2, 5, TRect(1, 1, 199, 140)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TThumbnailControl tile(form.get());
        tile.SetLayoutLocked(true);
        tile.Doc()->SetShowLink(false);
        tile.Doc()->SetShowName(false);
        tile.SetScaleValue(c.scaleValue);
        tile.ImageRegionOffset = TRect();
        tile.SkinSmallImageSizeStep = c.step;
        tile.SetBounds(0, 0, 200, 140);
        tile.SetLayoutLocked(false);
        EXPECT_EQ(tile.ImageArea(), TRect(0, 0, 200, 140));
        EXPECT_EQ(tile.RestingRect(), c.resting);
        EXPECT_EQ(tile.ImageRect, c.resting) << "the pointer is away";
        const int b = c.scaleValue == 16 ? 2 : 0;
        EXPECT_EQ(tile.ImageBorderRect,
                  TRect(c.resting.Left - b, c.resting.Top - b, c.resting.Right + b, c.resting.Bottom + b));
    }
}

TEST_F(ThumbnailTile, NameAboveLinkLineBelowAndTheCopyButtonOverTheIcon) {
    auto doc = StoreDoc("Example Domain", "https://www.example.org/a/rather/long/path/to/some/page.html",
                        {0, 0, 240, 200});
    auto tile = TileFor(doc->ID());
    const TRect client = tile->ClientRect();
    ASSERT_EQ(client, TRect(0, 0, 240, 200));
    // Name line on top, from the resting picture's left edge to 2 from the right.
    EXPECT_EQ(tile->NameRect.Top, 0);
    EXPECT_EQ(tile->NameRect.Right, 238);
    EXPECT_EQ(tile->NameRect.Left, tile->RestingRect().Left);
    EXPECT_GT(tile->NameRect.Height(), 4);
    // Link line at the bottom, at least as high as the icon with its offsets.
    EXPECT_EQ(tile->LinkRect.Bottom, 198);
    EXPECT_EQ(tile->LinkRect.Right, 238);
    EXPECT_EQ(tile->LinkRect.Left, tile->RestingRect().Left);
    EXPECT_GE(tile->LinkRect.Height(), 20);
    // The picture area fills what is left, 2 inside; at rest the picture is 10 lower.
    EXPECT_EQ(tile->ImageArea(), TRect(2, 2, 238, tile->LinkRect.Top - 2));
    EXPECT_EQ(tile->RestingRect().Top, 15) << "2 + 10, then on to the grid of 5";
    // With equal offsets and sizes the copy-link button lies exactly over the page icon.
    EXPECT_EQ(tile->IconRect.Left, tile->LinkRect.Left + 4);
    EXPECT_EQ(tile->IconRect.Width(), 16);
    EXPECT_EQ(tile->CopyLinkButton()->BoundsRect(), tile->IconRect);
    EXPECT_FALSE(tile->CopyLinkButton()->Visible());
    EXPECT_TRUE(tile->LinkTextCut()) << "the long address does not fit";
    EXPECT_EQ(tile->LinkText(), "www.example.org/a/rather/long/path/to/some/page.html");

    // Over the cut address the tile's hint is the whole address; elsewhere it has none.
    const TRect l = tile->LinkRect;
    tile->Perform(WM_MOUSEMOVE, 0, PointToLParam(QPoint((l.Left + l.Right) / 2, (l.Top + l.Bottom) / 2)));
    EXPECT_EQ(tile->Hint, doc->Link());
    tile->Perform(WM_MOUSEMOVE, 0, PointToLParam(QPoint(120, 80)));
    EXPECT_TRUE(tile->Hint.isEmpty());

    doc->SetLink("https://a.b/");
    ASSERT_TRUE(db->Store(*doc));
    ASSERT_TRUE(Until([&] { return tile->GetLink() == "https://a.b/"; }));
    EXPECT_FALSE(tile->LinkTextCut());
    EXPECT_EQ(tile->LinkText(), "a.b");

    // Without the link line the picture reaches down to 2 above the tile's bottom.
    tile->Doc()->SetShowLink(false);
    tile->CalcLayout();
    EXPECT_EQ(tile->ImageArea().Bottom, 198);
    EXPECT_TRUE(tile->LinkRect.IsEmpty());
}

TEST_F(ThumbnailTile, AMissingThumbnailIsCutFromThePagePictureAndStored) {
    struct TCase {
        const char* name;
        QSize page;
        double scale; // 0 is written into the row directly
        QSize thumb;  // empty: none
        TGPRect region;
    };
    const TCase cases[] = {
        {"a tall page at scale 1", {1024, 3000}, 1.0, {290, 849}, {0, 0, 1024, 3000}},
        {"scale 4", {1024, 768}, 4.0, {256, 192}, {0, 0, 256, 192}},
        {"scale 0 keeps no thumbnail", {1024, 768}, 0.0, {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = StoreDoc("Page", "https://example.org/", {0, 0, 200, 180},
                            Page(c.page.width(), c.page.height()), c.scale == 0 ? 1.0 : c.scale);
        if (c.scale == 0)
            db->Exec("update FAVORITIES_DOCUMENTS set THUMB_SCALE = 0 where ID = :ID", {doc->ID().ToBytes()});
        ASSERT_EQ(Count("THUMBNAIL is null", doc->ID()), 1);
        auto tile = TileFor(doc->ID());
        const QImage* thumb = tile->GetThumbnail();
        if (c.thumb.isEmpty()) {
            EXPECT_EQ(thumb, nullptr);
            EXPECT_EQ(tile->GetDisplayBitmap(), nullptr) << "nothing to draw";
            EXPECT_EQ(Count("THUMBNAIL is null", doc->ID()), 1) << "nothing stored";
            continue;
        }
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->size(), c.thumb);
        EXPECT_EQ(tile->Doc()->ThumbRect(), c.region);
        EXPECT_EQ(Count("THUMBNAIL is not null", doc->ID()), 1) << "the thumbnail is kept with the page";
        // The display bitmap is the thumbnail drawn into the picture's visible part.
        const QImage* shown = tile->GetDisplayBitmap();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(QRect(tile->ImageOrigin, shown->size()), tile->Placement().Clip);
        EXPECT_TRUE(tile->ImageRect.ToQRect().contains(tile->Placement().Clip));
        EXPECT_EQ(shown->pixelColor(shown->width() / 2, 0), QColor(0x40, 0x80, 0xC0));
    }
}

TEST_F(ThumbnailTile, HoverGrowsThePictureAndShowsTheButtonsTheLastMovementWins) {
    enum TStep { In, Out, Wait50, Wait300, Drag };
    struct TCase {
        const char* name;
        bool showPicture, refreshSite;
        std::vector<TStep> steps;
        bool full;    // the picture at its full area at the end
        bool buttons; // option and copy-link buttons shown at the end
    };
    const TCase cases[] = {
        {"in", true, false, {In, Wait300}, true, true},
        {"in and out", true, false, {In, Wait300, Out, Wait300}, false, false},
        {"quickly in and out", true, false, {In, Wait50, Out, Wait300}, false, false},
        {"out during the shrinking and in again",
         true,
         false,
         {In, Wait300, Out, Wait50, In, Wait300},
         true,
         true},
        // A drag shows the resting tile at once (its drag picture).
        {"a drag starts", true, false, {In, Wait300, Drag}, false, false},
        {"without a picture: buttons at once", false, false, {In}, false, true},
        {"a capture pending: buttons at once", true, true, {In}, false, true},
    };
    const QImage image = Page(16, 16);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TManualClock clock;
        TThumbnailControl tile(form.get());
        tile.SetAnimationClock(&clock);
        tile.Doc()->SetShowPicture(c.showPicture);
        tile.Doc()->SetShowLink(true);
        tile.Doc()->SetRefreshSite(c.refreshSite);
        tile.AddOptionButton(5, QString(), nullptr, &image, QString());
        tile.SetBounds(0, 0, 240, 200);
        for (TStep s : c.steps) {
            switch (s) {
            case In:
                tile.Perform(WM_MOUSEMOVE, 0, PointToLParam(QPoint(100, 100)));
                break;
            case Out:
                tile.Perform(WM_MOUSELEAVE, 0, 0);
                break;
            case Wait50:
                clock.Advance(50);
                break;
            case Wait300:
                for (int k = 0; k < 6; ++k)
                    clock.Advance(50);
                break;
            case Drag:
                tile.BeforeDrag();
                break;
            }
        }
        EXPECT_EQ(tile.Animator().Count(), 0) << "every animation has ended (or none ran)";
        bool away = true;
        for (TStep s : c.steps)
            if (s == In || s == Out || s == Drag)
                away = s != In;
        EXPECT_EQ(tile.PointerAway(), away);
        if (c.showPicture && !c.refreshSite) {
            EXPECT_EQ(tile.ImageRect, c.full ? tile.ImageArea() : tile.RestingRect());
        }
        EXPECT_EQ(tile.OptionButtons()[0]->Visible(), c.buttons);
        EXPECT_EQ(tile.CopyLinkButton()->Visible(), c.buttons);
        EXPECT_EQ(tile.OptionButtonsShown, c.buttons) << "the render leaves the icon out under the button";
    }
}

TEST_F(ThumbnailTile, CopyingAndOpeningTheLink) {
    const QString link = QString::fromUtf8("https://пример.испытание/страница?q=ü");
    auto doc = StoreDoc("Пример", link);
    auto tile = TileFor(doc->ID());
    int copied = 0;
    tile->OnLinkCopied = [&](TObject* sender) {
        EXPECT_EQ(sender, tile.get());
        ++copied;
    };
    Clipboard::SetText("something else");
    tile->CopyLinkButton()->Click();
    EXPECT_EQ(Clipboard::GetText(), link);
    EXPECT_EQ(copied, 1);

    // A click opens the page through the container, or else through the checked opener, which
    // refuses what is not a web address.
    QStringList opened;
    SetURLOpenerHookForTests([&](const QString& url) {
        opened << url;
        return true;
    });
    QString clicked;
    tile->OnLinkClick = [&](TObject*, const QString& url) { clicked = url; };
    tile->Click();
    EXPECT_EQ(clicked, link);
    EXPECT_TRUE(opened.isEmpty());
    tile->OnLinkClick = nullptr;
    const QString web = "https://example.org/page?q=1";
    tile->Doc()->SetLink(web);
    tile->Click();
    tile->Doc()->SetLink("javascript:alert(1)");
    tile->Click();
    EXPECT_EQ(opened, QStringList{web});
}

TEST_F(ThumbnailTile, DeleteLinkAsksFirstAndDeletesOnYes) {
    auto doc = StoreDoc("Doomed", "https://example.org/doomed");
    auto tile = TileFor(doc->ID());
    for (int answer : {IDNO, IDYES}) {
        QString asked, title;
        SetMessageBoxHandler([&](const QString& text, const QString& caption, UINT flags) {
            asked = text;
            title = caption;
            EXPECT_EQ(flags & 0xF, MB_YESNO);
            EXPECT_EQ(flags & 0xF0, MB_ICONQUESTION);
            return answer;
        });
        QTimer::singleShot(0, [] {
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions()[0]->text(), "Delete Link");
            menu->actions()[0]->trigger();
            menu->close();
        });
        tile->Perform(WM_CONTEXTMENU, 0, PointToLParam(tile->ClientToScreen(QPoint(20, 20))));
        EXPECT_EQ(asked, "Do you really want to delete the link https://example.org/doomed?");
        EXPECT_EQ(title, "Deletion Confirmation");
        EXPECT_EQ(Count("DELETED is not null", doc->ID()), answer == IDYES ? 1 : 0);
    }
}

// The stack frees a tile when the remove notice of its favorite arrives, which can happen while
// the tile's menu or question is open (another window deleted the page meanwhile).
TEST_F(ThumbnailTile, ATileFreedWhileItsMenuOrQuestionIsOpenIsNotTouchedAfterwards) {
    enum TWhen { DuringMenu, DuringQuestion };
    enum TGoes { DeletedElsewhere, TileDropped, WindowClosed };
    struct TCase {
        const char* name;
        TWhen when;
        TGoes goes; // deleted elsewhere: its remove notice frees the tile; otherwise the favorite is live
    };
    const TCase cases[] = {
        {"deleted elsewhere while the menu is open", DuringMenu, DeletedElsewhere},
        {"deleted elsewhere while the question is open", DuringQuestion, DeletedElsewhere},
        {"tile dropped while the question is open", DuringQuestion, TileDropped},
        // The window the question would belong to goes with the tile: it is asked without owner.
        {"window closed while the menu is open", DuringMenu, WindowClosed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = StoreDoc("Page", "https://example.org/page");
        auto* tile = new TThumbnailControl(form.get());
        tile->SetEntityID(doc->ID());
        std::weak_ptr<bool> alive = tile->Alive();
        // The container: frees the tile on the remove notice of its favorite.
        TEntityListenerEntityID container(doc->ID());
        container.OnEntityNotify = [&](TEntityListener*, TEntityMessage* m) {
            if (m->EntityAction() == eaRemove && !alive.expired())
                delete tile;
        };
        container.SetEntityProvider(MsgProvider());
        auto freeTile = [&] {
            if (c.goes == DeletedElsewhere) {
                ASSERT_TRUE(db->DeleteElsewhere(doc->ID()));
                ASSERT_TRUE(Until([&] { return alive.expired(); }));
            } else if (c.goes == WindowClosed) {
                form.reset(); // frees the tile with it
            } else {
                delete tile;
            }
        };
        int questions = 0;
        SetMessageBoxHandler([&](const QString&, const QString&, UINT) {
            ++questions;
            if (c.when == DuringQuestion)
                freeTile();
            return IDYES;
        });
        QTimer::singleShot(0, [&] {
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            if (c.when == DuringMenu)
                freeTile();
            menu->actions()[0]->trigger();
            menu->close();
        });
        tile->Perform(WM_CONTEXTMENU, 0, PointToLParam(QPoint(10, 10)));
        EXPECT_TRUE(alive.expired());
        EXPECT_EQ(questions, 1);
        // Either way the page the user chose to delete is deleted, once.
        EXPECT_EQ(Count("DELETED is not null", doc->ID()), 1);
        DeliverNotices();
        if (!form)
            form = std::make_unique<TForm>();
    }
}

TEST_F(ThumbnailTile, EverySkinValueTheTileReadsIsInTheDefaultSkin) {
    TSkinStorage storage;
    ASSERT_TRUE(storage.ReadFromFile(DefaultSkinFileName())) << DefaultSkinFileName().toStdString();
    InitializeSkinRenderPool();
    RegisterBasicRenders();
    RegisterViewRenders();
    // What the renders alone ask (a bare look and buttons on the same elements), and what the real
    // tile asks: the difference is what the tile reads itself.
    using TAsked = std::set<std::pair<QString, QString>>;
    auto observe = [&](const std::function<void()>& fn) {
        TAsked asked;
        SetSkinQueryObserver([&](const QString& e, const QString& p) { asked.insert({e, p}); });
        fn();
        SetSkinQueryObserver(nullptr);
        return asked;
    };
    const QImage image = Page(24, 24);
    const TAsked renders = observe([&] {
        TThumbnailLook look(form.get());
        look.SetBounds(0, 0, 200, 180);
        look.SetSkinElement(DefaultSkinElement::StackThumbnailControl);
        look.SetSkinStorage(&storage);
        for (const QString& e :
             {DefaultSkinElement::ThumbCopyLinkButton, DefaultSkinElement::ThumbResizeButton,
              DefaultSkinElement::ThumbSingleOptionButton}) {
            auto* b = new TSkinGlyphButton(&look);
            b->SetSkinElement(e);
            b->SetPicture(&image);
            b->SetSkinStorage(&storage);
        }
        look.PaintToImage();
    });
    auto doc = StoreDoc("Skinned", "https://example.org/", {0, 0, 200, 180}, Page(800, 600));
    const TAsked tile = observe([&] {
        TThumbnailControl t(form.get());
        t.SetSkinElement(DefaultSkinElement::StackThumbnailControl);
        t.SetSkinStorage(&storage);
        t.AddOptionButton(5, QString(), nullptr, &image, QString());
        t.SetEntityID(doc->ID());
        t.ShowOptionButtons(true);
        EXPECT_EQ(t.ImageRegionOffset, TRect(8, 26, 8, 4)) << "read from the skin";
        EXPECT_EQ(t.OptionsImageSize, QSize(24, 24));
        EXPECT_EQ(t.SiteNameFont.Name(), "DejaVu Sans");
        EXPECT_EQ(t.SiteNameFont.Style(), fsBold) << "inherited from the tile element";
        t.PaintToImage();
    });
    FinalizeSkinRenderPool();
    TAsked own;
    for (const auto& [element, property] : tile) {
        if (renders.count({element, property}) || property.isEmpty())
            continue;
        own.insert({element, property});
        SCOPED_TRACE((element + "." + property).toStdString());
        EXPECT_NE(TSkinElementsHelper(element, &storage).FindProperty(property), nullptr);
    }
    // The observation caught the tile's own reads (so the check above is not empty).
    for (const auto& [element, property] :
         {std::pair<QString, QString>{DefaultSkinElement::StackThumbnailControl, "InactiveThumbReduceSize"},
          {DefaultSkinElement::StackThumbnailControl, "OptionsPanelOffset"},
          {DefaultSkinElement::StackThumbnailControl, "TextRegionIconSize"},
          {DefaultSkinElement::ThumbCopyLinkButton, "DefaultSize"},
          {DefaultSkinElement::ThumbResizeButton, "DefaultSize"}})
        EXPECT_TRUE(own.count({element, property})) << (element + "." + property).toStdString();
}
