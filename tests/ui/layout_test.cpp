#include "ui/forms.h"
#include "ui/system_info.h"

#include <QApplication>
#include <QCursor>
#include <gtest/gtest.h>

TEST(Layout, AnchorsKeepDistancesToTheEdgesTheyHold) {
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    struct Case {
        TAnchors anchors;
        TRect after; // bounds after the form grows by 100 x 50
    };
    const Case cases[] = {
        {akLeft | akTop, Bounds(10, 20, 50, 40)},
        {akRight | akTop, Bounds(110, 20, 50, 40)},
        {akLeft | akRight | akTop, Bounds(10, 20, 150, 40)},
        {akLeft | akBottom, Bounds(10, 70, 50, 40)},
        {akLeft | akTop | akRight | akBottom, Bounds(10, 20, 150, 90)},
    };
    std::vector<std::unique_ptr<TControl>> controls;
    for (const Case& c : cases) {
        controls.push_back(std::make_unique<TControl>(&form));
        controls.back()->SetBounds(10, 20, 50, 40);
        controls.back()->SetAnchors(c.anchors);
    }
    form.SetBounds(0, 0, 400, 250);
    for (size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]->BoundsRect(), cases[i].after) << i;
    // Shrinking back restores the first layout; a control moved by the program keeps its new distance.
    form.SetBounds(0, 0, 300, 200);
    EXPECT_EQ(controls[4]->BoundsRect(), Bounds(10, 20, 50, 40));
    controls[1]->SetLeft(200);
    form.SetBounds(0, 0, 320, 200);
    EXPECT_EQ(controls[1]->Left(), 220);
}

TEST(Layout, ConstraintsLimitTheSize) {
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    TControl c(&form);
    c.SetConstraints({20, 10, 100, 0});
    c.SetBounds(0, 0, 5, 5);
    EXPECT_EQ(c.BoundsRect(), Bounds(0, 0, 20, 10));
    c.SetBounds(0, 0, 500, 500);
    EXPECT_EQ(c.BoundsRect(), Bounds(0, 0, 100, 500));
    c.SetAlign(alClient); // the layout respects them too
    EXPECT_EQ(c.Width(), 100);
}

TEST(Forms, PositionStateRegionAndIcons) {
    TForm form;
    form.SetBounds(0, 0, 200, 100);
    form.Position = poScreenCenter;
    form.Show();
    const TRect area = ScreenWorkArea();
    EXPECT_EQ(form.Left(), area.Left + (area.Width() - 200) / 2);
    EXPECT_EQ(form.Top(), area.Top + (area.Height() - 100) / 2);

    TForm owned;
    owned.SetBounds(0, 0, 100, 50);
    owned.Position = poOwnerFormCenter;
    owned.OwnerForm = &form;
    owned.Show();
    EXPECT_EQ(owned.Left(), form.Left() + 50);
    EXPECT_EQ(owned.Top(), form.Top() + 25);

    form.SetWindowState(wsMaximized);
    EXPECT_EQ(form.WindowState(), wsMaximized);
    form.SetWindowState(wsNormal);
    EXPECT_EQ(form.WindowState(), wsNormal);

    form.SetWindowRegion(QRegion(0, 0, 50, 50, QRegion::Ellipse));
    EXPECT_FALSE(form.Widget()->mask().isEmpty());
    EXPECT_FALSE(form.Widget()->mask().contains(QPoint(1, 1)));
    form.SetWindowRegion(QRegion());
    EXPECT_TRUE(form.Widget()->mask().isEmpty());

    form.SetBorderIcons(biSystemMenu);
    EXPECT_FALSE(form.Widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.Widget()->windowFlags() & Qt::WindowCloseButtonHint);
    form.SetShowWithoutActivation(true);
    EXPECT_TRUE(form.Widget()->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST(SystemInfo, MetricsBeepAndBusyCursor) {
    EXPECT_EQ(ScreenPixelsPerInch(), 96);
    EXPECT_GT(GetSystemMetrics(SM_CXVSCROLL), 0);
    EXPECT_GT(GetSystemMetrics(SM_CXDRAG), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXCURSOR), 32);
    EXPECT_EQ(GetSystemMetrics(-1), 0);
    EXPECT_FALSE(ScreenWorkArea().IsEmpty());

    const int beeps = MessageBeepCount();
    MessageBeep(0);
    EXPECT_EQ(MessageBeepCount(), beeps + 1);

    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    {
        TBusyCursor busy;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            TBusyCursor nested;
            EXPECT_EQ(ScreenCursor(), crHourGlass);
        }
        EXPECT_EQ(ScreenCursor(), crHourGlass);
    }
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
