#include "support/ui_test_support.h"
#include "support/wait_for.h"
#include "ui/forms.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

// A mouse event at a screen point, as the window system would give it with the window where it is now.
void MouseAt(QWidget* w, QEvent::Type type, QPoint screen, Qt::MouseButton button, Qt::MouseButtons held) {
    const QPoint local = screen - w->mapToGlobal(QPoint(0, 0));
    QMouseEvent e(type, QPointF(local), QPointF(screen), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A form that answers WM_MOUSEACTIVATE with a set value and records what reaches it.
class TActivateForm : public TForm {
public:
    LRESULT Answer = MA_ACTIVATE;
    std::vector<std::pair<WPARAM, LPARAM>> Asked;
    int Downs = 0;
    void WndProc(TMessage& m) override {
        if (m.Msg == WM_MOUSEACTIVATE) {
            Asked.push_back({m.WParam, m.LParam});
            m.Result = Answer;
            return;
        }
        if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_RBUTTONDOWN)
            ++Downs;
        TForm::WndProc(m);
    }
};

// Records WM_MOUSELEAVE.
class TTrackingControl : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    int Leaves = 0;
    void WndProc(TMessage& m) override {
        if (m.Msg == WM_MOUSELEAVE)
            ++Leaves;
        TCustomControl::WndProc(m);
    }
};

// Paints a solid colour (a windowless child of the parent under test).
class TSolid : public TControl {
public:
    TSolid(TWinControl* parent, TColor color) : TControl(parent), FColor(color) {}

protected:
    void Paint(TCanvas& c) override {
        c.Brush().Color = FColor;
        c.FillRect(ClientRect());
    }

private:
    TColor FColor;
};

// A windowed control that shows its parent through itself and draws a mark at its own (0, 0).
class TSeeThrough : public TCustomControl {
public:
    using TCustomControl::TCustomControl;

protected:
    void Paint() override {
        DrawParentBackground(this, Canvas());
        Canvas().Brush().Color = clBlack;
        Canvas().FillRect(TRect(0, 0, 2, 2));
    }
};

// A parent whose background is split: red on the left half, blue on the right.
class TSplitPanel : public TCustomControl {
public:
    using TCustomControl::TCustomControl;

protected:
    void Paint() override {
        Canvas().Brush().Color = clRed;
        Canvas().FillRect(TRect(0, 0, Width() / 2, Height()));
        Canvas().Brush().Color = clBlue;
        Canvas().FillRect(TRect(Width() / 2, 0, Width(), Height()));
    }
};

} // namespace

TEST(WindowMessages, MovingAFormByDraggingItsOwnSurface) {
    TForm form;
    form.SetBorderStyle(bsNoBorder);
    form.SetBounds(40, 50, 200, 120);
    form.MoveByDragging = true;
    TControl child(&form);
    child.SetBounds(150, 80, 40, 30);
    form.Show();
    QWidget* w = form.Widget();
    ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }, 30000));
    const QPoint start = w->mapToGlobal(QPoint(10, 10));
    const QPoint origin(form.Left(), form.Top());

    MouseAt(w, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    MouseAt(w, QEvent::MouseMove, start + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(QPoint(form.Left(), form.Top()), origin + QPoint(30, 20));
    MouseAt(w, QEvent::MouseMove, start + QPoint(-5, 45), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(QPoint(form.Left(), form.Top()), origin + QPoint(-5, 45));
    MouseAt(w, QEvent::MouseButtonRelease, start + QPoint(-5, 45), Qt::LeftButton, Qt::NoButton);
    // After the release moves leave the window where it is.
    MouseAt(w, QEvent::MouseMove, start + QPoint(60, 60), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(QPoint(form.Left(), form.Top()), origin + QPoint(-5, 45));

    // A press on a control of the form, or on a form that does not move by dragging, moves nothing.
    const QPoint now(form.Left(), form.Top());
    const QPoint onChild = w->mapToGlobal(QPoint(160, 90));
    MouseAt(w, QEvent::MouseButtonPress, onChild, Qt::LeftButton, Qt::LeftButton);
    MouseAt(w, QEvent::MouseMove, onChild + QPoint(25, 25), Qt::NoButton, Qt::LeftButton);
    MouseAt(w, QEvent::MouseButtonRelease, onChild + QPoint(25, 25), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(QPoint(form.Left(), form.Top()), now);
    form.MoveByDragging = false;
    const QPoint bare = w->mapToGlobal(QPoint(10, 10));
    MouseAt(w, QEvent::MouseButtonPress, bare, Qt::LeftButton, Qt::LeftButton);
    MouseAt(w, QEvent::MouseMove, bare + QPoint(25, 25), Qt::NoButton, Qt::LeftButton);
    MouseAt(w, QEvent::MouseButtonRelease, bare + QPoint(25, 25), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(QPoint(form.Left(), form.Top()), now);
}

TEST(WindowMessages, MouseActivateAnswersDecideWhetherThePressGoesOn) {
    struct Case {
        LRESULT answer;
        bool pressArrives;
    };
    const std::vector<Case> cases{
        {MA_ACTIVATE, true},
        {MA_ACTIVATEANDEAT, false},
        {MA_NOACTIVATE, true},
        {MA_NOACTIVATEANDEAT, false},
    };
    TActivateForm form;
    form.SetBounds(0, 0, 100, 100);
    form.Show();
    TTrackingControl inner(&form); // a windowed child is not a window of its own: it is not asked
    inner.SetBounds(50, 50, 40, 40);
    inner.Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        form.Answer = c.answer;
        form.Asked.clear();
        form.Downs = 0;
        Press(form.Widget(), {10, 10});
        Release(form.Widget(), {10, 10});
        ASSERT_EQ(form.Asked.size(), 1u);
        EXPECT_EQ(form.Asked[0].first, WPARAM(form.Handle()));
        EXPECT_EQ(LOWORD(form.Asked[0].second), HTCLIENT);
        EXPECT_EQ(HIWORD(form.Asked[0].second), WM_LBUTTONDOWN);
        EXPECT_EQ(form.Downs, c.pressArrives ? 1 : 0);
    }
    form.Asked.clear();
    Mouse(form.Widget(), QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
    ASSERT_EQ(form.Asked.size(), 1u);
    EXPECT_EQ(HIWORD(form.Asked[0].second), WM_RBUTTONDOWN);
    form.Asked.clear();
    Press(inner.Widget(), {5, 5});
    EXPECT_TRUE(form.Asked.empty());
}

TEST(WindowMessages, MouseLeaveComesOnceAfterEachTrackRequest) {
    TForm form;
    form.SetBounds(0, 0, 100, 100);
    form.Show();
    TTrackingControl c(&form);
    c.SetBounds(10, 10, 50, 50);
    c.Show();
    // Without a request: no notice.
    Enter(c.Widget(), {5, 5});
    Leave(c.Widget());
    EXPECT_EQ(c.Leaves, 0);
    // One request, one notice, however often the pointer leaves.
    c.TrackMouseLeave();
    EXPECT_TRUE(c.MouseLeavePending());
    Enter(c.Widget(), {5, 5});
    Leave(c.Widget());
    Enter(c.Widget(), {5, 5});
    Leave(c.Widget());
    EXPECT_EQ(c.Leaves, 1);
    EXPECT_FALSE(c.MouseLeavePending());
    // Asked again (as a control does on each move) it comes again.
    c.TrackMouseLeave();
    c.TrackMouseLeave();
    Leave(c.Widget());
    EXPECT_EQ(c.Leaves, 2);
}

TEST(WindowMessages, PrintPaintsTheParentBehindASeeThroughControl) {
    TForm form;
    form.SetBounds(0, 0, 200, 100);
    TSplitPanel panel(&form);
    panel.SetBounds(0, 0, 200, 100);
    panel.Show();
    TSolid green(&panel, clLime); // a windowless child of the parent shows through too
    green.SetBounds(90, 40, 20, 20);
    TSeeThrough glass(&panel);
    glass.SetBounds(80, 30, 40, 40); // across the red/blue border, over the green square
    glass.Show();
    form.Show();
    const QImage img = glass.PaintToImage();
    ASSERT_EQ(img.size(), QSize(40, 40));
    struct Probe {
        QPoint at;
        QColor expected;
    };
    const std::vector<Probe> probes{
        {{0, 0}, Qt::black},   // its own drawing comes after the background
        {{5, 35}, Qt::red},    // panel x 85: the red half
        {{35, 35}, Qt::blue},  // panel x 115: the blue half
        {{15, 15}, Qt::green}, // panel (95, 45): the green child
        {{29, 29}, Qt::green}, // panel (109, 59): still green
        {{30, 30}, Qt::blue},  // panel (110, 60): just past the child
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(QString("%1,%2").arg(p.at.x()).arg(p.at.y()).toStdString());
        EXPECT_EQ(img.pixelColor(p.at), p.expected);
    }
    // WM_PRINT on its own paints the whole client area onto the given canvas.
    QImage target(200, 100, QImage::Format_RGB32);
    target.fill(Qt::white);
    TCanvas canvas(&target);
    panel.Perform(WM_PRINT, reinterpret_cast<WPARAM>(&canvas), PRF_CLIENT);
    canvas.EndPaint();
    EXPECT_EQ(target.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(190, 90), QColor(Qt::blue));
    EXPECT_EQ(target.pixelColor(100, 50), QColor(Qt::green));
}
