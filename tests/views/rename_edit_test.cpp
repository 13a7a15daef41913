// The in-place rename editor: how an edit ends (Enter, Escape, a click outside, the focus going
// elsewhere), the host's context menu while it is shown, the name length and freeing while shown.
#include "support/ui_test_support.h"
#include "support/wait_for.h"
#include "ui/forms.h"
#include "views/rename_edit.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

struct RenameEdit : ::testing::Test {
    std::unique_ptr<TForm> form;
    TGraphicControl* tile = nullptr;  // the control being renamed
    TGraphicControl* other = nullptr; // another tile beside it
    TRenameEdit* edit = nullptr;
    QStringList commits;
    int otherClicks = 0;
    int hostMenus = 0;
    void SetUp() override {
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 400, 300);
        tile = new TGraphicControl(form.get());
        tile->SetBounds(10, 10, 120, 120);
        other = new TGraphicControl(form.get());
        other->SetBounds(200, 10, 120, 120);
        other->OnClick = [this](TControl*) { ++otherClicks; };
        form->OnContextPopup = [this](TControl*, QPoint, bool& handled) {
            ++hostMenus;
            handled = true;
        };
        edit = new TRenameEdit(form.get());
        edit->OnCommit = [this] { commits << edit->Text(); };
        form->Show();
        form->Widget()->activateWindow();
        ASSERT_TRUE(
            WaitFor([&] { return form->Widget()->isActiveWindow(); }, std::chrono::seconds(10), true));
    }
    void StartRename(const QString& text = "Old name") {
        TFont font;
        edit->Show(tile, TRect(0, 96, 120, 120), text, font, 9, fsBold, 7);
        ASSERT_TRUE(edit->Editing());
    }
    QLineEdit* line() const { return edit->Edit(); }
    void Type(const QString& text) {
        for (QChar c : text)
            Key(line(), 0, QString(c));
    }
    // The host's context-menu request, as a right button release or the menu key raises it.
    void RightClickOnHost() {
        form->Perform(WM_CONTEXTMENU, form->Handle(), PointToLParam(form->ClientToScreen(QPoint(350, 250))));
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(350, 250), QCursor::pos());
        QApplication::sendEvent(form->Widget(), &key);
    }
};

TEST_F(RenameEdit, ShowsOverTheRectangleInTheHostsCoordinates) {
    StartRename();
    EXPECT_EQ(edit->BoundsRect(), TRect(10, 106, 130, 130));
    EXPECT_EQ(edit->Parent(), form.get());
    EXPECT_EQ(edit->Text(), "Old name");
    EXPECT_EQ(edit->Tag, 7);
    EXPECT_TRUE(line()->isVisible());
    EXPECT_TRUE(line()->hasFocus());

    TGraphicControl orphan;
    TFont font;
    edit->Show(&orphan, TRect(0, 0, 50, 20), "x", font, 9, 0, 0);
    EXPECT_FALSE(edit->Editing()); // nothing hosts the editor of a control without a parent
    EXPECT_TRUE(commits.isEmpty());
}

TEST_F(RenameEdit, EnterCommitsOnceAndEscapeCancels) {
    StartRename();
    line()->selectAll();
    Type("New");
    Key(line(), Qt::Key_Return);
    EXPECT_EQ(commits, QStringList{"New"});
    EXPECT_FALSE(edit->Editing());
    EXPECT_EQ(edit->Width(), 0);
    EXPECT_FALSE(line()->hasFocus());
    // The focus loss and any press that follow do not commit again.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(line(), &out);
    Click(form->Widget(), QPoint(250, 50));
    EXPECT_EQ(commits, QStringList{"New"});

    StartRename();
    Type("Dropped");
    Key(line(), Qt::Key_Escape);
    EXPECT_FALSE(edit->Editing());
    EXPECT_EQ(commits, QStringList{"New"});
}

TEST_F(RenameEdit, ClickOutsideCommitsAndStillReachesWhatWasClicked) {
    StartRename("Work");
    Click(form->Widget(), QPoint(250, 50)); // on the other tile
    EXPECT_EQ(commits, QStringList{"Work"});
    EXPECT_FALSE(edit->Editing());
    EXPECT_EQ(otherClicks, 1);

    // A click inside the editor is the editor's own.
    StartRename("Work");
    Click(line(), QPoint(5, 5));
    EXPECT_TRUE(edit->Editing());
    EXPECT_EQ(commits, QStringList{"Work"});
}

TEST_F(RenameEdit, LosingTheFocusCancelsExceptToAPopup) {
    StartRename();
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(line(), &popup);
    EXPECT_TRUE(edit->Editing());

    QFocusEvent switched(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(line(), &switched);
    EXPECT_FALSE(edit->Editing());
    EXPECT_TRUE(commits.isEmpty());
}

TEST_F(RenameEdit, HostOffersNoContextMenuWhileShown) {
    StartRename();
    RightClickOnHost();
    EXPECT_EQ(hostMenus, 0);
    Key(line(), Qt::Key_Escape);
    RightClickOnHost();
    EXPECT_EQ(hostMenus, 2);
}

TEST_F(RenameEdit, SecondRenameEndsTheFirstWithoutCommit) {
    StartRename("First");
    StartRename("Second");
    EXPECT_TRUE(commits.isEmpty());
    Key(line(), Qt::Key_Return);
    EXPECT_EQ(commits, QStringList{"Second"});
}

TEST_F(RenameEdit, NameIsAtMost255Characters) {
    StartRename(QString(300, 'a'));
    EXPECT_EQ(edit->Text().size(), 255);
    line()->end(false);
    Type("bc");
    Key(line(), Qt::Key_Return);
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits[0], QString(255, 'a'));

    StartRename(QString(254, 'a'));
    line()->end(false);
    Type("bc");
    Key(line(), Qt::Key_Return);
    EXPECT_EQ(commits.value(1), QString(254, 'a') + "b");
}

TEST_F(RenameEdit, FreedWhileShownOrByItsCommitHandler) {
    StartRename();
    delete edit; // the owner goes while renaming: the host has its own handling back
    edit = nullptr;
    RightClickOnHost();
    EXPECT_EQ(hostMenus, 2);
    Click(form->Widget(), QPoint(250, 50));
    EXPECT_EQ(otherClicks, 1);

    edit = new TRenameEdit(form.get());
    edit->OnCommit = [this] {
        commits << edit->Text();
        delete edit;
        edit = nullptr;
    };
    StartRename("Gone");
    Click(form->Widget(), QPoint(250, 50));
    EXPECT_EQ(commits, QStringList{"Gone"});
    EXPECT_EQ(otherClicks, 2);
}

} // namespace
