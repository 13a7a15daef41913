#include "support/wait_for.h"
#include "ui/forms.h"
#include "ui/scroll_box.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class TCountingTile : public TControl {
public:
    using TControl::TControl;
    int Paints = 0;

protected:
    void Paint(TCanvas& c) override {
        ++Paints;
        c.Brush().Color = clRed;
        c.FillRect(ClientRect());
    }
};

// A shown form with a 400 x 300 scroll box of 1,000 tiles, 10 columns of 100 rows, 36 x 30 apart.
struct ScrollFixture : ::testing::Test {
    TForm form;
    TScrollBox* box = nullptr;
    std::vector<TCountingTile*> tiles;
    int scrolls = 0;

    void SetUp() override {
        form.SetBounds(0, 0, 400, 300);
        box = new TScrollBox(&form);
        box->SetBounds(0, 0, 400, 300);
        box->OnScroll = [this](TScrollBox*) { ++scrolls; };
        for (int i = 0; i < 1000; ++i) {
            auto* t = new TCountingTile(box);
            t->SetBounds((i % 10) * 36, (i / 10) * 30, 34, 28);
            tiles.push_back(t);
        }
        form.Show();
        ASSERT_TRUE(WaitFor(
            [&] { return form.Widget()->windowHandle() && form.Widget()->windowHandle()->isExposed(); },
            std::chrono::seconds(30), true));
        box->UpdateScrollBars();
        QApplication::processEvents();
    }
    // Paints what is pending and returns the tiles painted.
    std::vector<TCountingTile*> PaintPending() {
        for (auto* t : tiles)
            t->Paints = 0;
        QApplication::processEvents();
        std::vector<TCountingTile*> painted;
        for (auto* t : tiles)
            if (t->Paints > 0)
                painted.push_back(t);
        return painted;
    }
    void Scroll(UINT msg, int code, int pos = 0) { box->Perform(msg, MAKEWPARAM(code, pos), 0); }
    bool Visible(const TControl* t) const {
        return t->BoundsRect().ToQRect().intersects(box->ClientRect().ToQRect());
    }
};

} // namespace

TEST_F(ScrollFixture, RangeComesFromTheChildrenAndOnlyTheNeededBarShows) {
    TControlScrollBar& v = box->VertScrollBar();
    EXPECT_EQ(v.Range(), 99 * 30 + 28);
    EXPECT_EQ(box->HorzScrollBar().Range(), 9 * 36 + 34);
    EXPECT_TRUE(v.IsScrollBarVisible());
    EXPECT_FALSE(box->HorzScrollBar().IsScrollBarVisible()); // 358 wide fits beside the vertical bar
    EXPECT_TRUE(box->VertScrollBarWidget()->isVisible());
    EXPECT_LT(box->ClientRect().Width(), 400);
    EXPECT_EQ(box->ClientRect().Height(), 300);
    EXPECT_EQ(v.MaxPosition(), v.Range() - 300);

    // A child placed farther out grows the range at once, the scroll bar after the current event.
    tiles.back()->SetTop(5000);
    EXPECT_EQ(v.Range(), 5028);
    ASSERT_TRUE(WaitFor([&] { return box->VertScrollBarWidget()->maximum() == 5028 - 300; },
                        std::chrono::seconds(30), true));
}

TEST_F(ScrollFixture, LinesAndPagesMoveTheChildrenAndPaintOnlyWhatIsVisible) {
    TControlScrollBar& v = box->VertScrollBar();
    v.SetIncrement(10);
    PaintPending();

    Scroll(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_EQ(v.Position(), 10);
    EXPECT_EQ(tiles[0]->Top(), -10); // children keep scrolled coordinates
    EXPECT_EQ(box->ControlAtPos({5, 5}), tiles[0]);
    EXPECT_EQ(box->ControlAtPos({5, 25}), tiles[10]);
    auto painted = PaintPending();
    EXPECT_FALSE(painted.empty());
    for (auto* t : painted)
        EXPECT_TRUE(Visible(t)) << t->Top();
    EXPECT_LE(painted.size(), 110u); // at most the 11 rows that meet the client area

    struct Step {
        int code, pos, expected;
    };
    const int max = v.MaxPosition();
    const Step steps[] = {
        {SB_PAGEDOWN, 0, 10 + 290}, // a page is the client height less one line
        {SB_PAGEUP, 0, 10},
        {SB_LINEUP, 0, 0},
        {SB_LINEUP, 0, 0}, // stays at the top
        {SB_THUMBPOSITION, 1234, 1234},
        {SB_THUMBTRACK, 1500, 1500},
        {SB_ENDSCROLL, 0, 1500},
        {SB_BOTTOM, 0, max},
        {SB_LINEDOWN, 0, max}, // stays at the bottom
        {SB_TOP, 0, 0},
    };
    for (const Step& s : steps) {
        Scroll(WM_VSCROLL, s.code, s.pos);
        EXPECT_EQ(v.Position(), s.expected) << "code " << s.code;
        EXPECT_EQ(tiles[0]->Top(), -s.expected);
        EXPECT_EQ(box->VertScrollBarWidget()->value(), s.expected);
    }
    EXPECT_EQ(scrolls, 8); // only the steps that moved

    Scroll(WM_VSCROLL, SB_PAGEDOWN);
    painted = PaintPending();
    EXPECT_FALSE(painted.empty());
    for (auto* t : painted)
        EXPECT_TRUE(Visible(t)) << t->Top();
    EXPECT_TRUE(box->PaintToImage().pixelColor(5, 5) == QColor(Qt::red));
}

TEST_F(ScrollFixture, SmoothTrackingAndTheBarsOwnMoves) {
    TControlScrollBar& v = box->VertScrollBar();
    v.Smooth = true;
    EXPECT_EQ(v.Increment(), 30); // a tenth of the 300 pixel page
    Scroll(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_EQ(v.Position(), 30);

    v.Tracking = false; // dragging the thumb moves nothing until it is let go
    Scroll(WM_VSCROLL, SB_THUMBTRACK, 500);
    EXPECT_EQ(v.Position(), 30);
    Scroll(WM_VSCROLL, SB_THUMBPOSITION, 500);
    EXPECT_EQ(v.Position(), 500);

    // Moving the Qt scroll bar scrolls through the same messages.
    std::vector<int> codes;
    box->WindowProc = [&, old = box->WindowProc](TMessage& m) {
        if (m.Msg == WM_VSCROLL)
            codes.push_back(LOWORD(m.WParam));
        old(m);
    };
    box->VertScrollBarWidget()->setValue(700);
    EXPECT_EQ(v.Position(), 700);
    EXPECT_EQ(codes, (std::vector<int>{SB_THUMBPOSITION, SB_ENDSCROLL}));
}

TEST_F(ScrollFixture, RedrawPausedPaintsNothingUntilResumed) {
    PaintPending();
    box->Perform(WM_SETREDRAW, 0, 0);
    Scroll(WM_VSCROLL, SB_PAGEDOWN);
    tiles[0]->Invalidate();
    EXPECT_TRUE(PaintPending().empty());
    box->Perform(WM_SETREDRAW, 1, 0);
    box->Invalidate();
    EXPECT_FALSE(PaintPending().empty());
}

TEST_F(ScrollFixture, TheBarsThumbIsDarkerThanItsTrackWhateverTheBoxColour) {
    box->Color = clWhite;
    box->Perform(CM_COLORCHANGED, 0, 0);
    QScrollBar* bar = box->VertScrollBarWidget();
    ASSERT_TRUE(bar->isVisible());
    const QImage shot = bar->grab().toImage();
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = Qt::Vertical;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = opt.sliderValue = bar->value();
    opt.pageStep = bar->pageStep();
    opt.singleStep = bar->singleStep();
    const QRect thumb =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
    ASSERT_FALSE(thumb.isEmpty());
    const QPoint inThumb = thumb.center();
    const QPoint onTrack(thumb.center().x(), std::min(shot.height() - 20, thumb.bottom() + 40));
    ASSERT_GT(onTrack.y(), thumb.bottom());
    const int thumbLight = QColor(shot.pixel(inThumb)).lightness();
    const int trackLight = QColor(shot.pixel(onTrack)).lightness();
    EXPECT_LT(thumbLight, trackLight) << "thumb " << thumbLight << ", track " << trackLight;
}

namespace {

// Horizontal bands, a colour for each 6 pixels of its own height: a band drawn at a wrong place,
// twice or not at all shows as a colour where the band's own should be.
QColor BandColour(int Y, int Hue) {
    return QColor::fromHsv((Hue + (Y / 6) * 37) % 360, 200, 120 + (Y / 6) % 4 * 30);
}

class TBandedWindow : public TWinControl {
public:
    using TWinControl::TWinControl;

protected:
    void PaintWindow(TCanvas& c) override {
        for (int y = 0; y < Height(); y += 6) {
            c.Brush().Color = FromQColor(BandColour(y, 0));
            c.FillRect(TRect(0, y, Width(), y + 6));
        }
    }
};

class TBandedTile : public TControl {
public:
    using TControl::TControl;

protected:
    void Paint(TCanvas& c) override {
        for (int y = 0; y < Height(); y += 6) {
            c.Brush().Color = FromQColor(BandColour(y, 180));
            c.FillRect(TRect(0, y, Width(), y + 6));
        }
    }
};

} // namespace

// A small box with a windowed and a windowless child, scrolled by lines down and back and by a
// page: what the window shows (its stored pixels) equals the box drawn afresh after every step.
TEST(ScrollBoxDrawing, TheContentIsDrawnOnceAtItsNewPlaceWithWindowedAndPlainChildren) {
    TForm form;
    form.SetBounds(0, 0, 80, 60);
    auto* box = new TScrollBox(&form);
    box->SetBounds(0, 0, 80, 60);
    box->Color = clWhite;
    auto* windowed = new TBandedWindow(box);
    windowed->SetBounds(2, 2, 36, 240);
    auto* plain = new TBandedTile(box);
    plain->SetBounds(40, 8, 20, 240);
    box->VertScrollBar().SetIncrement(5);
    form.Show();
    ASSERT_TRUE(
        WaitFor([&] { return form.Widget()->windowHandle() && form.Widget()->windowHandle()->isExposed(); },
                std::chrono::seconds(30), true));
    box->UpdateScrollBars();
    QApplication::processEvents();
    ASSERT_TRUE(box->VertScrollBar().IsScrollBarVisible());
    QWindow* window = form.Widget()->windowHandle();
    const QRect client = box->ClientRect().ToQRect();
    // The pixels the window holds now, and the box drawn afresh.
    auto shown = [&] {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        return window->screen()
            ->grabWindow(window->winId())
            .toImage()
            .copy(client)
            .convertToFormat(QImage::Format_RGB32);
    };
    auto fresh = [&] {
        return form.Widget()->grab().toImage().copy(client).convertToFormat(QImage::Format_RGB32);
    };
    ASSERT_FALSE(shown().isNull()) << "the window's pixels cannot be read here";
    const struct {
        const char* name;
        int code;
    } steps[] = {{"a line down", SB_LINEDOWN}, {"a line down", SB_LINEDOWN}, {"a line down", SB_LINEDOWN},
                 {"a line up", SB_LINEUP},     {"a line up", SB_LINEUP},     {"a line up", SB_LINEUP},
                 {"a page down", SB_PAGEDOWN}, {"the top", SB_TOP}};
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(++step) + ": " + s.name);
        box->Perform(WM_VSCROLL, MAKEWPARAM(s.code, 0), 0);
        const QImage now = shown(), expected = fresh();
        int differ = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                differ += now.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differ, 0) << "at position " << box->VertScrollBar().Position();
    }
    EXPECT_EQ(box->VertScrollBar().Position(), 0);
    EXPECT_EQ(windowed->Top(), 2);
}
