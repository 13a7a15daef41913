#include "support/ui_test_support.h"
#include "support/wait_for.h"
#include "ui/forms.h"
#include "ui/std_controls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace uitest;

TEST(Keys, EveryKeyHasItsVirtualKeyCode) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        WORD vk;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, pad = Qt::KeypadModifier;
    const Case cases[] = {
        {Qt::Key_A, none, 'A'},
        {Qt::Key_7, none, '7'},
        {Qt::Key_Ampersand, none, '7'}, // shifted digit
        {Qt::Key_7, pad, VK_NUMPAD0 + 7},
        {Qt::Key_0, pad, VK_NUMPAD0},
        {Qt::Key_Asterisk, pad, VK_MULTIPLY},
        {Qt::Key_Plus, pad, VK_ADD},
        {Qt::Key_Minus, pad, VK_SUBTRACT},
        {Qt::Key_Slash, pad, VK_DIVIDE},
        {Qt::Key_Period, pad, VK_DECIMAL},
        {Qt::Key_Enter, pad, VK_RETURN},
        {Qt::Key_Home, pad, VK_HOME}, // keypad with NumLock off
        {Qt::Key_Clear, pad, VK_CLEAR},
        {Qt::Key_Minus, none, VK_OEM_MINUS},
        {Qt::Key_Underscore, none, VK_OEM_MINUS},
        {Qt::Key_Equal, none, VK_OEM_PLUS},
        {Qt::Key_Plus, none, VK_OEM_PLUS},
        {Qt::Key_Comma, none, VK_OEM_COMMA},
        {Qt::Key_Period, none, VK_OEM_PERIOD},
        {Qt::Key_Slash, none, VK_OEM_2},
        {Qt::Key_Question, none, VK_OEM_2},
        {Qt::Key_Semicolon, none, VK_OEM_1},
        {Qt::Key_QuoteLeft, none, VK_OEM_3},
        {Qt::Key_BracketLeft, none, VK_OEM_4},
        {Qt::Key_Backslash, none, VK_OEM_5},
        {Qt::Key_BracketRight, none, VK_OEM_6},
        {Qt::Key_Apostrophe, none, VK_OEM_7},
        {Qt::Key_F11, none, VK_F11},
        {Qt::Key_F24, none, VK_F24},
        {Qt::Key_CapsLock, none, VK_CAPITAL},
        {Qt::Key_NumLock, none, VK_NUMLOCK},
        {Qt::Key_Print, none, VK_SNAPSHOT},
        {Qt::Key_Meta, none, VK_LWIN},
        {Qt::Key_Menu, none, VK_APPS},
        {Qt::Key_unknown, none, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyFromQt(c.key, c.mods), c.vk) << std::hex << c.key;
}

// A key the toolkit names by a character no virtual key stands for has the virtual key of its place
// on the keyboard (the X11 key code): on a French keyboard é is the digit row's 2, à its 0; on a
// German one ö, ä, ü are the US keyboard's ;, ' and [.
TEST(Keys, AKeyWithoutAVirtualKeyHasTheOneOfItsPlace) {
    struct Case {
        const char* name;
        quint32 code;
        WORD vk;
    };
    const Case cases[] = {
        {"French & (1)", 10, '1'},
        {"French é (2)", 11, '2'},
        {"French è (7)", 16, '7'},
        {"French ç (9)", 18, '9'},
        {"French à (0)", 19, '0'},
        {"German ß", 20, VK_OEM_MINUS},
        {"German ´", 21, VK_OEM_PLUS},
        {"German ü", 34, VK_OEM_4},
        {"German +", 35, VK_OEM_6},
        {"German ö", 47, VK_OEM_1},
        {"German ä", 48, VK_OEM_7},
        {"German ^", 49, VK_OEM_3},
        {"German #", 51, VK_OEM_5},
        {"French ;", 59, VK_OEM_COMMA},
        {"French :", 60, VK_OEM_PERIOD},
        {"French !", 61, VK_OEM_2},
        {"ISO < >", 94, VK_OEM_102},
        {"a letter's key (Q)", 24, 0},
        {"Escape", 9, 0},
        {"Tab", 23, 0},
        {"Enter", 36, 0},
        {"the keypad's 1", 87, 0},
        {"none", 0, 0},
        {"beyond the table", 300, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyFromNativeKey(c.code), c.vk) << c.name;
}

namespace {
// A custom control that logs its keys and answers WM_GETDLGCODE with Code.
class TKeyControl : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    LRESULT Code = 0;
    std::vector<WORD> Downs;
    QString Chars;
    void WndProc(TMessage& m) override {
        if (m.Msg == WM_GETDLGCODE) {
            m.Result = Code;
            return;
        }
        TCustomControl::WndProc(m);
    }
    void KeyDown(WORD& key, TShiftState s) override {
        Downs.push_back(key);
        TCustomControl::KeyDown(key, s);
    }
    void KeyPress(QChar& c) override {
        Chars += c;
        TCustomControl::KeyPress(c);
    }
};

struct KeyFixture : ::testing::Test {
    TForm form;
    void SetUp() override {
        form.SetBounds(0, 0, 300, 200);
        form.Show();
        ASSERT_TRUE(WaitFor(
            [&] { return form.Widget()->windowHandle() && form.Widget()->windowHandle()->isExposed(); },
            std::chrono::seconds(30), true));
        QApplication::setActiveWindow(form.Widget());
    }
};
} // namespace

TEST_F(KeyFixture, KeyPreviewShowsTheFormEveryKeyOnceAndItCanTakeThem) {
    TKeyControl c(&form);
    c.SetTabStop(true);
    std::vector<WORD> formDowns;
    QString formChars;
    form.KeyPreview = true;
    form.OnKeyDown = [&](TWinControl*, WORD& key, TShiftState) {
        formDowns.push_back(key);
        if (key == 'X')
            key = 0;
    };
    form.OnKeyPress = [&](TWinControl*, QChar& ch) {
        formChars += ch;
        if (ch == u'y')
            ch = QChar();
    };
    Key(c.Widget(), Qt::Key_X, "x");
    Key(c.Widget(), Qt::Key_Y, "y");
    Key(c.Widget(), Qt::Key_Z, "z");
    EXPECT_EQ(formDowns, (std::vector<WORD>{'X', 'Y', 'Z'})); // once each: keys do not bubble up again
    EXPECT_EQ(formChars, "yz");                               // X was taken before its character
    EXPECT_EQ(c.Downs, (std::vector<WORD>{'Y', 'Z'}));
    EXPECT_EQ(c.Chars, "z");

    form.KeyPreview = false;
    Key(c.Widget(), Qt::Key_X, "x");
    EXPECT_EQ(formDowns.size(), 3u);
    EXPECT_EQ(c.Downs.back(), 'X');
}

// The key-down of a key named by an accented letter comes with the virtual key of its place, and
// the keyboard's repeat of a held key is told by the key data, as the handlers read it, also where
// the toolkit did not mark it.
TEST_F(KeyFixture, AnAccentedLetterGoesDownAsItsPlacesKeyAndRepeatsAreMarked) {
    TKeyControl c(&form);
    std::vector<bool> repeats;
    c.OnKeyDown = [&](TWinControl*, WORD&, TShiftState) { repeats.push_back(CurrentPressIsRepeat()); };
    const auto press = [&](int key, quint32 code, const QString& text, bool autoRepeat, ulong time) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, code, 0, 0, text, autoRepeat);
        e.setTimestamp(time);
        QCoreApplication::sendEvent(c.Widget(), &e);
    };
    const auto release = [&](int key, quint32 code, ulong time) {
        QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier, code, 0, 0);
        e.setTimestamp(time);
        QCoreApplication::sendEvent(c.Widget(), &e);
    };
    press(Qt::Key_Eacute, 11, QStringLiteral("é"), false, 1000);
    press(Qt::Key_Eacute, 11, QStringLiteral("é"), true, 1500);
    press(Qt::Key_Agrave, 19, QStringLiteral("à"), false, 2000);
    // The keyboard's repeat the toolkit did not mark: the key's release and press at one moment;
    // the person's own second press comes later.
    release(Qt::Key_Agrave, 19, 2500);
    press(Qt::Key_Agrave, 19, QStringLiteral("à"), false, 2500);
    release(Qt::Key_Agrave, 19, 2600);
    press(Qt::Key_Agrave, 19, QStringLiteral("à"), false, 2720);
    EXPECT_EQ(c.Downs, (std::vector<WORD>{'2', '2', '0', '0', '0'}));
    EXPECT_EQ(repeats, (std::vector<bool>{false, true, false, true, false}));
    EXPECT_EQ(c.Chars, QStringLiteral("ééààà"));
    EXPECT_FALSE(CurrentPressIsRepeat()); // outside a key press
}

TEST_F(KeyFixture, DialogCodeDecidesWhoGetsTabEnterAndEscape) {
    TKeyControl wantsTab(&form), plain(&form);
    wantsTab.SetTabStop(true);
    plain.SetTabStop(true);
    auto* ok = new TButton(&form);
    ok->SetDefault(true);
    int clicks = 0;
    ok->OnClick = [&](TControl*) { ++clicks; };

    wantsTab.Code = DLGC_WANTTAB;
    wantsTab.SetFocus();
    ASSERT_TRUE(wantsTab.Focused());
    Key(wantsTab.Widget(), Qt::Key_Tab);
    EXPECT_TRUE(wantsTab.Focused()); // the control kept the focus and got the key
    EXPECT_EQ(wantsTab.Downs, (std::vector<WORD>{VK_TAB}));

    Key(wantsTab.Widget(), Qt::Key_Return);
    EXPECT_EQ(clicks, 1); // a dialog key: the default button, not the control
    EXPECT_EQ(wantsTab.Downs.size(), 1u);

    wantsTab.Code = DLGC_WANTALLKEYS;
    Key(wantsTab.Widget(), Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(wantsTab.Downs.back(), VK_RETURN);

    plain.SetFocus();
    Key(plain.Widget(), Qt::Key_Tab);
    EXPECT_FALSE(plain.Focused()); // plain controls leave Tab to the focus navigation
    EXPECT_TRUE(plain.Downs.empty());
}

TEST_F(KeyFixture, EnterInAnEditPressesTheDefaultButton) {
    TEdit edit(&form);
    auto* ok = new TButton(&form);
    ok->SetDefault(true);
    ok->ModalResult = mrOk;
    QTimer::singleShot(0, [&] { Key(edit.Edit(), Qt::Key_Return); });
    EXPECT_EQ(form.ShowModal(), mrOk);
}
