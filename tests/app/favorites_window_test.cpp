// The favorites window: its layout arithmetic and the skin's metrics, the web-search address,
// links only to web addresses, keys handed to a browser host, the close path that runs once, the
// first-selection import offer, the search buttons' notices and the registered messages. Headless,
// on a simulated host and a real favorites database.
#include "app/browser_window_host.h"
#include "app/favorites_window.h"
#include "app/program_main.h"
#include "app/search_buttons_add_form.h"
#include "common/db/db_session.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "core/options_manager.h"
#include "core/search_btn.h"
#include "core/stack_controller.h"
#include "favorites_window_fixture.h"
#include "platform/host_window_x11.h"
#include "platform/url_opener.h"
#include "skin/skin_render.h"
#include "skin/skin_splitter.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "support/ui_test_support.h"
#include "support/wait_for.h"
#include "ui/std_controls.h"
#include "ui/timers.h"
#include "views/base_view.h"
#include "views/fav_item_controls.h"
#include "views/fav_store.h"
#include "views/fav_view.h"
#include "views/navigation_bar.h"
#include "views/rename_edit.h"
#include "views/root_folder.h"
#include "views/stack_panel.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace {

constexpr int kFirefox = 2;

struct FavoritesWindow : FavoritesWindowTestBase {
    FavoritesWindow() : FavoritesWindowTestBase("Software\\QuarnFavoritesWindowTest") {}
    std::vector<QString> opened;
    std::unique_ptr<TFavoritesWindowForm> MakeWindow() {
        auto w = std::make_unique<TFavoritesWindowForm>();
        w->OnOpenLink = [this](TObject*, const QString& url) { opened.push_back(url); };
        return w;
    }
    static void Settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    std::vector<QString> ButtonNames(const TFavoritesWindowForm& w) {
        std::vector<QString> names;
        for (const auto& b : w.SearchButtons())
            names.push_back(b->Caption());
        return names;
    }
};

QRect R(int l, int t, int w, int h) {
    return QRect(l, t, w, h);
}

// Strokes can be held on their way (as the X server's sender holds them while it gives the browser
// the keyboard) until Release.
class THeldKeysSystem : public TSimulatedHostWindowSystem {
public:
    bool Hold = false;
    void SendKeysLater(THostWindowHandle host, const QVector<THostKeyStroke>& keys,
                       std::function<void(bool sent)> done) override {
        if (Hold)
            FHeld.push_back(
                [this, host, keys, done] { TSimulatedHostWindowSystem::SendKeysLater(host, keys, done); });
        else
            TSimulatedHostWindowSystem::SendKeysLater(host, keys, done);
    }
    void Release() {
        Hold = false;
        for (const auto& send : std::exchange(FHeld, {}))
            send();
    }

private:
    std::vector<std::function<void()>> FHeld;
};

TSimulatedWindow Window(const QString& Title, const QRect& Rect, THostWindowHandle Handle = 0) {
    TSimulatedWindow w;
    w.Handle = Handle;
    w.Title = Title;
    w.Rect = Rect;
    return w;
}

TEST(FavoritesWindowLayout, ArrangeControlsArithmetic) {
    struct Case {
        const char* name;
        std::function<void(TFavoritesFormMetrics&)> change;
        int searchWidth, navWidth;
        QRect edit, web, bar, settings;
    };
    const std::vector<Case> cases = {
        {"defaults on a 300 pixel panel", nullptr, 300, 400, R(10, 2, 280, 20), R(290, 0, 10, 22),
         R(0, 0, 329, 24), R(330, 12, 20, 20)},
        {"a gap of 5 leaves the web-search button no width", [](auto& m) { m.XBetweenButtons = 5; }, 300, 400,
         R(10, 2, 280, 20), R(295, 0, 0, 22), R(0, 0, 329, 24), R(330, 12, 20, 20)},
        {"a panel narrower than the minimum box cuts the box at its edge", nullptr, 105, 400,
         R(10, 2, 95, 20), R(105, 0, 0, 22), R(0, 0, 329, 24), R(330, 12, 20, 20)},
        {"the minimum width holds while it fits", nullptr, 115, 400, R(10, 2, 100, 20), R(110, 0, 5, 22),
         R(0, 0, 329, 24), R(330, 12, 20, 20)},
        {"the navigator's offset, and the bar cut before the settings button",
         [](auto& m) {
             m.NavigatorOffset = {5, 3};
             m.SettingsButtonOffset = {100, 4};
             m.SettingsButtonSize = {30, 30};
         },
         300, 400, R(10, 2, 280, 20), R(290, 0, 10, 22), R(5, 3, 264, 24), R(270, 4, 30, 30)},
        {"a bar that ends before the settings button keeps its width",
         [](auto& m) {
             m.NavigatorOffset = {50, 0};
             m.SettingsButtonOffset = {0, 0};
             m.SettingsButtonSize = {0, 0};
         },
         300, 400, R(10, 2, 280, 20), R(290, 0, 10, 22), R(50, 0, 300, 24), R(400, 0, 0, 0)},
        {"skin values",
         [](auto& m) {
             m.SearchEditOffset = {110, 12};
             m.SearchEditHeight = 28;
             m.XBetweenButtons = 8;
         },
         1000, 400, R(110, 12, 780, 28), R(898, 10, 94, 30), R(0, 0, 329, 24), R(330, 12, 20, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFavoritesFormMetrics m;
        if (c.change)
            c.change(m);
        const TFavoritesFormLayout l = ArrangeFavoritesForm(m, c.searchWidth, c.navWidth, 24);
        EXPECT_EQ(l.SearchEdit, c.edit);
        EXPECT_EQ(l.WebSearchButton, c.web);
        EXPECT_EQ(l.NavigationBar, c.bar);
        EXPECT_EQ(l.SettingsButton, c.settings);
    }
    // The other buttons are placed from the right edge like the settings button.
    const TFavoritesFormLayout d = ArrangeFavoritesForm(TFavoritesFormMetrics(), 300, 400, 24);
    EXPECT_EQ(d.FeedbackButton, R(344, 3, 20, 20));
    EXPECT_EQ(d.ShowSearchButton, R(400, 0, 0, 0));

    // The search buttons: one row from their offset, a button that would pass the row's end is
    // hidden, and so is every one after it.
    TFavoritesFormMetrics m;
    m.XBetweenButtons = 5;
    const TFavoritesFormLayout row = ArrangeFavoritesForm(m, 300, 400, 24, {60, 60, 200, 10});
    ASSERT_EQ(row.SearchButtons.size(), 4u);
    EXPECT_EQ(row.SearchButtons[0], R(10, 26, 60, 20));
    EXPECT_EQ(row.SearchButtons[1], R(75, 26, 60, 20));
    EXPECT_TRUE(row.SearchButtons[2].isEmpty());
    EXPECT_TRUE(row.SearchButtons[3].isEmpty());
    // A narrow panel still gives the row its minimum width.
    const TFavoritesFormLayout narrow = ArrangeFavoritesForm(m, 60, 400, 24, {90});
    EXPECT_EQ(narrow.SearchButtons[0], R(10, 26, 90, 20));
}

TEST(FavoritesWindowSearch, AddressOfTheWords) {
    const QString t = QStringLiteral("https://find.example/s?q=<search>&again=<search>");
    struct Case {
        QString words, expected;
    } cases[] = {
        {"two words", "https://find.example/s?q=two%20words&again=<search>"},
        {QStringLiteral("Bär"), "https://find.example/s?q=B%C3%A4r&again=<search>"},
        {"100%", "https://find.example/s?q=100%25&again=<search>"},
        {"a+b", "https://find.example/s?q=a%2Bb&again=<search>"},
        {"x&q=evil#", "https://find.example/s?q=x%26q%3Devil%23&again=<search>"},
        {"", "https://find.example/s?q=&again=<search>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildSearchAddress(c.words, t), c.expected) << c.words.toStdString();
    EXPECT_EQ(BuildSearchAddress("a b", "https://find.example/"), "https://find.example/");
    EXPECT_EQ(BuildSearchAddress(QStringLiteral("ä b"), WebSearchTemplate()),
              "https://cse.google.com/cse?cx=018263540729183645027%3Ar2kmwpatzuh&q=%C3%A4%20b");
}

TEST_F(FavoritesWindow, EnterSearchesTheWebAndOnlyWebAddressesReachTheOwner) {
    auto w = MakeWindow();
    // Enter in the search box: the words' address goes to the owner, the key is consumed.
    w->SearchEdit->SetText(QStringLiteral("café au lait"));
    TMessage enter{WM_CHAR, 13, 1, 0};
    w->SearchEdit->WindowProc(enter);
    EXPECT_EQ(enter.WParam, 0u);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], BuildSearchAddress(QStringLiteral("café au lait"), WebSearchTemplate()));
    EXPECT_TRUE(opened[0].endsWith("&q=caf%C3%A9%20au%20lait"));
    EXPECT_TRUE(w->SearchPanel->Visible());

    // An empty box opens nothing but still consumes Enter; with "ShowSearch" off the panel hides.
    store.WriteBoolean("ShowSearch", false);
    w->SearchEdit->SetText(QString());
    TMessage again{WM_CHAR, 13, 1, 0};
    w->SearchEdit->WindowProc(again);
    EXPECT_EQ(again.WParam, 0u);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(w->SearchPanel->Visible());
    EXPECT_TRUE(w->ShowSearchButton->Visible());
    EXPECT_FALSE(w->HideSearchButton->Visible());

    // Links from tiles and search buttons: only http, https and ftp reach the owner.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "-x", "/usr/bin/xterm",
                            "mailto:a@b.example", "http://a b.example/"})
        w->DoOpenLink(w.get(), bad);
    EXPECT_EQ(opened.size(), 1u);
    for (const char* good : {"https://example.org/", "http://example.org/a?b=c", "ftp://ftp.example.org/f"})
        w->DoOpenLink(w.get(), good);
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[1], "https://example.org/");
    EXPECT_EQ(opened[3], "ftp://ftp.example.org/f");
}

// Every key a browser has shortcuts on (any key with Ctrl or Alt, F1 to F24, Enter, Esc, the
// arrows) goes to a browser host and only there (the key goes no further in the window), but the
// keys the window uses itself: the text editing of the search box and the name editor, F2, Ctrl+F,
// the views' arrows and Enter, Esc where it closes something of the window's.
TEST_F(FavoritesWindow, BrowserKeysGoToTheBrowserHost) {
    TSimulatedHostWindowSystem sim;
    const THostWindowHandle host = sim.AddWindow(Window("Quarn Favorites: page", QRect(0, 0, 900, 600)));
    auto w = MakeWindow();
    w->SetHost(&sim, host, kFirefox);
    struct Case {
        const char* name;
        WORD key;
        TShiftState shift;
        bool forwarded;
        uint8_t modifiers;
    } cases[] = {
        {"Alt+Left carries Alt", VK_LEFT, ssAlt, true, hkAlt},
        {"Ctrl+T", 'T', ssCtrl, true, hkCtrl},
        {"Ctrl+Shift+T", 'T', ssCtrl | ssShift, true, hkCtrl | hkShift},
        {"Ctrl+W", 'W', ssCtrl, true, hkCtrl},
        {"Ctrl+Tab", VK_TAB, ssCtrl, true, hkCtrl},
        {"Ctrl+PgDn", VK_NEXT, ssCtrl, true, hkCtrl},
        {"Ctrl+L", 'L', ssCtrl, true, hkCtrl},
        {"F5", VK_F5, 0, true, 0},
        {"Ctrl+plus", VK_OEM_PLUS, ssCtrl, true, hkCtrl},
        {"Ctrl+minus", VK_OEM_MINUS, ssCtrl, true, hkCtrl},
        {"Ctrl+plus on the keypad", VK_ADD, ssCtrl, true, hkCtrl},
        {"F11", VK_F11, 0, true, 0},
        {"Ctrl+Q", 'Q', ssCtrl, true, hkCtrl},
        {"Alt+2", '2', ssAlt, true, hkAlt},
        // Keys the window has no use for go whatever they do in a browser.
        {"Ctrl+Shift+A", 'A', ssCtrl | ssShift, true, hkCtrl | hkShift},
        {"Ctrl+U", 'U', ssCtrl, true, hkCtrl},
        {"Ctrl+B", 'B', ssCtrl, true, hkCtrl},
        {"F3", VK_F3, 0, true, 0},
        {"Ctrl+K", 'K', ssCtrl, true, hkCtrl},
        {"F10", VK_F10, 0, true, 0},
        {"Ctrl+S", 'S', ssCtrl, true, hkCtrl},
        {"Ctrl+Shift+Delete", VK_DELETE, ssCtrl | ssShift, true, hkCtrl | hkShift},
        {"Ctrl+E", 'E', ssCtrl, true, hkCtrl},
        {"Ctrl+Shift+J", 'J', ssCtrl | ssShift, true, hkCtrl | hkShift},
        {"Ctrl+M", 'M', ssCtrl, true, hkCtrl},
        {"F7", VK_F7, 0, true, 0},
        {"Alt+F (a menu)", 'F', ssAlt, true, hkAlt},
        {"Ctrl+Up", VK_UP, ssCtrl, true, hkCtrl},
        {"Ctrl+Enter", VK_RETURN, ssCtrl, true, hkCtrl},
        {"Shift+F5", VK_F5, ssShift, true, hkShift},
        {"F24", VK_F24, 0, true, 0},
        {"Esc with nothing of the window's to close", VK_ESCAPE, 0, true, 0},
        {"Enter stays", VK_RETURN, 0, false, 0},
        {"Shift+Enter stays", VK_RETURN, ssShift, false, 0},
        {"Ctrl alone stays", VK_CONTROL, ssCtrl, false, 0},
        {"Alt alone stays", VK_MENU, ssAlt, false, 0},
        {"Ctrl+Shift alone stays", VK_SHIFT, ssCtrl | ssShift, false, 0},
        {"Tab stays", VK_TAB, 0, false, 0},
        {"Ctrl+Y stays", 'Y', ssCtrl, false, 0},
        {"Ctrl+Shift+Z stays", 'Z', ssCtrl | ssShift, false, 0},
        {"Ctrl+Backspace stays", VK_BACK, ssCtrl, false, 0},
        {"Ctrl+End stays", VK_END, ssCtrl, false, 0},
        {"Shift+Up stays", VK_UP, ssShift, false, 0},
        {"Down stays", VK_DOWN, 0, false, 0},
        {"Left stays", VK_LEFT, 0, false, 0},
        {"Home stays", VK_HOME, 0, false, 0},
        {"Shift+End stays", VK_END, ssShift, false, 0},
        {"Backspace stays", VK_BACK, 0, false, 0},
        {"Ctrl+A stays", 'A', ssCtrl, false, 0},
        {"Ctrl+C stays", 'C', ssCtrl, false, 0},
        {"Ctrl+V stays", 'V', ssCtrl, false, 0},
        {"Ctrl+X stays", 'X', ssCtrl, false, 0},
        {"Ctrl+Z stays", 'Z', ssCtrl, false, 0},
        {"Ctrl+Left stays", VK_LEFT, ssCtrl, false, 0},
        {"Ctrl+Shift+Right stays", VK_RIGHT, ssCtrl | ssShift, false, 0},
        {"F2 stays", VK_F2, 0, false, 0},
        {"a plain letter stays", 'A', 0, false, 0},
        {"Shift+letter stays", 'A', ssShift, false, 0},
        {"Delete stays", VK_DELETE, 0, false, 0},
        {"Ctrl+F opens the search instead", 'F', ssCtrl, false, 0},
        {"Ctrl+Shift+F too", 'F', ssCtrl | ssShift, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = sim.Keys(host).size();
        WORD key = c.key;
        w->KeyDown(key, c.shift);
        Settle();
        const auto keys = sim.Keys(host);
        if (c.forwarded) {
            ASSERT_EQ(keys.size(), before + 1);
            EXPECT_EQ(keys.back(), (THostKeyStroke{c.key, c.modifiers}));
            EXPECT_EQ(key, 0) << "a key handed to the browser went on in the window as well";
            // The keyboard's own map has the key (a key without a keysym would reach no browser).
            EXPECT_NE(KeysymOfVirtualKey(c.key), 0u);
        } else {
            EXPECT_EQ(keys.size(), before);
            EXPECT_FALSE(DecideBrowserKey(c.key, c.shift).HandOn);
        }
    }

    // A held shortcut repeats its key in the window until the stroke has arrived: the keyboard's
    // repeats are that one stroke. A new press of the same key is a stroke of its own, also while
    // the one before is still on its way (Ctrl+T twice quickly opens two tabs, Alt+Left twice goes
    // back twice), and so is a repeat once nothing of its key is on its way.
    struct Press {
        WORD Key;
        TShiftState Shift;
        bool Repeat;
        size_t Sent; // strokes sent so far, counted from the first press
        bool SettleAfter;
    };
    const std::vector<std::pair<const char*, std::vector<Press>>> sequences = {
        {"Ctrl+T held",
         {{'T', ssCtrl, false, 1, false}, {'T', ssCtrl, true, 1, false}, {'T', ssCtrl, true, 1, true}}},
        {"Ctrl+T twice, quickly", {{'T', ssCtrl, false, 1, false}, {'T', ssCtrl, false, 2, true}}},
        {"Ctrl+minus twice, quickly",
         {{VK_OEM_MINUS, ssCtrl, false, 1, false}, {VK_OEM_MINUS, ssCtrl, false, 2, true}}},
        {"Alt+Left twice, quickly", {{VK_LEFT, ssAlt, false, 1, false}, {VK_LEFT, ssAlt, false, 2, true}}},
        {"F3 twice, quickly, then held",
         {{VK_F3, 0, false, 1, false}, {VK_F3, 0, false, 2, false}, {VK_F3, 0, true, 2, true}}},
        {"a repeat with nothing on its way", {{'T', ssCtrl, false, 1, true}, {'T', ssCtrl, true, 2, true}}},
    };
    for (const auto& [name, presses] : sequences) {
        SCOPED_TRACE(name);
        const size_t before = sim.Keys(host).size();
        for (const Press& p : presses) {
            const TCurrentKeyPress press(1 | (p.Repeat ? kKeyDataRepeat : 0));
            WORD key = p.Key;
            w->KeyDown(key, p.Shift);
            EXPECT_EQ(key, 0);
            EXPECT_EQ(sim.Keys(host).size(), before + p.Sent);
            if (p.SettleAfter)
                Settle();
        }
    }

    // Ctrl+F shows a hidden search panel and consumes the key.
    w->SetSearchPanelVisible(false);
    WORD f = 'F';
    w->KeyDown(f, ssCtrl);
    EXPECT_EQ(f, 0);
    EXPECT_TRUE(w->SearchPanel->Visible());
    // Esc hides it again only when the user keeps it hidden.
    WORD esc = VK_ESCAPE;
    w->KeyDown(esc, 0);
    EXPECT_TRUE(w->SearchPanel->Visible());
    Settle(); // the Esc handed on has arrived: the next one is not typed after it
    store.WriteBoolean("ShowSearch", false);
    esc = VK_ESCAPE;
    w->KeyDown(esc, 0);
    EXPECT_FALSE(w->SearchPanel->Visible());

    // The standalone window has no browser to hand keys to.
    const size_t before = sim.Keys(host).size();
    w->SetHost(&sim, host, -1);
    WORD t = 'T';
    w->KeyDown(t, ssCtrl);
    EXPECT_EQ(sim.Keys(host).size(), before);
}

// After a handed-on stroke the keyboard comes back to the window only when the page tells that the
// stroke's own key reached it (zoom, Esc, a punctuation key as the browser names it) or a page loaded
// anew has it (reload), no menu of the browser's lies over it, and the page's tab is still in front.
// A page that only tells it has the keyboard (the browser took the focus for the stroke, its report
// came late) or that saw another key keeps the keyboard where the browser put it (a new tab, the
// address bar, a panel, a menu), whatever the key. Each stroke's follow step decides once (counted).
// Keys typed while a stroke is on its way follow it to the browser, in order.
TEST_F(FavoritesWindow, AfterAHandedOnStrokeTheKeyboardComesBackOnlyWhenItsKeyReachedThePage) {
    THeldKeysSystem sim;
    const QRect outer(0, 0, 900, 600), area(0, 100, 900, 500);
    const THostWindowHandle host = sim.AddWindow(Window("Quarn Favorites: page", outer));
    auto w = MakeWindow();
    w->SetHost(&sim, host, kFirefox);
    w->Show();
    const THostWindowHandle guest = w->GuestHandle();
    ASSERT_NE(guest, 0u);
    // The next moment of the clock the reports are kept in: what is told from then on is later than
    // what was told before.
    const auto nextMoment = [] {
        const int64_t now = MonotonicMs();
        while (MonotonicMs() == now)
            QThread::msleep(1);
    };
    const auto waitForFollowStep = [&](int count) {
        return WaitFor(
            [&] {
                QApplication::processEvents();
                return w->FollowSteps() >= count;
            },
            std::chrono::seconds(20), true);
    };
    // What the page tells once the stroke arrived: its key reached it, pressed and released (as the
    // browser's key code), only its release did, another key did, it only has the keyboard, it lost it, or
    // the page was loaded anew.
    enum TReport { kKeyReached, kUpOnly, kOtherKey, kFocusOnly, kLost, kReloaded };
    const struct {
        const char* Name;
        WORD Key;
        TShiftState Shift;
        TReport After;
        int PageCode; // the browser's key code of the key released in the page
        bool Menu;    // a menu of the browser's over the page
        const char* Title;
        bool Back;
    } rows[] = {
        {"Ctrl+0: zoomed", '0', ssCtrl, kKeyReached, '0', false, "Quarn Favorites: page", true},
        {"Ctrl+plus: Firefox's '='", VK_OEM_PLUS, ssCtrl | ssShift, kKeyReached, 61, false,
         "Quarn Favorites: page", true},
        {"Esc", VK_ESCAPE, 0, kKeyReached, VK_ESCAPE, false, "Quarn Favorites: page", true},
        {"F5: the page reloaded with the keyboard", VK_F5, 0, kReloaded, 0, false, "Quarn Favorites: page",
         true},
        {"Ctrl+Shift+A: the focus told late, the key did not reach the page", 'A', ssCtrl | ssShift,
         kFocusOnly, 0, false, "Quarn Favorites: page", false},
        {"Ctrl+Shift+A: only the key's release reached the page, its press opened a panel", 'A',
         ssCtrl | ssShift, kUpOnly, 'A', false, "Quarn Favorites: page", false},
        {"Ctrl+J: the page saw only another key", 'J', ssCtrl, kOtherKey, 'K', false, "Quarn Favorites: page",
         false},
        {"Ctrl+J: the page saw J without Ctrl", 'J', ssCtrl, kOtherKey, 'J', false, "Quarn Favorites: page",
         false},
        {"Ctrl+L: the address bar", 'L', ssCtrl, kLost, 0, false, "Quarn Favorites: page", false},
        {"Ctrl+T: a new tab", 'T', ssCtrl, kLost, 0, false, "New Tab", false},
        {"Alt+F: a menu over the page", 'F', ssAlt, kKeyReached, 'F', true, "Quarn Favorites: page", false},
        {"Esc with another tab in front", VK_ESCAPE, 0, kKeyReached, VK_ESCAPE, false, "Another page", false},
    };
    const auto modifiersOf = [](TShiftState shift) {
        return uint8_t(((shift & ssShift) ? hkShift : 0) | ((shift & ssCtrl) ? hkCtrl : 0) |
                       ((shift & ssAlt) ? hkAlt : 0));
    };
    int keysReleased = 0, loads = 0;
    QString page = QStringLiteral("page0");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        // Before the stroke the page has the keyboard in the browser (told before the stroke), then
        // not, while the window has it.
        sim.SetTitle(host, "Quarn Favorites: page");
        sim.SetMenuShown(host, false);
        sim.ReportPageKeyboard(area, outer, true, page, true, 0, TPageKey{keysReleased, 0, 0});
        sim.ReportPageKeyboard(area, outer, false, page, true, 0, TPageKey{keysReleased, 0, 0});
        nextMoment();
        const size_t taken = sim.KeyboardTakenBack().size();
        const int steps = w->FollowSteps();
        WORD key = r.Key;
        w->KeyDown(key, r.Shift);
        EXPECT_EQ(key, 0);
        sim.SetTitle(host, r.Title);
        sim.SetMenuShown(host, r.Menu);
        switch (r.After) {
        case kKeyReached:
            sim.ReportPageKeyboard(area, outer, true, page, true, 0,
                                   TPageKey{++keysReleased, r.PageCode, modifiersOf(r.Shift), true});
            break;
        case kUpOnly:
            sim.ReportPageKeyboard(area, outer, true, page, true, 0,
                                   TPageKey{++keysReleased, r.PageCode, modifiersOf(r.Shift), false});
            break;
        case kOtherKey:
            sim.ReportPageKeyboard(
                area, outer, true, page, true, 0,
                TPageKey{++keysReleased, r.PageCode, r.PageCode == r.Key ? uint8_t(0) : hkCtrl, true});
            break;
        case kFocusOnly:
            sim.ReportPageKeyboard(area, outer, true, page, true, 0, TPageKey{keysReleased, 0, 0});
            break;
        case kLost:
            sim.ReportPageKeyboard(area, outer, false, page, true, 1, TPageKey{keysReleased, 0, 0});
            break;
        case kReloaded:
            page = QStringLiteral("page%1").arg(++loads);
            keysReleased = 0;
            sim.ReportPageKeyboard(area, outer, true, page, true, 0, TPageKey{0, 0, 0});
            break;
        }
        ASSERT_TRUE(waitForFollowStep(steps + 1));
        EXPECT_EQ(w->FollowSteps(), steps + 1);
        EXPECT_EQ(sim.KeyboardTakenBack().size(), taken + (r.Back ? 1 : 0));
        if (r.Back && !sim.KeyboardTakenBack().empty())
            EXPECT_EQ(sim.KeyboardTakenBack().back(), guest);
    }

    // Keys typed while a stroke is on its way follow it, letters and Enter too, in order; the earlier
    // stroke's follow step leaves the keyboard to the later ones, whose last one decides.
    sim.SetTitle(host, "Quarn Favorites: page");
    sim.SetMenuShown(host, false);
    sim.ReportPageKeyboard(area, outer, false, page, true, 1, TPageKey{keysReleased, 0, 0});
    nextMoment();
    const size_t taken = sim.KeyboardTakenBack().size();
    const size_t sent = sim.Keys(host).size();
    sim.Hold = true;
    const std::vector<std::pair<WORD, TShiftState>> typed = {{'T', ssCtrl}, {'G', 0},      {'I', ssShift},
                                                             {VK_BACK, 0},  {'F', ssCtrl}, {VK_RETURN, 0}};
    for (const auto& [k, shift] : typed) {
        WORD key = k;
        w->KeyDown(key, shift);
        EXPECT_EQ(key, 0) << "key " << k << " stayed in the window while a stroke was on its way";
    }
    EXPECT_EQ(sim.Keys(host).size(), sent);
    const int steps = w->FollowSteps();
    sim.Release();
    // Enter, the last of them, reached the page.
    sim.ReportPageKeyboard(area, outer, true, page, true, 0, TPageKey{++keysReleased, VK_RETURN, 0, true});
    ASSERT_TRUE(waitForFollowStep(steps + int(typed.size())));
    const std::vector<THostKeyStroke> keys = sim.Keys(host);
    ASSERT_EQ(keys.size(), sent + typed.size());
    for (size_t i = 0; i < typed.size(); ++i)
        EXPECT_EQ(keys[sent + i].VirtualKey, typed[i].first);
    EXPECT_EQ(sim.KeyboardTakenBack().size(), taken + 1) << "the last stroke, once it arrived";
    // With nothing on its way, a letter is the window's again.
    WORD letter = 'G';
    w->KeyDown(letter, 0);
    EXPECT_NE(letter, 0);

    // A stroke that leaves the keyboard on the page, and letters the person typed that reached the
    // page (they followed the stroke, or came before the window took the keyboard back): the keyboard
    // comes back at once, and the letters are typed into the search box, in order.
    sim.ReportPageKeyboard(area, outer, false, page, true, 1, TPageKey{keysReleased, 0, 0, false, 3, "xyz"});
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return !w->Following();
        },
        std::chrono::seconds(20), true));
    nextMoment();
    w->SearchEdit->SetFocus();
    w->SearchEdit->SetText(QString());
    const size_t takenBefore = sim.KeyboardTakenBack().size();
    const int stepsBefore = w->FollowSteps();
    WORD zero = '0';
    w->KeyDown(zero, ssCtrl);
    sim.ReportPageKeyboard(area, outer, true, page, true, 1,
                           TPageKey{keysReleased += 3, 'B', 0, true, 5, QStringLiteral("xyzab")});
    ASSERT_TRUE(waitForFollowStep(stepsBefore + 1));
    EXPECT_EQ(sim.KeyboardTakenBack().size(), takenBefore + 1);
    EXPECT_EQ(w->SearchEdit->Text(), QStringLiteral("ab"));
}

TEST_F(FavoritesWindow, AGoneHostRemovesTheWindowExactlyOnce) {
    TSimulatedHostWindowSystem sim;
    const THostWindowHandle host = sim.AddWindow(Window("Quarn Favorites: page", QRect(10, 20, 700, 500)));
    auto w = MakeWindow();
    w->SetHost(&sim, host, kFirefox);
    int removed = 0;
    w->OnRemoveForm = [&](TFavoritesWindowForm*) { ++removed; };
    w->Show();
    // The window as the simulation knows it (a window of its own placed over the page).
    ASSERT_EQ(sim.AddWindow(Window("guest", QRect(), w->GuestHandle())), w->GuestHandle());
    // While the host lives, ticks keep the window over its page and close nothing.
    w->CheckSizeTimer()->Fire();
    EXPECT_EQ(sim.PlacedOver(w->GuestHandle()), host);
    EXPECT_EQ(sim.Placement(w->GuestHandle()), QRect(10, 20, 700, 500));
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(w->Ready());

    sim.CloseWindow(host);
    w->CheckSizeTimer()->Fire();
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(w->Closing());
    EXPECT_FALSE(w->Ready());
    EXPECT_FALSE(w->CheckSizeTimer()->Enabled());
    EXPECT_FALSE(w->Widget()->isVisible());
    // Every other way of closing now finds it closing.
    w->Perform(WM_CLOSE);
    w->Perform(WM_DESTROY);
    TMessage move{WM_MOUSEMOVE, 0, 0, 0};
    bool handled = false;
    w->ApplicationEvents1Message(move, handled);
    w->CloseFromInside();
    w->CheckSizeTimer()->Fire();
    EXPECT_EQ(removed, 1);

    // A forwarded message that finds the host gone closes a window just the same.
    const THostWindowHandle other = sim.AddWindow(Window("Quarn Favorites: two", QRect(0, 0, 300, 300)));
    auto second = MakeWindow();
    second->SetHost(&sim, other, kFirefox);
    int secondRemoved = 0;
    second->OnRemoveForm = [&](TFavoritesWindowForm*) { ++secondRemoved; };
    sim.CloseWindow(other);
    second->ApplicationEvents1Message(move, handled);
    second->Perform(WM_CLOSE);
    EXPECT_EQ(secondRemoved, 1);
}

TEST_F(FavoritesWindow, TheStandaloneWindowOpensOnceAndFreesItselfWhenClosed) {
    std::vector<QString> viaOpener;
    SetURLOpenerHookForTests([&](const QString& url) {
        viaOpener.push_back(url);
        return true;
    });
    TFavoritesWindowForm* w = ShowStandaloneFavoritesWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ShowStandaloneFavoritesWindow(), w);
    EXPECT_EQ(StandaloneFavoritesWindow(), w);
    EXPECT_TRUE(w->Standalone());
    EXPECT_EQ(w->Perform(StandaloneQueryMessage), 1);
    QPointer<QWidget> host = w->Widget()->parentWidget();
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->isWindow());
    EXPECT_EQ(host->windowTitle(), "Quarn Favorites");
    // The window fills its host, also after the host changes size.
    host->showNormal();
    host->resize(640, 480);
    ASSERT_TRUE(WaitFor([&] { return w->Width() == host->width() && w->Height() == host->height(); },
                        std::chrono::seconds(10), true));
    EXPECT_EQ(w->Left(), 0);
    // A mouse move over the window gives it the focus back when no control of the program has it.
    host->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return host->isActiveWindow(); }, std::chrono::seconds(10), true));
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), QPointF(20, 20), host->mapToGlobal(QPointF(20, 20)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host->windowHandle(), &move);
    EXPECT_TRUE(w->Widget()->hasFocus());
    // Links go to the checked opener, web addresses only.
    w->DoOpenLink(w, "https://example.org/page");
    w->DoOpenLink(w, "file:///etc/passwd");
    EXPECT_EQ(viaOpener, std::vector<QString>{"https://example.org/page"});

    // Closing the host window frees both.
    std::weak_ptr<bool> alive = w->Alive();
    host->close();
    EXPECT_EQ(StandaloneFavoritesWindow(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return alive.expired() && !host; }, std::chrono::seconds(10), true));
    // A later call opens a new one; a host window destroyed under it (its child widgets with it)
    // closes and frees it as well.
    TFavoritesWindowForm* again = ShowStandaloneFavoritesWindow();
    ASSERT_NE(again, nullptr);
    std::weak_ptr<bool> againAlive = again->Alive();
    delete again->Widget()->parentWidget();
    ASSERT_TRUE(WaitFor([&] { return againAlive.expired(); }, std::chrono::seconds(10), true));
    EXPECT_EQ(StandaloneFavoritesWindow(), nullptr);
    // And the shutdown's close.
    TFavoritesWindowForm* third = ShowStandaloneFavoritesWindow();
    ASSERT_NE(third, nullptr);
    std::weak_ptr<bool> thirdAlive = third->Alive();
    CloseStandaloneFavoritesWindow();
    ASSERT_TRUE(WaitFor([&] { return thirdAlive.expired(); }, std::chrono::seconds(10), true));
}

TEST_F(FavoritesWindow, TheProgramsQuitIsNotHeldUpByAnOpenStandaloneWindow) {
    // "exit" and the termination signals end the manager through the application's quit, which
    // first asks every window to close: the open standalone window must let it go.
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false); // as in the program
    TFavoritesWindowForm* w = ShowStandaloneFavoritesWindow();
    ASSERT_NE(w, nullptr);
    std::weak_ptr<bool> alive = w->Alive();
    QPointer<QWidget> host = w->Widget()->parentWidget();
    QTimer quit, giveUp;
    quit.setSingleShot(true);
    giveUp.setSingleShot(true);
    QObject::connect(&quit, &QTimer::timeout, [] { QCoreApplication::quit(); });
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    quit.start(0);
    giveUp.start(20000);
    const int code = QApplication::exec();
    giveUp.stop();
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
    EXPECT_EQ(code, 0) << "the quit was refused";
    // The window went the way every close goes: freed with its host.
    EXPECT_EQ(StandaloneFavoritesWindow(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return alive.expired() && !host; }, std::chrono::seconds(10), true));
}

TEST_F(FavoritesWindow, TheFirstSelectionOfTheRootTabOffersTheImportOnce) {
    struct Case {
        const char* name;
        bool importDone;
        int asks;
    } cases[] = {{"no import yet", false, 1}, {"an import was done", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.DeleteNode("FirstSelect");
        store.WriteBoolean("Import\\Done", c.importDone);
        int asks = 0;
        TFavoritesWindowServices services;
        services.AskImport = [&] {
            ++asks;
            return false;
        };
        SetFavoritesWindowServices(services);
        auto w = MakeWindow();
        // Another folder's tab first: nothing yet.
        w->FirstSelection(false);
        Settle();
        EXPECT_EQ(asks, 0);
        EXPECT_TRUE(store.ReadBoolean("FirstSelect", true));
        // The root's own tab, again and again.
        w->FirstSelection(true);
        w->FirstSelection(true);
        Settle();
        w->FirstSelection(true);
        Settle();
        EXPECT_EQ(asks, c.asks);
        EXPECT_FALSE(store.ReadBoolean("FirstSelect", true));
        EXPECT_FALSE(w->FirstSelectPending());
        // A later window never asks.
        auto later = MakeWindow();
        later->FirstSelection(true);
        Settle();
        EXPECT_EQ(asks, c.asks);
    }
    // Yes opens the import window.
    store.DeleteNode("FirstSelect");
    store.WriteBoolean("Import\\Done", false);
    int imports = 0;
    TFavoritesWindowServices services;
    services.AskImport = [] { return true; };
    services.RunImportWindow = [&] { ++imports; };
    SetFavoritesWindowServices(services);
    auto w = MakeWindow();
    w->FirstSelection(true);
    ASSERT_TRUE(WaitFor([&] { return imports == 1; }, std::chrono::seconds(10), true));
}

TEST_F(FavoritesWindow, SearchButtonsFollowTheirNotices) {
    TSearchBtnController& controller = *SearchBtnController();
    const size_t stored = controller.FindByField(QString(), nullptr).size();
    auto w = MakeWindow();
    ASSERT_EQ(w->SearchButtons().size(), stored);
    // The stored buttons come in their order.
    for (size_t i = 1; i < w->SearchButtons().size(); ++i)
        EXPECT_LE(w->SearchButtons()[i - 1]->Entity()->SortOrderNum(),
                  w->SearchButtons()[i]->Entity()->SortOrderNum());

    // A button stored elsewhere (another window, the online account) appears through its notice.
    TGUID id;
    ASSERT_TRUE(AddSearchButton(controller, "Find", "https://find.example/?q=<search>", 90, &id));
    ASSERT_TRUE(
        WaitFor([&] { return w->SearchButtons().size() == stored + 1; }, std::chrono::seconds(10), true));
    TSearchButton* added = w->SearchButtons().back().get();
    EXPECT_EQ(added->Caption(), "Find");
    EXPECT_EQ(added->Parent(), w->SearchPanel);
    // A second create notice for a button it shows adds nothing.
    MsgProvider()->PostEntityMessage(std::make_unique<TEntityMessage>(id, SearchBtnsEntitySet, eaCreate));
    Settle();
    WaitFor([] { return MsgProvider()->PendingCount() == 0; }, std::chrono::seconds(5), true);
    Settle();
    EXPECT_EQ(w->SearchButtons().size(), stored + 1);

    // Its click searches with the words in the box through its template.
    w->SearchEdit->SetText("a+b c");
    added->Click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://find.example/?q=a%2Bb%20c");

    // A button whose template is not a web address opens nothing.
    TGUID local;
    ASSERT_TRUE(AddSearchButton(controller, "Local", "file:///tmp/<search>", 91, &local));
    ASSERT_TRUE(
        WaitFor([&] { return w->SearchButtons().size() == stored + 2; }, std::chrono::seconds(10), true));
    w->SearchButtons().back()->Click();
    EXPECT_EQ(opened.size(), 1u);

    // Deleting goes through its remove notice.
    std::unique_ptr<TAbstractEntity> entity = controller.FindById(id);
    ASSERT_TRUE(entity);
    controller.Delete(entity);
    ASSERT_TRUE(
        WaitFor([&] { return w->SearchButtons().size() == stored + 1; }, std::chrono::seconds(10), true));
    for (const auto& b : w->SearchButtons())
        EXPECT_NE(b->Entity()->ID(), id);
    // Notices of other actions change nothing.
    MsgProvider()->PostEntityMessage(std::make_unique<TEntityMessage>(local, SearchBtnsEntitySet, eaModify));
    WaitFor([] { return MsgProvider()->PendingCount() == 0; }, std::chrono::seconds(5), true);
    Settle();
    EXPECT_EQ(w->SearchButtons().size(), stored + 1);
}

TEST_F(FavoritesWindow, RegisteredMessagesAndTheStackWidth) {
    // A stack width of 1 or less starts the stack collapsed; the first page restores it.
    store.WriteInteger("StackWidth", 1);
    auto w = MakeWindow();
    EXPECT_TRUE(w->Splitter->Minimized());
    EXPECT_EQ(w->Perform(StackFirstItemMessage), 1);
    EXPECT_FALSE(w->Splitter->Minimized());
    EXPECT_GT(w->pnlStack->Width(), 1);

    store.WriteInteger("StackWidth", 230);
    auto wide = MakeWindow();
    EXPECT_FALSE(wide->Splitter->Minimized());
    EXPECT_EQ(wide->pnlStack->Width(), 230);

    // Narrower than its tiles need for their option buttons: the stack starts, and the splitter
    // stops, at the narrowest width that shows them; a drag to the edge still collapses it.
    const int narrowest = wide->StackContainer->MinWidthForOptionButtons();
    EXPECT_GT(narrowest, 40);
    EXPECT_LT(narrowest, 230);
    store.WriteInteger("StackWidth", 40);
    auto narrow = MakeWindow();
    EXPECT_EQ(narrow->pnlStack->Width(), narrowest);
    for (const auto& [asked, given] : {std::pair{40, narrowest}, {narrowest + 5, narrowest + 5}, {1, 1}}) {
        int size = asked;
        bool accept = true;
        narrow->Splitter->OnCanResize(narrow->Splitter, size, accept);
        EXPECT_EQ(size, given) << asked;
    }

    // Inside a browser the window answers that it is not standalone.
    TSimulatedHostWindowSystem sim;
    const THostWindowHandle host = sim.AddWindow(Window("Quarn Favorites: page", QRect(0, 0, 500, 400)));
    w->SetHost(&sim, host, kFirefox);
    EXPECT_EQ(w->Perform(StandaloneQueryMessage), 0);

    // The content is disabled while a tile's dialog runs, and enabled again.
    w->Perform(EnableContentMessage, 0, 1);
    EXPECT_FALSE(w->ContentEnabled());
    EXPECT_FALSE(w->pnlLeft->Enabled());
    EXPECT_FALSE(w->pnlStack->Enabled());
    w->Perform(EnableContentMessage, 0, 0);
    EXPECT_TRUE(w->ContentEnabled());
    EXPECT_TRUE(w->pnlLeft->Enabled());

    // The context menu of the window itself is swallowed.
    EXPECT_EQ(w->Perform(WM_CONTEXTMENU), 0);
}

TEST_F(FavoritesWindow, TheSkinPlacesTheControls) {
    std::set<std::pair<QString, QString>> asked;
    SetSkinQueryObserver([&](const QString& e, const QString& p) { asked.insert({e, p}); });
    auto w = MakeWindow();
    SetSkinQueryObserver(nullptr);
    // Every element the window asks for is in the default skin and its catalogue, and so is every
    // metric the window reads from its own element.
    QFile doc(QStringLiteral(QUARN_FIXTURES_DIR "/../../docs/skin.md"));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString catalogue = QString::fromUtf8(doc.readAll());
    std::set<QString> elements;
    for (const auto& [e, p] : asked)
        elements.insert(e);
    for (const QString& e : {FavoritesFormElement::Form, FavoritesFormElement::Splitter,
                             FavoritesFormElement::SearchPanel, FavoritesFormElement::NavigationPanel,
                             FavoritesFormElement::NavigationBar, FavoritesFormElement::SettingsButton,
                             FavoritesFormElement::FeedbackButton, FavoritesFormElement::ShowSearchButton,
                             FavoritesFormElement::HideSearchButton, FavoritesFormElement::SearchButton}) {
        SCOPED_TRACE(e.toStdString());
        EXPECT_TRUE(elements.count(e));
        EXPECT_TRUE(TSkinElementsHelper(e, w->SkinStorage()).HasElements());
        EXPECT_TRUE(catalogue.contains("### Element `" + e + "`"));
    }
    const int at = catalogue.indexOf("### Element `FavoritesForm`");
    const QString block = catalogue.mid(at, catalogue.indexOf("\n### ", at + 5) - at);
    TSkinElementsHelper form(FavoritesFormElement::Form, w->SkinStorage());
    int metrics = 0;
    for (const auto& [e, p] : asked) {
        if (e != FavoritesFormElement::Form ||
            !(p.contains("Offset") || p.contains("Size") || p.contains("Height") || p.contains("Width") ||
              p.contains("Between")))
            continue;
        ++metrics;
        EXPECT_NE(form.FindProperty(p), nullptr) << p.toStdString();
        EXPECT_TRUE(block.contains("| `" + p + "` |")) << p.toStdString();
    }
    EXPECT_EQ(metrics, 16);

    ASSERT_NE(w->SkinStorage(), nullptr) << "the default skin beside the programs";
    // The metrics come from the "FavoritesForm" element, not the defaults.
    EXPECT_EQ(w->Metrics().SearchEditOffset, QSize(110, 12));
    EXPECT_EQ(w->Metrics().NavigationPanelHeight, 38);
    w->SetBounds(0, 0, 1200, 700);
    const TFavoritesFormLayout expected =
        ArrangeFavoritesForm(w->Metrics(), w->SearchPanel->Width(), w->NavigationPanel->Width(),
                             w->NavigationBar->Height(), std::vector<int>(w->SearchButtons().size(), 0));
    EXPECT_EQ(w->SearchPanel->Height(), 78);
    EXPECT_EQ(w->SearchEdit->BoundsRect().ToQRect(), expected.SearchEdit);
    EXPECT_EQ(w->WebSearchButton->BoundsRect().ToQRect(), expected.WebSearchButton);
    EXPECT_EQ(w->SettingsButton->BoundsRect().ToQRect(), expected.SettingsButton);
    EXPECT_EQ(w->NavigationBar->BoundsRect().ToQRect(), expected.NavigationBar);
    EXPECT_EQ(w->HideSearchButton->BoundsRect(), w->ShowSearchButton->BoundsRect());
    // The left part and the stack share the width, the splitter between them.
    EXPECT_EQ(w->pnlStack->Left() + w->pnlStack->Width(), 1200);
    EXPECT_EQ(w->Splitter->Left() + w->Splitter->Width(), w->pnlStack->Left());
    EXPECT_EQ(w->pnlLeft->Width(), w->Splitter->Left());
}

TEST_F(FavoritesWindow, TheFolderTabsDriveTheNavigationBarAndTheFirstSelection) {
    const TGUID root = FavEntityController()->FindSpecialFolder(fetFavRootFolder)->ID();
    const QString rootName = FavEntityController()->FindSpecialFolder(fetFavRootFolder)->Name();
    std::vector<TGUID> folders;
    for (const char* name : {"Work", "Home"}) {
        TFavFolder folder(CreateEntityGUID());
        folder.SetParentID(root);
        folder.SetName(name);
        ASSERT_TRUE(FavEntityController()->StoreFavorite(folder));
        folders.push_back(folder.ID());
    }
    int asks = 0;
    TFavoritesWindowServices services;
    services.AskImport = [&] {
        ++asks;
        return false;
    };
    SetFavoritesWindowServices(services);
    auto w = MakeWindow();
    ASSERT_NE(w->RootFolder, nullptr);
    ASSERT_NE(w->StackContainer, nullptr);
    EXPECT_EQ(w->RootFolder->Parent(), w->pnlFavMain);
    EXPECT_EQ(w->StackContainer->Parent(), w->pnlStack);
    int rootTab = -1, workTab = -1;
    ASSERT_NE(w->RootFolder->FindFolderView(w->RootFolder->RootFolderID(), &rootTab), nullptr);
    ASSERT_NE(w->RootFolder->FindFolderView(folders[0], &workTab), nullptr);
    ASSERT_NE(rootTab, workTab);

    // The bar shows the path of the activated tab's folder; a folder's tab makes no offer.
    auto path = [&] {
        std::vector<QString> captions;
        for (const auto& item : w->NavigationBar->PathItems)
            captions.push_back(item->Caption);
        return captions;
    };
    w->RootFolder->ActivePage()->SetActiveTab(workTab);
    Settle();
    EXPECT_EQ(path(), (std::vector<QString>{rootName, "Work"}));
    EXPECT_EQ(asks, 0);
    // The root's own tab, the first time: the offer, once.
    w->RootFolder->ActivePage()->SetActiveTab(workTab);
    w->RootFolder->ActivePage()->SetActiveTab(rootTab);
    Settle();
    EXPECT_EQ(path(), std::vector<QString>{rootName});
    EXPECT_EQ(asks, 1);
    EXPECT_FALSE(store.ReadBoolean("FirstSelect", true));
    // A path button of the bar shows its folder in the tabs; no second offer.
    w->RootFolder->ActivePage()->SetActiveTab(workTab);
    w->NavigationBar->OnFolderSelected(w->NavigationBar, root);
    Settle();
    EXPECT_EQ(w->RootFolder->ActivePage()->ActiveTabIndex(), rootTab);
    EXPECT_EQ(asks, 1);
    // Links of the views and the stack reach the owner as the window's own.
    w->RootFolder->OnLinkClick(w->RootFolder, "https://tabs.example/");
    w->RootFolder->OnLinkClick(w->RootFolder, "file:///etc/passwd");
    EXPECT_EQ(opened, std::vector<QString>{"https://tabs.example/"});
}

TEST_F(FavoritesWindow, F2OverAFolderTileRenamesItFromWhereverTheKeyboardIs) {
    const TGUID root = FavEntityController()->FindSpecialFolder(fetFavRootFolder)->ID();
    TFavFolder folder(CreateEntityGUID());
    folder.SetParentID(root);
    folder.SetName("Work");
    ASSERT_TRUE(FavEntityController()->StoreFavorite(folder));
    TFavoritesWindowServices services;
    services.AskImport = [] { return false; };
    SetFavoritesWindowServices(services);
    auto w = MakeWindow();
    w->SetBounds(30, 30, 1000, 700);
    w->Show();
    TFavView* view = w->RootFolder->ActiveView();
    ASSERT_NE(view, nullptr);
    TViewItemFolderControl* tile = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            view->Items->Lock();
            const int i = view->Items->IndexOfID(folder.ID());
            tile = i < 0 ? nullptr : dynamic_cast<TViewItemFolderControl*>(view->Items->Get(i)->Control());
            view->Items->Unlock();
            return tile && tile->Visible();
        },
        std::chrono::seconds(30)));
    QCursor::setPos(tile->ClientToScreen(QPoint(tile->Width() / 2, tile->Height() / 2)));

    // The key reaches the window first (the keyboard is not in the view): the tile's editor opens
    // and the key goes no further.
    WORD key = VK_F2;
    w->KeyDown(key, 0);
    EXPECT_EQ(key, 0);
    ASSERT_NE(tile->RenameEdit(), nullptr);
    EXPECT_TRUE(tile->RenameEdit()->Editing());
    EXPECT_EQ(tile->RenameEdit()->Edit()->text(), "Work");

    // With a modifier it is not the rename key.
    tile->RenameEdit()->Hide();
    key = VK_F2;
    w->KeyDown(key, ssCtrl);
    EXPECT_EQ(key, VK_F2);
    EXPECT_FALSE(tile->RenameEdit()->Editing());

    // F2 while a name is typed, as the window system delivers it to the editor (the window sees
    // it first): the editor stays open with what was typed, and Enter stores that.
    w->Widget()->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return w->Widget()->isActiveWindow(); }, std::chrono::seconds(10), true));
    key = VK_F2;
    w->KeyDown(key, 0);
    ASSERT_TRUE(tile->RenameEdit()->Editing());
    QLineEdit* line = tile->RenameEdit()->Edit();
    ASSERT_TRUE(WaitFor([&] { return line->hasFocus(); }, std::chrono::seconds(10), true));
    line->selectAll();
    for (QChar c : QStringLiteral("Projects2"))
        uitest::Key(line, 0, QString(c));
    uitest::Key(line, Qt::Key_F2);
    EXPECT_TRUE(tile->RenameEdit()->Editing());
    EXPECT_EQ(line->text(), "Projects2");
    EXPECT_TRUE(line->hasFocus());
    uitest::Key(line, Qt::Key_Return);
    EXPECT_FALSE(tile->RenameEdit()->Editing());
    const std::unique_ptr<TFavEntity> stored = FindFav(folder.ID());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Name(), "Projects2");
}

} // namespace

// One answer per key: handed on or kept, stepping aside for a question or not. Only a key handed on
// steps aside.
TEST(FavoritesWindowKeys, EachKeyGetsOneDecision) {
    const struct {
        const char* Name;
        WORD Key;
        TShiftState Shift;
        TKeyDecision Decision; // HandOn, StepAside
    } rows[] = {
        {"Ctrl+T", 'T', ssCtrl, {true, false}},
        {"Ctrl+Shift+A", 'A', ssCtrl | ssShift, {true, false}},
        {"Ctrl+J", 'J', ssCtrl, {true, false}},
        {"F5", VK_F5, 0, {true, false}},
        {"Esc", VK_ESCAPE, 0, {true, false}},
        {"Ctrl+Q", 'Q', ssCtrl, {true, true}},
        {"Ctrl+W", 'W', ssCtrl, {true, true}},
        {"Alt+F4", VK_F4, ssAlt, {true, true}},
        {"F7", VK_F7, 0, {true, true}},
        {"Alt+F", 'F', ssAlt, {true, false}},
        {"Alt+Shift+F", 'F', ssAlt | ssShift, {true, false}},
        {"Ctrl+Alt+F", 'F', ssCtrl | ssAlt, {true, false}},
        {"Alt+2", '2', ssAlt, {true, false}},
        {"Alt+Left", VK_LEFT, ssAlt, {true, false}},
        {"Ctrl+A stays", 'A', ssCtrl, {false, false}},
        {"Ctrl+F stays", 'F', ssCtrl, {false, false}},
        {"Enter stays", VK_RETURN, 0, {false, false}},
        {"a letter stays", 'Q', 0, {false, false}},
        {"Shift+F7: no question", VK_F7, ssShift, {true, false}},
        {"Ctrl alone stays", VK_CONTROL, ssCtrl, {false, false}},
        {"Alt alone stays", VK_MENU, ssAlt, {false, false}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        const TKeyDecision d = DecideBrowserKey(r.Key, r.Shift);
        EXPECT_EQ(d.HandOn, r.Decision.HandOn);
        EXPECT_EQ(d.StepAside, r.Decision.StepAside);
    }
}

TEST_F(FavoritesWindow, AKeyThatMayBringUpABrowserQuestionAsksTheWindowToStepAside) {
    TSimulatedHostWindowSystem sim;
    const THostWindowHandle host = sim.AddWindow(Window("Quarn Favorites: page", QRect(0, 0, 900, 600)));
    auto w = MakeWindow();
    w->SetHost(&sim, host, kFirefox);
    int asked = 0;
    w->OnBrowserQuestionKey = [&](TFavoritesWindowForm* form) {
        EXPECT_EQ(form, w.get());
        ++asked;
    };
    const struct {
        const char* Name;
        WORD Key;
        TShiftState Shift;
        bool MayAsk;
    } cases[] = {
        {"Ctrl+Q", 'Q', ssCtrl, true},    {"Ctrl+Shift+Q", 'Q', ssCtrl | ssShift, true},
        {"Ctrl+W", 'W', ssCtrl, true},    {"Ctrl+Shift+W", 'W', ssCtrl | ssShift, true},
        {"Ctrl+F4", VK_F4, ssCtrl, true}, {"Alt+F4", VK_F4, ssAlt, true},
        {"Ctrl+T", 'T', ssCtrl, false},   {"Ctrl+R", 'R', ssCtrl, false},
        {"F4 alone", VK_F4, 0, false},    {"Ctrl+Alt+Q", 'Q', ssCtrl | ssAlt, false},
        {"Ctrl+P", 'P', ssCtrl, true},    {"Ctrl+Shift+Delete", VK_DELETE, ssCtrl | ssShift, true},
        {"F7", VK_F7, 0, true},           {"Shift+F7", VK_F7, ssShift, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DecideBrowserKey(c.Key, c.Shift).StepAside, c.MayAsk);
        const int before = asked;
        WORD key = c.Key;
        w->KeyDown(key, c.Shift);
        Settle();
        // Asked once for a key handed on that may bring up a question, never for another.
        EXPECT_EQ(asked, before + (c.MayAsk ? 1 : 0));
    }
}

// A window manager's close of a window over a browser window (Alt+F4, a task bar's close) is the
// browser window's: it is asked to close, and the favorites window stays (it goes with its page)
// out of the way of what the browser may ask first. The program's own close (its quit asks every
// window to close) still closes the window, and a standalone window's close is its own.
TEST_F(FavoritesWindow, AWindowManagersCloseGoesToTheBrowserWindow) {
    TSimulatedHostWindowSystem sim;
    const THostWindowHandle host = sim.AddWindow(Window("Quarn Favorites: page", QRect(0, 0, 900, 600)));
    auto w = MakeWindow();
    w->SetHost(&sim, host, kFirefox);
    int removed = 0, aside = 0;
    w->OnRemoveForm = [&](TFavoritesWindowForm*) { ++removed; };
    w->OnBrowserQuestionKey = [&](TFavoritesWindowForm*) { ++aside; };
    w->Show();
    EXPECT_TRUE(w->PassCloseToBrowser());
    EXPECT_EQ(sim.CloseRequests(host), 1);
    EXPECT_EQ(aside, 1);
    EXPECT_EQ(removed, 0);
    EXPECT_FALSE(w->Closing());

    w->Widget()->close();
    EXPECT_EQ(removed, 1) << "the program's own close did not close the window";
    EXPECT_EQ(sim.CloseRequests(host), 1) << "the program's own close went to the browser";
    EXPECT_FALSE(w->PassCloseToBrowser()) << "a closing window passed a close on";

    auto standalone = MakeWindow();
    standalone->SetHost(&sim, host, -1);
    EXPECT_FALSE(standalone->PassCloseToBrowser());
    EXPECT_EQ(sim.CloseRequests(host), 1);
}
