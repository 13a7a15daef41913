#include "common/base/logger.h"
#include "support/temp_home.h"
#include "support/ui_test_support.h"
#include "ui/forms.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace uitest;

namespace {

// A windowless control that records what reaches it.
class TProbe : public TControl {
public:
    explicit TProbe(TWinControl* parent, QString name, std::vector<QString>* log = nullptr)
        : TControl(parent), FLog(log) {
        Name = std::move(name);
    }
    int Paints = 0;
    int Clicks = 0;
    int Ups = 0;
    int Downs = 0;
    int Moves = 0;
    QPoint LastPos;
    TColor Fill = clRed;
    void WndProc(TMessage& m) override {
        if (FLog) {
            if (m.Msg == CM_MOUSEENTER)
                FLog->push_back(Name + ":enter");
            if (m.Msg == CM_MOUSELEAVE)
                FLog->push_back(Name + ":leave");
            if (m.Msg == CM_HITENTER)
                FLog->push_back(Name + ":hitenter");
            if (m.Msg == CM_HITLEAVE)
                FLog->push_back(Name + ":hitleave");
            if (m.Msg == WM_MOUSEMOVE)
                FLog->push_back(Name + ":move");
        }
        TControl::WndProc(m);
    }
    void Click() override {
        ++Clicks;
        TControl::Click();
    }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
        ++Downs;
        LastPos = {x, y};
    }
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
        ++Ups;
        LastPos = {x, y};
    }
    void MouseMove(TShiftState s, int x, int y) override {
        ++Moves;
        LastPos = {x, y};
    }

protected:
    void Paint(TCanvas& c) override {
        ++Paints;
        c.Brush().Color = Fill;
        c.FillRect(ClientRect());
    }

private:
    std::vector<QString>* FLog;
};

// A round windowless control: only the inscribed circle takes the pointer.
class TRoundProbe : public TProbe {
public:
    using TProbe::TProbe;
    bool HitTest(int x, int y) override {
        const double rx = Width() / 2.0, ry = Height() / 2.0;
        const double dx = (x - rx) / rx, dy = (y - ry) / ry;
        return dx * dx + dy * dy <= 1.0;
    }
};

struct FormFixture : ::testing::Test {
    std::unique_ptr<TForm> form;
    void SetUp() override {
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 400, 300);
        form->Show();
        QElapsedTimer t;
        t.start();
        while (!(W()->windowHandle() && W()->windowHandle()->isExposed()) && t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QWidget* W() { return form->Widget(); }
};

} // namespace

TEST_F(FormFixture, ClickGoesToTopmostChildThatAcceptsThePoint) {
    TProbe back(form.get(), "back");
    back.SetBounds(10, 10, 100, 100);
    TRoundProbe round(form.get(), "round");
    round.SetBounds(10, 10, 100, 100);

    Click(W(), {60, 60}); // inside the circle: the round control, which is on top
    EXPECT_EQ(round.Clicks, 1);
    EXPECT_EQ(back.Clicks, 0);
    Click(W(), {12, 12}); // a corner outside the circle: passed to the control behind
    EXPECT_EQ(round.Clicks, 1);
    EXPECT_EQ(back.Clicks, 1);
    EXPECT_EQ(back.LastPos, QPoint(2, 2)); // client coordinates of the control
    back.BringToFront();
    Click(W(), {60, 60});
    EXPECT_EQ(back.Clicks, 2);
    EXPECT_EQ(round.Clicks, 1);
}

TEST_F(FormFixture, DisabledOrHiddenChildrenPassThePointerToTheParent) {
    int parentDowns = 0;
    form->OnMouseDown = [&](TControl*, TMouseButton, TShiftState, int, int) { ++parentDowns; };
    TProbe a(form.get(), "a");
    a.SetBounds(0, 0, 50, 50);
    a.SetEnabled(false);
    Press(W(), {5, 5});
    Release(W(), {5, 5});
    a.SetEnabled(true);
    a.SetVisible(false);
    Press(W(), {5, 5});
    Release(W(), {5, 5});
    EXPECT_EQ(a.Downs, 0);
    EXPECT_EQ(parentDowns, 2);
}

TEST_F(FormFixture, CaptureSendsReleaseOutsideToPressedControlWithoutClick) {
    TProbe a(form.get(), "a");
    a.SetBounds(10, 10, 50, 50);
    TProbe b(form.get(), "b");
    b.SetBounds(200, 10, 50, 50);
    Press(W(), {20, 20});
    EXPECT_TRUE(a.MouseCapture());
    Move(W(), {210, 20}, Qt::LeftButton); // over b, but a holds the capture
    EXPECT_EQ(b.Moves, 0);
    EXPECT_EQ(a.LastPos, QPoint(200, 10));
    Release(W(), {210, 20});
    EXPECT_EQ(a.Ups, 1);
    EXPECT_EQ(a.Clicks, 0);
    EXPECT_EQ(b.Ups, 0);
    EXPECT_EQ(GetCaptureControl(), nullptr);
}

TEST_F(FormFixture, BoundsAndHitNoticesComeBeforeTheMove) {
    std::vector<QString> log;
    TRoundProbe r(form.get(), "r", &log);
    r.SetBounds(100, 100, 100, 100);
    Enter(W(), {10, 10});
    Move(W(), {10, 10});
    Move(W(), {102, 102}); // in the bounds, outside the circle
    Move(W(), {150, 150}); // in the circle
    Move(W(), {300, 10});  // out
    const std::vector<QString> expected{"r:enter", "r:move", "r:hitenter", "r:move", "r:leave", "r:hitleave"};
    EXPECT_EQ(log, expected);
    log.clear();
    Move(W(), {150, 150});
    Leave(W()); // the pointer leaves the window altogether
    const std::vector<QString> expected2{"r:enter", "r:hitenter", "r:move", "r:leave", "r:hitleave"};
    EXPECT_EQ(log, expected2);
}

TEST_F(FormFixture, RepaintOfSmallRectanglePaintsOnlyChildrenThatMeetIt) {
    std::vector<std::unique_ptr<TProbe>> tiles;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            tiles.push_back(std::make_unique<TProbe>(form.get(), QString("t%1_%2").arg(x).arg(y)));
            tiles.back()->SetBounds(x * 20, y * 30, 18, 28);
        }
    form->Repaint();
    for (auto& t : tiles)
        t->Paints = 0;
    QCoreApplication::processEvents();
    for (auto& t : tiles)
        t->Paints = 0;
    W()->repaint(QRect(25, 35, 20, 10)); // meets tiles x 1..2, y 1
    int painted = 0;
    for (auto& t : tiles)
        painted += t->Paints;
    EXPECT_EQ(painted, 2);
    EXPECT_EQ(tiles[1 * 20 + 1]->Paints, 1);
    EXPECT_EQ(tiles[1 * 20 + 2]->Paints, 1);
    EXPECT_EQ(form->GetUpdateRect(), Bounds(25, 35, 20, 10));

    // The index follows moves: a tile moved into the rectangle is painted, its old place is not.
    tiles[0]->SetBounds(30, 38, 5, 5);
    tiles[0]->BringToFront();
    QCoreApplication::processEvents();
    for (auto& t : tiles)
        t->Paints = 0;
    W()->repaint(QRect(0, 0, 10, 10));
    EXPECT_EQ(tiles[0]->Paints, 0);
    W()->repaint(QRect(31, 39, 2, 2));
    EXPECT_EQ(tiles[0]->Paints, 1);
    EXPECT_EQ(form->ControlAtPos({32, 40}), tiles[0].get());
}

// The grid index is kept up to date child by child: after a long run of adds, moves, hides,
// restacks and removals (with queries between, so that it is never simply rebuilt), what it finds
// is what a walk over every child finds, in the same order.
TEST_F(FormFixture, ChildIndexStaysRightThroughManyChanges) {
    std::mt19937 random(7);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    std::vector<std::unique_ptr<TProbe>> tiles;
    const auto expectedIn = [&](const TRect& r) {
        std::vector<TControl*> found;
        for (int i = 0; i < form->ControlCount(); ++i) {
            TControl* c = form->Controls(i);
            if (!c->IsWindowed() && c->Visible() && c->BoundsRect().ToQRect().intersects(r.ToQRect()))
                found.push_back(c);
        }
        return found;
    };
    const auto expectedAt = [&](QPoint p) -> TControl* {
        for (int i = form->ControlCount() - 1; i >= 0; --i) {
            TControl* c = form->Controls(i);
            if (!c->IsWindowed() && c->Visible() && c->Enabled() && p.x() >= c->Left() &&
                p.x() <= c->Left() + c->Width() && p.y() >= c->Top() && p.y() <= c->Top() + c->Height())
                return c;
        }
        return nullptr;
    };
    for (int step = 0; step < 3000; ++step) {
        const int what = tiles.empty() ? 0 : pick(10);
        if (what <= 3) {
            tiles.push_back(std::make_unique<TProbe>(form.get(), QStringLiteral("t%1").arg(step)));
            // Now and then one far larger than the cells (kept apart by the index).
            const int size = pick(50) == 0 ? 5000 : 10 + pick(150);
            tiles.back()->SetBounds(pick(900) - 50, pick(900) - 50, size, 10 + pick(100));
        } else if (what <= 5) {
            tiles[size_t(pick(int(tiles.size())))]->SetBounds(pick(900) - 50, pick(900) - 50, 1 + pick(200),
                                                              1 + pick(200));
        } else if (what == 6) {
            TProbe* t = tiles[size_t(pick(int(tiles.size())))].get();
            t->SetVisible(!t->Visible());
        } else if (what == 7) {
            TProbe* t = tiles[size_t(pick(int(tiles.size())))].get();
            if (pick(2))
                t->BringToFront();
            else
                t->SendToBack();
        } else {
            tiles.erase(tiles.begin() + pick(int(tiles.size())));
        }
        if (step % 7 == 0) {
            const TRect r = Bounds(pick(900) - 50, pick(900) - 50, 1 + pick(400), 1 + pick(400));
            ASSERT_EQ(form->ControlsInRect(r), expectedIn(r)) << "step " << step;
            const QPoint p(pick(900) - 50, pick(900) - 50);
            ASSERT_EQ(form->ControlAtPos(p, false, false), expectedAt(p)) << "step " << step;
        }
    }
    ASSERT_FALSE(tiles.empty());
    const TRect all = Bounds(-10000, -10000, 20000, 20000);
    EXPECT_EQ(form->ControlsInRect(all), expectedIn(all));
}

TEST_F(FormFixture, ChildPaintIsClippedToItsBoundsAndOrderedByZ) {
    form->Color = clWhite;
    TProbe a(form.get(), "a");
    a.SetBounds(10, 10, 20, 20);
    a.Fill = clRed;
    TProbe b(form.get(), "b");
    b.SetBounds(20, 20, 20, 20);
    b.Fill = clBlue;
    const QImage img = form->PaintToImage();
    EXPECT_EQ(img.pixelColor(15, 15), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(25, 25), QColor(Qt::blue)); // b is above a
    EXPECT_EQ(img.pixelColor(9, 9), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(40, 40), QColor(Qt::white)); // right/bottom edges exclusive
}

TEST_F(FormFixture, SideBySideAlignLayout) {
    TProbe top(form.get(), "top"), bottom(form.get(), "bottom"), left(form.get(), "left"),
        right(form.get(), "right"), client(form.get(), "client");
    top.SetHeight(20);
    top.SetAlign(alTop);
    bottom.SetHeight(30);
    bottom.SetAlign(alBottom);
    left.SetWidth(40);
    left.SetAlign(alLeft);
    right.SetWidth(50);
    right.SetAlign(alRight);
    client.SetAlign(alClient);
    EXPECT_EQ(top.BoundsRect(), Bounds(0, 0, 400, 20));
    EXPECT_EQ(bottom.BoundsRect(), Bounds(0, 270, 400, 30));
    EXPECT_EQ(left.BoundsRect(), Bounds(0, 20, 40, 250));
    EXPECT_EQ(right.BoundsRect(), Bounds(350, 20, 50, 250));
    EXPECT_EQ(client.BoundsRect(), Bounds(40, 20, 310, 250));
    form->SetBounds(0, 0, 500, 400);
    EXPECT_EQ(client.BoundsRect(), Bounds(40, 20, 410, 350));
    top.SetVisible(false);
    EXPECT_EQ(left.BoundsRect(), Bounds(0, 0, 40, 370));
}

TEST(ControlsLifetime, ParentDeletesChildrenAndChildrenLeaveParent) {
    auto form = std::make_unique<TForm>();
    auto* panel = new TCustomControl(form.get());
    auto* a = new TProbe(panel, "a");
    auto alive = a->Alive();
    auto* b = new TProbe(panel, "b");
    delete b;
    EXPECT_EQ(panel->ControlCount(), 1);
    a->SetMouseCapture(true);
    form.reset();
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(GetCaptureControl(), nullptr);
}

TEST_F(FormFixture, HandlerExceptionIsLoggedNotPropagated) {
    TempHome home;
    SetGlobalLogger(new TLogger(home.file("debug.log"), home.file("error.log")));
    TProbe a(form.get(), "a");
    a.SetBounds(0, 0, 50, 50);
    a.OnClick = [](TControl*) { throw std::runtime_error("boom"); };
    EXPECT_NO_THROW(Click(W(), {5, 5}));
    SetGlobalLogger(nullptr);
    QFile f(home.file("error.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData() + 2), (raw.size() - 2) / 2);
    EXPECT_TRUE(text.contains("TWinControl.WndProc|boom")) << text.toStdString();
}

namespace {
class TRecorder : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    std::vector<std::pair<UINT, WPARAM>> Got;
    QThread* HandledOn = nullptr;
    void WndProc(TMessage& m) override {
        if (m.Msg == WM_USER + 2) {
            HandledOn = QThread::currentThread();
            Got.push_back({m.Msg, m.WParam});
            m.Result = 5;
            return;
        }
        if (m.Msg == WM_KEYDOWN || m.Msg == WM_CHAR || m.Msg == WM_KEYUP)
            Got.push_back({m.Msg, m.WParam});
        TCustomControl::WndProc(m);
    }
};
} // namespace

TEST_F(FormFixture, MessagePostedFromWorkerIsHandledOnMainThread) {
    TRecorder r(form.get());
    ASSERT_TRUE(r.HandleAllocated());
    std::thread worker([h = r.Handle()] { PostMessage(h, WM_USER + 2, 7, 9); });
    worker.join();
    QElapsedTimer t;
    t.start();
    while (r.Got.empty() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(r.Got.size(), 1u);
    EXPECT_EQ(r.Got[0].second, 7u);
    EXPECT_EQ(r.HandledOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(SendMessage(r.Handle(), WM_USER + 2, 1, 0), 5);
}

TEST_F(FormFixture, KeysBecomeVirtualKeyMessages) {
    TRecorder r(form.get());
    Key(r.Widget(), Qt::Key_A, "a");
    Key(r.Widget(), Qt::Key_F2);
    Key(r.Widget(), Qt::Key_Left);
    const std::vector<std::pair<UINT, WPARAM>> expected{
        {WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'},        {WM_KEYUP, 'A'},    {WM_KEYDOWN, VK_F2},
        {WM_KEYUP, VK_F2}, {WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}};
    EXPECT_EQ(r.Got, expected);
}

// Qt's focus chain follows the tab lists while children come, go, move in the tab order and
// turn their tab stop on and off: the focusable children appear in it in tab order.
TEST_F(FormFixture, FocusChainFollowsTabOrderThroughManyChanges) {
    std::mt19937 random(11);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    std::vector<std::unique_ptr<TCustomControl>> children;
    const auto check = [&](int step) {
        std::vector<TCustomControl*> expected;
        for (auto& c : children)
            if (c->TabStop())
                expected.push_back(c.get());
        std::sort(expected.begin(), expected.end(),
                  [](TCustomControl* a, TCustomControl* b) { return a->TabOrder() < b->TabOrder(); });
        std::vector<TCustomControl*> chain;
        QWidget* w = form->Widget()->nextInFocusChain();
        for (size_t guard = 0; w && w != form->Widget() && guard < 10000; ++guard, w = w->nextInFocusChain())
            for (auto& c : children)
                if (c->Widget() == w && c->TabStop())
                    chain.push_back(c.get());
        // The chain is a ring (Tab wraps around): compared from the first in tab order.
        const auto first =
            expected.empty() ? chain.end() : std::find(chain.begin(), chain.end(), expected[0]);
        if (first != chain.end())
            std::rotate(chain.begin(), first, chain.end());
        ASSERT_EQ(chain, expected) << "step " << step;
    };
    for (int step = 0; step < 400; ++step) {
        const int what = children.empty() ? 0 : pick(8);
        if (what <= 3) {
            children.push_back(std::make_unique<TCustomControl>(form.get()));
            children.back()->SetTabStop(pick(3) != 0);
        } else if (what == 4) {
            TCustomControl* c = children[size_t(pick(int(children.size())))].get();
            c->SetTabStop(!c->TabStop());
        } else if (what == 5) {
            children[size_t(pick(int(children.size())))]->SetTabOrder(pick(int(children.size())));
        } else {
            children.erase(children.begin() + pick(int(children.size())));
        }
        if (step % 5 == 0)
            check(step);
    }
    check(400);
}

TEST_F(FormFixture, TabKeyFollowsTabOrder) {
    TCustomControl a(form.get()), b(form.get()), c(form.get()), skipped(form.get());
    for (TCustomControl* x : {&a, &b, &c})
        x->SetTabStop(true);
    c.SetTabOrder(0);
    EXPECT_EQ(c.TabOrder(), 0);
    EXPECT_EQ(a.TabOrder(), 1);
    EXPECT_EQ(b.TabOrder(), 2);
    std::vector<TWinControl*> order;
    form->GetTabOrderList(order);
    EXPECT_EQ(order, (std::vector<TWinControl*>{&c, &a, &b}));

    QApplication::setActiveWindow(form->Widget());
    c.SetFocus();
    ASSERT_TRUE(c.Focused());
    Key(c.Widget(), Qt::Key_Tab);
    EXPECT_TRUE(a.Focused());
    Key(a.Widget(), Qt::Key_Tab);
    EXPECT_TRUE(b.Focused());
    Key(b.Widget(), Qt::Key_Tab);
    EXPECT_TRUE(c.Focused()); // wraps around, the control without a tab stop is skipped
    Key(c.Widget(), Qt::Key_Backtab, QString(), Qt::ShiftModifier);
    EXPECT_TRUE(b.Focused());
}
