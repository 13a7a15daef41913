// The one-call context menu: the chosen item's tag, 0 for no choice or an empty menu, each popup
// starting from 0; a control's menu closes with the control's window.
#include "skin/context_menu.h"
#include "ui/forms.h"
#include "ui/std_controls.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Acts on the menu once it shows: chooses the action at index, or closes it when index < 0. The
// watch ends with the returned object.
std::unique_ptr<QTimer> WhenShown(TContextMenu& menu, int index, bool* shown = nullptr) {
    auto poll = std::make_unique<QTimer>();
    QTimer* raw = poll.get();
    QObject::connect(raw, &QTimer::timeout, [raw, &menu, index, shown] {
        QMenu* m = menu.Shown();
        if (!m || !m->isVisible())
            return;
        raw->stop();
        if (shown)
            *shown = true;
        if (index >= 0)
            m->actions().at(index)->trigger();
        m->close();
    });
    raw->start(5);
    return poll;
}

} // namespace

TEST(ContextMenu, ReturnsTheChosenTagOrZero) {
    TContextMenu menu;
    bool shown = false;
    {
        const auto watch = WhenShown(menu, 0, &shown);
        EXPECT_EQ(menu.Popup(QPoint(10, 10)), 0); // an empty menu shows nothing
        EXPECT_FALSE(shown);
    }

    menu.AddItem("Open", 3);
    menu.AddSeparator();
    menu.AddItem("Delete", 9);
    ASSERT_EQ(menu.Count(), 3);
    {
        const auto watch = WhenShown(menu, 2, &shown);
        EXPECT_EQ(menu.Popup(QPoint(10, 10)), 9);
        EXPECT_TRUE(shown);
        EXPECT_TRUE(menu.Shown() == nullptr);
    }
    // Closed without a choice: 0, also right after a popup that chose something.
    {
        const auto watch = WhenShown(menu, -1);
        EXPECT_EQ(menu.Popup(QPoint(10, 10)), 0);
    }
    {
        const auto watch = WhenShown(menu, 0);
        EXPECT_EQ(menu.Popup(QPoint(10, 10)), 3);
    }
}

TEST(ContextMenu, TheSeparatorIsALineWithoutAChoice) {
    TContextMenu menu;
    menu.AddItem("One", 1);
    menu.AddSeparator();
    bool checked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMenu* m = menu.Shown();
        if (!m || !m->isVisible())
            return;
        poll.stop();
        ASSERT_EQ(m->actions().size(), 2);
        EXPECT_TRUE(m->actions().at(1)->isSeparator());
        checked = true;
        m->actions().at(1)->trigger(); // a separator chooses nothing
        m->close();
    });
    poll.start(5);
    EXPECT_EQ(menu.Popup(QPoint(0, 0)), 0);
    EXPECT_TRUE(checked);
}

TEST(ContextMenu, ClosesWithoutAChoiceWhenTheWindowOfItsControlGoes) {
    // The window hidden, closed (as the window manager closes it) or freed while the menu is open;
    // each time through the menu's own loop, as a notice or a click on the window's close button
    // arrives. The menu of a windowless tile and of a windowed view alike.
    enum THow { hwHide, hwClose, hwFree };
    for (const bool windowless : {true, false}) {
        for (const THow how : {hwHide, hwClose, hwFree}) {
            SCOPED_TRACE(testing::Message() << (windowless ? "tile " : "view ") << int(how));
            auto form = std::make_unique<TForm>();
            form->SetBounds(0, 0, 300, 200);
            TControl* owner = nullptr;
            if (windowless) {
                owner = new TGraphicControl(form.get());
            } else {
                auto* view = new TPanel(form.get());
                owner = view;
            }
            owner->SetBounds(10, 10, 120, 120);
            form->Show();
            TContextMenu menu;
            menu.AddItem("Delete Link", 1);
            QPointer<QMenu> shown;
            bool acted = false, stillOpen = false;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                QMenu* m = menu.Shown();
                if (!m || !m->isVisible())
                    return;
                if (acted) {
                    // Still open long after its window went: close it so that the test ends.
                    stillOpen = true;
                    m->close();
                    return;
                }
                acted = true;
                shown = m;
                poll.setInterval(3000);
                if (how == hwHide)
                    form->Widget()->hide();
                else if (how == hwClose)
                    form->Widget()->close();
                else
                    form.reset();
            });
            poll.start(5);
            EXPECT_EQ(menu.Popup(QPoint(20, 20), owner), 0);
            EXPECT_TRUE(acted);
            EXPECT_FALSE(stillOpen) << "the menu stayed on the screen";
            EXPECT_TRUE(shown.isNull()); // freed once its loop had returned
            EXPECT_EQ(menu.Shown(), nullptr);
        }
    }
}
