#include "ui/forms.h"

#include <QDropEvent>
#include <QMimeData>
#include <gtest/gtest.h>

namespace {
// A drop target that answers a fixed effect and records the effect its drop was told.
class TAnsweringTarget : public TControl {
public:
    TAnsweringTarget(TWinControl* parent, Qt::DropAction answer) : TControl(parent), Answer(answer) {}
    Qt::DropAction Answer;
    Qt::DropAction Dropped = Qt::IgnoreAction;
    int Drops = 0;
    void WndProc(TMessage& m) override {
        auto* d = reinterpret_cast<TDragMessage*>(m.LParam);
        if (m.Msg == CM_DRAGOVER) {
            d->Accept = true;
            d->Action = Answer;
            d->Target = this;
            return;
        }
        if (m.Msg == CM_DRAGDROP) {
            ++Drops;
            Dropped = d->Action;
            return;
        }
        TControl::WndProc(m);
    }
};
} // namespace

TEST(DragDrop, TheTargetsAnswerDecidesTheEffect) {
    TForm form;
    form.SetBounds(0, 0, 200, 200);
    form.SetAcceptDrops(true);
    form.Show();
    TAnsweringTarget target(&form, Qt::CopyAction);
    target.SetBounds(0, 0, 100, 100);
    QMimeData data;
    data.setText("x");
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
    // Each answer is used whatever the drag proposed (a copy that became a move would delete the source).
    for (Qt::DropAction answer : {Qt::CopyAction, Qt::MoveAction}) {
        target.Answer = answer;
        QDragMoveEvent over(QPoint(10, 10), both, &data, Qt::LeftButton, Qt::NoModifier);
        form.TranslateEvent(&over);
        EXPECT_TRUE(over.isAccepted());
        EXPECT_EQ(over.dropAction(), answer);
        QDropEvent drop(QPointF(10, 10), both, &data, Qt::LeftButton, Qt::NoModifier);
        form.TranslateEvent(&drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(drop.dropAction(), answer);
        EXPECT_EQ(target.Dropped, answer);
    }
    // An answer the source does not offer refuses the drop.
    target.Answer = Qt::MoveAction;
    const int drops = target.Drops;
    QDragMoveEvent over(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    form.TranslateEvent(&over);
    EXPECT_FALSE(over.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    form.TranslateEvent(&drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(target.Drops, drops);
}
