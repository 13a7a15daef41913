#include "ui/draw_text.h"
#include "ui/graphics.h"
#include "ui/themes.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "support/wait_for.h"

namespace {
QImage White(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}
} // namespace

TEST(Canvas, XorAndInvertDrawingTwiceRestoresThePixels) {
    QImage img = White(40, 40);
    {
        TCanvas c(&img);
        c.Brush().Color = RGB(10, 200, 30);
        c.FillRect(Rect(5, 5, 30, 30));
    }
    const QImage before = img.copy();
    TCanvas c(&img);
    c.Pen().Mode = pmXor;
    c.Pen().Color = RGB(255, 0, 255);
    for (int pass = 0; pass < 2; ++pass) {
        c.MoveTo(0, 20);
        c.LineTo(40, 20);
        if (pass == 0) {
            // XOR of green-ish with magenta, read back through the canvas.
            EXPECT_EQ(c.Pixel(10, 20), RGB(10 ^ 255, 200, 30 ^ 255));
            EXPECT_EQ(c.Pixel(2, 20), RGB(0, 255, 0));
        }
    }
    c.InvertRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(c.Pixel(2, 2), clBlack);
    c.InvertRect(Rect(0, 0, 10, 10));
    c.DrawFocusRect(Rect(3, 3, 33, 33));
    EXPECT_NE(c.Pixel(3, 3), RGB(255, 255, 255));
    c.DrawFocusRect(Rect(3, 3, 33, 33));
    c.EndPaint();
    EXPECT_EQ(img, before);
}

TEST(Canvas, OriginAndClipKeepDrawingInsideTheGivenArea) {
    QImage img = White(50, 50);
    TCanvas c(&img);
    c.SetOrigin({10, 10});
    c.SetClipRect(Rect(0, 0, 5, 5));
    c.Brush().Color = clRed;
    c.FillRect(Rect(-10, -10, 100, 100));
    c.EndPaint();
    EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(14, 14), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(15, 15), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(9, 9), QColor(Qt::white));
}

TEST(Bitmap, ThirtyTwoBitAlphaIsDataAndIgnoredByDraw) {
    TBitmap bmp(4, 4, pf32bit);
    EXPECT_EQ(bmp.ScanLine(0)[3], 0); // alpha starts at 0
    // Blue written through the scan line (B, G, R, A), alpha left at 0.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = bmp.ScanLine(y) + x * 4;
            p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 0;
        }
    QImage img = White(10, 10);
    TCanvas c(&img);
    c.Draw(2, 2, bmp); // a copy like BitBlt: alpha 0 does not make it transparent
    EXPECT_EQ(c.Pixel(3, 3), clBlue);
    c.AlphaBlendDraw(6, 6, bmp); // premultiplied alpha 0 with colour adds the colour
    c.EndPaint();
    EXPECT_EQ(bmp.ScanLine(1)[3], 0); // drawing did not touch the alpha bytes

    TBitmap transparent(2, 2, pf32bit); // all zero: fully transparent in a blend
    QImage img2 = White(4, 4);
    TCanvas c2(&img2);
    c2.AlphaBlendDraw(0, 0, transparent);
    EXPECT_EQ(c2.Pixel(0, 0), clWhite);
    // Changing to 24 bits and back gives a fresh alpha of 0 and keeps the colours.
    bmp.SetPixelFormat(pf24bit);
    bmp.SetPixelFormat(pf32bit);
    EXPECT_EQ(bmp.ScanLine(0)[3], 0);
    EXPECT_EQ(bmp.ScanLine(0)[0], 255);
}

TEST(Bitmap, ThirtyTwoBitAlphaStaysZeroAfterCanvasDrawing) {
    struct Case {
        const char* name;
        std::function<void(TCanvas&)> draw;
    };
    const std::vector<Case> cases = {
        {"FillRect", [](TCanvas& c) { c.FillRect(Rect(2, 2, 14, 14)); }},
        {"FrameRect", [](TCanvas& c) { c.FrameRect(Rect(2, 2, 14, 14)); }},
        {"Rectangle", [](TCanvas& c) { c.Rectangle(1, 1, 15, 15); }},
        {"Ellipse", [](TCanvas& c) { c.Ellipse(0, 0, 16, 16); }},
        {"RoundRect", [](TCanvas& c) { c.RoundRect(0, 0, 16, 16, 6, 6); }},
        {"Polygon",
         [](TCanvas& c) {
             c.Polygon({{0, 0}, {15, 0}, {0, 15}});
         }},
        {"LineTo",
         [](TCanvas& c) {
             c.MoveTo(0, 8);
             c.LineTo(16, 8);
         }},
        {"TextOut", [](TCanvas& c) { c.TextOut(0, 0, "Wg"); }},
        {"DrawText",
         [](TCanvas& c) {
             TRect r(0, 0, 16, 16);
             DrawText(c, "Wg", r, DT_SINGLELINE);
         }},
        {"SetPixel", [](TCanvas& c) { c.SetPixel(3, 3, clRed); }},
        {"InvertRect", [](TCanvas& c) { c.InvertRect(Rect(0, 0, 8, 8)); }},
        {"Draw 24-bit",
         [](TCanvas& c) {
             TBitmap src(4, 4);
             src.Canvas().Brush().Color = clLime;
             src.Canvas().FillRect(Rect(0, 0, 4, 4));
             c.Draw(5, 5, src);
         }},
    };
    for (const Case& k : cases) {
        TBitmap bmp(16, 16, pf32bit);
        bmp.Canvas().Brush().Color = clBlue;
        bmp.Canvas().Pen().Color = clYellow;
        bmp.Canvas().Font().SetColor(clWhite);
        k.draw(bmp.Canvas());
        bmp.Canvas().EndPaint();
        bool drew = false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t* p = bmp.ScanLine(y) + x * 4;
                EXPECT_EQ(p[3], 0) << k.name << " at " << x << "," << y;
                drew = drew || p[0] || p[1] || p[2];
            }
        EXPECT_TRUE(drew) << k.name << " drew nothing";
    }
}

TEST(Bitmap, ThirtyTwoBitDrawingKeepsColoursAndAlphaItDoesNotTouch) {
    TBitmap bmp(8, 8, pf32bit);
    // Colour under alpha 0 on the left half, alpha 0x80 on the right half.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = bmp.ScanLine(y) + x * 4;
            p[0] = 0x10, p[1] = 0x20, p[2] = 0x30, p[3] = x < 4 ? 0 : 0x80;
        }
    // XOR works on the colour although the alpha is 0 (no premultiplication loses it).
    bmp.Canvas().Pen().Mode = pmXor;
    bmp.Canvas().Pen().Color = RGB(0xFF, 0xFF, 0xFF);
    bmp.Canvas().MoveTo(0, 0);
    bmp.Canvas().LineTo(8, 0);
    bmp.Canvas().EndPaint();
    const uint8_t* xored = bmp.ScanLine(0) + 2 * 4;
    EXPECT_EQ(xored[0], 0xEF);
    EXPECT_EQ(xored[1], 0xDF);
    EXPECT_EQ(xored[2], 0xCF);
    EXPECT_EQ(xored[3], 0);
    EXPECT_EQ(bmp.ScanLine(0)[6 * 4 + 3], 0);    // drawn over: alpha 0
    EXPECT_EQ(bmp.ScanLine(5)[6 * 4 + 3], 0x80); // not drawn: kept
    EXPECT_EQ(bmp.ScanLine(5)[6 * 4 + 0], 0x10);

    // Draw between 32-bit bitmaps copies the alpha bytes like BitBlt.
    TBitmap dst(8, 8, pf32bit);
    dst.Canvas().Draw(0, 0, bmp);
    dst.Canvas().EndPaint();
    EXPECT_EQ(dst.ScanLine(5)[6 * 4 + 3], 0x80);
    EXPECT_EQ(dst.ScanLine(5)[1 * 4 + 3], 0);
    EXPECT_EQ(dst.ScanLine(5)[1 * 4 + 2], 0x30);
}

TEST(Canvas, LockIsExclusiveAcrossThreads) {
    TCanvas canvas;
    canvas.Lock();
    canvas.Lock(); // the holder may lock again
    std::atomic<bool> entered{false};
    std::atomic<bool> triedWhileHeld{false};
    std::thread other([&] {
        triedWhileHeld = !canvas.TryLock();
        canvas.Unlock(); // not the holder: nothing happens
        canvas.Lock();
        entered = true;
        canvas.Unlock();
    });
    ASSERT_TRUE(WaitFor([&] { return triedWhileHeld.load(); }));
    EXPECT_EQ(canvas.LockCount(), 2);
    canvas.Unlock();
    EXPECT_FALSE(entered.load()); // still held once
    canvas.Unlock();
    EXPECT_TRUE(WaitFor([&] { return entered.load(); }));
    other.join();
    EXPECT_EQ(canvas.LockCount(), 0);
    EXPECT_TRUE(canvas.TryLock());
    canvas.Unlock();
}

TEST(Bitmap, CanvasDrawsIntoTheBitmapAndPixelsReadBack) {
    TBitmap bmp(8, 8);
    bmp.Canvas().Brush().Color = RGB(1, 2, 3);
    bmp.Canvas().FillRect(Rect(0, 0, 8, 8));
    bmp.Canvas().SetPixel(7, 7, clYellow);
    EXPECT_EQ(bmp.Canvas().Pixel(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(bmp.Canvas().Pixel(7, 7), clYellow);
    EXPECT_EQ(bmp.Canvas().Pixel(8, 8), clNone);
}

TEST(Colors, WindowsLayoutAndSystemColours) {
    EXPECT_EQ(RGB(1, 2, 3), 0x030201);
    EXPECT_EQ(ToQColor(clRed), QColor(255, 0, 0));
    EXPECT_EQ(ColorToRGB(clBtnFace), FromQColor(QGuiApplication::palette().color(QPalette::Button)));
    EXPECT_EQ(ColorToRGB(clHighlight), FromQColor(QGuiApplication::palette().color(QPalette::Highlight)));
}

TEST(Font, PointSizeAtNinetySixDots) {
    TFont f;
    f.SetSize(9);
    EXPECT_EQ(f.Height(), -12);
    EXPECT_EQ(f.ToQFont().pixelSize(), 12);
    f.SetPixelsPerInch(120);
    EXPECT_EQ(f.Height(), -15);
    int changes = 0;
    f.OnChange = [&] { ++changes; };
    f.SetStyle(fsBold | fsUnderline);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(f.ToQFont().bold());
    EXPECT_TRUE(f.ToQFont().underline());
}

TEST(Themes, ElementsDrawByNameAndUnknownNamesAreRefused) {
    QImage img = White(60, 30);
    TCanvas c(&img);
    for (bool active : {true, false}) {
        ThemeServices().SetVisualStylesActive(active);
        for (const QString& name : TThemeServices::ElementNames())
            EXPECT_TRUE(ThemeServices().DrawElement(c, name, tsNormal, Rect(0, 0, 60, 30)))
                << name.toStdString();
    }
    ThemeServices().SetVisualStylesActive(true);
    EXPECT_FALSE(ThemeServices().DrawElement(c, "No.Such", tsNormal, Rect(0, 0, 60, 30)));
    c.EndPaint();
    EXPECT_NE(img, White(60, 30));
}

// ---- DrawText

namespace {
struct TextFixture : ::testing::Test {
    TFont font;
    QFontMetrics fm{QFont()};
    void SetUp() override {
        font.SetName("DejaVu Sans");
        font.SetSize(10);
        fm = QFontMetrics(font.ToQFont());
    }
    int W(const QString& s) const { return fm.horizontalAdvance(s); }
    int H() const { return fm.height(); }
};

// Ink bounds of non-white pixels.
QRect Ink(const QImage& img) {
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != qRgb(255, 255, 255))
                r |= QRect(x, y, 1, 1);
    return r;
}
} // namespace

TEST_F(TextFixture, CalcRectTable) {
    struct Case {
        const char* text;
        int width;
        UINT flags;
        std::function<TRect(const TextFixture&)> expected;
    };
    const std::vector<Case> cases = {
        {"Hello", 200, DT_SINGLELINE,
         [](const TextFixture& f) { return Rect(10, 20, 10 + f.W("Hello"), 20 + f.H()); }},
        {"Hello\nWorld!", 200, 0,
         [](const TextFixture& f) { return Rect(10, 20, 10 + f.W("World!"), 20 + 2 * f.H()); }},
        {"Hello\nWorld!", 200, DT_SINGLELINE,
         [](const TextFixture& f) { return Rect(10, 20, 10 + f.W("Hello World!"), 20 + f.H()); }},
        {"alpha beta gamma", 0,
         DT_WORDBREAK, // narrower than any word: one word a line, widest sets the right
         [](const TextFixture& f) { return Rect(10, 20, 10 + f.W("gamma"), 20 + 3 * f.H()); }},
        {"&File && more", 300, DT_SINGLELINE,
         [](const TextFixture& f) { return Rect(10, 20, 10 + f.W("File & more"), 20 + f.H()); }},
        {"&File", 300, DT_SINGLELINE | DT_NOPREFIX,
         [](const TextFixture& f) { return Rect(10, 20, 10 + f.W("&File"), 20 + f.H()); }},
        {"", 300, DT_SINGLELINE, [](const TextFixture& f) { return Rect(10, 20, 10, 20 + f.H()); }},
    };
    for (const Case& c : cases) {
        TRect r(10, 20, 10 + c.width, 20);
        const int h = DrawTextMeasure(font, c.text, r, c.flags | DT_CALCRECT);
        EXPECT_EQ(r, c.expected(*this)) << c.text << " flags " << c.flags;
        EXPECT_EQ(h, r.Height()) << c.text;
    }
}

TEST_F(TextFixture, WrappingAndEllipses) {
    const int w = std::max(W("alpha beta"), W("gamma delta")) + 1;
    ASSERT_GT(W("alpha beta gamma"), w);
    EXPECT_EQ(DrawTextLines(font, "alpha beta gamma delta", w, DT_WORDBREAK),
              (QStringList{"alpha beta", "gamma delta"}));
    EXPECT_EQ(DrawTextLines(font, "alpha   beta", W("alpha"), DT_WORDBREAK), (QStringList{"alpha", "beta"}));
    // A word too long for the line stays whole unless the edit-control rule breaks it.
    EXPECT_EQ(DrawTextLines(font, "abcdefghij", W("abcde"), DT_WORDBREAK), QStringList{"abcdefghij"});
    const QStringList broken = DrawTextLines(font, "abcdefghij", W("abcde"), DT_WORDBREAK | DT_EDITCONTROL);
    EXPECT_GT(broken.size(), 1);
    EXPECT_EQ(broken.join(""), "abcdefghij");

    const int narrow = W("A long caption");
    const QString end =
        DrawTextLines(font, "A long caption that does not fit", narrow, DT_SINGLELINE | DT_END_ELLIPSIS)[0];
    EXPECT_TRUE(end.endsWith("...")) << end.toStdString();
    EXPECT_LE(W(end), narrow);
    EXPECT_TRUE(end.startsWith("A long"));

    const QString path = "C:\\Documents\\Projects\\Quarterly\\report.txt";
    const QString pe =
        DrawTextLines(font, path, W("C:\\Doc...\\report.txt") + 2, DT_SINGLELINE | DT_PATH_ELLIPSIS)[0];
    EXPECT_TRUE(pe.endsWith("...\\report.txt")) << pe.toStdString();
    EXPECT_TRUE(pe.startsWith("C:\\"));

    const QString we =
        DrawTextLines(font, "one two three four", W("one two thr"), DT_SINGLELINE | DT_WORD_ELLIPSIS)[0];
    EXPECT_EQ(we, "one two...");

    const QStringList lines =
        DrawTextLines(font, "alpha beta gamma delta epsilon zeta", W("alpha beta") + 1, DT_WORDBREAK);
    EXPECT_GT(lines.size(), 2); // without the edit-control rule every line is kept
}

TEST_F(TextFixture, EditControlEllipsisCutsWhenDrawingButMeasuresEveryLine) {
    const QString text = "alpha beta gamma delta epsilon zeta";
    const int width = W("alpha beta") + 1;
    const UINT f = DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_NOPREFIX;
    const int all = static_cast<int>(DrawTextLines(font, text, width, DT_WORDBREAK).size());
    ASSERT_GT(all, 2);
    // Measuring in a box two lines high reports the whole text's height, so a caller can tell
    // that it does not fit (and, for example, keep it top-aligned).
    TRect measured(0, 0, width, 2 * H() + 3);
    const int h = DrawTextMeasure(font, text, measured, f | DT_CALCRECT);
    EXPECT_EQ(h, all * H());
    EXPECT_EQ(measured.Height(), all * H());
    // Drawing in that box shows only the two lines that fit.
    QImage img(width + 20, 10 * H(), QImage::Format_RGB32);
    img.fill(Qt::white);
    TCanvas cv(&img);
    cv.Font().Assign(font);
    cv.Brush().Style = bsClear;
    TRect box(0, 0, width, 2 * H() + 3);
    EXPECT_EQ(DrawText(cv, text, box, f), 2 * H());
    cv.EndPaint();
    const QRect ink = Ink(img);
    ASSERT_FALSE(ink.isNull());
    EXPECT_LT(ink.bottom(), 2 * H());
}

TEST_F(TextFixture, AlignmentPlacesTheInk) {
    const QString text = "Mmm";
    const int tw = W(text);
    struct Case {
        UINT flags;
        int left;
        int top;
    };
    const int RW = 200, RH = 60;
    const std::vector<Case> cases = {
        {DT_SINGLELINE, 0, 0},
        {DT_SINGLELINE | DT_CENTER, (RW - tw) / 2, 0},
        {DT_SINGLELINE | DT_RIGHT, RW - tw, 0},
        {DT_SINGLELINE | DT_VCENTER, 0, (RH - H()) / 2},
        {DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, RW - tw, RH - H()},
    };
    for (const Case& c : cases) {
        QImage img(RW, RH, QImage::Format_RGB32);
        img.fill(Qt::white);
        TCanvas cv(&img);
        cv.Font().Assign(font);
        cv.Font().SetColor(clBlack);
        cv.Brush().Style = bsClear;
        TRect r(0, 0, RW, RH);
        const int ret = DrawText(cv, text, r, c.flags);
        cv.EndPaint();
        const QRect ink = Ink(img);
        ASSERT_FALSE(ink.isNull());
        // The ink starts within a glyph's side bearing of the text cell and stays inside it.
        EXPECT_GE(ink.left(), c.left) << c.flags;
        EXPECT_LE(ink.left(), c.left + 3) << c.flags;
        EXPECT_LE(ink.right(), c.left + tw) << c.flags;
        EXPECT_GE(ink.top(), c.top) << c.flags;
        EXPECT_LE(ink.bottom(), c.top + H()) << c.flags;
        EXPECT_EQ(ret, (c.flags & (DT_VCENTER | DT_BOTTOM)) ? c.top + H() : H()) << c.flags;
    }
}

TEST_F(TextFixture, ClipsToTheRectangleUnlessNoClip) {
    for (UINT extra : {0u, DT_NOCLIP}) {
        QImage img(100, 40, QImage::Format_RGB32);
        img.fill(Qt::white);
        TCanvas cv(&img);
        cv.Font().Assign(font);
        cv.Brush().Style = bsClear;
        TRect r(0, 0, W("MM"), 40);
        DrawText(cv, "MMMMMM", r, DT_SINGLELINE | extra);
        cv.EndPaint();
        const QRect ink = Ink(img);
        if (extra)
            EXPECT_GT(ink.right(), W("MM"));
        else
            EXPECT_LT(ink.right(), W("MM"));
    }
}

TEST(Canvas, LinesOwnTheirFirstPixelButNotTheirLast) {
    // What GDI draws for a one-pixel pen: from the start point up to, not including, the end point.
    struct TCase {
        const char* name;
        QPoint from, to;
        std::vector<QPoint> drawn;
    } cases[] = {
        {"right", {2, 1}, {6, 1}, {{2, 1}, {3, 1}, {4, 1}, {5, 1}}},
        {"left", {6, 1}, {2, 1}, {{6, 1}, {5, 1}, {4, 1}, {3, 1}}},
        {"down", {1, 2}, {1, 5}, {{1, 2}, {1, 3}, {1, 4}}},
        {"up", {1, 5}, {1, 2}, {{1, 5}, {1, 4}, {1, 3}}},
        {"diagonal", {0, 0}, {4, 4}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"back diagonal", {4, 0}, {0, 4}, {{4, 0}, {3, 1}, {2, 2}, {1, 3}}},
        {"one pixel", {3, 3}, {4, 3}, {{3, 3}}},
        {"nothing", {3, 3}, {3, 3}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            TCanvas canvas(&img);
            canvas.Pen().Color = clBlack;
            canvas.MoveTo(c.from.x(), c.from.y());
            canvas.LineTo(c.to.x(), c.to.y());
        }
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool expected =
                    std::find(c.drawn.begin(), c.drawn.end(), QPoint(x, y)) != c.drawn.end();
                EXPECT_EQ(img.pixel(x, y) == qRgb(0, 0, 0), expected) << x << "," << y;
            }
    }
}
