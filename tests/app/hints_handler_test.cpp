// The zoom bounds and the manager's hints handler: which control's hint shows, where, and when
// it shows and hides on a manual clock, with the handler as the only one that shows hints.
#include "app/hints_handler.h"
#include "app/scale_helper.h"
#include "platform/clock.h"
#include "support/ui_test_support.h"
#include "support/wait_for.h"
#include "ui/forms.h"
#include "ui/std_controls.h"
#include "ui/timers.h"

#include <QCursor>
#include <gtest/gtest.h>

TEST(ScaleHelper, BoundsStayOrdered) {
    TScaleHelper& global = ScaleHelper();
    EXPECT_EQ(global.Scale(), 0);
    EXPECT_EQ(global.MinScale(), 8);
    EXPECT_EQ(global.MaxScale(), 128);
    EXPECT_EQ(global.ScaleStep(), 4);
    EXPECT_EQ(TScaleHelper().MaxScale(), 90);

    struct TCase {
        const char* name;
        bool setMax; // else the minimum
        int value;
        int expectedMin, expectedMax;
    };
    const TCase cases[] = {
        {"maximum below the minimum", true, 4, 8, 128},
        {"minimum above the maximum", false, 200, 8, 128},
        {"maximum equal to the minimum", true, 8, 8, 8},
        {"minimum equal to the maximum", false, 128, 128, 128},
        {"new minimum", false, 16, 16, 128},
        {"new maximum", true, 256, 8, 256},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TScaleHelper h;
        h.SetMaxScale(128);
        if (c.setMax)
            h.SetMaxScale(c.value);
        else
            h.SetMinScale(c.value);
        EXPECT_EQ(h.MinScale(), c.expectedMin);
        EXPECT_EQ(h.MaxScale(), c.expectedMax);
    }
}

namespace {

// A control that may refuse its hint through the hint-show query.
class TVetoPanel : public TPanel {
public:
    explicit TVetoPanel(TWinControl* parent) : TPanel(parent) {}
    LRESULT Answer = 0;
    void WndProc(TMessage& m) override {
        if (m.Msg == CM_HINTSHOW) {
            m.Result = Answer;
            return;
        }
        TPanel::WndProc(m);
    }
};

class HintsHandlerTest : public ::testing::Test {
public:
    void SetUp() override {
        TApplication& app = Application();
        app.SetClock(&Clock);
        app.HintPause = 500;
        app.HintHidePause = 2500;
        app.SetShowHint(true);
        app.SetHint(QString());
        Form = std::make_unique<TForm>();
        Form->SetBorderStyle(bsNoBorder);
        Form->SetBounds(40, 40, 400, 200);
        Own = new TPanel(Form.get());
        Own->Hint = "own hint";
        Own->SetBounds(10, 10, 80, 60);
        Parent = new TPanel(Form.get());
        Parent->Hint = "parent hint";
        Parent->SetBounds(110, 10, 120, 100);
        Child = new TLabel(Parent);
        Child->Hint = "child hint";
        Child->ShowHint = false;
        Child->AutoSize = false;
        Child->SetBounds(10, 10, 60, 40);
        Disabled = new TPanel(Form.get());
        Disabled->Hint = "disabled hint";
        Disabled->SetEnabled(false);
        Disabled->SetBounds(250, 10, 60, 60);
        Veto = new TVetoPanel(Form.get());
        Veto->Hint = "vetoed hint";
        Veto->Answer = 1;
        Veto->SetBounds(320, 10, 60, 60);
        Form->Show();
        ASSERT_TRUE(WaitFor([&] { return Form->Widget()->isVisible(); }, std::chrono::seconds(30), true));
        Handler = std::make_unique<THintsHandler>();
        Handler->Install();
    }
    void TearDown() override {
        Handler.reset();
        Application().CancelHint();
        Application().SetClock(nullptr);
        Form.reset();
    }
    QPoint At(TControl* c, QPoint p = {5, 5}) { return c->ClientToScreen(p); }
    bool WindowShown() {
        THintWindow* w = Handler->HintWindow();
        return w && w->Widget() && w->Widget()->isVisible();
    }
    QString ShownText() { return WindowShown() ? Handler->HintWindow()->Text() : QString(); }

    TManualClock Clock;
    std::unique_ptr<TForm> Form;
    std::unique_ptr<THintsHandler> Handler;
    TPanel* Own = nullptr;
    TPanel* Parent = nullptr;
    TLabel* Child = nullptr;
    TPanel* Disabled = nullptr;
    TVetoPanel* Veto = nullptr;
};

} // namespace

TEST_F(HintsHandlerTest, WhichHintShowsAndWhere) {
    struct TCase {
        const char* name;
        TControl* control;
        QString expected; // empty: no hint
    };
    const TCase cases[] = {
        {"own hint", Own, "own hint"},
        {"child without ShowHint shows its parent's", Child, "parent hint"},
        {"disabled control", Disabled, "disabled hint"},
        {"control that refuses", Veto, QString()},
        {"no control under the pointer", nullptr, QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint pos = c.control ? At(c.control) : QPoint(-5000, -5000);
        Handler->ActivateHint(true, pos, true);
        EXPECT_EQ(ShownText(), c.expected);
        EXPECT_EQ(Handler->Shown(), !c.expected.isEmpty());
        if (!c.expected.isEmpty()) {
            const QRect r = Handler->HintWindow()->Widget()->geometry();
            EXPECT_EQ(r.topLeft(), pos + QPoint(0, Application().CursorHeightMargin()));
            Handler->ActivateHint(false, pos, true);
            EXPECT_EQ(Handler->HintWindow()->Widget()->geometry().topLeft(), pos);
        }
        Handler->HideHint();
        EXPECT_FALSE(WindowShown());
    }
    Application().SetShowHint(false);
    Handler->ActivateHint(true, At(Own), true);
    EXPECT_FALSE(WindowShown());
    Application().SetShowHint(true);
}

TEST_F(HintsHandlerTest, ShowsAfterThePauseAndHidesAfterTheHidePause) {
    for (int pause : {0, 500}) {
        SCOPED_TRACE(pause);
        Application().HintPause = pause;
        QCursor::setPos(At(Own));
        Handler->ActivateHint(true, At(Own), false);
        if (pause > 0) {
            EXPECT_FALSE(WindowShown());
            Clock.Advance(pause - 1);
            EXPECT_FALSE(WindowShown());
            Clock.Advance(1); // shown at the pointer's position when the pause ends
        }
        ASSERT_TRUE(WindowShown());
        EXPECT_EQ(ShownText(), "own hint");
        Clock.Advance(2499);
        EXPECT_TRUE(WindowShown());
        Clock.Advance(1);
        EXPECT_FALSE(WindowShown());
        EXPECT_FALSE(Handler->Timer().Enabled());
    }
}

TEST_F(HintsHandlerTest, TheHandlerAloneShowsHintsForMouseMoves) {
    auto moveTo = [&](TControl* c) {
        const QPoint screen = At(c);
        QCursor::setPos(screen);
        QWidget* w = (c->IsWindowed() ? static_cast<TWinControl*>(c) : c->Parent())->Widget();
        uitest::Move(w, w->mapFromGlobal(screen));
    };
    moveTo(Own);
    // The layer follows the control under the mouse but leaves the window to the handler.
    EXPECT_EQ(Application().Hint(), "own hint");
    EXPECT_EQ(Application().HintControl(), nullptr);
    Clock.Advance(499);
    EXPECT_FALSE(WindowShown());
    Clock.Advance(1);
    EXPECT_EQ(ShownText(), "own hint");
    // Another control starts over: the shown hint goes and the new one waits for the pause.
    moveTo(Parent);
    EXPECT_FALSE(WindowShown());
    Clock.Advance(500);
    EXPECT_EQ(ShownText(), "parent hint");
    // Given back to the layer, the layer shows hints again.
    Handler->Uninstall();
    moveTo(Own);
    EXPECT_NE(Application().HintControl(), nullptr);
}
