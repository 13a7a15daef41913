#include "platform/clock.h"
#include "skin/skin_buttons.h"
#include "skin/skin_page_controller.h"
#include "skin_test_support.h"
#include "support/ui_test_support.h"
#include "support/wait_for.h"
#include "ui/drag_drop.h"
#include "ui/forms.h"

#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace skintest;

namespace {

// A controller whose captions measure 7 pixels a character (UTF-16 unit) and 14 high.
struct ControllerFixture : ::testing::Test {
    TManualClock fakeClock;
    std::unique_ptr<TForm> form;
    TSkinPageController* c = nullptr;
    std::vector<std::tuple<int, int, int>> moves;
    std::vector<std::pair<int, int>> changes;
    void SetUp() override {
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 400, 300);
        c = new TSkinPageController(form.get());
        c->TextMeasurer = [](const QString& s) { return QSize(7 * int(s.size()), 14); };
        c->SetClock(&fakeClock);
        c->OnTabMove = [this](int p, int o, int n) { moves.emplace_back(p, o, n); };
        c->OnPageChange = [this](int p, int t) { changes.emplace_back(p, t); };
    }
    TSkinPage* Page(int width, const QStringList& captions, int active = 0, int height = 200) {
        c->SetBounds(0, 0, width, height);
        TSkinPage* p = c->AddPage();
        for (const QString& s : captions)
            p->AddTab(s);
        c->SetActivePage(c->PageCount() - 1, true);
        p->SetActiveTab(active);
        return p;
    }
    static std::string R(const TRect& r) {
        return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
               std::to_string(r.Bottom);
    }
    QPoint Centre(int tab) {
        const TRect r = c->ActivePage()->GetTab(tab)->Rect;
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 + 2);
    }
};

} // namespace

TEST_F(ControllerFixture, LayoutPlacesRowsFromTheBottomAndShortensCaptions) {
    // One tab: no shortcut room, a single row at the bottom, the content above its strip.
    TSkinPage* p = Page(300, {"Alpha"});
    EXPECT_EQ(R(p->GetTab(0)->Rect), "2,174,45,198");
    EXPECT_EQ(p->Rows.size(), 1u);
    EXPECT_EQ(R(p->Rows[0].Rect), "2,169,298,174");
    EXPECT_EQ(R(p->ContentRect), "2,2,298,167");
    EXPECT_EQ(R(p->TabsRect), "2,169,298,198");
    EXPECT_TRUE(c->GetShortcutRect().IsEmpty());
    EXPECT_EQ(R(p->GetTab(0)->Container()->BoundsRect()), "2,2,298,167");

    // Two tabs: the first row starts 24 further right; inactive tabs are 2 larger on three sides.
    p = Page(300, {"Alpha", "Beta"});
    EXPECT_EQ(R(p->GetTab(0)->Rect), "26,174,69,198");
    EXPECT_EQ(R(p->GetTab(1)->Rect), "67,172,107,198");
    EXPECT_EQ(R(p->GetTab(1)->ClickRect), "67,172,107,198");

    // A narrow control shortens the caption to nothing: the tab is as wide as its text margins.
    p = Page(20, {"Alpha"});
    EXPECT_EQ(p->GetTab(0)->ShownCaption, QString());
    EXPECT_EQ(p->GetTab(0)->Caption, "Alpha");
    EXPECT_EQ(p->GetTab(0)->Rect.Width(), 8);

    // Shortening takes whole characters: never half of a surrogate pair.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    p = Page(49, {"ab" + face + face});
    EXPECT_EQ(p->GetTab(0)->ShownCaption, "ab" + face);

    // Mirrored left to right: the row starts at the right edge.
    c->SetMirror(1);
    p = Page(300, {"Alpha"});
    EXPECT_EQ(R(p->GetTab(0)->Rect), "255,174,298,198");
    c->SetMirror(2);
    p = Page(300, {"Alpha"});
    EXPECT_EQ(R(p->GetTab(0)->Rect), "2,2,45,26") << "mirrored top to bottom: the rows at the top";
    EXPECT_EQ(R(p->ContentRect), "2,33,298,198");
}

TEST_F(ControllerFixture, OverflowMakesRowsWithTheActiveRowsHeights) {
    TSkinStorage storage{"Skin"};
    TSkinElement* e = Element(storage, "Tabs");
    Int(e, "ActiveRowHeight", 30);
    Int(e, "ActiveBorderHeight", 8);
    c->SetSkinStorage(&storage);
    c->SetSkinElement("Tabs");
    ASSERT_EQ(c->Settings().ActiveRowHeight, 30);
    // 120 wide: cells of 50; the first starts at 26, rows end at 116.
    TSkinPage* p = Page(120, {"Tab001", "Tab002", "Tab003", "Tab004", "Tab005"}, 2);
    const int rows[] = {0, 1, 1, 2, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(p->GetTab(i)->Row, rows[i]) << i;
    ASSERT_EQ(p->Rows.size(), 3u);
    EXPECT_EQ(R(p->Rows[0].Rect), "2,169,118,174") << "the last row at the bottom";
    EXPECT_FALSE(p->Rows[0].Active);
    EXPECT_EQ(R(p->Rows[1].Rect), "2,131,118,139") << "the active row is 30 high with an 8 strip";
    EXPECT_TRUE(p->Rows[1].Active);
    EXPECT_EQ(R(p->Rows[2].Rect), "2,102,118,107") << "the first row is the topmost";
    EXPECT_EQ(R(p->GetTab(2)->Rect), "52,139,102,169");
    EXPECT_EQ(R(p->ContentRect), "2,2,118,100");
    EXPECT_EQ(R(p->TabsRect), "2,102,118,198");
    // A later skin without the property keeps the earlier value.
    TSkinStorage plain{"Plain"};
    Element(plain, "Tabs");
    c->SetSkinStorage(&plain);
    EXPECT_EQ(c->Settings().ActiveRowHeight, 30);
}

TEST_F(ControllerFixture, HitTestingPrefersTheActiveTabAndBreaksTiesToTheEarlierTab) {
    TSkinPage* p = Page(300, {"Alpha", "Beta"});
    // x 67..68 lies in the active tab and in its larger inactive neighbour.
    EXPECT_EQ(c->TabAtPoint(68, 180), 0);
    p->SetActiveTab(1);
    // Now tab 0 is the larger one (24..71) over the active tab (69..105).
    EXPECT_EQ(c->TabAtPoint(70, 180), 1);
    EXPECT_EQ(c->TabAtPoint(68, 180), 0);
    EXPECT_EQ(c->TabAtPoint(10, 180), -1);
    p->SetActiveTab(0);
    // On the bottom edge no hit rectangle holds the point; the nearest centres are 47 and 87.
    EXPECT_EQ(c->TabAtPoint(67, 198), -1);
    EXPECT_EQ(c->NearestTabAt(67, 198), 0) << "a tie goes to the earlier tab";
    EXPECT_EQ(c->NearestTabAt(68, 198), 1);
    EXPECT_EQ(c->NearestTabAt(68, 100), -1);
}

TEST_F(ControllerFixture, ArrowKeysWrapAroundAndSetTheKeyboardCue) {
    TSkinPage* p = Page(300, {"A", "B", "C"}, 2);
    changes.clear();
    c->Perform(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(p->ActiveTabIndex(), 0);
    EXPECT_TRUE(c->KeyboardCue());
    c->Perform(WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(p->ActiveTabIndex(), 2);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1], std::make_pair(0, 2));
    EXPECT_EQ(c->Perform(WM_GETDLGCODE, 0, 0), LRESULT(DLGC_WANTARROWS));
}

TEST_F(ControllerFixture, ATabDraggedWithinTheControllerMovesAndForeignRecordsChangeNothing) {
    TSkinPage* p = Page(400, {"A", "B", "C", "D"});
    TSkinTab* active = p->ActiveTab();
    // Tab 0 dragged onto tab 2 lands after it.
    c->DragRunner = [&](QMimeData* data) {
        Qt::DropAction effect = Qt::IgnoreAction;
        c->DragEnter(data, Centre(0), effect);
        EXPECT_EQ(effect, Qt::IgnoreAction) << "over itself";
        EXPECT_TRUE(c->DropPlaceRect().IsEmpty());
        c->DragOver(data, Centre(2), effect);
        EXPECT_EQ(effect, Qt::CopyAction);
        const TRect t = p->GetTab(2)->Rect;
        EXPECT_EQ(R(c->DropPlaceRect()), R(TRect(t.Right - 2, t.Top, t.Right, t.Bottom)));
        c->Drop(data, Centre(2), effect);
        EXPECT_EQ(effect, Qt::CopyAction);
        return effect;
    };
    c->StartTabDrag(0);
    QStringList order;
    for (int i = 0; i < p->TabCount(); ++i)
        order << p->GetTab(i)->Caption;
    EXPECT_EQ(order.join(""), "BCAD");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_tuple(0, 0, 2));
    EXPECT_EQ(p->ActiveTab(), active);
    EXPECT_EQ(c->DragTabIndex(), -1);

    // Records that are not this controller's whole records move nothing.
    TSkinPageController other(form.get());
    struct Case {
        const char* what;
        QByteArray record;
    } cases[] = {{"short record", QByteArray(8, '\0')},
                 {"long record", c->TabRecord(0) + QByteArray(4, '\0')},
                 {"another controller's", other.TabRecord(0)}};
    for (const Case& k : cases) {
        moves.clear();
        c->DragRunner = [&](QMimeData* data) {
            data->clear();
            SetPrivateData(data, QStringLiteral("TabFormat"), k.record);
            Qt::DropAction effect = Qt::IgnoreAction;
            c->DragEnter(data, Centre(3), effect);
            EXPECT_EQ(effect, Qt::IgnoreAction) << k.what;
            EXPECT_TRUE(c->DropPlaceRect().IsEmpty()) << k.what;
            c->Drop(data, Centre(3), effect);
            EXPECT_EQ(effect, Qt::IgnoreAction) << k.what;
            return effect;
        };
        c->StartTabDrag(0);
        EXPECT_TRUE(moves.empty()) << k.what;
        EXPECT_EQ(p->GetTab(0)->Caption, "B") << k.what;
    }

    // A drag that ends without a drop leaves no dragged tab behind.
    c->DragRunner = [&](QMimeData* data) {
        Qt::DropAction effect = Qt::IgnoreAction;
        c->DragEnter(data, Centre(2), effect);
        EXPECT_EQ(c->DragTabIndex(), 1);
        c->DragLeave();
        return Qt::IgnoreAction;
    };
    c->StartTabDrag(1);
    EXPECT_EQ(c->DragTabIndex(), -1);
    // A drop of a record this controller made but did not drag now moves nothing either.
    QMimeData stale;
    SetPrivateData(&stale, QStringLiteral("TabFormat"), c->TabRecord(1));
    Qt::DropAction effect = Qt::IgnoreAction;
    c->Drop(&stale, Centre(3), effect);
    EXPECT_EQ(effect, Qt::IgnoreAction);
    EXPECT_TRUE(moves.empty());
}

TEST_F(ControllerFixture, AForeignDragHeldOverATabFor200MsSwitchesToIt) {
    TSkinPage* p = Page(400, {"A", "B", "C"});
    QMimeData link;
    link.setText(QStringLiteral("https://example.org/"));
    Qt::DropAction effect = Qt::CopyAction;
    c->DragEnter(&link, Centre(2), effect);
    EXPECT_EQ(effect, Qt::IgnoreAction);
    EXPECT_EQ(c->HoverTabIndex(), 2);
    fakeClock.Advance(150);
    EXPECT_EQ(p->ActiveTabIndex(), 0);
    c->DragOver(&link, Centre(1), effect); // another tab restarts the wait
    fakeClock.Advance(150);
    EXPECT_EQ(p->ActiveTabIndex(), 0);
    fakeClock.Advance(60);
    EXPECT_EQ(p->ActiveTabIndex(), 1);
    EXPECT_FALSE(c->KeyboardCue());
    c->DragLeave();
    EXPECT_EQ(c->HoverTabIndex(), -1);
}

TEST_F(ControllerFixture, APressSelectsATabAMoveDragsItAndTheWheelScrollsTheContent) {
    form->Show();
    form->Widget()->activateWindow();
    WaitFor([&] { return form->Widget()->isActiveWindow(); }, std::chrono::seconds(5), true);
    TSkinPage* p = Page(400, {"A", "B", "C"});
    std::vector<int> dragged;
    c->DragRunner = [&](QMimeData* data) {
        const std::optional<QByteArray> r = GetPrivateData(data, QStringLiteral("TabFormat"));
        EXPECT_TRUE(r && r->size() == 12);
        dragged.push_back(c->DragTabIndex());
        return Qt::IgnoreAction;
    };
    QWidget* w = c->Widget();
    ASSERT_NE(w, nullptr);
    const QPoint at = Centre(2);
    uitest::Press(w, at);
    if (!c->Focused() && QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP()
            << "the form is not the active window on this window system; the offscreen run checks it";
    ASSERT_TRUE(c->Focused()) << "a press focuses the controller first";
    EXPECT_EQ(p->ActiveTabIndex(), 2);
    EXPECT_FALSE(c->KeyboardCue()) << "chosen with the mouse";
    uitest::Move(w, at + QPoint(1, 0), Qt::LeftButton);
    EXPECT_TRUE(dragged.empty()) << "inside the drag rectangle";
    uitest::Move(w, at + QPoint(20, 0), Qt::LeftButton);
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_EQ(dragged[0], 2);
    EXPECT_EQ(c->DragTabIndex(), -1);
    uitest::Release(w, at + QPoint(20, 0));

    // Content taller than the container: a wheel turn scrolls it one line.
    TContainer* box = p->ActiveTab()->Container();
    auto* tall = new TSkinPanel(box);
    tall->SetBounds(0, 0, 50, 2000);
    box->UpdateScrollBars();
    ASSERT_TRUE(box->VertScrollBar().IsScrollBarVisible());
    ASSERT_EQ(box->VertScrollBar().Position(), 0);
    c->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0);
    EXPECT_TRUE(WaitFor([&] { return box->VertScrollBar().Position() > 0; }, std::chrono::seconds(30), true));
}

TEST_F(ControllerFixture, TheTabUnderThePointerLosesItsHighlightWhenThePointerLeaves) {
    form->Show();
    TSkinPage* p = Page(400, {"A", "B", "C"});
    QWidget* w = c->Widget();
    ASSERT_NE(w, nullptr);
    uitest::Enter(w, Centre(1));
    uitest::Move(w, Centre(1));
    ASSERT_TRUE(p->GetTab(1)->Hot);
    uitest::Leave(w);
    for (int i = 0; i < p->TabCount(); ++i)
        EXPECT_FALSE(p->GetTab(i)->Hot) << "tab " << i << " stayed highlighted";
}
