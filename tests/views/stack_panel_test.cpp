// The stack panel over a favorites database in a temporary folder, the program's favorites and
// stack controllers and their notices: what it lists and in which order (also in a second window
// and for pages put on top from another thread), how it lays out and scrolls, what a drop onto it
// does, and tiles freed by a notice while their question or drag is under way.
#include "common/proptree/skin_storage.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "core/stack_controller.h"
#include "skin/basic_renders.h"
#include "skin/default_skin.h"
#include "skin/view_renders.h"
#include "tile_fixture.h"
#include "ui/dialogs.h"
#include "ui/system_info.h"
#include "views/fav_drag_drop.h"
#include "views/fav_view.h"
#include "views/stack_panel.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <climits>
#include <gtest/gtest.h>
#include <thread>

namespace {

class StackPanel : public StackTileFixture {
protected:
    void SetUp() override {
        StackTileFixture::SetUp();
        LoadLinksOnlyMode = false;
    }
    void TearDown() override {
        LoadLinksOnlyMode = false;
        StackTileFixture::TearDown();
    }
    // The live children of the stack folder by SORTORDERNUM, read from the database.
    static std::vector<TGUID> StoredOrder() {
        std::vector<TGUID> ids;
        for (auto& e : FavEntityController()->FindChildList(DBSchema::TemporalRootFolderID(),
                                                            {QStringLiteral("SORTORDERNUM")}))
            ids.push_back(e->ID());
        return ids;
    }
    // The same as names: a page's name (its link when it has none), "-" for a line.
    static QStringList StoredNames() {
        QStringList names;
        for (auto& e : FavEntityController()->FindChildList(DBSchema::TemporalRootFolderID(),
                                                            {QStringLiteral("SORTORDERNUM")})) {
            if (auto* doc = dynamic_cast<TFavDoc*>(e.get()))
                names << (doc->Name().isEmpty() ? doc->Link() : doc->Name());
            else if (dynamic_cast<TFavLine*>(e.get()))
                names << "-";
        }
        return names;
    }
    // True once the panel shows what the database holds (and the controller lists the same).
    static bool InStep(TStackContainer* panel) {
        return Until([&] {
            const std::vector<TGUID> stored = StoredOrder();
            return panel->Stack()->ItemIDs() == stored && StackController()->ItemIDs() == stored;
        });
    }
    static QPoint ItemCentre(TStackContainer* panel, int index) {
        TWinControl* c = panel->Stack()->Item(index)->Control();
        return QPoint(c->Left() + c->Width() / 2, c->Top() + c->Height() / 2);
    }
};

TEST_F(StackPanel, ShowsTheStackNewestFirstInEveryWindowAndFollowsEveryChange) {
    int filled = 0;
    form->WindowProc = [&, base = form->WindowProc](TMessage& m) {
        if (StackFirstItemMessage != 0 && m.Msg == StackFirstItemMessage)
            ++filled;
        base(m);
    };
    TStackContainer* a = NewPanel(form.get());
    form2 = std::make_unique<TForm>();
    form2->SetBounds(0, 0, 300, 700);
    TStackContainer* b = NewPanel(form2.get());
    EXPECT_EQ(a->Stack()->Count(), 0);

    TGUID first, second, line;
    auto fromServerThread = [](const QString& name) {
        TGUID id;
        std::thread connection([&] { id = PushPage(name); });
        connection.join();
        return id;
    };
    struct TStep {
        const char* name;
        std::function<void()> act;
        QStringList expected;
    };
    const TStep steps[] = {
        {"a page the local server adds from its connection thread",
         [&] { first = fromServerThread("first"); },
         {"first"}},
        {"a second page from another thread goes on top",
         [&] { second = fromServerThread("second"); },
         {"second", "first"}},
        {"a line between them",
         [&] {
             ASSERT_TRUE(StackController()->InsertLine(1));
             line = StackController()->ItemIDs()[1];
         },
         {"second", "-", "first"}},
        {"a copy of the lowest page on top",
         [&] { ASSERT_TRUE(StackController()->InsertCopy(first, 0)); },
         {"first", "second", "-", "first"}},
        {"the line moved to the bottom",
         [&] { StackController()->MoveItem(line, 4); },
         {"first", "second", "first", "-"}},
        {"a page deleted in another window",
         [&] { ASSERT_TRUE(db->DeleteElsewhere(second)); },
         {"first", "first", "-"}},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        ASSERT_TRUE(InStep(a));
        ASSERT_TRUE(InStep(b));
        EXPECT_EQ(StoredNames(), s.expected);
        // Every tile and line stands below the one before it.
        for (int i = 1; i < a->Stack()->Count(); ++i)
            EXPECT_GT(a->Stack()->Item(i)->Control()->Top(), a->Stack()->Item(i - 1)->Control()->Top());
    }
    // The window heard once that its stack got its first item.
    DeliverNotices();
    QApplication::processEvents();
    EXPECT_EQ(filled, 1);
    // A new panel lists the same from the database.
    TStackContainer* c = NewPanel(form2.get());
    EXPECT_EQ(c->Stack()->ItemIDs(), StoredOrder());
}

TEST_F(StackPanel, TilesTakeTheWidthAndFiveSeventhsOfItAsHeightAndScrollBy8Pixels) {
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    ASSERT_GT(bar, 0);
    struct TCase {
        const char* name;
        int pages;
        int boxHeight;
        bool barShown;
    };
    // 210 wide, margins 2: tiles 206 x round(206 * 5 / 7) = 147, also when the scroll bar takes its
    // width from the tiles.
    const TCase cases[] = {{"one page", 1, 600, false}, {"more pages than fit", 5, 400, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const TGUID& id : StoredOrder())
            ASSERT_TRUE(db->DeleteElsewhere(id));
        for (int i = 0; i < c.pages; ++i)
            PushPage(QString("page%1").arg(i));
        ASSERT_TRUE(StackController()->InsertLine(1));
        auto panel = std::unique_ptr<TStackContainer>(NewPanel(form.get(), 210, c.boxHeight));
        TThumbnailStack* stack = panel->Stack();
        ASSERT_EQ(stack->Count(), c.pages + 1);
        EXPECT_EQ(panel->VertScrollBar().IsScrollBarVisible(), c.barShown);
        const int width = c.barShown ? 206 - bar : 206;
        EXPECT_EQ(stack->Item(0)->Control()->BoundsRect(), TRect(2, 2, 2 + width, 149));
        EXPECT_EQ(stack->Item(1)->Control()->BoundsRect(), TRect(2, 151, 2 + width, 153)) << "the line";
        if (c.pages > 1) {
            EXPECT_EQ(stack->Item(2)->Control()->BoundsRect(), TRect(2, 155, 2 + width, 302));
        }
        const int bottom = stack->Item(c.pages)->Control()->Top() + stack->Item(c.pages)->Control()->Height();
        EXPECT_EQ(stack->ContentHeight(), bottom + 2);
        // A short stack reaches down the box, so drops are taken anywhere in it.
        EXPECT_EQ(stack->Height(), std::max(c.boxHeight, bottom + 2));

        // Where a drop goes: the slot of an item runs from the gap above it to its bottom.
        TRect mark;
        EXPECT_EQ(stack->DropPlaceAt(QPoint(50, 100), &mark), 0);
        EXPECT_EQ(mark, TRect(2, 0, 2 + width, 2));
        EXPECT_EQ(stack->DropPlaceAt(QPoint(50, 150), &mark), 1);
        EXPECT_EQ(mark, TRect(2, 149, 2 + width, 151));
        EXPECT_EQ(stack->DropPlaceAt(QPoint(50, -5)), -1);
        if (!c.barShown) {
            EXPECT_EQ(stack->DropPlaceAt(QPoint(50, bottom + 20)), c.pages + 1);
        }

        // The wheel: one line of 8 pixels whatever the delta, nothing without the scroll bar.
        for (int delta : {-120, -1, 360}) {
            const int before = panel->VertScrollBar().Position();
            stack->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, delta), 0);
            QApplication::processEvents();
            const int moved = c.barShown ? (delta < 0 ? 8 : -8) : 0;
            EXPECT_EQ(panel->VertScrollBar().Position(), std::max(0, before + moved)) << delta;
        }
    }
}

TEST_F(StackPanel, APageInsertedAboveTheViewLeavesTheTopTileWhereItIs) {
    for (int i = 0; i < 8; ++i)
        PushPage(QString("page%1").arg(i));
    TStackContainer* panel = NewPanel(form.get(), 210, 400);
    TThumbnailStack* stack = panel->Stack();
    ASSERT_TRUE(panel->VertScrollBar().IsScrollBarVisible());
    // Scrolled so that the fourth tile is at the top of the box.
    panel->VertScrollBar().SetPosition(stack->Item(3)->Control()->Top());
    const int position = panel->VertScrollBar().Position();
    ASSERT_GT(position, 0);
    const TGUID shown = stack->Item(3)->ID();
    auto screenTop = [&](const TGUID& id) {
        int index = -1;
        TStackThumbnailControl* tile = stack->FindTile(id, &index);
        return tile ? stack->Top() + tile->Top() : INT_MIN;
    };
    const int before = screenTop(shown);
    const TGUID added = PushPage("new");
    ASSERT_TRUE(InStep(panel));
    EXPECT_EQ(screenTop(shown), before) << "the tile at the top stays where it was";
    EXPECT_GT(panel->VertScrollBar().Position(), position);
    // A page removed above the view: the same.
    ASSERT_TRUE(db->DeleteElsewhere(stack->Item(1)->ID()));
    ASSERT_TRUE(InStep(panel));
    EXPECT_EQ(screenTop(shown), before);
    // At the top of the list a new page shows at the top.
    panel->VertScrollBar().SetPosition(0);
    const TGUID newest = PushPage("newest");
    ASSERT_TRUE(InStep(panel));
    EXPECT_EQ(panel->VertScrollBar().Position(), 0);
    EXPECT_EQ(screenTop(newest), 2);
    EXPECT_NE(added, newest);
}

TEST_F(StackPanel, DropsCopyOrMoveOnlyWhatTheStackCanShowAndNeverLoseTheSource) {
    // The database refuses to store a favorite named "poison": a copy of it fails.
    db->Exec("create exception E_POISON 'refused'");
    db->Exec("create trigger T_POISON for FAVORITIES_DOCUMENTS before insert as begin "
             "if (NEW.NAME = 'poison') then exception E_POISON; end");
    const TGUID root = DBSchema::RootFolderID();
    auto store = [&](std::unique_ptr<TFavEntity> e, const TGUID& parent, const QString& name) {
        e->SetParentID(parent);
        e->SetName(name);
        if (auto* doc = dynamic_cast<TFavDoc*>(e.get()))
            doc->SetLink("https://example.org/" + name);
        EXPECT_TRUE(db->Store(*e));
        return e->ID();
    };
    const TGUID folder = store(std::make_unique<TFavFolder>(CreateEntityGUID()), root, "Folder");
    TGUID inFolder, poison;
    db->Exec("alter trigger T_POISON inactive");
    poison = store(std::make_unique<TFavDoc>(CreateEntityGUID()), root, "poison");
    db->Exec("alter trigger T_POISON active");

    TStackContainer* panel = NewPanel(form.get());
    TThumbnailStack* stack = panel->Stack();
    std::vector<TGUID> renders;
    stack->OnRequestRender = [&](const TGUID& id) { renders.push_back(id); };
    int menus = 0;
    Qt::DropAction menuAnswer = Qt::IgnoreAction;
    stack->OnChooseOperation = [&](QPoint) {
        ++menus;
        return menuAnswer;
    };
    TGUID A, B, C, L;
    // Before each case: pages A, B, C with a line under A; Q in a folder.
    auto reset = [&] {
        for (const TGUID& id : StoredOrder())
            ASSERT_TRUE(db->DeleteElsewhere(id));
        if (!inFolder.IsNull() && db->IsLive(inFolder)) {
            ASSERT_TRUE(db->DeleteElsewhere(inFolder));
        }
        inFolder = store(std::make_unique<TFavDoc>(CreateEntityGUID()), folder, "Q");
        C = PushPage("C");
        B = PushPage("B");
        A = PushPage("A");
        ASSERT_TRUE(StackController()->InsertLine(1));
        L = StackController()->ItemIDs()[1];
        ASSERT_TRUE(InStep(panel));
        renders.clear();
        menus = 0;
    };
    auto favorites = [](const TGUID& id) {
        DragDropObject()->Clear();
        DragDropObject()->AddItem(id, "https://example.org/dragged", "Dragged");
        return DragDropObject()->CreateDragData(QPoint(3, 4));
    };
    auto lineDrag = [](const TGUID& id) {
        DragDropObject()->Clear();
        DragDropObject()->SetLineID(id);
        return DragDropObject()->CreateDragData(QPoint(3, 4));
    };
    auto link = [](const QString& url) {
        auto data = std::make_unique<QMimeData>();
        data->setText(url);
        return data;
    };
    auto foreign = [&] {
        // The favorites format without this process's mark: another program's drag.
        auto data = std::make_unique<QMimeData>();
        TFavDragPayload p;
        p.IDs = {inFolder};
        data->setData(PrivateMimeType(FavDragFormat), EncodeFavDragPayload(p));
        return data;
    };
    auto dragAndDrop = [&](const QMimeData* data, QPoint p, Qt::MouseButtons buttons,
                           Qt::KeyboardModifiers mods) {
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(p, offered, data, buttons, mods);
        stack->TranslateEvent(&enter);
        QDragMoveEvent move(p, offered, data, buttons, mods);
        stack->TranslateEvent(&move);
        QDropEvent drop(QPointF(p), offered, data, Qt::NoButton, mods);
        stack->TranslateEvent(&drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    };
    enum TAt { OnFirst, OnLast, BelowAll };
    struct TCase {
        const char* name;
        std::function<std::unique_ptr<QMimeData>()> data;
        TAt at;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers mods;
        Qt::DropAction menu; // the Copy / Move answer; IgnoreAction: Cancel
        int menusAsked;
        Qt::DropAction expected;
        std::function<QStringList()> order; // the stack afterwards
        std::function<void()> check;
    };
    auto keep = [] { return QStringList{"A", "-", "B", "C"}; };
    const TCase cases[] = {
        {"a stack page dropped on its own place",
         [&] { return favorites(A); },
         OnFirst,
         Qt::LeftButton,
         Qt::NoModifier,
         {},
         0,
         Qt::CopyAction,
         keep,
         nullptr},
        {"a stack page dropped lower moves without asking, even with the right button",
         [&] { return favorites(A); }, OnLast, Qt::RightButton, Qt::NoModifier, Qt::CopyAction, 0,
         Qt::CopyAction,
         [] {
             return QStringList{"-", "B", "A", "C"};
         },
         nullptr},
        {"a stack page with Ctrl is copied",
         [&] { return favorites(C); },
         OnFirst,
         Qt::LeftButton,
         Qt::ControlModifier,
         {},
         0,
         Qt::CopyAction,
         [] {
             return QStringList{"C", "A", "-", "B", "C"};
         },
         [&] { EXPECT_TRUE(db->IsLive(C)); }},
        {"a page from a folder is moved in",
         [&] { return favorites(inFolder); },
         OnFirst,
         Qt::LeftButton,
         Qt::NoModifier,
         {},
         0,
         Qt::MoveAction,
         [] {
             return QStringList{"Q", "A", "-", "B", "C"};
         },
         [&] { EXPECT_FALSE(db->IsLive(inFolder)); }},
        {"a page from a folder, right button, Copy chosen", [&] { return favorites(inFolder); }, BelowAll,
         Qt::RightButton, Qt::NoModifier, Qt::CopyAction, 1, Qt::CopyAction,
         [] {
             return QStringList{"A", "-", "B", "C", "Q"};
         },
         [&] { EXPECT_TRUE(db->IsLive(inFolder)); }},
        {"a page from a folder, right button, Cancel chosen", [&] { return favorites(inFolder); }, OnFirst,
         Qt::RightButton, Qt::NoModifier, Qt::IgnoreAction, 1, Qt::IgnoreAction, keep,
         [&] { EXPECT_TRUE(db->IsLive(inFolder)); }},
        {"a folder as copy",
         [&] { return favorites(folder); },
         OnFirst,
         Qt::LeftButton,
         Qt::ControlModifier,
         {},
         0,
         Qt::IgnoreAction,
         keep,
         [&] { EXPECT_TRUE(db->IsLive(folder)); }},
        {"a folder as move keeps the folder and what is in it",
         [&] { return favorites(folder); },
         OnFirst,
         Qt::LeftButton,
         Qt::NoModifier,
         {},
         0,
         Qt::IgnoreAction,
         keep,
         [&] {
             EXPECT_TRUE(db->IsLive(folder));
             EXPECT_TRUE(db->IsLive(inFolder));
         }},
        {"a page as move whose copy fails keeps its source",
         [&] { return favorites(poison); },
         OnFirst,
         Qt::LeftButton,
         Qt::NoModifier,
         {},
         0,
         Qt::IgnoreAction,
         keep,
         [&] { EXPECT_TRUE(db->IsLive(poison)); }},
        {"a line of this stack moves",
         [&] { return lineDrag(L); },
         BelowAll,
         Qt::LeftButton,
         Qt::NoModifier,
         {},
         0,
         Qt::CopyAction,
         [] {
             return QStringList{"A", "B", "C", "-"};
         },
         nullptr},
        {"a line that is not in this stack",
         [&] { return lineDrag(CreateEntityGUID()); },
         OnFirst,
         Qt::LeftButton,
         Qt::NoModifier,
         {},
         0,
         Qt::IgnoreAction,
         keep,
         nullptr},
        {"a link from a browser goes on top and is captured",
         [&] { return link("https://news.example.org/today"); },
         OnLast,
         Qt::LeftButton,
         Qt::NoModifier,
         {},
         0,
         Qt::CopyAction,
         [] {
             return QStringList{"https://news.example.org/today", "A", "-", "B", "C"};
         },
         [&] {
             ASSERT_EQ(renders.size(), 1u);
             auto doc = db->LoadDoc(renders[0]);
             ASSERT_TRUE(doc);
             EXPECT_TRUE(doc->RefreshSite());
         }},
        {"a script link is refused",
         [&] { return link("javascript:alert(1)"); },
         OnFirst,
         Qt::LeftButton,
         Qt::NoModifier,
         {},
         0,
         Qt::IgnoreAction,
         keep,
         [&] { EXPECT_TRUE(renders.empty()); }},
        {"another program's favorites are refused",
         foreign,
         OnFirst,
         Qt::LeftButton,
         Qt::NoModifier,
         {},
         0,
         Qt::IgnoreAction,
         keep,
         [&] { EXPECT_TRUE(db->IsLive(inFolder)); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        menuAnswer = c.menu;
        auto data = c.data();
        const int last = stack->Count() - 1;
        const TWinControl* lastItem = stack->Item(last)->Control();
        const QPoint p = c.at == OnFirst  ? ItemCentre(panel, 0)
                         : c.at == OnLast ? ItemCentre(panel, last)
                                          : QPoint(50, lastItem->Top() + lastItem->Height() + 4);
        EXPECT_EQ(dragAndDrop(data.get(), p, c.buttons, c.mods), c.expected);
        EXPECT_EQ(menus, c.menusAsked);
        EXPECT_FALSE(stack->DropPlaceShown) << "the mark goes with the drop";
        ASSERT_TRUE(InStep(panel));
        EXPECT_EQ(StoredNames(), c.order());
        if (c.check)
            c.check();
    }
    // In links-only mode a dropped link is stored without a capture.
    reset();
    LoadLinksOnlyMode = true;
    auto data = link("https://plain.example.org/");
    EXPECT_EQ(dragAndDrop(data.get(), ItemCentre(panel, 0), Qt::LeftButton, Qt::NoModifier), Qt::CopyAction);
    ASSERT_TRUE(InStep(panel));
    EXPECT_EQ(StoredNames().value(0), "https://plain.example.org/");
    EXPECT_TRUE(renders.empty());
    EXPECT_FALSE(db->LoadDoc(StoredOrder()[0])->RefreshSite());
}

// A notice may free a tile while its question box, its menu's question or its drag is under way
// (another window deleted the page meanwhile): nothing of the tile is used afterwards.
TEST_F(StackPanel, ATileFreedWhileItsQuestionOrDragRunsIsNotTouchedAfterwards) {
    TSkinStorage skin;
    ASSERT_TRUE(skin.ReadFromFile(DefaultSkinFileName())) << DefaultSkinFileName().toStdString();
    TStackContainer* panel = NewPanel(form.get());
    panel->SetSkinStorage(&skin);
    TThumbnailStack* stack = panel->Stack();
    for (int option : {1, 2, 5})
        ASSERT_NE(stack->GetOptionImage(option, false), nullptr) << option;
    enum TWhen { OptionQuestion, MenuQuestion, Drag };
    struct TCase {
        const char* name;
        TWhen when;
        bool answerYes;
    };
    const TCase cases[] = {
        {"the delete option's question, answered yes", OptionQuestion, true},
        {"the delete option's question, answered no", OptionQuestion, false},
        {"Delete Link's question", MenuQuestion, true},
        {"a drag that ends as a move", Drag, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TGUID id = PushPage("doomed");
        ASSERT_TRUE(InStep(panel));
        TStackThumbnailControl* tile = stack->FindTile(id);
        ASSERT_NE(tile, nullptr);
        ASSERT_EQ(tile->OptionButtons().size(), 3u) << "delete, new window, refresh";
        std::weak_ptr<bool> alive = tile->Alive();
        auto deleteElsewhere = [&] {
            ASSERT_TRUE(db->DeleteElsewhere(id));
            ASSERT_TRUE(Until([&] { return alive.expired(); }));
        };
        int questions = 0;
        SetMessageBoxHandler([&](const QString& text, const QString&, UINT) {
            ++questions;
            EXPECT_EQ(text, "Do you really want to delete the link https://example.org/doomed?");
            deleteElsewhere();
            return c.answerYes ? IDYES : IDNO;
        });
        if (c.when == OptionQuestion) {
            TSingleOptionButton* del = tile->OptionButtons()[0];
            ASSERT_EQ(del->OptionID, 5);
            del->Click();
        } else if (c.when == MenuQuestion) {
            QTimer::singleShot(0, [] {
                QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                ASSERT_EQ(menu->actions().size(), 2);
                EXPECT_EQ(menu->actions()[1]->text(), "Insert Line");
                menu->actions()[0]->trigger();
                menu->close();
            });
            tile->Perform(WM_CONTEXTMENU, 0, PointToLParam(tile->ClientToScreen(QPoint(20, 20))));
        } else {
            DragDropObject()->DragRunner = [&](TWinControl*, QMimeData* data, Qt::DropActions, const QImage&,
                                               QPoint) {
                std::unique_ptr<QMimeData> owned(data);
                EXPECT_EQ(ReadFavDrag(data)->IDs, std::vector<TGUID>{id});
                deleteElsewhere();
                return Qt::MoveAction;
            };
            tile->RunDrag(QPoint(10, 10));
            DragDropObject()->DragRunner = nullptr;
        }
        EXPECT_TRUE(alive.expired());
        EXPECT_EQ(questions, c.when == Drag ? 0 : 1);
        EXPECT_EQ(Count("DELETED is not null", id), 1);
        ASSERT_TRUE(InStep(panel));
        EXPECT_EQ(stack->FindTile(id), nullptr);
    }
}

// What a click on an option button, the tile's "Insert Line" and the stack's own menu do.
TEST_F(StackPanel, OptionButtonsAndMenusActOnTheirPage) {
    TSkinStorage skin;
    ASSERT_TRUE(skin.ReadFromFile(DefaultSkinFileName())) << DefaultSkinFileName().toStdString();
    TStackContainer* panel = NewPanel(form.get());
    panel->SetSkinStorage(&skin);
    TThumbnailStack* stack = panel->Stack();
    std::vector<TGUID> renders;
    stack->OnRequestRender = [&](const TGUID& id) { renders.push_back(id); };
    QString opened;
    panel->SetOnOpenInNewWindow([&](TObject*, const QString& url) { opened = url; });
    const TGUID lower = PushPage("lower");
    const TGUID upper = PushPage("upper");
    ASSERT_TRUE(InStep(panel));
    auto option = [&](const TGUID& id, int optionID) {
        TStackThumbnailControl* tile = stack->FindTile(id);
        ASSERT_NE(tile, nullptr);
        for (TSingleOptionButton* b : tile->OptionButtons())
            if (b->OptionID == optionID) {
                EXPECT_EQ(b->Hint, TThumbnailStack::GetOptionHint(optionID));
                b->Click();
                return;
            }
        ADD_FAILURE() << "no button for option " << optionID;
    };
    auto chooseInMenu = [](const QString& caption) {
        QTimer::singleShot(0, [caption] {
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* a : menu->actions())
                if (a->text() == caption)
                    a->trigger();
            menu->close();
        });
    };

    option(lower, 1);
    EXPECT_EQ(renders, std::vector<TGUID>{lower});
    EXPECT_TRUE(db->LoadDoc(lower)->RefreshSite()) << "stored as waiting for its capture";
    option(upper, 2);
    EXPECT_EQ(opened, "https://example.org/upper");
    EXPECT_EQ(TThumbnailStack::GetOptionHint(1), "Refresh Thumbnail Image");
    EXPECT_EQ(TThumbnailStack::GetOptionHint(5), "Delete");
    EXPECT_EQ(TThumbnailStack::GetOptionHint(9), "");

    // "Insert Line" of the lower tile puts a line right above it.
    chooseInMenu("Insert Line");
    TStackThumbnailControl* tile = stack->FindTile(lower);
    tile->Perform(WM_CONTEXTMENU, 0, PointToLParam(tile->ClientToScreen(QPoint(20, 20))));
    ASSERT_TRUE(InStep(panel));
    EXPECT_EQ(StoredNames(), (QStringList{"upper", "-", "lower"}));
    // The stack's own menu below the last tile: a line at the bottom.
    const TWinControl* last = stack->Item(stack->Count() - 1)->Control();
    const QPoint below(50, last->Top() + last->Height() + 20);
    chooseInMenu("Insert Line");
    stack->Perform(WM_CONTEXTMENU, 0, PointToLParam(stack->ClientToScreen(below)));
    ASSERT_TRUE(InStep(panel));
    EXPECT_EQ(StoredNames(), (QStringList{"upper", "-", "lower", "-"}));
    // Outside the list there is no place for a line.
    stack->InsertLineAt(QPoint(50, -10));
    DeliverNotices();
    EXPECT_EQ(StoredNames().size(), 4);
}

// The pointer over a stack tile shows its three option buttons in the top right of its picture,
// whatever the tile shows (its picture, no picture, links only, the picture switched off, a capture
// pending or one that failed), however wide the stack is down to the narrowest the window allows,
// and whether the tile was laid out before or after its skin and scale were set or was loaded
// again; a click where a button is does that button's work.
TEST_F(StackPanel, ThePointerOverATileShowsItsThreeOptionButtonsInEveryStateAndWidth) {
    TSkinStorage skin;
    ASSERT_TRUE(skin.ReadFromFile(DefaultSkinFileName())) << DefaultSkinFileName().toStdString();
    QImage page(800, 600, QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor(0x40, 0x80, 0xC0));
    enum TState { Picture, NoPicture, LinksOnly, PictureOff, Pending, CaptureFailed };
    const struct {
        const char* name;
        TState state;
    } states[] = {{"its picture shown", Picture}, {"no picture", NoPicture},
                  {"links only", LinksOnly},      {"the picture switched off", PictureOff},
                  {"a capture pending", Pending}, {"a capture that failed", CaptureFailed}};
    // How the tile came to be: as the favorites window makes its stack (the skin handed on before
    // the stack loads and again after), with the skin and a new scale set after the tiles were
    // laid out, and loaded again.
    enum TMade { AsTheWindowMakesIt, SkinAndScaleSetAfter, Reloaded };
    const struct {
        const char* name;
        TMade made;
    } ways[] = {{"made as the window makes it", AsTheWindowMakesIt},
                {"skin and scale set after", SkinAndScaleSetAfter},
                {"reloaded", Reloaded}};
    // From the narrowest stack the splitter lets the window have (0: that width) to one as wide as
    // the window can make it.
    const int widths[] = {0, 159, 600};
    for (const auto& st : states) {
        LoadLinksOnlyMode = st.state == LinksOnly;
        TFavDoc doc(CreateEntityGUID());
        doc.SetName(st.name);
        doc.SetLink("https://example.org/tile");
        if (st.state == Picture) {
            const TGPBitmap p = TGPBitmap::FromImage(page);
            doc.SetOrigPicture(&p);
            doc.SetThumbScale(1.0);
        }
        doc.SetRefreshSite(st.state == Pending || st.state == CaptureFailed);
        ASSERT_TRUE(StackController()->PushDoc(doc));
        if (st.state == CaptureFailed) {
            // The capture pool gives up: the page stays without a picture and no longer waits.
            auto stored = db->LoadDoc(doc.ID());
            ASSERT_TRUE(stored);
            stored->SetRefreshSite(false);
            ASSERT_TRUE(db->Store(*stored));
        }
        for (const auto& way : ways)
            for (int width : widths) {
                SCOPED_TRACE(std::string(st.name) + ", " + way.name + ", a stack " + std::to_string(width) +
                             " wide");
                auto panel = std::make_unique<TStackContainer>(form.get());
                panel->SetSkinStorage(&skin);
                panel->SetBounds(0, 0, width > 0 ? width : 400, 500);
                panel->Reload();
                panel->SetSkinStorage(&skin);
                if (width == 0)
                    panel->SetBounds(0, 0, panel->MinWidthForOptionButtons(), 500);
                if (way.made == SkinAndScaleSetAfter) {
                    panel->Stack()->SetScaleValue(20);
                    panel->SetSkinStorage(&skin);
                    panel->Stack()->SetScaleValue(16);
                } else if (way.made == Reloaded) {
                    panel->Reload();
                }
                DeliverNotices();
                TStackThumbnailControl* tile = panel->Stack()->FindTile(doc.ID());
                ASSERT_NE(tile, nullptr);
                ASSERT_TRUE(Until([&] { return tile->GetRefreshSite() == (st.state == Pending); }));
                ASSERT_EQ(tile->GetThumbnail() != nullptr, st.state == Picture);
                if (st.state == PictureOff)
                    tile->SetShowPicture(false);
                ASSERT_EQ(tile->OptionButtons().size(), 3u);
                ASSERT_FALSE(tile->ImageArea().IsEmpty()) << "no picture area";
                const TRect client = tile->ClientRect();
                const QPoint over(client.Width() / 2, client.Height() / 3);
                QCursor::setPos(tile->ClientToScreen(over));
                tile->Perform(WM_MOUSEMOVE, 0, PointToLParam(over));
                auto allShown = [&] {
                    for (TSingleOptionButton* b : tile->OptionButtons())
                        if (!b->Visible())
                            return false;
                    return true;
                };
                EXPECT_TRUE(Until(allShown)) << "tile " << client.Width() << " x " << client.Height();
                // A picture that grows on the pointer's coming has grown to its full area.
                if (tile->GetShowPicture() && !tile->GetRefreshSite()) {
                    EXPECT_EQ(tile->ImageRect, tile->ImageArea());
                }
                // The first button in the picture's top right corner, the skin's offset (4) inside:
                // of the picture as it stands when they fit there (a pending capture's resting
                // picture), else of its full area.
                const TRect first = tile->OptionButtons().front()->BoundsRect();
                const TRect picture =
                    tile->ImageRect.Contains(first.Left, first.Top) ? tile->ImageRect : tile->ImageArea();
                EXPECT_EQ(first.Right, picture.Right - 4);
                EXPECT_EQ(first.Top, picture.Top + 4);
                for (TSingleOptionButton* b : tile->OptionButtons()) {
                    SCOPED_TRACE(b->OptionID);
                    const TRect r = b->BoundsRect();
                    EXPECT_FALSE(r.IsEmpty());
                    // In the picture's top right, clear of the title and the link line, at the
                    // skin's size (24 at the default scale).
                    EXPECT_TRUE(r.Left >= picture.Left && r.Top >= picture.Top && r.Right <= picture.Right &&
                                r.Bottom <= picture.Bottom)
                        << r.Left << "," << r.Top << " - " << r.Right << "," << r.Bottom << " in the picture "
                        << picture.Left << "," << picture.Top << " - " << picture.Right << ","
                        << picture.Bottom;
                    EXPECT_FALSE(r.Meets(tile->NameRect));
                    EXPECT_FALSE(r.Meets(tile->LinkRect));
                    EXPECT_EQ(r.Width(), 24);
                    // No button covers another, nor the copy-link button.
                    for (TSingleOptionButton* other : tile->OptionButtons()) {
                        if (other != b) {
                            EXPECT_FALSE(r.Meets(other->BoundsRect()));
                        }
                    }
                    if (tile->CopyLinkButton()->Visible()) {
                        EXPECT_FALSE(r.Meets(tile->CopyLinkButton()->BoundsRect()));
                    }
                }
                // The tile loses the focus while the pointer stays: the buttons go, and come back
                // at the pointer's next move.
                tile->Perform(CM_EXIT, 0, 0);
                EXPECT_FALSE(allShown());
                tile->Perform(WM_MOUSEMOVE, 0, PointToLParam(over + QPoint(0, 1)));
                EXPECT_TRUE(Until(allShown)) << "the buttons did not come back";
                // The pointer leaves: the buttons go.
                QCursor::setPos(tile->ClientToScreen(QPoint(-40, -40)));
                tile->Perform(WM_MOUSELEAVE, 0, 0);
                EXPECT_TRUE(Until([&] {
                    for (TSingleOptionButton* b : tile->OptionButtons())
                        if (b->Visible())
                            return false;
                    return true;
                }));
            }
    }
    LoadLinksOnlyMode = false;

    // A press and release where each button lies does its work.
    auto panel = std::unique_ptr<TStackContainer>(NewPanel(form.get(), 159, 500));
    panel->SetSkinStorage(&skin);
    TThumbnailStack* stack = panel->Stack();
    std::vector<TGUID> renders;
    stack->OnRequestRender = [&](const TGUID& id) { renders.push_back(id); };
    QString opened;
    panel->SetOnOpenInNewWindow([&](TObject*, const QString& url) { opened = url; });
    SetMessageBoxHandler([](const QString&, const QString&, UINT) { return IDYES; });
    const TGUID id = PushPage("clicked");
    ASSERT_TRUE(InStep(panel.get()));
    // On the screen, where the pointer can be over the tile.
    form->Show();
    ASSERT_TRUE(Until([&] { return panel->Showing(); }));
    auto clickOption = [&](int optionID) {
        TStackThumbnailControl* tile = stack->FindTile(id);
        ASSERT_NE(tile, nullptr);
        tile->Perform(WM_MOUSELEAVE, 0, 0);
        // The pointer itself goes there too: the tiles look where it is after every move of theirs.
        const QPoint over(tile->Width() / 2, tile->Height() / 3);
        QCursor::setPos(tile->ClientToScreen(over));
        tile->Perform(WM_MOUSEMOVE, 0, PointToLParam(over));
        TSingleOptionButton* button = nullptr;
        for (TSingleOptionButton* b : tile->OptionButtons())
            if (b->OptionID == optionID)
                button = b;
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(Until([&] { return button->Visible(); }));
        const QPoint at(button->Left() + button->Width() / 2, button->Top() + button->Height() / 2);
        QCursor::setPos(tile->ClientToScreen(at));
        tile->Perform(WM_MOUSEMOVE, 0, PointToLParam(at));
        tile->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(at));
        tile->Perform(WM_LBUTTONUP, 0, PointToLParam(at));
    };
    clickOption(1);
    EXPECT_EQ(renders, std::vector<TGUID>{id}) << "Refresh asks for a new capture";
    clickOption(2);
    EXPECT_EQ(opened, "https://example.org/clicked") << "Open in a New Window";
    clickOption(5);
    EXPECT_TRUE(Until([&] { return stack->FindTile(id) == nullptr; })) << "Delete";
    EXPECT_EQ(Count("DELETED is null", id), 0);
}

// A page dragged out of the stack leaves it only when a favorites view of this program took it
// as a move; a "move" into another program, onto nothing, a copy or a cancelled drag keeps it.
TEST_F(StackPanel, APageDraggedOutLeavesTheStackOnlyWhenThisProgramMovedIt) {
    TStackContainer* panel = NewPanel(form.get());
    TThumbnailStack* stack = panel->Stack();
    form2 = std::make_unique<TForm>();
    form2->SetBounds(0, 0, 600, 400);
    auto* view = new TFavThumbnailsView(form2.get());
    view->SetBounds(0, 0, 502, 302);
    view->DropHandler->OnRequestRender = [](const TGUID&) {};
    const TGUID root = DBSchema::RootFolderID();
    view->SetFolderID(root);
    view->Activate();
    auto inRoot = [&](const TGUID& id) {
        return db
            ->Scalar("select count(*) from FAVORITIES_DOCUMENTS where FID = :F and DELETED is null "
                     "and LINK = (select LINK from FAVORITIES_DOCUMENTS where ID = :ID)",
                     {root.ToBytes(), id.ToBytes()})
            .toInt();
    };

    enum TTarget { ProgramView, OtherProgram, Cancelled };
    struct TCase {
        const char* name;
        TTarget target;
        Qt::KeyboardModifiers mods;  // held at the drop into the view
        Qt::DropAction otherProgram; // what another program answers
        bool survives;               // the page is still in the stack
        int copiesInRoot;
    };
    const TCase cases[] = {
        {"moved into a folder view of this program", ProgramView, Qt::NoModifier, {}, false, 1},
        {"copied into a folder view of this program (Ctrl)", ProgramView, Qt::ControlModifier, {}, true, 1},
        {"\"moved\" into another program", OtherProgram, Qt::NoModifier, Qt::MoveAction, true, 0},
        {"copied into another program", OtherProgram, Qt::NoModifier, Qt::CopyAction, true, 0},
        {"dropped onto nothing", OtherProgram, Qt::NoModifier, Qt::IgnoreAction, true, 0},
        {"cancelled", Cancelled, Qt::NoModifier, {}, true, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TGUID id = PushPage(QString("page-%1").arg(int(&c - cases)));
        ASSERT_TRUE(InStep(panel));
        TStackThumbnailControl* tile = stack->FindTile(id);
        ASSERT_NE(tile, nullptr);
        DragDropObject()->DragRunner = [&](TWinControl*, QMimeData* data, Qt::DropActions offered,
                                           const QImage&, QPoint) {
            std::unique_ptr<QMimeData> owned(data);
            if (c.target != ProgramView)
                return c.target == Cancelled ? Qt::IgnoreAction : c.otherProgram;
            const QPoint p(400, 250); // between tiles, below the last one
            QDragEnterEvent enter(p, offered, data, Qt::LeftButton, c.mods);
            view->ItemsParent->TranslateEvent(&enter);
            QDragMoveEvent move(p, offered, data, Qt::LeftButton, c.mods);
            view->ItemsParent->TranslateEvent(&move);
            QDropEvent drop(QPointF(p), offered, data, Qt::NoButton, c.mods);
            view->ItemsParent->TranslateEvent(&drop);
            return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        };
        tile->RunDrag(QPoint(10, 10));
        DragDropObject()->DragRunner = nullptr;
        DeliverNotices();
        ASSERT_TRUE(InStep(panel));
        EXPECT_EQ(stack->FindTile(id) != nullptr, c.survives);
        EXPECT_EQ(Count("DELETED is null", id), c.survives ? 1 : 0);
        EXPECT_EQ(inRoot(id), c.copiesInRoot);
    }
}

} // namespace
