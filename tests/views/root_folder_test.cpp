// The root folder tabs over a favorites database in a temporary folder with the real controller and
// notices: the tabs and their order from the database, a tab move stored and followed by a second
// window, new, renamed and deleted tabs reaching the other window, a rename that still finds its
// folder after the tabs changed, the walk up the parents (through a cycle too), and a tab or the
// whole control freed while the deletion question is open.
#include "nested_loop_helpers.h"
#include "support/ui_test_support.h"
#include "tile_fixture.h"
#include "ui/dialogs.h"
#include "views/fav_view.h"
#include "views/rename_edit.h"
#include "views/root_folder.h"

#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTimer>

using namespace uitest;

namespace {

class RootFolderTabs : public TileFixture {
protected:
    void SetUp() override {
        TileFixture::SetUp();
        form->SetBounds(0, 0, 900, 500);
        form->Show();
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        TileFixture::TearDown();
    }
    // A window's tabs: a root folder control laid out with a fixed text measure.
    TRootFolder* Window() {
        auto* tabs = new TRootFolder(form.get());
        tabs->TextMeasurer = [](const QString& s) { return QSize(7 * int(s.size()), 14); };
        tabs->SetBounds(0, 0, 900, 500);
        tabs->OnFolderChanged = [this](TObject*, const TGUID& id) { changed.push_back(id); };
        tabs->OnFolderRemoved = [this](TObject*, const TGUID& id) { removed.push_back(id); };
        tabs->LoadFolders();
        return tabs;
    }
    TGUID Store(std::unique_ptr<TFavEntity> fav, const TGUID& parent, const QString& name,
                int sortOrder = 0) {
        fav->SetParentID(parent);
        fav->SetName(name);
        fav->SetSortOrderNum(sortOrder);
        EXPECT_TRUE(db->Store(*fav));
        return fav->ID();
    }
    TGUID Folder(const QString& name, int sortOrder = 0, const TGUID& parent = DBSchema::RootFolderID()) {
        return Store(std::make_unique<TFavFolder>(CreateEntityGUID()), parent, name, sortOrder);
    }
    QString RootName() { return db->Load(DBSchema::RootFolderID())->Name(); }
    static QStringList Captions(TRootFolder* tabs) {
        QStringList out;
        TSkinPage* page = tabs->GetPage(0);
        for (int i = 0; page && i < page->TabCount(); ++i)
            out << page->GetTab(i)->Caption;
        return out;
    }
    static std::vector<TGUID> IDs(TRootFolder* tabs) {
        std::vector<TGUID> out;
        for (const TFolderTabRecord& r : tabs->FolderTabs())
            out.push_back(r.FolderID);
        return out;
    }
    int StoredSortOrder(const TGUID& id) { return db->Load(id)->SortOrderNum(); }
    static QPoint TabCenter(TRootFolder* tabs, int i) {
        const TRect r = tabs->GetPage(0)->GetTab(i)->Rect;
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    // A right click on a tab: the menu shows, Choose picks an entry by its text (none: closes it);
    // the texts offered are kept.
    QStringList ContextMenu(TRootFolder* tabs, int tab, const QString& choose) {
        QStringList offered;
        auto poll = Poll([&] {
            QMenu* menu = ShownMenu();
            if (!menu)
                return false;
            offered = MenuTexts(menu);
            QAction* pick = nullptr;
            for (QAction* a : menu->actions())
                if (a->text().remove('&') == choose)
                    pick = a;
            if (pick)
                pick->trigger();
            menu->close();
            return true;
        });
        tabs->Perform(WM_CONTEXTMENU, tabs->Handle(),
                      PointToLParam(tabs->ClientToScreen(TabCenter(tabs, tab))));
        return offered;
    }
    void CommitRename(TRootFolder* tabs, const QString& name) {
        TRenameEdit* edit = tabs->RenameEditor();
        ASSERT_TRUE(edit && edit->Editing());
        edit->Edit()->setText(name);
        Key(edit->Edit(), Qt::Key_Return);
    }

    std::vector<TGUID> changed, removed;
    const TGUID root = DBSchema::RootFolderID();
};

TEST_F(RootFolderTabs, TabsFollowTheStoredOrderWithTheRootAtItsOwnNumber) {
    db->Exec("update FAVORITIES_DOCUMENTS set SORTORDERNUM = 5 where ID = :ID", {root.ToBytes()});
    const TGUID f9 = Folder("Nine", 9);
    const TGUID f5 = Folder("Five", 5);
    const TGUID f2 = Folder("Two", 2);
    // Bookmarks, lines and deeper folders directly under the root or below get no tab.
    Store(std::make_unique<TFavDoc>(CreateEntityGUID()), root, "A bookmark", 1);
    Store(std::make_unique<TFavLine>(CreateEntityGUID()), root, "", 3);
    Folder("Deeper", 0, f2);

    TRootFolder* tabs = Window();
    EXPECT_EQ(IDs(tabs), (std::vector<TGUID>{f2, root, f5, f9}));
    EXPECT_EQ(Captions(tabs), (QStringList{"Two", RootName(), "Five", "Nine"}));
    std::vector<int> numbers;
    for (const TFolderTabRecord& r : tabs->FolderTabs())
        numbers.push_back(r.SortOrderNum);
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3}));
    // The first tab is shown, its view active, the others' views idle.
    EXPECT_EQ(tabs->GetPage(0)->ActiveTabIndex(), 0);
    ASSERT_NE(tabs->ActiveView(), nullptr);
    EXPECT_TRUE(tabs->ActiveView()->Active);
    int at = -1;
    TBaseView* nine = tabs->FindFolderView(f9, &at);
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(at, 3);
    EXPECT_FALSE(nine->Active);
    EXPECT_EQ(changed, std::vector<TGUID>{f2});

    // A new tab is numbered after every stored number, so it stays last when loaded again.
    tabs->AddNewTab("Ten");
    const TGUID f10 = tabs->FolderTabs().back().FolderID;
    EXPECT_EQ(StoredSortOrder(f10), 10);
    EXPECT_EQ(IDs(Window()), (std::vector<TGUID>{f2, root, f5, f9, f10}));
}

TEST_F(RootFolderTabs, AMovedTabIsStoredAndTheOtherWindowFollowsAtOnce) {
    const TGUID a = Folder("A", 1), b = Folder("B", 2), c = Folder("C", 3);
    TRootFolder* first = Window();
    TRootFolder* second = Window();
    ASSERT_EQ(IDs(first), (std::vector<TGUID>{root, a, b, c}));
    ASSERT_EQ(IDs(second), IDs(first));

    // The user drags tab 3 onto tab 1 in the first window.
    std::vector<TGUID> secondDuringDrop;
    first->DragRunner = [&](QMimeData* data) {
        Qt::DropAction effect = Qt::IgnoreAction;
        first->Drop(data, TabCenter(first, 1), effect);
        secondDuringDrop = IDs(second); // the other window moved before the drop returned
        return effect;
    };
    first->StartTabDrag(3);
    const std::vector<TGUID> moved{root, c, a, b};
    EXPECT_EQ(IDs(first), moved);
    EXPECT_EQ(Captions(first), (QStringList{RootName(), "C", "A", "B"}));
    EXPECT_EQ(secondDuringDrop, moved);
    EXPECT_EQ(Captions(second), Captions(first));
    EXPECT_EQ(StoredSortOrder(c), 1);
    EXPECT_EQ(StoredSortOrder(a), 2);
    EXPECT_EQ(StoredSortOrder(b), 3);

    // A reorder notice whose old place holds another folder, or whose places lie outside the
    // tabs, changes nothing.
    for (auto [from, to] : {std::pair{2, 1}, std::pair{9, 0}, std::pair{1, -1}}) {
        TReorderEntityMessage stale(c, FavoritiesEntitySet, eaModify);
        stale.Parent = root;
        stale.OldIndex = from;
        stale.NewIndex = to;
        MsgProvider()->SendEntityMessage(stale);
        EXPECT_EQ(IDs(second), moved);
    }

    // Loaded again (a new window), the tabs keep the order.
    DeliverNotices();
    TRootFolder* third = Window();
    EXPECT_EQ(IDs(third), moved);
}

TEST_F(RootFolderTabs, NewRenamedAndDeletedTabsReachTheOtherWindow) {
    const TGUID a = Folder("A", 1);
    TRootFolder* first = Window();
    TRootFolder* second = Window();

    // "Add Tab" makes a folder named "New Tab" at the end, shows it and opens the rename editor.
    changed.clear();
    EXPECT_EQ(ContextMenu(first, 1, "Add Tab"), (QStringList{"Add Tab", "Rename Tab", "Delete Tab"}));
    ASSERT_EQ(first->FolderTabs().size(), 3u);
    const TGUID added = first->FolderTabs().back().FolderID;
    EXPECT_EQ(db->Load(added)->Name(), "New Tab");
    EXPECT_EQ(db->Load(added)->ParentID(), root);
    EXPECT_EQ(first->GetPage(0)->ActiveTabIndex(), 2);
    EXPECT_EQ(changed.back(), added);
    CommitRename(first, "Travel");
    EXPECT_EQ(db->Load(added)->Name(), "Travel");
    ASSERT_TRUE(Until([&] { return Captions(second) == QStringList({RootName(), "A", "Travel"}); }));
    EXPECT_EQ(Captions(first), Captions(second));
    EXPECT_EQ(IDs(second).back(), added);
    DeliverNotices();
    EXPECT_EQ(first->FolderTabs().size(), 3u); // its own create notice adds nothing

    // Deleting the active tab in the first window asks first, deletes the folder with its content,
    // and the other window drops the tab too.
    const TGUID inside = Folder("Inside", 0, added);
    QString question;
    SetMessageBoxHandler([&](const QString& text, const QString& caption, UINT) {
        question = caption + ": " + text;
        return IDYES;
    });
    ContextMenu(first, 2, "Delete Tab");
    EXPECT_EQ(question, "Deletion Confirmation: Do you really want to delete the tab Travel?");
    EXPECT_FALSE(db->IsLive(added));
    EXPECT_FALSE(db->IsLive(inside));
    EXPECT_EQ(IDs(first), (std::vector<TGUID>{root, a}));
    EXPECT_EQ(first->GetPage(0)->ActiveTabIndex(), 1); // the last tab, as the deleted one was last
    ASSERT_TRUE(Until([&] { return IDs(second) == std::vector<TGUID>{root, a}; }));
    EXPECT_TRUE(Until([&] { return std::count(removed.begin(), removed.end(), added) == 2; }));
}

TEST_F(RootFolderTabs, AFolderMovedOutFromUnderTheRootLosesItsTabAndOneMovedInGetsOne) {
    const TGUID a = Folder("A", 1), b = Folder("B", 2);
    const TGUID inner = Folder("Inner", 0, a);
    TRootFolder* tabs = Window();
    ASSERT_EQ(IDs(tabs), (std::vector<TGUID>{root, a, b}));
    // B dropped into A elsewhere: its tab goes, the folder itself stays.
    std::unique_ptr<TFavEntity> moved = db->Load(b);
    moved->SetParentID(a);
    ASSERT_TRUE(db->Store(*moved));
    ASSERT_TRUE(Until([&] { return IDs(tabs) == std::vector<TGUID>{root, a}; }));
    EXPECT_TRUE(db->IsLive(b));
    EXPECT_EQ(removed, std::vector<TGUID>{b});
    // A folder moved up under the root gets a tab at the end.
    moved = db->Load(inner);
    moved->SetParentID(root);
    ASSERT_TRUE(db->Store(*moved));
    EXPECT_TRUE(Until([&] { return IDs(tabs) == std::vector<TGUID>{root, a, inner}; }));
}

TEST_F(RootFolderTabs, TheMenuOffersDeletionOnlyForOrdinaryFolders) {
    const TGUID panel =
        Store(std::make_unique<TFavBookmarksPanelFolder>(CreateEntityGUID()), root, "Panel", 1);
    const TGUID a = Folder("A", 2);
    TRootFolder* tabs = Window();
    ASSERT_EQ(IDs(tabs), (std::vector<TGUID>{root, panel, a}));
    const struct {
        int tab;
        QStringList offered;
    } cases[] = {
        {0, {"Add Tab", "Rename Tab"}},
        {1, {"Add Tab", "Rename Tab"}},
        {2, {"Add Tab", "Rename Tab", "Delete Tab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        EXPECT_EQ(ContextMenu(tabs, c.tab, QString()), c.offered);
    }
    EXPECT_EQ(IDs(tabs), (std::vector<TGUID>{root, panel, a}));
}

TEST_F(RootFolderTabs, ARenameAfterTheTabsChangedRenamesTheEditedFolder) {
    const TGUID a = Folder("A", 1), b = Folder("B", 2), c = Folder("C", 3);
    TRootFolder* tabs = Window();
    // Editing C (tab 3), another window deletes A: C is now tab 2 and B tab 1.
    tabs->StartRenameTab(3);
    ASSERT_TRUE(db->DeleteElsewhere(a));
    ASSERT_TRUE(Until([&] { return IDs(tabs) == std::vector<TGUID>{root, b, c}; }));
    CommitRename(tabs, "");
    EXPECT_EQ(db->Load(c)->Name(), ""); // an empty name is taken as it is
    EXPECT_EQ(db->Load(b)->Name(), "B");
    EXPECT_EQ(Captions(tabs), (QStringList{RootName(), "B", ""}));
    EXPECT_EQ(tabs->GetPage(0)->ActiveTabIndex(), 2);

    // Editing B while another window deletes it: the commit renames nothing.
    tabs->StartRenameTab(1);
    ASSERT_TRUE(db->DeleteElsewhere(b));
    ASSERT_TRUE(Until([&] { return IDs(tabs) == std::vector<TGUID>{root, c}; }));
    CommitRename(tabs, "Lost");
    EXPECT_EQ(db->Load(c)->Name(), "");
    EXPECT_NE(RootName(), "Lost");
    EXPECT_EQ(Captions(tabs), (QStringList{RootName(), ""}));
}

TEST_F(RootFolderTabs, ShowFolderWalksUpToTheTopLevelFolderAndEndsOnACycle) {
    const TGUID top = Folder("Top", 1);
    const TGUID mid = Folder("Mid", 0, top);
    const TGUID deep = Folder("Deep", 0, mid);
    const TGUID other = Folder("Other", 2);
    const TGUID x = Folder("X", 0, other);
    const TGUID y = Folder("Y", 0, x);
    // X and Y point at each other: no way up to the root (synchronization wrote them so).
    db->Exec("update FAVORITIES_DOCUMENTS set FID = :FID where ID = :ID", {y.ToBytes(), x.ToBytes()});
    TRootFolder* tabs = Window();
    ASSERT_EQ(IDs(tabs), (std::vector<TGUID>{root, top, other}));
    const struct {
        const char* what;
        TGUID shown;
        int tab;        // active afterwards
        TGUID reported; // by OnFolderChanged, null for none
    } cases[] = {
        {"a folder deep below a tab", deep, 1, deep},
        {"the root", root, 0, root},
        {"an unknown ID", CreateEntityGUID(), 0, {}},
        {"a parent cycle", y, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        changed.clear();
        tabs->ShowFolder(c.shown);
        EXPECT_EQ(tabs->GetPage(0)->ActiveTabIndex(), c.tab);
        EXPECT_EQ(changed, c.reported.IsNull() ? std::vector<TGUID>{} : std::vector<TGUID>{c.reported});
    }
}

TEST_F(RootFolderTabs, WhatTheDeletionQuestionLetsThroughIsNotTouchedAfterwards) {
    const struct {
        const char* what;
        bool freeControl; // the window closes while the question is open
    } cases[] = {
        {"the tab is removed by another window", false},
        {"the whole control is freed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TGUID a = Folder("A", 1), b = Folder("B", 2), d = Folder("D", 3);
        TRootFolder* tabs = Window();
        ASSERT_EQ(IDs(tabs), (std::vector<TGUID>{root, a, b, d}));
        SetMessageBoxHandler([&](const QString&, const QString&, UINT) {
            if (c.freeControl) {
                delete tabs;
            } else {
                EXPECT_TRUE(db->DeleteElsewhere(b));
                EXPECT_TRUE(Until([&] { return tabs->FolderTabs().size() == 3; }));
            }
            return IDYES;
        });
        ContextMenu(tabs, 2, "Delete Tab");
        EXPECT_TRUE(db->IsLive(a));
        EXPECT_TRUE(db->IsLive(d));
        EXPECT_EQ(db->IsLive(b), c.freeControl); // only what the other window deleted is gone
        if (!c.freeControl) {
            EXPECT_EQ(IDs(tabs), (std::vector<TGUID>{root, a, d}));
            delete tabs;
        }
        SetMessageBoxHandler(nullptr);
        for (const TGUID& id : {a, b, d})
            if (db->IsLive(id))
                db->DeleteElsewhere(id);
        DeliverNotices();
    }
}

} // namespace
