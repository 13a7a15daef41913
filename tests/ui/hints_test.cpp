#include "platform/clock.h"
#include "support/ui_test_support.h"
#include "support/wait_for.h"
#include "ui/forms.h"
#include "ui/hints.h"
#include "ui/system_info.h"

#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

// A windowless control that can answer the hint-show query.
class THintProbe : public TControl {
public:
    THintProbe(TWinControl* parent, const QString& hint, TRect bounds) : TControl(parent) {
        Hint = hint;
        SetBoundsRect(bounds);
    }
    std::function<LRESULT(THintInfo&)> OnQuery;
    int Queries = 0;
    void WndProc(TMessage& m) override {
        if (m.Msg == CM_HINTSHOW) {
            ++Queries;
            if (OnQuery) {
                m.Result = OnQuery(*reinterpret_cast<THintInfo*>(m.LParam));
                return;
            }
        }
        TControl::WndProc(m);
    }
};

class HintFixture : public ::testing::Test {
public:
    void SetUp() override {
        TApplication& app = Application();
        app.SetClock(&Clock);
        app.HintPause = 500;
        app.HintShortPause = 50;
        app.HintHidePause = 2500;
        app.HintColor = clInfoBk;
        app.SetShowHint(true);
        app.OnHint = nullptr;
        app.SetHint(QString());
        Form = std::make_unique<TForm>();
        Form->SetBorderStyle(bsNoBorder);
        Form->SetBounds(20, 20, 240, 150);
        Form->Show();
        ASSERT_TRUE(WaitFor([&] { return Form->Widget()->isVisible(); }, 30000));
        A = new THintProbe(Form.get(), "alpha", Bounds(10, 10, 60, 40));
        B = new THintProbe(Form.get(), "beta", Bounds(100, 10, 60, 40));
    }
    void TearDown() override {
        TApplication& app = Application();
        app.CancelHint();
        app.OnHint = nullptr;
        app.SetClock(nullptr);
        app.SetHintWindowClass(nullptr);
        Form.reset();
    }
    QWidget* W() { return Form->Widget(); }
    QPoint Screen(QPoint p) { return W()->mapToGlobal(p); }
    bool Shown() { return Application().HintShown(); }
    QString Text() { return Shown() ? Application().HintWindow()->Text() : QString(); }

    TManualClock Clock;
    std::unique_ptr<TForm> Form;
    THintProbe* A = nullptr;
    THintProbe* B = nullptr;
};

} // namespace

TEST_F(HintFixture, ShownAfterThePauseBelowThePointerAndHiddenAfterTheHidePause) {
    Move(W(), {20, 20});
    Clock.Advance(499);
    EXPECT_FALSE(Shown());
    Move(W(), {25, 22}); // moving inside the same control does not start over
    Clock.Advance(1);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Text(), "alpha");
    THintWindow* window = Application().HintWindow();
    // Below the pointer's last position by the height of the pointer's picture under its hot spot.
    const QPoint expected = Screen({25, 22}) + QPoint(0, Application().CursorHeightMargin());
    EXPECT_EQ(QPoint(window->Left(), window->Top()), expected);
    EXPECT_GT(window->Width(), 6);
    // The window paints the hint colour inside a frame.
    Application().HintColor = clYellow;
    Clock.Advance(2499);
    EXPECT_TRUE(Shown());
    Clock.Advance(1);
    EXPECT_FALSE(Shown());
    // Once hidden it comes back only after the pointer moves again and the pause passes.
    Clock.Advance(5000);
    EXPECT_FALSE(Shown());
    Move(W(), {26, 22});
    Clock.Advance(500);
    ASSERT_TRUE(Shown());
    const QImage painted = window->PaintToImage();
    EXPECT_EQ(painted.pixelColor(1, 1), QColor(Qt::yellow));
    EXPECT_NE(painted.pixelColor(0, 0), QColor(Qt::yellow));
}

TEST_F(HintFixture, WhichHintShows) {
    struct Case {
        const char* name;
        std::function<void(HintFixture&)> setUp;
        QString expected; // empty: no hint window
    };
    const std::vector<Case> cases{
        {"own hint", [](HintFixture&) {}, "alpha"},
        {"ShowHint off shows the parent's hint",
         [](HintFixture& f) {
             f.A->ShowHint = false;
             f.Form->Hint = "form";
         },
         "form"},
        {"an empty hint shows the nearest parent's",
         [](HintFixture& f) {
             f.A->Hint.clear();
             f.Form->Hint = "form";
         },
         "form"},
        {"a non-zero answer shows none", [](HintFixture& f) { f.A->OnQuery = [](THintInfo&) { return 1; }; },
         ""},
        {"Cancel shows none",
         [](HintFixture& f) {
             f.A->OnQuery = [](THintInfo& i) {
                 i.Cancel = true;
                 return 0;
             };
         },
         ""},
        {"the query may change the text",
         [](HintFixture& f) {
             f.A->OnQuery = [](THintInfo& i) {
                 i.HintStr = "changed at " + QString::number(i.CursorPos.x());
                 return 0;
             };
         },
         "changed at 10"},
        {"hints off", [](HintFixture&) { Application().SetShowHint(false); }, ""},
        {"no hint anywhere", [](HintFixture& f) { f.A->Hint.clear(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.setUp(*this);
        Move(W(), {20, 20});
        Clock.Advance(500);
        EXPECT_EQ(Shown(), !c.expected.isEmpty());
        EXPECT_EQ(Text(), c.expected);
    }
}

TEST_F(HintFixture, MovingOnStartsOverAndAShownHintMakesTheNextQuick) {
    Move(W(), {20, 20});
    Clock.Advance(400);
    Move(W(), {110, 20}); // onto B before A's hint showed
    Clock.Advance(100);
    EXPECT_FALSE(Shown());
    Clock.Advance(400);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Text(), "beta");
    // From a shown hint to the next control: the short pause.
    Move(W(), {20, 20});
    EXPECT_FALSE(Shown());
    Clock.Advance(50);
    EXPECT_EQ(Text(), "alpha");
    // A press takes the hint away; the same control shows it again after the full pause.
    Press(W(), {20, 20});
    Release(W(), {20, 20});
    EXPECT_FALSE(Shown());
    Move(W(), {21, 20});
    Clock.Advance(50);
    EXPECT_FALSE(Shown());
    Clock.Advance(450);
    EXPECT_EQ(Text(), "alpha");
    // CancelHint (a control whose hint changed) lets the next move show the new text.
    A->Hint = "alpha 2";
    CancelHint();
    EXPECT_FALSE(Shown());
    Move(W(), {22, 20});
    Clock.Advance(500);
    EXPECT_EQ(Text(), "alpha 2");
    // Onto the form itself, which has no hint: nothing pending any more.
    Move(W(), {200, 120});
    EXPECT_FALSE(Shown());
    EXPECT_EQ(Application().HintControl(), Form.get());
    Clock.Advance(5000);
    EXPECT_FALSE(Shown());
}

TEST_F(HintFixture, LeavingTheNarrowedCursorRectShowsTheHintForTheNewPlace) {
    // A control with two buttons side by side, each with its own hint (as tiles do).
    A->OnQuery = [](THintInfo& i) {
        const bool left = i.CursorPos.x() < 30;
        i.CursorRect = left ? TRect(0, 0, 30, 40) : TRect(30, 0, 60, 40);
        i.HintStr = left ? "left" : "right";
        return 0;
    };
    Move(W(), {15, 20});
    Clock.Advance(500);
    EXPECT_EQ(Text(), "left");
    Move(W(), {35, 20}); // still in the left button (x 10..39)
    Clock.Advance(50);
    EXPECT_EQ(Text(), "left");
    EXPECT_EQ(A->Queries, 1);
    Move(W(), {45, 20}); // into the right one
    Clock.Advance(50);
    EXPECT_EQ(Text(), "right");
    EXPECT_EQ(A->Queries, 2);
}

TEST_F(HintFixture, OnHintFollowsTheHintUnderTheMouse) {
    std::vector<QString> seen;
    Application().OnHint = [&](TApplication* app) { seen.push_back(app->Hint()); };
    B->ShowHint = false; // the application's hint does not depend on ShowHint
    Move(W(), {20, 20});
    Move(W(), {30, 25});
    Move(W(), {110, 20});
    Move(W(), {200, 120});
    Move(W(), {20, 20});
    Leave(W());
    QApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<QString>{"alpha", "beta", "", "alpha", ""}));
    EXPECT_EQ(Application().HintControl(), nullptr);
    // A leave followed at once by another control of the program keeps the hint.
    seen.clear();
    Move(W(), {20, 20});
    Leave(W());
    Enter(W(), {25, 20});
    QApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<QString>{"alpha"}));
    EXPECT_EQ(Application().HintControl(), A);
}

TEST_F(HintFixture, ControlFreedDuringThePauseOrTheShowIsNotTouched) {
    Move(W(), {20, 20});
    delete A;
    A = nullptr;
    Clock.Advance(500); // under ASan: a use after free would stop here
    EXPECT_FALSE(Shown());
    Move(W(), {110, 20});
    Clock.Advance(500);
    ASSERT_TRUE(Shown());
    delete B;
    B = nullptr;
    Move(W(), {112, 20}); // the hint of the form (none) now
    Clock.Advance(2500);
    EXPECT_FALSE(Shown());
    // A control that frees itself while asked.
    class TSelfFreeing : public TControl {
    public:
        using TControl::TControl;
        void WndProc(TMessage& m) override {
            if (m.Msg == CM_HINTSHOW) {
                delete this;
                return;
            }
            TControl::WndProc(m);
        }
    };
    auto* c = new TSelfFreeing(Form.get());
    c->Hint = "gamma";
    c->SetBoundsRect(Bounds(10, 80, 60, 40));
    Move(W(), {20, 90});
    EXPECT_NO_FATAL_FAILURE(Clock.Advance(500));
    EXPECT_FALSE(Shown());
}

TEST_F(HintFixture, ZeroPauseShowsAtOnceAndTheWindowClassCanBeReplaced) {
    class TOwnHintWindow : public THintWindow {};
    int made = 0;
    Application().SetHintWindowClass([&] {
        ++made;
        return std::make_unique<TOwnHintWindow>();
    });
    Application().HintPause = 0;
    Move(W(), {20, 20});
    ASSERT_TRUE(Shown());
    EXPECT_NE(dynamic_cast<TOwnHintWindow*>(Application().HintWindow()), nullptr);
    Clock.Advance(2500);
    EXPECT_FALSE(Shown());
    Move(W(), {110, 20});
    EXPECT_EQ(Text(), "beta");
    EXPECT_EQ(made, 1);
}

TEST_F(HintFixture, ControlUnderAScreenPoint) {
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return FindDragTarget(Screen({20, 20}), true) == A;
        },
        30000));
    A->SetEnabled(false);
    EXPECT_EQ(FindDragTarget(Screen({20, 20}), true), A);
    EXPECT_EQ(FindDragTarget(Screen({20, 20}), false), Form.get());
    EXPECT_EQ(FindDragTarget(Screen({200, 120}), true), Form.get());
    EXPECT_EQ(FindDragTarget(Screen({-5, -5}), true), nullptr);
    EXPECT_EQ(GetHintControl(A), A);
    A->ShowHint = false;
    Form->ShowHint = false;
    EXPECT_EQ(GetHintControl(A), nullptr);
}

TEST_F(HintFixture, NoHintOverAMenuThatTheSameClickOpened) {
    Move(W(), {20, 20});
    QMenu menu;
    menu.addAction(QStringLiteral("Exit"));
    menu.popup(Screen({20, 20}));
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 30000));
    Clock.Advance(500);
    EXPECT_FALSE(Shown()) << "the pending hint came up over the menu";
    menu.close();
    // Once the menu has gone, hints come again.
    Move(W(), {120, 20});
    Clock.Advance(500);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Text(), "beta");
}
