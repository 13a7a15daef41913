#include "skin/skin_buttons.h"
#include "skin_test_support.h"
#include "support/ui_test_support.h"
#include "ui/forms.h"

#include <QElapsedTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace skintest;
using namespace uitest;

namespace {

struct ButtonFixture : ::testing::Test {
    std::unique_ptr<TForm> form;
    void SetUp() override {
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 300, 200);
        form->Show();
        QElapsedTimer t;
        t.start();
        while (!(form->Widget()->windowHandle() && form->Widget()->windowHandle()->isExposed()) &&
               t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::setActiveWindow(form->Widget());
    }
    void TearDown() override { form.reset(); }
    QWidget* W() { return form->Widget(); }
};

} // namespace

TEST_F(ButtonFixture, PressedLookFollowsThePointerAndReleaseOutsideDoesNotClick) {
    TSkinButtonWE b(form.get());
    b.SetBounds(20, 20, 80, 30);
    int clicks = 0;
    b.OnClick = [&](TControl*) { ++clicks; };
    EXPECT_TRUE(b.Up());
    Enter(W(), {5, 5});
    Move(W(), {40, 30});
    ASSERT_TRUE(b.Hot());
    Press(W(), {40, 30});
    EXPECT_FALSE(b.Up());
    Move(W(), {200, 150}, Qt::LeftButton); // off the button: looks up again
    EXPECT_TRUE(b.Up());
    Move(W(), {45, 35}, Qt::LeftButton); // back over it: pressed again
    EXPECT_FALSE(b.Up());
    Move(W(), {200, 150}, Qt::LeftButton);
    Release(W(), {200, 150});
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(b.Up());
    // Press and release inside: one click, up afterwards.
    Move(W(), {40, 30});
    Press(W(), {40, 30});
    EXPECT_FALSE(b.Up());
    Release(W(), {40, 30});
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(b.Up());
}

TEST_F(ButtonFixture, KeyboardPressTable) {
    struct Step {
        bool down;
        WORD key;
        TShiftState shift;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool pressedAfterFirst;
        int clicks;
    } cases[] = {
        {"Enter", {{true, VK_RETURN, 0}, {false, VK_RETURN, 0}}, true, 1},
        {"Space", {{true, VK_SPACE, 0}, {false, VK_SPACE, 0}}, true, 1},
        {"Shift+Enter does not press", {{true, VK_RETURN, ssShift}, {false, VK_RETURN, ssShift}}, false, 0},
        {"Ctrl+Enter does not press", {{true, VK_RETURN, ssCtrl}, {false, VK_RETURN, 0}}, false, 0},
        {"Shift+Space presses", {{true, VK_SPACE, ssShift}, {false, VK_SPACE, ssShift}}, true, 1},
        {"Enter down, Space up", {{true, VK_RETURN, 0}, {false, VK_SPACE, 0}}, true, 1},
        {"other key", {{true, 'A', 0}, {false, 'A', 0}}, false, 0},
        {"Space up alone", {{false, VK_SPACE, 0}}, false, 0},
    };
    for (const Case& c : cases) {
        TSkinButtonWE b(form.get());
        int clicks = 0;
        b.OnClick = [&](TControl*) { ++clicks; };
        for (size_t i = 0; i < c.steps.size(); ++i) {
            WORD key = c.steps[i].key;
            if (c.steps[i].down)
                b.KeyDown(key, c.steps[i].shift);
            else
                b.KeyUp(key, c.steps[i].shift);
            if (i == 0) {
                EXPECT_EQ(!b.Up(), c.pressedAfterFirst) << c.what;
                EXPECT_EQ(b.KeyPressed(), c.pressedAfterFirst) << c.what;
            }
        }
        EXPECT_EQ(clicks, c.clicks) << c.what;
        EXPECT_TRUE(b.Up()) << c.what;
        EXPECT_FALSE(b.KeyPressed()) << c.what;
    }
}

TEST_F(ButtonFixture, FocusLostCancelsAKeyPressAndClicksFocusOnlyTabStops) {
    TSkinButtonWE a(form.get()), other(form.get());
    a.SetBounds(10, 10, 60, 24);
    other.SetBounds(100, 10, 60, 24);
    a.SetTabStop(true);
    other.SetTabStop(true);
    int clicks = 0;
    a.OnClick = [&](TControl*) { ++clicks; };
    a.SetFocused(true);
    ASSERT_TRUE(a.GetFocused());
    // Space through real key events on the focused button's window.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(QApplication::focusWidget(), &down);
    EXPECT_FALSE(a.Up());
    other.SetFocused(true); // the focus moves on while Space is held
    EXPECT_TRUE(a.Up());
    EXPECT_FALSE(a.KeyPressed());
    WORD space = VK_SPACE;
    a.KeyUp(space, 0);
    EXPECT_EQ(clicks, 0);
    // Enter pressed and released on the focused button clicks it.
    a.SetFocused(true);
    Key(QApplication::focusWidget(), Qt::Key_Return, "\r");
    EXPECT_EQ(clicks, 1);

    // A click focuses a button with TabStop, not one without.
    TSkinButtonWE plain(form.get());
    plain.SetBounds(10, 100, 60, 24);
    other.SetFocused(true);
    Click(W(), {20, 110});
    EXPECT_FALSE(plain.GetFocused());
    EXPECT_TRUE(other.GetFocused());
    Click(W(), {20, 20});
    EXPECT_TRUE(a.GetFocused());
}

TEST_F(ButtonFixture, GlyphButtonKeepsItsOwnCopies) {
    TSkinGlyphButton b(form.get());
    {
        QImage pic(8, 8, QImage::Format_RGB32);
        pic.fill(qRgb(200, 10, 10));
        b.SetPicture(&pic);
        pic.fill(qRgb(0, 0, 0)); // the caller's picture changes: the button's does not
    }                            // and is freed
    ASSERT_NE(b.Picture(), nullptr);
    EXPECT_EQ(b.Picture()->format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(b.Picture()->pixel(3, 3), qRgb(200, 10, 10));
    QImage hot(4, 4, QImage::Format_ARGB32);
    hot.fill(qRgba(0, 0, 255, 128));
    b.SetHotPicture(&hot);
    ASSERT_NE(b.HotPicture(), nullptr);
    EXPECT_EQ(b.HotPicture()->size(), QSize(4, 4));
    b.SetPicture(nullptr);
    EXPECT_EQ(b.Picture(), nullptr);
    const QImage null;
    b.SetHotPicture(&null);
    EXPECT_EQ(b.HotPicture(), nullptr);
}

TEST_F(ButtonFixture, SkinGivesColourAndFontAndWithoutRenderTheFallbackDraws) {
    TSkinStorage storage("Skin");
    TSkinElement* e = Element(storage, "Button");
    Color(e, "Color", RGB(30, 120, 220));
    Str(e, "FontName", "DejaVu Sans");
    Int(e, "FontSize", 11);
    Color(e, "FontColor", clWhite);
    TSkinButtonWE b(form.get());
    b.SetBounds(10, 10, 80, 30);
    b.SetCaption("OK");
    b.SetSkinStorage(&storage);
    b.SetSkinElement("Button");
    EXPECT_EQ(TColor(b.Color), RGB(30, 120, 220));
    EXPECT_EQ(b.Font().Size(), 11);
    EXPECT_EQ(b.Font().Color(), clWhite);
    TSkinPanel panel(form.get());
    EXPECT_EQ(panel.Width(), 10);
    EXPECT_EQ(panel.Caption(), "");
    panel.SetBounds(120, 10, 60, 40);
    panel.SetSkinStorage(&storage);
    panel.SetSkinElement("Button");
    EXPECT_EQ(TColor(panel.Color), RGB(30, 120, 220));
    const QImage shot = form->PaintToImage();
    auto at = [&](int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(at(89, 10), 0x000000u); // the black frame, corners included
    EXPECT_EQ(at(10, 39), 0x000000u);
    EXPECT_EQ(at(89, 39), 0x000000u);
    EXPECT_EQ(at(50, 10), 0x000000u);
    EXPECT_EQ(at(80, 35), 0x1E78DCu); // filled with the colour
    EXPECT_EQ(at(120, 10), 0x000000u);
    EXPECT_EQ(at(170, 40), 0x1E78DCu);
    // The caption is written from (2, 2): white ink near the top-left corner.
    bool ink = false;
    for (int y = 12; y < 30 && !ink; ++y)
        for (int x = 12; x < 40 && !ink; ++x)
            ink = at(x, y) == 0xFFFFFFu;
    EXPECT_TRUE(ink);
}
