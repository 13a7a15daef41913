// The online bookmark service's login window: as large as its controls need, laid out as the
// question reads (Login, Password, then Ok and Cancel), over the window that asks, and the
// password shown as one "*" a character.
#include "converter/forms/login_form.h"

#include "support/wait_for.h"
#include "ui/std_controls.h"

#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QRect Bounds(const TControl* c) {
    return QRect(c->Left(), c->Top(), c->Width(), c->Height());
}

} // namespace

TEST(ConverterLoginWindow, IsSizedToItsControlsOverItsOwnerAndMasksWithStars) {
    TForm owner;
    owner.SetBounds(60, 40, 605, 395);
    owner.Show();
    struct TSeen {
        bool Done = false;
        QRect Window, Client;
        QRect LblLogin, EdLogin, LblPasswd, EdPasswd, Ok, Cancel;
        QString Shown;
    } seen;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        TLoginForm* login = TLoginForm::Showing();
        if (!login || !login->Widget()->isVisible() || seen.Done)
            return;
        seen.Done = true;
        seen.Window = login->Widget()->geometry();
        seen.Client = QRect(0, 0, login->Width(), login->Height());
        seen.LblLogin = Bounds(login->lblLogin);
        seen.EdLogin = Bounds(login->edLogin);
        seen.LblPasswd = Bounds(login->lblPasswd);
        seen.EdPasswd = Bounds(login->edPasswd);
        seen.Ok = Bounds(login->btnOk);
        seen.Cancel = Bounds(login->btnCancel);
        seen.Shown = login->edPasswd->Edit()->displayText();
        login->btnCancel->Click();
    });
    person.start(20);
    QString user = QStringLiteral("ann@example.org"), password = QStringLiteral("secret");
    EXPECT_FALSE(TLoginForm::Ask(&owner, user, password));
    person.stop();
    ASSERT_TRUE(seen.Done);

    // About 300 by 140, the size the window has on the screen too.
    EXPECT_EQ(seen.Window.size(), seen.Client.size());
    EXPECT_NEAR(seen.Window.width(), 300, 40);
    EXPECT_NEAR(seen.Window.height(), 140, 30);
    // Every control inside, and no more room around them than a margin.
    const QRect all = seen.LblLogin | seen.EdLogin | seen.LblPasswd | seen.EdPasswd | seen.Ok | seen.Cancel;
    EXPECT_TRUE(seen.Client.contains(all));
    for (const int margin :
         {all.left(), all.top(), seen.Client.right() - all.right(), seen.Client.bottom() - all.bottom()}) {
        EXPECT_GE(margin, 6);
        EXPECT_LE(margin, 24);
    }
    // Each label before its edit on one line, the login line above the password line, the two
    // edits one under the other, the buttons below them with Ok first.
    for (const auto& [label, edit] :
         {std::pair{seen.LblLogin, seen.EdLogin}, {seen.LblPasswd, seen.EdPasswd}}) {
        EXPECT_LT(label.right(), edit.left());
        EXPECT_NEAR(label.center().y(), edit.center().y(), 4);
    }
    EXPECT_LT(seen.EdLogin.bottom(), seen.EdPasswd.top());
    EXPECT_EQ(seen.EdLogin.left(), seen.EdPasswd.left());
    EXPECT_EQ(seen.EdLogin.width(), seen.EdPasswd.width());
    EXPECT_LT(seen.EdPasswd.bottom(), seen.Ok.top());
    EXPECT_EQ(seen.Ok.top(), seen.Cancel.top());
    EXPECT_LT(seen.Ok.right(), seen.Cancel.left());
    // Over the window that asks.
    EXPECT_LE((seen.Window.center() - owner.Widget()->geometry().center()).manhattanLength(), 2);
    EXPECT_EQ(seen.Shown, QStringLiteral("******"));
    // Cancel leaves what was given.
    EXPECT_EQ(user, "ann@example.org");
    EXPECT_EQ(password, "secret");
}
