#include "support/ui_test_support.h"
#include "ui/dialogs.h"
#include "ui/drag_drop.h"
#include "ui/draw_text.h"
#include "ui/forms.h"
#include "ui/menus.h"
#include "ui/std_controls.h"
#include "ui/timers.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

TEST(Timers, ManualClockFiresDueTimersInOrder) {
    TManualClock clock;
    std::vector<std::pair<char, qint64>> fired;
    TTimer a(&clock), b(&clock);
    a.SetInterval(100);
    b.SetInterval(250);
    a.OnTimer = [&](TTimer*) { fired.push_back({'a', clock.NowMs()}); };
    b.OnTimer = [&](TTimer*) { fired.push_back({'b', clock.NowMs()}); };
    clock.Advance(99);
    EXPECT_TRUE(fired.empty());
    clock.Advance(201); // now 300
    const std::vector<std::pair<char, qint64>> expected{{'a', 100}, {'a', 200}, {'b', 250}, {'a', 300}};
    EXPECT_EQ(fired, expected);
    fired.clear();
    a.SetEnabled(false);
    b.SetInterval(10); // restarts from now
    clock.Advance(25);
    EXPECT_EQ(fired, (std::vector<std::pair<char, qint64>>{{'b', 310}, {'b', 320}}));
    EXPECT_EQ(clock.NowMs(), 325);
}

TEST(Timers, HandlerExceptionDoesNotEscape) {
    TManualClock clock;
    TTimer t(&clock);
    t.SetInterval(5);
    int calls = 0;
    t.OnTimer = [&](TTimer*) {
        ++calls;
        throw std::runtime_error("bad tick");
    };
    EXPECT_NO_THROW(clock.Advance(10));
    EXPECT_EQ(calls, 2);
}

TEST(DragDrop, PrivateFormatsOnlyFromThisProcess) {
    QMimeData ours;
    SetPrivateData(&ours, "Quarn Favorite", "payload");
    EXPECT_EQ(PrivateMimeType("Quarn Favorite"), "application/x-quarn-quarn-favorite");
    EXPECT_EQ(GetPrivateData(&ours, "Quarn Favorite").value_or(""), "payload");
    EXPECT_FALSE(GetPrivateData(&ours, "Other").has_value());

    QMimeData forged; // the same type from another program (or a replayed process mark)
    forged.setData("application/x-quarn-quarn-favorite", "evil");
    EXPECT_FALSE(GetPrivateData(&forged, "Quarn Favorite").has_value());
    forged.setData("application/x-quarn-process", "1:not-this-process");
    EXPECT_FALSE(GetPrivateData(&forged, "Quarn Favorite").has_value());
}

TEST(DragDrop, LinksFromBrowsers) {
    struct Case {
        QString mime;
        QByteArray data;
        QList<TDroppedLink> expected;
    };
    auto utf16 = [](const QString& s) {
        return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    };
    const std::vector<Case> cases = {
        {"text/x-moz-url",
         utf16("https://example.org/a\nExample A\nhttp://example.org/b\nB"),
         {{"https://example.org/a", "Example A"}, {"http://example.org/b", "B"}}},
        {"text/uri-list",
         "# comment\r\nhttps://example.org/x\r\njavascript:alert(1)\r\nftp://files.example.org/f\r\n",
         {{"https://example.org/x", ""}, {"ftp://files.example.org/f", ""}}},
        {"_NETSCAPE_URL", "http://example.net/\nNet", {{"http://example.net/", "Net"}}},
        {"text/plain", " https://example.com/page?q=1 ", {{"https://example.com/page?q=1", ""}}},
        {"text/plain", "just some words", {}},
        {"text/plain", "file:///etc/passwd", {}},
        {"text/uri-list", "data:text/html,hi", {}},
    };
    for (const Case& c : cases) {
        QMimeData d;
        d.setData(c.mime, c.data);
        const QList<TDroppedLink> got = GetDroppedLinks(&d);
        ASSERT_EQ(got.size(), c.expected.size()) << c.mime.toStdString() << " " << c.data.toStdString();
        for (int i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Url, c.expected[i].Url);
            EXPECT_EQ(got[i].Title, c.expected[i].Title);
        }
    }
}

TEST(DragDrop, DropReachesWindowlessChildAndOutsideIsRefused) {
    TForm form;
    form.SetBounds(0, 0, 200, 200);
    form.SetAcceptDrops(true);
    form.Show();
    TControl target(&form);
    target.SetBounds(10, 10, 50, 50);
    QPoint droppedAt;
    target.OnDragOver = [](TControl*, const QMimeData* d, int, int, bool& accept) { accept = d->hasText(); };
    target.OnDragDrop = [&](TControl*, const QMimeData*, int x, int y) { droppedAt = {x, y}; };
    QMimeData data;
    data.setText("hello");
    QDropEvent inside(QPointF(20, 30), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    form.TranslateEvent(&inside); // Qt delivers drops only during a real drag
    EXPECT_TRUE(inside.isAccepted());
    EXPECT_EQ(droppedAt, QPoint(10, 20));
    droppedAt = {};
    QDropEvent outside(QPointF(150, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    form.TranslateEvent(&outside);
    EXPECT_FALSE(outside.isAccepted());
    EXPECT_EQ(droppedAt, QPoint());
}

TEST(Clipboard, TextAndPrivateData) {
    Clipboard::SetText(QString::fromUtf8("Привет"));
    EXPECT_EQ(Clipboard::GetText(), QString::fromUtf8("Привет"));
    Clipboard::SetPrivateData("Quarn Favorite", "bytes", "fallback text");
    EXPECT_EQ(Clipboard::GetPrivateData("Quarn Favorite").value_or(""), "bytes");
    EXPECT_EQ(Clipboard::GetText(), "fallback text");
}

TEST(Forms, ShowModalEndsWithTheButtonsModalResult) {
    TForm dialog;
    dialog.SetBounds(0, 0, 200, 100);
    dialog.SetBorderStyle(bsDialog);
    auto* ok = new TButton(&dialog);
    ok->SetCaption("OK");
    ok->ModalResult = mrOk;
    auto* cancel = new TButton(&dialog);
    cancel->Cancel = true;
    cancel->ModalResult = mrCancel;
    QTimer::singleShot(0, [&] { ok->Button()->click(); });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_FALSE(dialog.Visible());
    QTimer::singleShot(0, [&] { uitest::Key(dialog.Widget(), Qt::Key_Escape); });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    QTimer::singleShot(0, [&] { dialog.Close(); });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
}

TEST(Forms, CloseQueryAndCloseAction) {
    TForm form;
    form.Show();
    bool allow = false;
    form.OnCloseQuery = [&](TForm*, bool& can) { can = allow; };
    form.Close();
    EXPECT_TRUE(form.Visible());
    allow = true;
    form.Close();
    EXPECT_FALSE(form.Visible());
}

TEST(StdControls, CheckTreeParentsFollowTheirChildren) {
    TForm form;
    TCheckTree tree(&form);
    auto* root = tree.AddNode(nullptr, "Bookmarks");
    auto* a = tree.AddNode(root, "a");
    auto* b = tree.AddNode(root, "b");
    int notices = 0;
    tree.OnChecked = [&](TCheckTree*, TCheckTree::TNode) { ++notices; };
    tree.SetChecked(a, true);
    EXPECT_EQ(tree.CheckState(root), cbGrayed);
    tree.SetChecked(b, true);
    EXPECT_EQ(tree.CheckState(root), cbChecked);
    tree.SetChecked(root, false);
    EXPECT_EQ(tree.CheckState(a), cbUnchecked);
    EXPECT_EQ(tree.CheckState(b), cbUnchecked);
    EXPECT_GT(notices, 0);
    EXPECT_EQ(tree.ChildCount(nullptr), 1);
    EXPECT_EQ(tree.Text(tree.Child(root, 1)), "b");
}

TEST(StdControls, LabelMeasuresItsCaption) {
    TForm form;
    TLabel label(&form);
    label.Font().SetName("DejaVu Sans");
    label.SetCaption("Some &text");
    TRect r(0, 0, 0, 0);
    DrawTextMeasure(label.Font(), "Some &text", r, DT_CALCRECT);
    EXPECT_EQ(label.Width(), r.Width());
    EXPECT_EQ(label.Height(), r.Height());
}

TEST(Menus, PopupMenuBuildsItemsAndRunsTheChosenOne) {
    TPopupMenu menu;
    int opened = 0;
    menu.Items().Add("&Open", [&](TMenuItem*) { ++opened; });
    menu.Items().Add("-");
    TMenuItem* sub = menu.Items().Add("More");
    sub->Add("Inner");
    TMenuItem* hidden = menu.Items().Add("Hidden");
    hidden->Visible = false;
    std::unique_ptr<QMenu> q(menu.BuildMenu());
    const auto actions = q->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_NE(actions[2]->menu(), nullptr);
    actions[0]->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(menu.LastChosen(), menu.Items().Items(0));
}

// A menu shown without waiting (the tray's) runs the chosen item once the menu's own handler has
// returned, so that the command may delete the menu, and not at all when the item went meanwhile.
TEST(Menus, AMenuShownWithoutWaitingRunsTheChosenItemAfterItsHandler) {
    TPopupMenu menu;
    QStringList ran;
    std::unique_ptr<QMenu> q;
    menu.Items().Add("Open", [&](TMenuItem*) {
        ran << "open";
        q.reset();
    });
    menu.Items().Add("Gone", [&](TMenuItem*) { ran << "gone"; });
    q.reset(menu.BuildMenu(nullptr, TMenuClick::AfterClose));
    q->actions()[0]->trigger();
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(menu.LastChosen(), menu.Items().Items(0));
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    EXPECT_EQ(ran, QStringList({"open"}));
    EXPECT_EQ(q, nullptr);

    q.reset(menu.BuildMenu(nullptr, TMenuClick::AfterClose));
    q->actions()[1]->trigger();
    menu.Items().Clear();
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    EXPECT_EQ(ran, QStringList({"open"}));
}

TEST(Menus, RadioItemsNextToEachOtherAreOneGroupWithRadioMarks) {
    TPopupMenu menu;
    const struct {
        const char* caption;
        bool radio, checked;
    } items[] = {{"New tab", true, true}, {"Current tab", true, false}, {"-", false, false},
                 {"Small", true, false},  {"Large", true, true},        {"Links only", false, true}};
    for (const auto& i : items) {
        TMenuItem* item = menu.Items().Add(i.caption);
        item->RadioItem = i.radio;
        item->Checked = i.checked;
    }
    std::unique_ptr<QMenu> q(menu.BuildMenu());
    const auto actions = q->actions();
    ASSERT_EQ(actions.size(), 6);
    // Exclusive groups are what Qt's menus draw with radio marks.
    for (int i : {0, 1, 3, 4}) {
        ASSERT_NE(actions[i]->actionGroup(), nullptr) << i;
        EXPECT_EQ(actions[i]->actionGroup()->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
        EXPECT_EQ(actions[i]->isChecked(), items[i].checked) << i;
    }
    EXPECT_EQ(actions[0]->actionGroup(), actions[1]->actionGroup());
    EXPECT_NE(actions[1]->actionGroup(), actions[4]->actionGroup()); // a line ends a group
    EXPECT_EQ(actions[5]->actionGroup(), nullptr);                   // a check item stays one
    EXPECT_TRUE(actions[5]->isCheckable() && actions[5]->isChecked());
}

TEST(Dialogs, MessageBoxAnswersThroughTheHandler) {
    QString seen;
    SetMessageBoxHandler([&](const QString& text, const QString& caption, UINT flags) {
        seen = caption + "|" + text;
        return (flags & 0xF) == MB_YESNO ? IDNO : IDOK;
    });
    EXPECT_EQ(MessageBox(nullptr, "Delete?", "Quarn Favorites", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(seen, "Quarn Favorites|Delete?");
    SetMessageBoxHandler(nullptr);
}
