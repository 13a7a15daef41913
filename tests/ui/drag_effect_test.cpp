#include "ui/drag_drop.h"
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
            d->Accept = true;
            return;
        }
        TControl::WndProc(m);
    }
};

// A drop target that logs what reaches it: "A:enter", "A:over", "A:leave", "A:drop".
class TLoggingTarget : public TControl {
public:
    TLoggingTarget(TWinControl* parent, QString name, std::vector<QString>* log)
        : TControl(parent), FLog(log) {
        Name = std::move(name);
        OnDragOver = [](TControl*, const QMimeData* d, int, int, bool& accept) {
            accept = d && d->hasText();
        };
        OnDragDrop = [](TControl*, const QMimeData*, int, int) {};
    }
    void WndProc(TMessage& m) override {
        auto* d = reinterpret_cast<TDragMessage*>(m.LParam);
        if (m.Msg == CM_DRAGOVER)
            FLog->push_back(Name + (d->State == dsDragEnter ? ":enter" : ":over"));
        if (m.Msg == CM_DRAGLEAVE)
            FLog->push_back(Name + ":leave");
        if (m.Msg == CM_DRAGDROP)
            FLog->push_back(Name + ":drop");
        TControl::WndProc(m);
    }

private:
    std::vector<QString>* FLog;
};

struct TDragFixture {
    TForm form;
    QMimeData text;
    QMimeData other;
    TDragFixture() {
        form.SetBounds(0, 0, 200, 200);
        form.SetAcceptDrops(true);
        form.Show();
        text.setText("x");
        other.setData("application/octet-stream", "y");
    }
    void Enter(QPoint p, const QMimeData* data, Qt::MouseButtons buttons = Qt::LeftButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QDragEnterEvent e(p, Qt::CopyAction | Qt::MoveAction, data, buttons, mods);
        form.TranslateEvent(&e);
        QDragMoveEvent m(p, Qt::CopyAction | Qt::MoveAction, data, buttons,
                         mods); // Qt follows each enter with a move
        form.TranslateEvent(&m);
    }
    bool Move(QPoint p, const QMimeData* data, Qt::MouseButtons buttons = Qt::LeftButton,
              Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::DropAction* action = nullptr) {
        QDragMoveEvent e(p, Qt::CopyAction | Qt::MoveAction, data, buttons, mods);
        form.TranslateEvent(&e);
        if (action)
            *action = e.dropAction();
        return e.isAccepted();
    }
    void Leave() {
        QDragLeaveEvent e;
        form.TranslateEvent(&e);
    }
    bool Drop(QPoint p, const QMimeData* data, Qt::MouseButtons buttons = Qt::NoButton,
              Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::DropAction* action = nullptr) {
        QDropEvent e(QPointF(p), Qt::CopyAction | Qt::MoveAction, data, buttons, mods);
        form.TranslateEvent(&e);
        if (action)
            *action = e.dropAction();
        return e.isAccepted();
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

TEST(DragDrop, LeaveNoticesFollowThePointerFromControlToControl) {
    TDragFixture f;
    std::vector<QString> log;
    TLoggingTarget a(&f.form, "A", &log), b(&f.form, "B", &log);
    a.SetBounds(10, 10, 50, 50);
    b.SetBounds(100, 10, 50, 50);
    f.form.OnDragOver = [&](TControl*, const QMimeData*, int, int, bool& accept) {
        log.push_back("form:over");
        accept = false;
    };
    f.form.OnDragLeave = [&](TControl*) { log.push_back("form:leave"); };

    f.Enter({20, 20}, &f.text);
    f.Move({110, 20}, &f.text);
    f.Move({180, 180}, &f.text);
    f.Move({20, 20}, &f.text);
    f.Leave();
    EXPECT_EQ(log, (std::vector<QString>{"A:enter", "A:over", "A:leave", "B:enter", "B:leave", "form:over",
                                         "form:leave", "A:enter", "A:leave"}));

    // A drop ends the drag without a leave notice.
    log.clear();
    f.Enter({110, 20}, &f.text);
    EXPECT_TRUE(f.Drop({110, 20}, &f.text));
    EXPECT_EQ(log, (std::vector<QString>{"B:enter", "B:over", "B:over", "B:drop"}));

    // A drop where the answer is "no" is a leave: nothing is dropped.
    log.clear();
    f.Enter({20, 20}, &f.other);
    EXPECT_FALSE(f.Drop({20, 20}, &f.other));
    EXPECT_EQ(log, (std::vector<QString>{"A:enter", "A:over", "A:over", "A:leave"}));

    // A target freed under the drag hears nothing more, and the next one still enters.
    log.clear();
    auto* c = new TLoggingTarget(&f.form, "C", &log);
    c->SetBounds(10, 100, 50, 50);
    f.Enter({20, 110}, &f.text);
    delete c;
    f.Move({20, 20}, &f.text);
    f.Leave();
    EXPECT_EQ(log, (std::vector<QString>{"C:enter", "C:over", "A:enter", "A:leave"}));
}

TEST(DragDrop, DropTargetGetsKeysButtonsAndPointsAndItsEffectIsTheAnswer) {
    TDragFixture f;
    TControl child(&f.form); // drags over windowless children reach the window's target too
    child.SetBounds(10, 10, 50, 50);
    bool childAsked = false;
    child.OnDragOver = [&](TControl*, const QMimeData*, int, int, bool&) { childAsked = true; };
    auto target = std::make_unique<TDropTarget>(&f.form);
    std::vector<QString> events;
    TShiftState overShift = 0, dropShift = 0;
    QPoint overAt;
    Qt::DropAction answer = Qt::CopyAction, done = Qt::CopyAction;
    target->OnDragEnter = [&](TDropTarget* t, TShiftState, QPoint, Qt::DropAction& effect) {
        events.push_back("enter");
        EXPECT_EQ(effect, Qt::IgnoreAction);
        EXPECT_EQ(t->Data(), &f.text);
    };
    target->OnDragOver = [&](TDropTarget*, TShiftState s, QPoint p, Qt::DropAction& effect) {
        events.push_back("over");
        EXPECT_EQ(effect, Qt::IgnoreAction); // the effect starts as none
        overShift = s;
        overAt = p;
        effect = answer;
    };
    target->OnDragLeave = [&](TDropTarget* t) {
        events.push_back("leave");
        EXPECT_EQ(t->Data(), nullptr);
    };
    target->OnDrop = [&](TDropTarget*, TShiftState s, QPoint, Qt::DropAction& effect) {
        events.push_back("drop");
        dropShift = s;
        effect = done;
    };

    struct Case {
        Qt::KeyboardModifiers mods;
        Qt::MouseButtons buttons;
        TShiftState expected;
    };
    const std::vector<Case> cases{
        {Qt::NoModifier, Qt::LeftButton, ssLeft},
        {Qt::ControlModifier, Qt::LeftButton, TShiftState(ssCtrl | ssLeft)},
        {Qt::ShiftModifier | Qt::AltModifier, Qt::RightButton, TShiftState(ssShift | ssAlt | ssRight)},
        {Qt::NoModifier, Qt::MiddleButton, ssMiddle},
    };
    f.Enter({20, 20}, &f.text);
    for (const Case& c : cases) {
        f.Move({25, 30}, &f.text, c.buttons, c.mods);
        EXPECT_EQ(overShift, c.expected);
    }
    EXPECT_EQ(overAt, QPoint(25, 30)); // the window's coordinates, over the child
    EXPECT_FALSE(childAsked);

    // Each answer is the effect; none refuses.
    Qt::DropAction action = Qt::IgnoreAction;
    for (Qt::DropAction a : {Qt::CopyAction, Qt::MoveAction}) {
        answer = a;
        EXPECT_TRUE(f.Move({30, 30}, &f.text, Qt::LeftButton, Qt::NoModifier, &action));
        EXPECT_EQ(action, a);
    }
    answer = Qt::IgnoreAction;
    EXPECT_FALSE(f.Move({30, 30}, &f.text));

    // A right-button drag dropped with Ctrl: the drop sees the keys at the drop (the button is up),
    // while the answer asked at the drop point keeps the last drag-over's buttons.
    answer = Qt::MoveAction;
    f.Move({40, 40}, &f.text, Qt::RightButton);
    events.clear();
    EXPECT_TRUE(f.Drop({40, 40}, &f.text, Qt::NoButton, Qt::ControlModifier, &action));
    EXPECT_EQ(events, (std::vector<QString>{"over", "drop"}));
    EXPECT_EQ(overShift, ssRight);
    EXPECT_EQ(dropShift, ssCtrl);
    EXPECT_EQ(action, Qt::CopyAction); // what the drop did, not what the drag-over answered

    // A drop that did nothing reports none, so a moving source deletes nothing.
    done = Qt::IgnoreAction;
    f.Enter({40, 40}, &f.text);
    EXPECT_FALSE(f.Drop({40, 40}, &f.text, Qt::NoButton, Qt::NoModifier, &action));
    EXPECT_EQ(action, Qt::IgnoreAction);

    // Enter, leave and a refused drop.
    events.clear();
    answer = Qt::IgnoreAction;
    f.Enter({40, 40}, &f.text);
    f.Leave();
    f.Enter({40, 40}, &f.text);
    EXPECT_FALSE(f.Drop({40, 40}, &f.text));
    EXPECT_EQ(events, (std::vector<QString>{"enter", "over", "over", "leave", "enter", "over", "over", "over",
                                            "leave"}));

    // Without the target the window's own handling is back.
    target.reset();
    f.Enter({20, 20}, &f.text);
    EXPECT_TRUE(childAsked);
}
