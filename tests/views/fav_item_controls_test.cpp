// The favorite tiles on a favorites database in a temporary folder with the program's favorites
// controller and notice postman: thumbnails computed from the stored page picture, reloads on
// modify notices, opening the link, the settings dialog's write-back, the context menus and the
// folder rename, and tiles freed by a notice while their menu, question or dialog is open.
#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "core/global_texts.h"
#include "fav_test_db.h"
#include "nested_loop_helpers.h"
#include "platform/url_opener.h"
#include "support/ui_test_support.h"
#include "support/wait_for.h"
#include "ui/dialogs.h"
#include "ui/forms.h"
#include "views/fav_item_controls.h"
#include "views/rename_edit.h"
#include "views/thumbnail_options_form.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

using namespace uitest;

namespace {

TGPBitmap Picture(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return TGPBitmap::FromImage(image);
}

// The favorites window as far as the tiles ask it: it answers that it stands alone and records
// the content switches around the settings dialog.
class THostForm : public TForm {
public:
    using TForm::TForm;
    std::vector<LPARAM> contentSwitches;
    bool standalone = true;
    void WndProc(TMessage& msg) override {
        if (StandaloneQueryMessage != 0 && msg.Msg == StandaloneQueryMessage) {
            msg.Result = standalone ? 1 : 0;
            return;
        }
        if (EnableContentMessage != 0 && msg.Msg == EnableContentMessage) {
            contentSwitches.push_back(msg.LParam);
            msg.Result = 0;
            return;
        }
        TForm::WndProc(msg);
    }
};

struct FavTiles : ::testing::Test {
    std::unique_ptr<TFavTestDb> db;
    std::unique_ptr<THostForm> form;
    // The view's part: it owns the entities of its tiles and drops a tile when its favorite is
    // removed.
    std::vector<std::unique_ptr<TFavEntity>> entities;
    TViewItemFavControl* tile = nullptr;
    TEntityListenerEntitySet view{FavoritiesEntitySet};

    void SetUp() override {
        db = std::make_unique<TFavTestDb>();
        form = std::make_unique<THostForm>();
        form->SetBounds(50, 50, 500, 400);
        form->Show();
        view.OnEntityNotify = [this](TEntityListener*, TEntityMessage* m) {
            if (tile && m->EntityAction() == eaRemove && m->EntityID() == tile->GetID())
                FreeTile();
        };
        view.SetEntityProvider(MsgProvider());
    }
    void TearDown() override {
        SetOptionsHostQuery(nullptr);
        SetMessageBoxHandler(nullptr);
        SetURLOpenerHookForTests(nullptr);
        view.SetEntityProvider(nullptr);
        FreeTile();
        form.reset();
        entities.clear();
        db.reset();
    }
    void FreeTile() {
        delete tile;
        tile = nullptr;
    }
    TGUID StoreDoc(const QString& link, const std::function<void(TFavDoc&)>& fill = {}) {
        TFavDoc doc(CreateEntityGUID());
        doc.SetParentID(DBSchema::RootFolderID());
        doc.SetName("page");
        doc.SetLink(link);
        if (fill)
            fill(doc);
        EXPECT_TRUE(db->Store(doc));
        return doc.ID();
    }
    TGUID StoreFolder(const QString& name) {
        TFavFolder folder(CreateEntityGUID());
        folder.SetParentID(DBSchema::RootFolderID());
        folder.SetName(name);
        EXPECT_TRUE(db->Store(folder));
        return folder.ID();
    }
    template <class T> T* MakeTile(const TGUID& id) {
        entities.push_back(db->Load(id));
        auto* t = new T(form.get(), entities.back().get());
        t->SetBounds(20, 20, 120, 120);
        tile = t;
        return t;
    }
    TViewItemLinkControl* LinkTile() const { return static_cast<TViewItemLinkControl*>(tile); }
    // A right click on the tile, as the window system delivers it: the release asks for the menu.
    void ContextMenu() {
        Mouse(form->Widget(), QEvent::MouseButtonPress, QPoint(60, 60), Qt::RightButton, Qt::RightButton);
        Mouse(form->Widget(), QEvent::MouseButtonRelease, QPoint(60, 60), Qt::RightButton, Qt::NoButton);
    }
};

TEST_F(FavTiles, AReloadedBookmarkComputesAMissingThumbnailAndStoresIt) {
    struct Case {
        const char* what;
        QSize picture;
        double scale; // 0: written to the row directly, the entities refuse it
        QPoint origin;
        QSize thumb;
        TGPRect stored;
    } cases[] = {
        {"region past the right edge slides left",
         {1024, 3000},
         2,
         {600, -10},
         {290, 849},
         {600, -10, 512, 1500}},
        {"zoomed out: the whole picture as it is", {200, 150}, 0.5, {0, 0}, {200, 150}, {0, 0, 200, 150}},
        {"a zero scale in the database reads as 1", {300, 200}, 0, {0, 0}, {290, 193}, {0, 0, 300, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TGUID id = StoreDoc("http://example.org/", [&](TFavDoc& d) {
            const TGPBitmap picture = Picture(c.picture.width(), c.picture.height(), Qt::darkCyan);
            d.SetOrigPicture(&picture);
            if (c.scale > 0)
                d.SetThumbScale(c.scale);
            d.SetThumbRect({c.origin.x(), c.origin.y(), 0, 0});
        });
        if (c.scale == 0)
            db->Exec("update FAVORITIES_DOCUMENTS set THUMB_SCALE = 0 where NAME = 'page'");
        MakeTile<TViewItemLinkControl>(id);
        ASSERT_EQ(LinkTile()->GetThumbnail(), nullptr);

        // A change made elsewhere: its modify notice reloads the tile.
        auto other = db->LoadDoc(id);
        other->SetName("renamed");
        ASSERT_TRUE(db->Store(*other));
        ASSERT_TRUE(
            WaitFor([&] { return LinkTile()->GetThumbnail() != nullptr; }, std::chrono::seconds(30), true));
        EXPECT_EQ(LinkTile()->GetName(), "renamed");
        EXPECT_EQ(LinkTile()->GetThumbnail()->size(), c.thumb);
        ASSERT_TRUE(WaitFor(
            [&] {
                auto stored = db->LoadDoc(id);
                return stored && !stored->Thumb().IsEmpty();
            },
            std::chrono::seconds(30), true));
        auto stored = db->LoadDoc(id);
        EXPECT_EQ(stored->Thumb().Image().size(), c.thumb);
        EXPECT_EQ(stored->ThumbRect(), c.stored);
        FreeTile();
        ASSERT_TRUE(db->DeleteElsewhere(id));
    }
}

TEST_F(FavTiles, ABookmarkWithOnlyAThumbnailRebuildsItsPagePictureBeforeANewScale) {
    const TGUID id = StoreDoc("http://example.org/", [](TFavDoc& d) {
        const TGPBitmap thumb = Picture(100, 100, Qt::red);
        d.SetThumb(&thumb);
        d.SetThumbScale(2);
    });
    auto* t = MakeTile<TViewItemLinkControl>(id);
    t->SetThumbScale(4);
    ASSERT_NE(t->GetOrigPicture(), nullptr);
    EXPECT_EQ(t->GetOrigPicture()->size(), QSize(1024, 1024));
    ASSERT_NE(t->GetThumbnail(), nullptr);
    EXPECT_EQ(t->GetThumbnail()->size(), QSize(256, 256));
    EXPECT_EQ(QColor(t->GetThumbnail()->pixel(10, 10)), QColor(Qt::red));
    // Changed in memory only until stored.
    EXPECT_EQ(db->LoadDoc(id)->Thumb().Image().size(), QSize(100, 100));
    ASSERT_TRUE(t->StoreEntity());
    auto stored = db->LoadDoc(id);
    EXPECT_EQ(stored->ThumbScale(), 4);
    EXPECT_EQ(stored->OrigPicture().Image().size(), QSize(1024, 1024));
    EXPECT_EQ(stored->Thumb().Image().size(), QSize(256, 256));
}

TEST_F(FavTiles, OnlyModifyNoticesOfItsOwnFavoriteReloadTheTile) {
    const TGUID mine = StoreDoc("http://example.org/mine");
    const TGUID other = StoreDoc("http://example.org/other");
    int reloads = 0;
    MakeTile<TViewItemLinkControl>(mine)->OnEntityReloaded = [&](TViewItemFavControl*) { ++reloads; };

    auto doc = db->LoadDoc(other);
    doc->SetName("other renamed");
    ASSERT_TRUE(db->Store(*doc));
    doc = db->LoadDoc(mine);
    doc->SetLink("https://example.org/moved/");
    ASSERT_TRUE(db->Store(*doc));
    ASSERT_TRUE(WaitFor([&] { return reloads > 0; }, std::chrono::seconds(30), true));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(LinkTile()->GetLink(), "https://example.org/moved/");
    EXPECT_EQ(LinkTile()->DisplayLink, "example.org/moved");
}

TEST_F(FavTiles, AClickOpensTheLinkThroughTheCheckedOpener) {
    struct Case {
        const char* link;
        bool opened;
    } cases[] = {
        {"https://example.org/a?b=1", true}, {"javascript:alert(1)", false}, {"file:///etc/passwd", false}};
    QStringList opened;
    SetURLOpenerHookForTests([&](const QString& url) {
        opened << url;
        return true;
    });
    for (const auto& c : cases) {
        opened.clear();
        MakeTile<TViewItemLinkControl>(StoreDoc(c.link));
        Click(form->Widget(), QPoint(60, 60));
        EXPECT_EQ(opened, c.opened ? QStringList{c.link} : QStringList{}) << c.link;
        FreeTile();
    }
    // With a handler (the view's), the handler decides.
    QString handled;
    auto* t = MakeTile<TViewItemLinkControl>(StoreDoc("https://example.org/h"));
    t->OnLinkClick = [&](TViewItemLinkControl*, const QString& url) { handled = url; };
    Click(form->Widget(), QPoint(60, 60));
    EXPECT_EQ(handled, "https://example.org/h");
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(FavTiles, ATileRemovedWhileItsMenuIsOpenAsksNothing) {
    const TGUID id = StoreDoc("http://example.org/gone");
    MakeTile<TViewItemLinkControl>(id);
    bool asked = false;
    SetMessageBoxHandler([&](const QString&, const QString&, UINT) {
        asked = true;
        return IDYES;
    });
    bool deleted = false, chosen = false;
    auto poll = Poll([&] {
        QMenu* menu = ShownMenu();
        if (!menu)
            return false;
        if (!deleted) {
            EXPECT_EQ(MenuTexts(menu), QStringList{"Delete Link"});
            deleted = db->DeleteElsewhere(id); // its remove notice frees the tile
            return false;
        }
        if (tile)
            return false;
        chosen = true;
        menu->actions().at(0)->trigger();
        menu->close();
        return true;
    });
    ContextMenu();
    EXPECT_TRUE(chosen);
    EXPECT_EQ(tile, nullptr);
    EXPECT_FALSE(asked);
}

TEST_F(FavTiles, TheDeletionQuestionActsThroughTheFavoritesIDOnly) {
    struct Case {
        const char* what;
        int answer;
        bool freeDuringQuestion;
        bool live;
    } cases[] = {
        {"No keeps it", IDNO, false, true},
        {"Yes deletes it", IDYES, false, false},
        {"Yes after the view dropped the tile still deletes it", IDYES, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TGUID id = StoreDoc("http://example.org/q");
        MakeTile<TViewItemLinkControl>(id);
        QString question;
        SetMessageBoxHandler([&](const QString& text, const QString& caption, UINT) {
            question = caption + ": " + text;
            if (c.freeDuringQuestion)
                FreeTile(); // the view reloads while the question is open
            return c.answer;
        });
        auto poll = Poll([&] {
            QMenu* menu = ShownMenu();
            if (!menu)
                return false;
            menu->actions().at(0)->trigger();
            menu->close();
            return true;
        });
        ContextMenu();
        EXPECT_EQ(question,
                  "Deletion Confirmation: Do you really want to delete the link http://example.org/q?");
        EXPECT_EQ(db->IsLive(id), c.live);
        if (!c.live && !c.freeDuringQuestion) {
            EXPECT_TRUE(WaitFor([&] { return tile == nullptr; }, std::chrono::seconds(30), true));
        }
        FreeTile();
    }
}

TEST_F(FavTiles, FolderMenusAndRenameInPlace) {
    // The bookmarks panel folder cannot be deleted from its tile.
    const TGUID panel = [&] {
        TFavBookmarksPanelFolder f(CreateEntityGUID());
        f.SetParentID(DBSchema::RootFolderID());
        f.SetName("Bar");
        EXPECT_TRUE(db->Store(f));
        return f.ID();
    }();
    struct MenuCase {
        TGUID id;
        QStringList texts;
    } menus[] = {{StoreFolder("Work"), {"Delete Folder", "Rename Folder"}}, {panel, {"Rename Folder"}}};
    for (const auto& m : menus) {
        MakeTile<TViewItemFolderControl>(m.id);
        QStringList texts;
        auto poll = Poll([&] {
            QMenu* menu = ShownMenu();
            if (!menu)
                return false;
            texts = MenuTexts(menu);
            menu->close();
            return true;
        });
        ContextMenu();
        EXPECT_EQ(texts, m.texts);
        FreeTile();
    }

    struct RenameCase {
        const char* what;
        QString typed;
        int key;
        QString stored;
    } renames[] = {
        {"Enter stores the name", "Projects", Qt::Key_Return, "Projects"},
        {"Escape keeps the old one", "Other", Qt::Key_Escape, "Work"},
        {"names stop at 255 characters", QString(300, u'n'), Qt::Key_Return, QString(255, u'n')},
    };
    for (const auto& r : renames) {
        SCOPED_TRACE(r.what);
        const TGUID id = StoreFolder("Work");
        auto* folder = MakeTile<TViewItemFolderControl>(id);
        auto poll = Poll([&] {
            QMenu* menu = ShownMenu();
            if (!menu)
                return false;
            menu->actions().at(1)->trigger(); // Rename Folder
            menu->close();
            return true;
        });
        ContextMenu();
        ASSERT_NE(folder->RenameEdit(), nullptr);
        ASSERT_TRUE(folder->RenameEdit()->Editing());
        QLineEdit* line = folder->RenameEdit()->Edit();
        EXPECT_EQ(line->text(), "Work");
        // The editor lies over the tile's bottom 24 pixels.
        EXPECT_EQ(folder->RenameRect, TRect(0, 96, 120, 120));
        line->setText(r.typed);
        Key(line, r.key);
        EXPECT_FALSE(folder->RenameEdit()->Editing());
        EXPECT_EQ(db->Load(id)->Name(), r.stored);
        FreeTile();
    }
}

struct OptionsCase {
    const char* what;
    std::function<void(TFavDoc&)> start;
    std::function<void(TThumbnailOptionsForm&)> edit;
    TModalResult result;
    bool capture;
    std::function<void(TFavDoc&)> check;
};

TEST_F(FavTiles, SettingsDialogWritesBackWhatChanged) {
    db->StartCapturePool();
    const QString picturePath = db->Folder() + "/own.png";
    ASSERT_TRUE(Picture(400, 300, Qt::green).Image().save(picturePath));
    const OptionsCase cases[] = {
        {"only the interval: stored, no new capture", nullptr,
         [](TThumbnailOptionsForm& f) { f.updownInterval->SetPosition(7); }, mrOk, false,
         [](TFavDoc& d) {
             EXPECT_EQ(d.RefreshInterval(), 7);
             EXPECT_FALSE(d.RefreshSite());
         }},
        {"back to the page's own title: stored and captured again",
         [](TFavDoc& d) { d.SetUseCustomName(true); },
         [](TThumbnailOptionsForm& f) { f.chkHeaderAuto->SetChecked(true); }, mrOk, true,
         [](TFavDoc& d) {
             EXPECT_FALSE(d.UseCustomName());
             EXPECT_TRUE(d.RefreshSite());
         }},
        {"an address differing only in letter case is a new address", nullptr,
         [](TThumbnailOptionsForm& f) { f.edAddress->SetText("http://example.org/page"); }, mrOk, true,
         [](TFavDoc& d) { EXPECT_EQ(d.Link(), "http://example.org/page"); }},
        {"a header changed only in letter case is stored",
         [](TFavDoc& d) {
             d.SetName("Long");
             d.SetUseCustomName(true);
         },
         [](TThumbnailOptionsForm& f) {
             EXPECT_EQ(f.edHeader->Text(), "Long");
             f.edHeader->SetText("LONG");
         },
         mrOk, false, [](TFavDoc& d) { EXPECT_EQ(d.Name(), "LONG"); }},
        {"cancel changes nothing", nullptr,
         [](TThumbnailOptionsForm& f) { f.updownInterval->SetPosition(9); }, mrCancel, false,
         [](TFavDoc& d) {
             EXPECT_EQ(d.RefreshInterval(), 0);
             EXPECT_EQ(d.Link(), "http://example.org/Page");
         }},
        {"an own picture replaces the page picture and its thumbnail", nullptr,
         [&](TThumbnailOptionsForm& f) {
             f.chkThumbAuto->SetChecked(false);
             f.edThumCustomImage->SetText(picturePath);
         },
         mrOk, false,
         [](TFavDoc& d) {
             EXPECT_TRUE(d.UseCustomPicture());
             EXPECT_EQ(d.OrigPicture().Image().size(), QSize(400, 300));
             EXPECT_EQ(d.Thumb().Image().size(), QSize(290, 217));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TGUID id = StoreDoc("http://example.org/Page", [&](TFavDoc& d) {
            d.SetThumbScale(1);
            if (c.start)
                c.start(d);
        });
        auto* t = MakeTile<TViewItemLinkControl>(id);
        form->contentSwitches.clear();
        bool secondOpenReturned = false;
        auto poll = Poll([&] {
            TThumbnailOptionsForm* f = t->OptionsForm;
            if (!f || !f->Modal())
                return false;
            EXPECT_FALSE(t->Enabled());
            t->ShowThumbnailOptions(); // already open: returns at once
            secondOpenReturned = true;
            EXPECT_EQ(f->edAddress->Text(), "http://example.org/Page");
            c.edit(*f);
            f->SetModalResult(c.result);
            return true;
        });
        t->ShowThumbnailOptions();
        EXPECT_TRUE(secondOpenReturned);
        EXPECT_EQ(t->OptionsForm, nullptr);
        EXPECT_TRUE(t->Enabled());
        EXPECT_EQ(form->contentSwitches, (std::vector<LPARAM>{1, 0}));
        auto stored = db->LoadDoc(id);
        ASSERT_TRUE(stored);
        c.check(*stored);
        EXPECT_EQ(db->CaptureRequested(id), c.capture);
        FreeTile();
    }
}

TEST_F(FavTiles, ATileRemovedWhileItsSettingsAreOpenChangesNothing) {
    db->StartCapturePool();
    const TGUID id = StoreDoc("http://example.org/s");
    auto* t = MakeTile<TViewItemLinkControl>(id);
    bool deleted = false;
    auto poll = Poll([&] {
        if (!deleted) {
            TThumbnailOptionsForm* f = t->OptionsForm;
            if (!f || !f->Modal())
                return false;
            f->edAddress->SetText("http://example.org/changed");
            deleted = db->DeleteElsewhere(id); // the tile goes with its remove notice
            return false;
        }
        return tile == nullptr;
    });
    t->ShowThumbnailOptions(); // ends when the tile goes
    EXPECT_EQ(tile, nullptr);
    EXPECT_FALSE(db->IsLive(id));
    EXPECT_FALSE(db->CaptureRequested(id));
    EXPECT_EQ(form->contentSwitches, (std::vector<LPARAM>{1, 0}));
}

TEST_F(FavTiles, InsideABrowserTheSettingsGoInsideItsWindowOrNowhere) {
    auto* t =
        static_cast<TViewItemLinkControl*>(MakeTile<TViewItemLinkControl>(StoreDoc("http://example.org/b")));
    form->standalone = false;
    const QRect browser(120, 0, 800, 700); // the favorites window lies over it; the tile near its left
    std::optional<TOptionsHost> host;
    SetOptionsHostQuery([&](TForm*) { return host; });
    std::vector<TForm*> adopted; // the dialogs the browser's window took, while they were shown
    QRect placed;
    int openPolls = 0;
    auto poll = Poll([&] {
        TThumbnailOptionsForm* f = t->OptionsForm;
        if (!f || !f->Modal())
            return false;
        // The dialog is adopted as soon as its loop runs; it is closed anyway after a generous
        // limit, so that a dialog never adopted fails the test instead of hanging it.
        if (adopted.empty() && ++openPolls < 1000)
            return false;
        EXPECT_EQ(adopted, std::vector<TForm*>{f});
        placed = f->BoundsRect().ToQRect();
        f->SetModalResult(mrCancel);
        return true;
    });
    // The browser's window is gone: no dialog, the window's content is never disabled.
    t->ShowThumbnailOptions();
    EXPECT_TRUE(placed.isNull());
    EXPECT_TRUE(form->contentSwitches.empty());
    EXPECT_TRUE(t->Enabled());
    // It is there: the dialog lies inside it and belongs to it.
    host = TOptionsHost{browser, [&](TForm* dialog) {
                            EXPECT_TRUE(dialog->Widget()->isVisible());
                            adopted.push_back(dialog);
                            return true;
                        }};
    t->ShowThumbnailOptions();
    ASSERT_FALSE(placed.isNull());
    EXPECT_TRUE(browser.contains(placed)) << placed.x() << "," << placed.y();
    EXPECT_EQ(placed.left(), browser.left()); // centred below the tile, then kept inside
    EXPECT_EQ(form->contentSwitches, (std::vector<LPARAM>{1, 0}));
}

TEST(FavTilePlacement, SettingsDialogCentredBelowTheTileInsideTheBounds) {
    const QRect bounds(0, 0, 1000, 800);
    const QSize dialog(300, 200);
    struct Case {
        const char* what;
        QRect tile;
        QPoint at;
    } cases[] = {
        {"centred below", {400, 100, 120, 120}, {310, 220}},
        {"kept inside on the right", {900, 100, 120, 120}, {700, 220}},
        {"kept inside on the left", {-50, 100, 120, 120}, {0, 220}},
        {"above the tile without room below", {400, 650, 120, 120}, {310, 450}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TViewItemLinkControl::PlaceOptionsForm(c.tile, dialog, bounds), c.at) << c.what;
}

} // namespace
