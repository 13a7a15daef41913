#include "support/ui_test_support.h"
#include "ui/forms.h"
#include "ui/std_controls.h"

#include <QFontInfo>
#include <QLineEdit>
#include <QStyle>
#include <gtest/gtest.h>

using namespace uitest;

namespace {
// An edit of 120 x 24 on a shown form of 200 x 100.
struct TShownEdit {
    TForm Form;
    TEdit Edit{&Form};
    TShownEdit() {
        Form.SetBounds(0, 0, 200, 100);
        Edit.SetBounds(0, 0, 120, 24);
        Form.Show();
    }
};
} // namespace

TEST(WrappedControls, KeysZeroedByHandlersNeverReachTheWidget) {
    TForm form;
    TEdit edit(&form);
    form.Show();
    edit.OnKeyDown = [](TWinControl*, WORD& key, TShiftState) {
        if (key == 'X')
            key = 0;
    };
    edit.OnKeyPress = [](TWinControl*, QChar& c) {
        if (c == u'y')
            c = QChar();
        else if (c == u'a')
            c = u'b';
    };
    struct Case {
        int key;
        const char* text;
        const char* expected; // the edit's text after the key
    };
    const Case cases[] = {
        {Qt::Key_X, "x", ""},   // zeroed in OnKeyDown: neither the key nor its character arrive
        {Qt::Key_Y, "y", ""},   // character zeroed in OnKeyPress
        {Qt::Key_A, "a", "b"},  // character changed in OnKeyPress: the widget gets the new one
        {Qt::Key_C, "c", "bc"}, // untouched keys pass
    };
    for (const Case& c : cases) {
        Key(edit.Edit(), c.key, QString::fromLatin1(c.text));
        EXPECT_EQ(edit.Text(), QString::fromLatin1(c.expected)) << c.text;
    }
    // A zeroed navigation key does not move the cursor either.
    edit.OnKeyDown = [](TWinControl*, WORD& key, TShiftState) {
        if (key == VK_HOME)
            key = 0;
    };
    Key(edit.Edit(), Qt::Key_Home);
    EXPECT_EQ(edit.Edit()->cursorPosition(), 2);
    Key(edit.Edit(), Qt::Key_Left);
    EXPECT_EQ(edit.Edit()->cursorPosition(), 1);
}

TEST(WrappedControls, ColorAndFontReachTheQtWidget) {
    TShownEdit shown;
    TEdit& edit = shown.Edit;
    edit.Color = clRed;
    EXPECT_EQ(edit.Edit()->palette().color(QPalette::Base), QColor(Qt::red));
    const QImage shot = edit.PaintToImage();
    EXPECT_EQ(shot.pixelColor(60, 12), QColor(Qt::red)); // the empty field is drawn in the colour

    edit.Font().SetSize(20);
    edit.Font().SetColor(clBlue);
    EXPECT_EQ(edit.Edit()->font(), edit.Font().ToQFont());
    EXPECT_GT(QFontInfo(edit.Edit()->font()).pixelSize(), 20); // 20 points at 96 dpi
    EXPECT_EQ(edit.Edit()->palette().color(QPalette::Text), QColor(Qt::blue));

    edit.Color = clDefault; // back to the style's own background
    EXPECT_EQ(edit.Edit()->palette().color(QPalette::Base),
              edit.Edit()->style()->standardPalette().color(QPalette::Base));
}

// A password character is the one shown, in the edit's own colour; without one the text is plain.
TEST(WrappedControls, AnEditShowsItsOwnPasswordCharacter) {
    TShownEdit shown;
    TEdit& edit = shown.Edit;
    edit.SetText(QStringLiteral("abc"));
    for (const QChar c : {QChar(u'*'), QChar(u'#')}) {
        edit.SetPasswordChar(c);
        EXPECT_EQ(edit.Edit()->displayText(), QString(3, c));
        EXPECT_EQ(edit.Text(), "abc");
    }
    edit.Color = clRed;
    EXPECT_EQ(edit.PaintToImage().pixelColor(100, 12), QColor(Qt::red));
    edit.SetPasswordChar(QChar());
    EXPECT_EQ(edit.Edit()->displayText(), "abc");
}
