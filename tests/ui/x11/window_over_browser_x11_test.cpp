// The favorites window placed over a browser's window on a real X server without a window manager
// (Xvfb, Qt's xcb platform), as the forms manager places it: its own question (whether to import
// bookmarks) stays above it, steps aside with it while another tab is in front, and comes back
// above it when it is placed over the browser again.
#include "../../app/favorites_window_fixture.h"
#include "app/favorites_window.h"
#include "platform/host_window_x11.h"
#include "support/wait_for.h"
#include "support/xcb_test_support.h"
#include "ui/dialogs.h"
#include "ui/forms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace {

// The browser: another X client with one top-level window.
class TBrowserClient {
public:
    TBrowserClient() {
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection)) {
            ADD_FAILURE() << "no X display (the test runs under xvfb-run)";
            return;
        }
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    }
    ~TBrowserClient() { xcb_disconnect(FConnection); }
    uint32_t Create(const QString& title, const QRect& rect) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        const uint32_t w = xcb_generate_id(FConnection);
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, w, FRoot, int16_t(rect.x()), int16_t(rect.y()),
                          uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const QByteArray utf8 = title.toUtf8();
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, w, InternAtom(FConnection, "_NET_WM_NAME"),
                            InternAtom(FConnection, "UTF8_STRING"), 8, uint32_t(utf8.size()),
                            utf8.constData());
        xcb_map_window(FConnection, w);
        Sync();
        return w;
    }
    // What a browser does when it is clicked with no window manager: it raises its own window.
    void Raise(uint32_t w) {
        const uint32_t top[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(FConnection, w, XCB_CONFIG_WINDOW_STACK_MODE, top);
        Sync();
    }
    // The place of a window among the root's children, bottom (0) to top; -1 when it is none of them.
    int StackIndex(uint32_t w) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), nullptr);
        int index = -1;
        if (tree) {
            const xcb_window_t* ids = xcb_query_tree_children(tree);
            const int n = xcb_query_tree_children_length(tree);
            index = int(std::find(ids, ids + n, w) - ids);
            if (index == n)
                index = -1;
        }
        std::free(tree);
        return index;
    }
    bool Viewable(uint32_t w) {
        xcb_get_window_attributes_reply_t* r =
            xcb_get_window_attributes_reply(FConnection, xcb_get_window_attributes(FConnection, w), nullptr);
        const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(r);
        return viewable;
    }

private:
    void Sync() {
        std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }
    xcb_connection_t* FConnection = nullptr;
    uint32_t FRoot = 0;
};

class WindowOverABrowserOnX : public FavoritesWindowTestBase {
protected:
    WindowOverABrowserOnX() : FavoritesWindowTestBase("Software\\QuarnTest\\WindowOverBrowserX11") {}
    void SetUp() override {
        FavoritesWindowTestBase::SetUp();
        // The window's own question box, as a person sees it.
        SetFavoritesWindowServices({});
    }
};

TEST_F(WindowOverABrowserOnX, ItsQuestionGoesWithItWhileAnotherTabIsInFrontAndStaysAboveIt) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    TBrowserClient browser;
    const uint32_t host = browser.Create(QStringLiteral("Quarn Favorites: page"), QRect(0, 0, 900, 700));
    TX11HostWindowSystem x11;
    ASSERT_TRUE(x11.Connected());
    ASSERT_TRUE(WaitFor([&] { return x11.IsViewable(host); }, 10000));

    // The favorites window itself, over the browser window as the forms manager makes it.
    TFavoritesWindowForm window;
    window.SetHost(&x11, host, 5);
    const uint32_t guest = uint32_t(window.Widget()->winId());
    // As the forms manager places the window over its host, once shown.
    const auto place = [&] {
        std::unique_ptr<IHostWindow> h = x11.Window(host);
        return h && x11.PlaceOver(guest, *h);
    };
    window.Show();
    ASSERT_TRUE(place());
    ASSERT_TRUE(WaitFor(
        [&] { return browser.Viewable(guest) && browser.StackIndex(guest) > browser.StackIndex(host); },
        std::chrono::seconds(10), true));

    // The question's life, step by step from inside its loop: it opens; another tab comes in front
    // (the window hides and the browser, clicked, raises itself); the page's tab comes back (the
    // window shows and is placed over the browser again).
    enum TStep { stOpen, stAway, stBrowserOnTop, stBack, stDone };
    TStep step = stOpen;
    QString failure;
    QPointer<QMessageBox> box;
    uint32_t boxWindow = 0;
    QElapsedTimer stepClock;
    stepClock.start();
    QTimer poll;
    const auto next = [&](TStep s) {
        step = s;
        stepClock.restart();
    };
    const auto end = [&](const QString& why) {
        failure = why;
        step = stDone;
        poll.stop();
        // Answered No, as a person would (a question of Yes and No has no escape).
        if (box && box->button(QMessageBox::No))
            box->button(QMessageBox::No)->click();
    };
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (step == stDone)
            return;
        if (stepClock.elapsed() > 10000) {
            end(QStringLiteral("step %1 did not come about").arg(int(step)));
            return;
        }
        switch (step) {
        case stOpen:
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(t); b && b->isVisible())
                    box = b;
            if (!box || !browser.Viewable(boxWindow = uint32_t(box->winId())))
                return;
            if (browser.StackIndex(boxWindow) < browser.StackIndex(guest))
                return; // not yet stacked
            window.Hide();
            next(stAway);
            return;
        case stAway:
            // The question steps aside with its window: it belongs to the page's tab.
            if (browser.Viewable(guest) || browser.Viewable(boxWindow))
                return;
            browser.Raise(host);
            next(stBrowserOnTop);
            return;
        case stBrowserOnTop:
            if (browser.StackIndex(host) < browser.StackIndex(boxWindow))
                return;
            window.Show();
            if (!place()) {
                end(QStringLiteral("the window could not be placed again"));
                return;
            }
            next(stBack);
            return;
        case stBack:
            if (!browser.Viewable(guest) || !browser.Viewable(boxWindow) ||
                browser.StackIndex(guest) < browser.StackIndex(host) ||
                browser.StackIndex(boxWindow) < browser.StackIndex(guest))
                return;
            end(QString());
            return;
        case stDone:
            return;
        }
    });
    poll.start(20);
    // The window asks by itself whether to import bookmarks (its folders are shown for the first
    // time and nothing was imported yet); the test answers No at the end.
    QElapsedTimer clock;
    clock.start();
    while (step != stDone && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(step, stDone);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString() << " (question at "
                                   << browser.StackIndex(boxWindow) << ", window at "
                                   << browser.StackIndex(guest) << ", browser at " << browser.StackIndex(host)
                                   << ")";
}

// Without a window manager a window that opens while a modal question is up would be stacked above
// the question, which it cannot take input past: the question comes above it again, whether the
// window opens or is raised later; the question's own windows may stay above it.
TEST(ModalWindowOnX, StaysAboveTheProgramsWindowsOpenedOrRaisedWhileItIsUp) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    TBrowserClient x; // reads the stacking of the root's children
    const struct {
        const char* name;
        std::function<void()> ask;
    } modals[] = {{"message box",
                   [] {
                       MessageBox(
                           nullptr,
                           QStringLiteral("Some components have to be configured. Do you want to continue?"),
                           QStringLiteral("Quarn Favorites"), MB_YESNO | MB_ICONQUESTION);
                   }},
                  {"form", [] {
                       TForm question;
                       question.SetBounds(0, 0, 420, 150);
                       question.SetBorderStyle(bsDialog);
                       question.Position = poScreenCenter;
                       question.ShowModal();
                   }}};
    for (const auto& m : modals) {
        SCOPED_TRACE(m.name);
        enum TStep { stOpen, stShown, stRaised, stOwn, stDone };
        TStep step = stOpen;
        QString failure;
        QPointer<QWidget> modal;
        uint32_t modalWindow = 0, otherWindow = 0, ownWindow = 0;
        std::unique_ptr<TForm> other;
        QElapsedTimer stepClock, heldSince;
        stepClock.start();
        heldSince.start();
        // A stacking that holds for half a second, not one seen between two requests.
        const auto holds = [&](bool now) {
            if (!now)
                heldSince.restart();
            return now && heldSince.elapsed() >= 500;
        };
        QTimer poll;
        const auto next = [&](TStep s) {
            step = s;
            stepClock.restart();
            heldSince.restart();
        };
        const auto above = [&] {
            return x.Viewable(otherWindow) && x.StackIndex(modalWindow) > x.StackIndex(otherWindow);
        };
        const auto end = [&](const QString& why) {
            failure = why;
            step = stDone;
            poll.stop();
            if (modal)
                modal->close();
        };
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (step == stDone)
                return;
            if (stepClock.elapsed() > 10000) {
                end(QStringLiteral("step %1: the question at %2, the window at %3")
                        .arg(int(step))
                        .arg(x.StackIndex(modalWindow))
                        .arg(x.StackIndex(otherWindow)));
                return;
            }
            switch (step) {
            case stOpen:
                modal = QApplication::activeModalWidget();
                if (!modal || !x.Viewable(modalWindow = uint32_t(modal->winId())))
                    return;
                // A window of the program opens (as the favorites window from the tray menu).
                other = std::make_unique<TForm>();
                other->SetBounds(0, 0, 1000, 800);
                other->Show();
                otherWindow = uint32_t(other->Widget()->winId());
                next(stShown);
                return;
            case stShown:
                if (!holds(above()))
                    return;
                other->Widget()->raise(); // asked for again while the question is up
                next(stRaised);
                return;
            case stRaised:
                if (!holds(above()))
                    return;
                {
                    // A window of the question's own stays above it.
                    auto* own = new QWidget(modal, Qt::Window);
                    own->resize(200, 100);
                    own->show();
                    ownWindow = uint32_t(own->winId());
                }
                next(stOwn);
                return;
            case stOwn:
                if (!holds(x.Viewable(ownWindow) && x.StackIndex(ownWindow) > x.StackIndex(modalWindow)))
                    return;
                end(QString());
                return;
            case stDone:
                return;
            }
        });
        poll.start(20);
        m.ask();
        EXPECT_EQ(step, stDone);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    }
}

} // namespace
