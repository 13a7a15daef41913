// The favorites folder view over a favorites database in a temporary folder with the program's
// controller and notice postman: the grid arithmetic, the folder's favorites in POS_NUM order,
// notices from changes made elsewhere, sub-folders opened in place, the option buttons and the
// background menu, drops driven through the view's own drop target, drags out, and tiles freed
// while their question is open.
#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "fav_test_db.h"
#include "nested_loop_helpers.h"
#include "support/ui_test_support.h"
#include "support/wait_for.h"
#include "ui/dialogs.h"
#include "ui/forms.h"
#include "views/fav_drag_drop.h"
#include "views/fav_item_controls.h"
#include "views/fav_view.h"
#include "views/rename_edit.h"
#include "views/thumbnail_item_control.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

// ---- the grid arithmetic

TEST(FavGrid, LaysTheTilesOutInEvenlySpacedColumns) {
    const TFavGridMetrics m; // 120 x 120 tiles, 2 x 2 apart
    struct TCase {
        const char* name;
        int w, h, count;
        int columns, gap, contentWidth, contentHeight;
    };
    const TCase cases[] = {
        // 4 columns fit, but 3 rows overflow 300: the scroll bar (17) leaves 483, 3 columns.
        {"a scroll bar takes a column away", 500, 300, 9, 3, 30, 483, 368},
        {"no scroll bar when the rows fit", 500, 400, 8, 4, 4, 500, 400},
        {"narrower than one tile: one column, no negative gap", 60, 300, 2, 1, 0, 60, 300},
        {"an empty folder fills the visible height", 500, 300, 0, 4, 4, 500, 300},
        {"a failed count reads as an empty folder", 500, 300, -1, 4, 4, 500, 300},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TFavGridLayout l = CalcFavGrid(c.w, c.h, c.count, m, 17);
        EXPECT_EQ(l.Columns, c.columns);
        EXPECT_EQ(l.Gap, c.gap);
        EXPECT_EQ(l.ContentWidth, c.contentWidth);
        EXPECT_EQ(l.ContentHeight, c.contentHeight);
    }
    const TFavGridLayout l = CalcFavGrid(500, 300, 9, m, 17);
    EXPECT_EQ(FavGridCell(l, m, 0), Bounds(30, 2, 120, 120));
    EXPECT_EQ(FavGridCell(l, m, 4), Bounds(180, 124, 120, 120));

    // Drop points: a point past the middle of a tile (half its width plus the gap) is the index
    // after it; the result is not limited to the tiles there are.
    struct TPoint {
        QPoint p;
        int index;
    };
    for (const TPoint& c : {TPoint{{10, 10}, 0}, TPoint{{90, 10}, 0}, TPoint{{91, 10}, 1},
                            TPoint{{180, 130}, 4}, TPoint{{449, 250}, 9}, TPoint{{10, 1000}, 24}}) {
        SCOPED_TRACE(c.p.x() * 10000 + c.p.y());
        EXPECT_EQ(FavGridIndexAtPoint(l, m, c.p), c.index);
    }
    // Sizes the grid cannot divide by give one column and index 0 instead of a crash.
    const TFavGridMetrics zero{QSize(0, 0), QSize(0, 0)};
    EXPECT_EQ(CalcFavGrid(100, 100, 3, zero, 17).Columns, 1);
    EXPECT_EQ(FavGridIndexAtPoint(TFavGridLayout{1, 0, 0, 0}, zero, QPoint(5, 5)), 0);
}

// ---- the view over a database

class FavView : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TFavTestDb>();
        CreateDragDropObject();
        form = std::make_unique<TForm>();
        form->SetBounds(40, 40, 700, 500);
        view = MakeView(*form, 0);
        form->Show();
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        if (DragDropObject())
            DragDropObject()->DragRunner = nullptr;
        form.reset();
        FreeDragDropObject();
        db.reset();
    }
    // A view of 502 x 302 (its scroller leaves a grid of 500 x 300) at Left.
    TFavThumbnailsView* MakeView(TForm& owner, int left) {
        auto* v = new TFavThumbnailsView(&owner);
        v->SetBounds(left, 0, 502, 302);
        v->ScrollBarWidth = 17;
        v->DropHandler->OnRequestRender = [this](const TGUID& id) { renders.push_back(id); };
        return v;
    }
    TGUID Store(TFavEntity&& e, const TGUID& parent, const QString& name, int posNum = 0) {
        e.SetParentID(parent);
        e.SetName(name);
        if (posNum > 0)
            e.SetPosNum(posNum);
        EXPECT_TRUE(db->Store(e));
        return e.ID();
    }
    TGUID Folder(const TGUID& parent, const QString& name, int posNum = 0) {
        return Store(TFavFolder(CreateEntityGUID()), parent, name, posNum);
    }
    TGUID Doc(const TGUID& parent, const QString& name, int posNum = 0,
              const QString& link = "https://example.org/") {
        TFavDoc d(CreateEntityGUID());
        d.SetLink(link);
        return Store(std::move(d), parent, name, posNum);
    }
    TGUID ParentOf(const TGUID& id) {
        auto e = db->Load(id);
        return e ? e->ParentID() : TGUID();
    }
    void Show(TFavView& v, const TGUID& folder) {
        v.SetFolderID(folder);
        v.Activate();
    }
    // The shown favorites' names in grid order (row by row), each checked to sit in its cell.
    static QStringList Names(TFavThumbnailsView& v) {
        std::vector<std::tuple<int, int, QString>> cells;
        v.Items->Lock();
        for (const auto& item : v.Items->List) {
            auto* fav = dynamic_cast<TFavViewItem*>(item.get());
            cells.emplace_back(item->Top, item->Left, fav && fav->Entity ? fav->Entity->Name() : "?");
        }
        v.Items->Unlock();
        std::sort(cells.begin(), cells.end());
        QStringList out;
        for (const auto& [top, left, name] : cells)
            out << name;
        return out;
    }
    static bool Until(const std::function<bool()>& pred) {
        return WaitFor(pred, std::chrono::seconds(30), true);
    }
    static bool Shows(TFavThumbnailsView& v, const QStringList& names) {
        const bool ok = Until([&] { return Names(v) == names; });
        if (!ok)
            ADD_FAILURE() << "shown: " << Names(v).join(", ").toStdString() << "; expected "
                          << names.join(", ").toStdString();
        return ok;
    }
    // Lets every notice posted so far be delivered (a marker posted after them arrives last) and
    // any reload they started finish.
    static void Settle(TFavView& v) {
        EXPECT_TRUE(DeliverPostedNotices(std::chrono::seconds(30)));
        EXPECT_TRUE(Until([&] { return !v.Loader->Current || v.Loader->Current->Finished(); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    static TViewItem* ItemOf(TFavView& v, const TGUID& id) {
        const int i = v.Items->IndexOfID(id);
        return i < 0 ? nullptr : v.Items->Get(i);
    }
    template <class T = TBaseViewItemControl> static T* TileOf(TFavView& v, const TGUID& id) {
        TViewItem* item = ItemOf(v, id);
        return item ? dynamic_cast<T*>(item->Control()) : nullptr;
    }
    static QPoint CentreOf(TFavView& v, const TGUID& id) {
        TControl* c = TileOf(v, id);
        EXPECT_NE(c, nullptr);
        return c ? QPoint(c->Left() + c->Width() / 2, c->Top() + c->Height() / 2) : QPoint();
    }
    static std::vector<int> OptionIDs(TBaseViewItemControl* c) {
        std::vector<int> ids;
        for (const auto& b : c->OptionButtons)
            ids.push_back(b->ID);
        return ids;
    }
    static void ClickOption(TBaseViewItemControl* c, int id) {
        for (const auto& b : c->OptionButtons)
            if (b->ID == id) {
                // A copy: the click may free the tile, and the button with it.
                const auto click = b->OnClick;
                click(b.get());
                return;
            }
        ADD_FAILURE() << "no option button " << id;
    }
    // Our own drag of favorites, as a tile starts it.
    static std::unique_ptr<QMimeData> OwnDrag(const std::vector<TGUID>& ids) {
        DragDropObject()->Clear();
        for (const TGUID& id : ids)
            DragDropObject()->AddItem(id, "https://example.org/", "Example");
        auto data = DragDropObject()->CreateDragData(QPoint(3, 4));
        DragDropObject()->Clear();
        return data;
    }
    // A whole drag over the view's items ending with a drop at p; the drop's answer to the source.
    // The folder tile highlighted while the drag was over p is kept in highlighted.
    Qt::DropAction DragAndDrop(TFavView& v, const QMimeData* data, QPoint p,
                               Qt::MouseButtons buttons = Qt::LeftButton,
                               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(p, offered, data, buttons, mods);
        v.ItemsParent->TranslateEvent(&enter);
        QDragMoveEvent move(p, offered, data, buttons, mods);
        v.ItemsParent->TranslateEvent(&move);
        highlighted = v.HighlightedFolder();
        QDropEvent drop(QPointF(p), offered, data, Qt::NoButton, mods);
        v.ItemsParent->TranslateEvent(&drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }

    std::unique_ptr<TFavTestDb> db;
    std::unique_ptr<TForm> form;
    TFavThumbnailsView* view = nullptr;
    std::vector<TGUID> renders;
    TGUID highlighted;
    const TGUID root = DBSchema::RootFolderID();
};

TEST_F(FavView, ShowsTheFolderInPositionOrderAndFollowsAReorder) {
    const TGUID folder = Folder(root, "Reading");
    const TGUID c = Doc(folder, "C", 30);
    const TGUID a = Doc(folder, "A", 10);
    const TGUID sub = Folder(folder, "Sub", 20);
    TFavBookmarksPanelFolder panel(CreateEntityGUID());
    const TGUID panelID = Store(std::move(panel), folder, "Panel", 40);
    Doc(root, "Elsewhere");
    Show(*view, folder);
    ASSERT_TRUE(Shows(*view, {"A", "Sub", "C", "Panel"}));

    // 500 x 300 holds four columns 4 pixels apart.
    EXPECT_EQ(view->Columns(), 4);
    EXPECT_EQ(ItemOf(*view, c)->BoundsRect(), Bounds(2 * 124 + 4, 2, 120, 120));
    auto* tile = TileOf<TViewItemThumbnailControl>(*view, a);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->BoundsRect(), Bounds(4, 2, 120, 120));
    EXPECT_EQ(OptionIDs(tile), (std::vector<int>{5, 2, 3, 4, 1}));
    QStringList hints;
    for (const auto& b : tile->OptionButtons)
        hints << b->Hint;
    EXPECT_EQ(hints, (QStringList{"Delete", "Open in a New Window", "Select Displaying Region", "Settings",
                                  "Refresh Thumbnail Image"}));
    ASSERT_NE(TileOf<TViewItemFolderControl>(*view, sub), nullptr);
    EXPECT_EQ(OptionIDs(TileOf(*view, sub)), std::vector<int>{5});
    ASSERT_NE(TileOf<TViewItemFolderControl>(*view, panelID), nullptr);
    EXPECT_TRUE(OptionIDs(TileOf(*view, panelID)).empty());

    // C moved to the front by another controller call: its position notice reorders the tiles,
    // and the tiles that stay are kept.
    bool deleted = false;
    ASSERT_TRUE(FavEntityController()->CopyFavEntity(c, CreateEntityGUID(), folder, true, 5, deleted));
    EXPECT_FALSE(deleted);
    ASSERT_TRUE(Shows(*view, {"C", "A", "Sub", "Panel"}));
    EXPECT_EQ(TileOf(*view, a), tile);
    EXPECT_EQ(tile->BoundsRect(), Bounds(4 + 124, 2, 120, 120));
}

TEST_F(FavView, FollowsChangesMadeElsewhere) {
    const TGUID folder = Folder(root, "Reading");
    const TGUID other = Folder(root, "Other");
    const TGUID a = Doc(folder, "A");
    const TGUID b = Doc(folder, "B");
    const TGUID c = Doc(folder, "C");
    Show(*view, folder);
    ASSERT_TRUE(Shows(*view, {"A", "B", "C"}));
    TControl* tileC = TileOf(*view, c);

    struct TStep {
        const char* name;
        std::function<void()> change;
        QStringList shown;
    };
    TGUID d;
    const TStep steps[] = {
        {"a new favorite", [&] { d = Doc(folder, "D"); }, {"A", "B", "C", "D"}},
        {"a rename",
         [&] {
             auto e = db->Load(a);
             e->SetName("A2");
             ASSERT_TRUE(db->Store(*e));
         },
         {"A2", "B", "C", "D"}},
        {"a deletion", [&] { ASSERT_TRUE(db->DeleteElsewhere(b)); }, {"A2", "C", "D"}},
        {"moved out to another folder",
         [&] {
             auto e = db->Load(d);
             e->SetParentID(other);
             ASSERT_TRUE(db->Store(*e));
         },
         {"A2", "C"}},
        {"moved in from another folder",
         [&] {
             auto e = db->Load(d);
             e->SetParentID(folder);
             ASSERT_TRUE(db->Store(*e));
         },
         {"A2", "C", "D"}},
        {"a change in another folder", [&] { Doc(other, "Z"); }, {"A2", "C", "D"}},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        Settle(*view);
        EXPECT_TRUE(Shows(*view, s.shown));
    }
    // C's tile stayed through all of it, moved into B's place.
    EXPECT_EQ(TileOf(*view, c), tileC);
    EXPECT_EQ(tileC->Left(), 4 + 124);
}

TEST_F(FavView, OpensASubFolderInPlaceByItsID) {
    const TGUID folder = Folder(root, "Reading");
    const TGUID sub = Folder(folder, "Sub");
    const TGUID gone = Folder(folder, "Gone");
    Doc(sub, "Inside");
    Doc(folder, "Outside");
    std::vector<TGUID> changes;
    view->OnFolderChanged = [&](TFavView* v, const TGUID& id) {
        EXPECT_EQ(v, view);
        changes.push_back(id);
    };
    Show(*view, folder);
    ASSERT_TRUE(Shows(*view, {"Sub", "Gone", "Outside"}));
    // No reload of the folders made above is still on its way: it would bring the freed tile back
    // before the deferred opening.
    Settle(*view);
    ASSERT_TRUE(Shows(*view, {"Sub", "Gone", "Outside"}));

    // A tile that is freed between the double click and the deferred opening opens nothing.
    TileOf(*view, gone)->DblClick();
    view->Items->Delete(view->Items->IndexOfID(gone)); // a reload dropped it meanwhile
    Settle(*view);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(view->FolderID(), folder);

    ASSERT_NE(TileOf(*view, sub), nullptr);
    TileOf(*view, sub)->DblClick();
    EXPECT_EQ(view->FolderID(), folder); // not yet: the opening is deferred
    ASSERT_TRUE(Until([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, std::vector<TGUID>{sub});
    EXPECT_EQ(view->FolderID(), sub);
    EXPECT_TRUE(Shows(*view, {"Inside"}));
}

TEST_F(FavView, OptionButtonsOfBookmarkTiles) {
    db->StartCapturePool();
    const TGUID folder = Folder(root, "Reading");
    const TGUID a = Doc(folder, "A", 0, "https://example.org/a");
    Show(*view, folder);
    ASSERT_TRUE(Shows(*view, {"A"}));
    auto* tile = TileOf<TViewItemThumbnailControl>(*view, a);
    ASSERT_NE(tile, nullptr);

    // 1: marked for a new capture, stored, and the capture asked for.
    ClickOption(tile, TFavView::OptionRefresh);
    EXPECT_TRUE(db->LoadDoc(a)->RefreshSite());
    EXPECT_TRUE(Until([&] { return db->CaptureRequested(a); }));
    // 2: the new window gets the link.
    QString opened;
    view->OnOpenInNewWindow = [&](TViewItemLinkControl* c, const QString& url) {
        EXPECT_EQ(c, tile);
        opened = url;
    };
    ClickOption(tile, TFavView::OptionNewWindow);
    EXPECT_EQ(opened, "https://example.org/a");
    // 3: region selection on, and off again.
    ClickOption(tile, TFavView::OptionRegion);
    EXPECT_TRUE(tile->RegionMode);
    ClickOption(tile, TFavView::OptionRegion);
    EXPECT_FALSE(tile->RegionMode);
}

TEST_F(FavView, TheDeletionQuestionActsThroughTheFavoritesID) {
    const TGUID folder = Folder(root, "Reading");
    const TGUID other = Folder(root, "Other");
    Show(*view, folder);
    struct TCase {
        const char* name;
        bool folderTile;
        int answer;
        bool moveAwayWhileAsked; // the tile goes with its move notice while the question is open
        bool live;
        const char* question;
    };
    const TCase cases[] = {
        {"No keeps the bookmark", false, IDNO, false, true,
         "Do you really want to delete the link https://example.org/x?"},
        {"Yes deletes the bookmark", false, IDYES, false, false,
         "Do you really want to delete the link https://example.org/x?"},
        {"Yes after the tile went still deletes the bookmark", false, IDYES, true, false,
         "Do you really want to delete the link https://example.org/x?"},
        {"Yes deletes the folder", true, IDYES, false, false, "Do you really want to delete the folder F?"},
        {"Yes after the folder tile went", true, IDYES, true, false,
         "Do you really want to delete the folder F?"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TGUID id = c.folderTile ? Folder(folder, "F") : Doc(folder, "X", 0, "https://example.org/x");
        ASSERT_TRUE(Until([&] { return TileOf(*view, id) != nullptr; }));
        std::weak_ptr<bool> tileAlive = TileOf(*view, id)->Alive();
        QString asked;
        SetMessageBoxHandler([&](const QString& text, const QString& caption, UINT) {
            asked = text;
            EXPECT_EQ(caption, "Deletion Confirmation");
            if (c.moveAwayWhileAsked) {
                auto e = db->Load(id);
                e->SetParentID(other);
                EXPECT_TRUE(db->Store(*e));
                EXPECT_TRUE(Until([&] { return tileAlive.expired(); }));
            }
            return c.answer;
        });
        ClickOption(TileOf(*view, id), TFavView::OptionDelete);
        SetMessageBoxHandler(nullptr);
        EXPECT_EQ(asked, c.question);
        EXPECT_EQ(db->IsLive(id), c.live);
        if (!c.live) {
            EXPECT_TRUE(Until([&] { return ItemOf(*view, id) == nullptr; }));
        }
        if (c.live) {
            ASSERT_TRUE(db->DeleteElsewhere(id));
        }
        Settle(*view);
    }
}

TEST_F(FavView, TheBackgroundMenuCreatesALinkAndAFolder) {
    const TGUID folder = Folder(root, "Reading");
    Doc(folder, "A");
    Show(*view, folder);
    ASSERT_TRUE(Shows(*view, {"A"}));
    struct TCase {
        int action;
        QString name;
        bool folderKind;
    };
    for (const TCase& c : {TCase{0, "", false}, TCase{1, "New Folder", true}}) {
        SCOPED_TRACE(c.action);
        QStringList texts;
        auto poll = Poll([&] {
            QMenu* menu = ShownMenu();
            if (!menu)
                return false;
            for (QAction* a : menu->actions())
                texts << a->text().remove('&');
            menu->actions().at(c.action)->trigger();
            menu->close();
            return true;
        });
        // A right click between the tiles, as the window system delivers it.
        const QPoint empty(400, 250);
        Mouse(view->ItemsParent->Widget(), QEvent::MouseButtonPress, empty, Qt::RightButton, Qt::RightButton);
        Mouse(view->ItemsParent->Widget(), QEvent::MouseButtonRelease, empty, Qt::RightButton, Qt::NoButton);
        EXPECT_EQ(texts, (QStringList{"Create Link", "Create Folder"}));
        ASSERT_TRUE(Until([&] { return view->Items->Count() == 2 + c.action; }));
        TFavEntity* made = nullptr;
        for (const auto& item : view->Items->List) {
            auto* fav = static_cast<TFavViewItem*>(item.get());
            if (fav->Entity && fav->Entity->Name() == c.name &&
                (dynamic_cast<TFavFolder*>(fav->Entity.get()) != nullptr) == c.folderKind)
                made = fav->Entity.get();
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->ParentID(), folder);
        if (!c.folderKind) {
            EXPECT_EQ(static_cast<TFavDoc*>(made)->Link(), "Link Text");
        }
    }
}

TEST_F(FavView, F2RenamesTheFolderTileUnderThePointer) {
    const TGUID folder = Folder(root, "Reading");
    const TGUID work = Folder(folder, "Work");
    const TGUID page = Doc(folder, "Page");
    Show(*view, folder);
    ASSERT_TRUE(Shows(*view, {"Work", "Page"}));
    auto* tile = TileOf<TViewItemFolderControl>(*view, work);
    ASSERT_NE(tile, nullptr);
    const auto over = [&](const TGUID& id) { return view->ItemsParent->ClientToScreen(CentreOf(*view, id)); };

    // Over a bookmark tile or outside the view, F2 renames nothing and goes on to the form.
    for (const QPoint at : {over(page), view->ClientToScreen(QPoint(-30, -30))}) {
        QCursor::setPos(at);
        WORD key = VK_F2;
        view->KeyDown(key, 0);
        EXPECT_EQ(key, VK_F2);
        EXPECT_TRUE(!tile->RenameEdit() || !tile->RenameEdit()->Editing());
    }

    // Over the folder tile, the key as the window system delivers it opens the editor on the
    // tile's caption band; Enter stores the name.
    QCursor::setPos(over(work));
    view->SetFocus();
    Key(view->Widget(), Qt::Key_F2);
    ASSERT_NE(tile->RenameEdit(), nullptr);
    ASSERT_TRUE(tile->RenameEdit()->Editing());
    EXPECT_EQ(tile->RenameRect, TRect(0, tile->Height() - 24, tile->Width(), tile->Height()));
    QLineEdit* line = tile->RenameEdit()->Edit();
    EXPECT_EQ(line->text(), "Work");
    line->setText("Projects");
    Key(line, Qt::Key_Return);
    EXPECT_FALSE(tile->RenameEdit()->Editing());
    EXPECT_EQ(db->Load(work)->Name(), "Projects");
    EXPECT_EQ(db->Load(page)->Name(), "Page");
}

TEST_F(FavView, DropsThroughTheViewsTarget) {
    const TGUID folder = Folder(root, "Reading");
    const TGUID box = Folder(folder, "Box");
    const TGUID inner = Folder(box, "Inner");
    const TGUID a = Doc(folder, "A");
    const TGUID b = Doc(folder, "B");
    const TGUID away = Doc(root, "Away");
    Show(*view, folder);
    ASSERT_TRUE(Shows(*view, {"Box", "A", "B"}));
    const QPoint onBox = CentreOf(*view, box);
    const QPoint beforeBox(2, 60); // in the gap left of the first tile: index 0

    // Favorites of this process.
    struct TFavCase {
        const char* name;
        TGUID dragged;
        QPoint at;
        Qt::KeyboardModifiers mods;
        Qt::DropAction answer;
        TGUID highlight;
        TGUID parentAfter; // of the dragged favorite (null: it is gone)
        QStringList shown;
    };
    const TFavCase favCases[] = {
        {"a bookmark onto a folder tile moves",
         a,
         onBox,
         Qt::NoModifier,
         Qt::MoveAction,
         box,
         TGUID(),
         {"Box", "B"}},
        {"with Ctrl it is copied", b, onBox, Qt::ControlModifier, Qt::CopyAction, box, folder, {"Box", "B"}},
        {"between the tiles of its own folder it only moves there",
         b,
         beforeBox,
         Qt::NoModifier,
         Qt::CopyAction,
         TGUID(),
         folder,
         {"B", "Box"}},
        {"a favorite from another folder between the tiles",
         away,
         beforeBox,
         Qt::NoModifier,
         Qt::MoveAction,
         TGUID(),
         TGUID(),
         {"Away", "B", "Box"}},
        {"a folder onto its own tile is refused",
         box,
         QPoint(),
         Qt::NoModifier,
         Qt::IgnoreAction,
         TGUID(),
         folder,
         {"Away", "B", "Box"}},
    };
    for (const TFavCase& c : favCases) {
        SCOPED_TRACE(c.name);
        const QPoint at = c.at.isNull() ? CentreOf(*view, box) : c.at;
        auto data = OwnDrag({c.dragged});
        EXPECT_EQ(DragAndDrop(*view, data.get(), at, Qt::LeftButton, c.mods), c.answer);
        EXPECT_EQ(highlighted, c.highlight);
        EXPECT_TRUE(view->HighlightedFolder().IsNull()); // the drop takes the highlight away
        if (c.parentAfter.IsNull())
            EXPECT_FALSE(db->IsLive(c.dragged));
        else
            EXPECT_EQ(ParentOf(c.dragged), c.parentAfter);
        Settle(*view);
        EXPECT_TRUE(Shows(*view, c.shown));
    }
    // Ctrl left a copy of B in Box and the move took A there.
    int inBox = db->Scalar("select count(*) from FAVORITIES_DOCUMENTS where DELETED is null and FID = :F",
                           {box.ToBytes()})
                    .toInt();
    EXPECT_EQ(inBox, 3); // Inner, A, the copy of B

    // Box dragged into its own sub-folder: the view shows Box, Inner's tile refuses it.
    TFavThumbnailsView* boxView = MakeView(*form, 0);
    Show(*boxView, box);
    ASSERT_TRUE(Until([&] { return TileOf(*boxView, inner) != nullptr; }));
    {
        auto data = OwnDrag({box});
        EXPECT_EQ(DragAndDrop(*boxView, data.get(), CentreOf(*boxView, inner)), Qt::IgnoreAction);
        EXPECT_TRUE(highlighted.IsNull());
        EXPECT_EQ(ParentOf(box), folder);
        EXPECT_EQ(ParentOf(inner), box);
    }
    delete boxView;

    // A move whose copy fails keeps its source: the database refuses a favorite named "poison".
    db->Exec("create exception E_POISON 'refused'");
    db->Exec("create trigger T_POISON for FAVORITIES_DOCUMENTS before insert as begin "
             "if (NEW.NAME = 'poison') then exception E_POISON; end");
    db->Exec("alter trigger T_POISON inactive");
    const TGUID poison = Doc(root, "poison");
    db->Exec("alter trigger T_POISON active");
    {
        auto data = OwnDrag({poison});
        EXPECT_EQ(DragAndDrop(*view, data.get(), CentreOf(*view, box)), Qt::IgnoreAction);
        EXPECT_TRUE(db->IsLive(poison));
        EXPECT_EQ(ParentOf(poison), root);
    }

    // Links from browsers, another process's favorites.
    auto mozUrl = [](const QString& url, const QString& title) {
        const QString text = url + u'\n' + title;
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    QMimeData foreign;
    SetDragLink(&foreign, "https://example.org/foreign", "Foreign");
    foreign.setData(PrivateMimeType(FavDragFormat), EncodeFavDragPayload({QPoint(), {away}}));
    foreign.setData("application/x-quarn-process", "1:another-process");
    struct TLinkCase {
        const char* name;
        const QMimeData* data; // null: format and bytes
        const char* format;
        QByteArray bytes;
        bool ontoBox;
        QString link; // empty: refused
    };
    const TLinkCase linkCases[] = {
        {"uri-list onto a folder tile", nullptr, "text/uri-list", "https://example.org/u\r\n", true,
         "https://example.org/u"},
        {"moz-url between the tiles", nullptr, "text/x-moz-url", mozUrl("https://example.org/m", "M"), false,
         "https://example.org/m"},
        {"plain text ftp", nullptr, "text/plain", "ftp://files.example.org/p", false,
         "ftp://files.example.org/p"},
        {"a javascript: link", nullptr, "text/plain", "javascript:alert(1)", false, ""},
        {"another process's favorites", &foreign, nullptr, {}, true, ""},
    };
    for (const TLinkCase& c : linkCases) {
        SCOPED_TRACE(c.name);
        renders.clear();
        const int before =
            db->Scalar("select count(*) from FAVORITIES_DOCUMENTS where DELETED is null").toInt();
        QMimeData own;
        if (!c.data)
            own.setData(QString::fromLatin1(c.format), c.bytes);
        const QMimeData* data = c.data ? c.data : &own;
        const QPoint at = c.ontoBox ? CentreOf(*view, box) : QPoint(480, 280);
        const Qt::DropAction answer = DragAndDrop(*view, data, at);
        if (c.link.isEmpty()) {
            EXPECT_EQ(answer, Qt::IgnoreAction);
            EXPECT_TRUE(highlighted.IsNull());
            EXPECT_EQ(db->Scalar("select count(*) from FAVORITIES_DOCUMENTS where DELETED is null").toInt(),
                      before);
            continue;
        }
        EXPECT_EQ(answer, Qt::CopyAction);
        EXPECT_EQ(highlighted, c.ontoBox ? box : TGUID());
        const TGUID made = view->DropHandler->LastCreatedID();
        ASSERT_FALSE(made.IsNull());
        auto doc = db->LoadDoc(made);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->Link(), c.link);
        EXPECT_EQ(doc->ParentID(), c.ontoBox ? box : folder);
        EXPECT_EQ(renders, std::vector<TGUID>{made});
        if (!c.ontoBox) {
            EXPECT_TRUE(Until([&] { return TileOf(*view, made) != nullptr; }));
        }
    }
}

TEST_F(FavView, ADragOutReportsTheMovedFavorites) {
    const TGUID folder = Folder(root, "Reading");
    const TGUID target = Folder(root, "Target");
    const TGUID a = Doc(folder, "A");
    const TGUID b = Doc(folder, "B");
    TFavThumbnailsView* second = MakeView(*form, 0);
    second->SetLeft(600);
    Show(*view, folder);
    Show(*second, target);
    ASSERT_TRUE(Shows(*view, {"A", "B"}));
    std::vector<TGUID> movedOut;
    view->OnItemMovedOut = [&](TFavView* v, const TGUID& id) {
        EXPECT_EQ(v, view);
        movedOut.push_back(id);
    };
    struct TCase {
        const char* name;
        TGUID dragged;
        Qt::KeyboardModifiers mods;
        bool reported;
        bool otherProgram = false;
    };
    for (const TCase& c : {TCase{"moved into another program", b, Qt::NoModifier, false, true},
                           TCase{"copied with Ctrl", b, Qt::ControlModifier, false},
                           TCase{"moved to the other view", a, Qt::NoModifier, true}}) {
        SCOPED_TRACE(c.name);
        movedOut.clear();
        // The drag lands on the other view's empty area; the tile itself is gone when it returns.
        // Another program answers "move" and takes no drop of this one.
        DragDropObject()->DragRunner = [&](TWinControl*, QMimeData* data, Qt::DropActions, const QImage&,
                                           QPoint) {
            if (c.otherProgram) {
                delete data;
                return Qt::MoveAction;
            }
            const Qt::DropAction r = DragAndDrop(*second, data, QPoint(400, 250), Qt::LeftButton, c.mods);
            Settle(*view);
            return r;
        };
        auto* tile = TileOf(*view, c.dragged);
        ASSERT_NE(tile, nullptr);
        tile->SetSelected(true);
        const auto start = tile->OnStartDrag; // the drag frees the tile of a moved favorite
        start(QPoint(5, 5), tile);
        EXPECT_EQ(movedOut, c.reported ? std::vector<TGUID>{c.dragged} : std::vector<TGUID>{});
        EXPECT_TRUE(DragDropObject()->DragInfo().Items.empty());
    }
    EXPECT_TRUE(Shows(*view, {"B"}));
    EXPECT_TRUE(Shows(*second, {"B", "A"}));
}

} // namespace
