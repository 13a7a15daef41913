// The stack's separator line: deleted from its menu without a question and gone from every stack
// panel, following its row through notices (also after being handed an ID that is no line), and
// dragged within its stack.
#include "core/fav_entity_controller.h"
#include "core/stack_controller.h"
#include "tile_fixture.h"
#include "ui/dialogs.h"
#include "views/fav_drag_drop.h"
#include "views/stack_panel.h"
#include "views/thumb_line.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class ThumbLine : public StackTileFixture {
protected:
    void SetUp() override {
        StackTileFixture::SetUp();
        SetMessageBoxHandler([](const QString& text, const QString&, UINT) {
            ADD_FAILURE() << "asked: " << text.toStdString();
            return IDNO;
        });
    }
    int SortOrderOf(const TGUID& id) {
        return db->Scalar("select SORTORDERNUM from FAVORITIES_DOCUMENTS where ID = :ID", {id.ToBytes()})
            .toInt();
    }
};

TEST_F(ThumbLine, DeleteLineTakesTheLineOutOfEveryStackWithoutAsking) {
    TStackContainer* a = NewPanel(form.get());
    form2 = std::make_unique<TForm>();
    TStackContainer* b = NewPanel(form2.get());
    struct TCase {
        const char* name;
        bool goneWhileMenuOpen; // another window deletes the line while this one's menu is open
    };
    for (const TCase& c :
         {TCase{"chosen from its menu", false}, TCase{"gone while its menu is open", true}}) {
        SCOPED_TRACE(c.name);
        PushPage("page");
        ASSERT_TRUE(StackController()->InsertLine(1));
        const TGUID id = StackController()->ItemIDs()[1];
        ASSERT_TRUE(Until([&] { return a->Stack()->FindLine(id) && b->Stack()->FindLine(id); }));
        TThumbLine* line = a->Stack()->FindLine(id);
        std::weak_ptr<bool> alive = line->Alive();
        QTimer::singleShot(0, [&] {
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions()[0]->text(), "Delete Line");
            if (c.goneWhileMenuOpen) {
                ASSERT_TRUE(db->DeleteElsewhere(id));
                ASSERT_TRUE(Until([&] { return alive.expired(); }));
            }
            menu->actions()[0]->trigger();
            menu->close();
        });
        line->Perform(WM_CONTEXTMENU, 0, PointToLParam(QPoint(10, 10)));
        ASSERT_TRUE(Until([&] { return !a->Stack()->FindLine(id) && !b->Stack()->FindLine(id); }));
        EXPECT_EQ(Count("DELETED is not null", id), 1);
        EXPECT_EQ(StackController()->IndexOf(id), -1);
        EXPECT_EQ(a->Stack()->Count(), b->Stack()->Count());
    }
}

TEST_F(ThumbLine, FollowsItsRowAndKeepsItWhenHandedAnIDThatIsNoLine) {
    TFavLine stored(CreateEntityGUID());
    stored.SetParentID(DBSchema::TemporalRootFolderID());
    stored.SetSortOrderNum(5000);
    ASSERT_TRUE(db->Store(stored));
    TFavDoc page(CreateEntityGUID());
    page.SetParentID(DBSchema::TemporalRootFolderID());
    page.SetLink("https://example.org/");
    ASSERT_TRUE(db->Store(page));

    TThumbLine line(form.get());
    int changed = 0;
    line.OnChanged = [&](TObject*) { ++changed; };
    line.SetLineID(stored.ID());
    EXPECT_EQ(line.GetID(), stored.ID());
    EXPECT_EQ(line.GetSortOrder(), 5000);
    EXPECT_EQ(line.GetParentID(), DBSchema::TemporalRootFolderID());
    for (const TGUID& other : {CreateEntityGUID(), page.ID()}) {
        line.SetLineID(other);
        EXPECT_EQ(line.GetID(), stored.ID()) << "the line shown stays";
        EXPECT_TRUE(line.Listening());
    }
    // Its row changes elsewhere: the line reloads and tells the stack.
    stored.SetSortOrderNum(7000);
    ASSERT_TRUE(db->Store(stored));
    ASSERT_TRUE(Until([&] { return changed == 1; }));
    EXPECT_EQ(line.GetSortOrder(), 7000);
    // A modify notice for a row that was deleted meanwhile leaves the line as it was.
    db->Exec(
        "update FAVORITIES_DOCUMENTS set DELETED = current_timestamp, SORTORDERNUM = 9000 where ID = :ID",
        {stored.ID().ToBytes()});
    auto m = std::make_unique<TFavEntityMessage>(stored.ID(), FavoritiesEntitySet, eaModify);
    m->Parent = DBSchema::TemporalRootFolderID();
    MsgProvider()->PostEntityMessage(std::move(m));
    ASSERT_TRUE(Until([&] { return changed == 2; }));
    EXPECT_EQ(line.GetSortOrder(), 7000);
    EXPECT_EQ(line.GetID(), stored.ID());
}

TEST_F(ThumbLine, ADraggedLineCarriesItsIDAndMovesOnlyWhenDroppedElsewhere) {
    TStackContainer* panel = NewPanel(form.get());
    TThumbnailStack* stack = panel->Stack();
    PushPage("lower");
    PushPage("upper");
    ASSERT_TRUE(StackController()->InsertLine(1));
    const TGUID id = StackController()->ItemIDs()[1];
    ASSERT_TRUE(Until([&] { return stack->Count() == 3; }));
    TThumbLine* line = stack->FindLine(id);
    ASSERT_NE(line, nullptr);
    const int number = SortOrderOf(id);
    struct TCase {
        const char* name;
        int dropOnItem;         // the item whose middle the line is dropped on
        std::vector<int> order; // the items' former indexes afterwards
    };
    for (const TCase& c :
         {TCase{"onto its own place", 1, {0, 1, 2}}, TCase{"onto the page below it", 2, {0, 1, 2}},
          TCase{"onto the top page", 0, {1, 0, 2}}}) {
        SCOPED_TRACE(c.name);
        const std::vector<TGUID> before = stack->ItemIDs();
        const TWinControl* target = stack->Item(c.dropOnItem)->Control();
        const QPoint at(20, target->Top() + target->Height() / 2);
        DragDropObject()->DragRunner = [&](TWinControl* source, QMimeData* data, Qt::DropActions offered,
                                           const QImage&, QPoint) {
            std::unique_ptr<QMimeData> owned(data);
            EXPECT_EQ(source, line);
            EXPECT_EQ(ReadLineDrag(data), std::optional<TGUID>(id));
            QDragEnterEvent enter(at, offered, data, Qt::LeftButton, Qt::NoModifier);
            stack->TranslateEvent(&enter);
            QDragMoveEvent move(at, offered, data, Qt::LeftButton, Qt::NoModifier);
            stack->TranslateEvent(&move);
            QDropEvent drop(QPointF(at), offered, data, Qt::NoButton, Qt::NoModifier);
            stack->TranslateEvent(&drop);
            return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        };
        line->RunDrag(QPoint(5, 1));
        DragDropObject()->DragRunner = nullptr;
        EXPECT_TRUE(DragDropObject()->LineID().IsNull()) << "the drag object is cleared";
        std::vector<TGUID> expected;
        for (int i : c.order)
            expected.push_back(before[size_t(i)]);
        ASSERT_TRUE(Until([&] { return stack->ItemIDs() == expected; }));
        if (c.order == std::vector<int>{0, 1, 2})
            EXPECT_EQ(SortOrderOf(id), number) << "nothing stored";
        else
            EXPECT_LT(SortOrderOf(id), SortOrderOf(before[0]));
    }
}

} // namespace
