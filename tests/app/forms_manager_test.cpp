// The forms manager over simulated browser windows: one favorites window per host, placed over
// the host; hosts that vanish and windows that close themselves while a window is being added;
// re-entry through message processing; opening links per browser kind, with hostile addresses;
// the manager in the program's start-up, timers, local page and shutdown.
#include "main_form_fixture.h"

#include "app/browser_window_host.h"
#include "app/forms_manager.h"
#include "core/global_texts.h"
#include "core/options_manager.h"
#include "support/http_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <system_error>

namespace {

const QString kTitle = "Quarn Favorites: My Favorites";

// A favorites window as the manager sees it; records what reaches it.
class TFakeFavoritesWindow : public IFavoritesWindow {
public:
    TFakeFavoritesWindow() : FWidget(new QWidget) {
        FHandle = AllocateHWnd([this](TMessage& m) {
            Posted.push_back(m.Msg);
            if (m.Msg == 0x0010 && FWidget) // WM_CLOSE
                FWidget->close();
        });
    }
    ~TFakeFavoritesWindow() override {
        DeallocateHWnd(FHandle);
        delete FWidget.data();
    }
    QWidget* Widget() override { return FWidget.data(); }
    HWND Handle() override { return FHandle; }
    bool Closing() override { return ClosingFlag; }
    int BrowserKind() override { return Kind; }
    void SetBrowserKind(int k) override { Kind = k; }
    void SetOnOpenLink(TOpenLinkEvent e) override { OpenLinkEvent = std::move(e); }
    void SetOnOpenInNewWindow(TOpenLinkEvent e) override { OpenInNewWindowEvent = std::move(e); }
    void ApplicationEvents1Message(TMessage& m, bool&) override {
        Forwarded.push_back(m.Msg);
        if (OnMessage)
            OnMessage();
    }
    // As the control layer's forms: a window it already takes for visible is not shown again, so
    // a window hidden behind its back (in Qt directly) would stay hidden.
    void Show() override {
        if (FLayerVisible)
            return;
        FLayerVisible = true;
        FWidget->show();
    }
    void Hide() override {
        FLayerVisible = false;
        FWidget->hide();
    }

    bool ClosingFlag = false;
    int Kind = 0;
    TOpenLinkEvent OpenLinkEvent, OpenInNewWindowEvent;
    std::vector<UINT> Forwarded, Posted;
    std::function<void()> OnMessage;

private:
    QPointer<QWidget> FWidget;
    HWND FHandle = 0;
    bool FLayerVisible = false;
};

// A window tree whose window list can name every top-level window twice (a finder then reports
// each host twice in one search).
class TRepeatingWindowTree : public TSimulatedWindowTree {
public:
    bool ReportTwice = false;
    std::vector<TWindowId> TopLevelWindows() override {
        std::vector<TWindowId> list = TSimulatedWindowTree::TopLevelWindows();
        if (ReportTwice)
            list.insert(list.end(), list.begin(), list.end());
        return list;
    }
};

// Frees the windows the manager released (what the event loop does when control returns to it).
void FreeReleasedWindows() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct TLaunch {
    QString Program;
    QStringList Arguments;
    bool operator==(const TLaunch&) const = default;
};

void PrintTo(const TLaunch& l, std::ostream* os) {
    *os << l.Program.toStdString() << " [" << l.Arguments.join("|").toStdString() << "]";
}

class FormsManagerTest : public ::testing::Test {
protected:
    void SetUp() override { Manager = std::make_unique<TFormsManager>(System()); }
    void TearDown() override {
        Manager.reset();
        QApplication::processEvents();
    }

    TFormsManagerSystem System() {
        TFormsManagerSystem s;
        s.Tree = &Tree;
        s.Windows = &Windows;
        s.GuestHandle = [this](QWidget* w) {
            auto it = Guests.find(w);
            if (it == Guests.end())
                it = Guests.emplace(w, Windows.AddWindow({})).first;
            return it->second;
        };
        s.CreateWindow = [this](THostWindowHandle host) -> std::unique_ptr<IFavoritesWindow> {
            if (CreateFailure)
                CreateFailure();
            auto w = std::make_unique<TFakeFavoritesWindow>();
            Made.push_back(w->Widget());
            (void)host;
            return w;
        };
        s.Launch = [this](const QString& program, const QStringList& args, const QString&) {
            Launches.push_back({program, args});
            return true;
        };
        s.OpenUrl = [this](const QString& url) {
            Opened.push_back(url);
            return true;
        };
        s.ProgramVersion = [this](const QString&) { return ProgramVersion; };
        s.ProcessMessages = [this](int) {
            if (OnProcess)
                OnProcess();
        };
        s.LinkOpenMode = [this] { return LinkOpenMode; };
        s.StopIntegrationTimers = [this] { TimersStopped = true; };
        s.TrimWorkingSet = [this] { Trimmed = true; };
        s.FollowIntervalMs = 0;
        return s;
    }

    // A Linux browser's top-level window, in the tree and as a host.
    THostWindowHandle AddTopLevel(const QString& cls, const QString& title, const QString& program,
                                  const QRect& rect = QRect(100, 50, 900, 700), bool waitsForReport = false) {
        TSimulatedTreeWindow w;
        w.ClassName = cls;
        w.Text = title;
        w.Rect = rect;
        w.Program = program;
        const TWindowId id = Tree.Add(w);
        Mirror(id, rect, program, title, waitsForReport);
        return id;
    }
    // Chrome's Windows tree with a frame that is also a container: two render widgets, each a host.
    std::pair<THostWindowHandle, THostWindowHandle> AddDoubleRenderChrome() {
        TSimulatedTreeWindow top;
        top.ClassName = "Chrome_WidgetWin_0";
        top.Text = kTitle + " - Google Chrome";
        top.Program = "/opt/chrome/chrome";
        const TWindowId frame = Tree.Add(top);
        const TWindowId render =
            Tree.AddChild(Tree.AddChild(frame, "Chrome_WidgetWin_0"), "Chrome_RenderWidgetHostHWND",
                          QString(), QRect(0, 80, 800, 520));
        const TWindowId direct = Tree.AddChild(frame, "Chrome_RenderWidgetHostHWND"); // the container pass
        Mirror(render, QRect(0, 80, 800, 520), top.Program);
        Mirror(direct, QRect(0, 0, 800, 600), top.Program);
        return {render, direct};
    }
    void Mirror(TWindowId id, const QRect& rect, const QString& program, const QString& title = QString(),
                bool waitsForReport = false) {
        TSimulatedWindow h;
        h.WaitsForPageReport = waitsForReport;
        h.Handle = id;
        h.Title = title;
        h.Rect = rect;
        h.Program = program;
        ASSERT_EQ(Windows.AddWindow(h), id);
    }
    void CloseHost(THostWindowHandle h) {
        Tree.Remove(h);
        Windows.CloseWindow(h);
    }
    TFakeFavoritesWindow* FormOf(THostWindowHandle host) {
        return dynamic_cast<TFakeFavoritesWindow*>(Manager->FormOfHost(host));
    }

    TRepeatingWindowTree Tree;
    TSimulatedHostWindowSystem Windows;
    std::map<QWidget*, THostWindowHandle> Guests;
    std::vector<QPointer<QWidget>> Made;
    std::function<void()> CreateFailure;
    std::function<void()> OnProcess;
    std::vector<TLaunch> Launches;
    std::vector<QString> Opened;
    QVersionNumber ProgramVersion;
    int LinkOpenMode = 0;
    bool TimersStopped = false;
    bool Trimmed = false;
    std::unique_ptr<TFormsManager> Manager;
};

TEST_F(FormsManagerTest, EachHostGetsOneWindowPlacedOverItsPage) {
    const auto [chromeRender, chromeDirect] = AddDoubleRenderChrome();
    const THostWindowHandle chromium =
        AddTopLevel("Chromium", kTitle + " - Chromium", "/usr/lib/chromium/chromium");
    const THostWindowHandle firefox = AddTopLevel("firefox", kTitle + " — Mozilla Firefox",
                                                  "/usr/lib/firefox/firefox", QRect(0, 0, 640, 480));
    AddTopLevel("Chromium", "Another page - Chromium", "/usr/lib/chromium/chromium");
    AddTopLevel("XTerm", kTitle, "/usr/bin/xterm"); // not a browser

    Tree.ReportTwice = true;
    Manager->AddFavoritesForm();
    ASSERT_EQ(Manager->FormCount(), 4);
    ASSERT_EQ(Made.size(), 4u) << "a host reported twice got a second window";
    const struct {
        THostWindowHandle Host;
        int Kind;
    } expected[] = {
        {chromeRender, bkChrome}, {chromeDirect, bkChrome}, {chromium, bkChrome}, {firefox, bkFirefox}};
    for (const auto& e : expected) {
        TFakeFavoritesWindow* form = FormOf(e.Host);
        ASSERT_NE(form, nullptr) << e.Host;
        EXPECT_EQ(form->BrowserKind(), e.Kind);
        EXPECT_TRUE(form->Widget()->isVisible());
        EXPECT_TRUE(form->OpenLinkEvent && form->OpenInNewWindowEvent);
        const THostWindowHandle guest = Guests.at(form->Widget());
        EXPECT_EQ(Windows.PlacedOver(guest), e.Host);
        EXPECT_EQ(Windows.Placement(guest), Windows.Window(e.Host)->ContentRect());
    }

    // A later search adds nothing for hosts that have their window.
    Manager->AddFavoritesForm();
    EXPECT_EQ(Manager->FormCount(), 4);
    EXPECT_EQ(Made.size(), 4u);

    // The window follows its host when it moves or changes size.
    Windows.SetRect(chromium, QRect(10, 20, 500, 400));
    Manager->FollowHosts();
    EXPECT_EQ(Windows.Placement(Guests.at(FormOf(chromium)->Widget())), QRect(10, 20, 500, 400));
}

// A Linux browser draws all its tabs in one window: the favorites window stands over it only while
// the page's tab is in front (its title tells), and comes back with the page.
TEST_F(FormsManagerTest, ABrowserWindowsWindowHidesWhileAnotherTabIsInFront) {
    const THostWindowHandle chromium =
        AddTopLevel("Chromium", kTitle + " - Chromium", "/usr/lib/chromium/chromium");
    const auto [chromeRender, chromeDirect] = AddDoubleRenderChrome(); // child hosts carry no title
    Manager->AddFavoritesForm();
    ASSERT_EQ(Manager->FormCount(), 3);
    TFakeFavoritesWindow* form = FormOf(chromium);
    ASSERT_NE(form, nullptr);
    QWidget* widget = form->Widget();
    const auto setTitle = [&](const QString& title) {
        Windows.SetTitle(chromium, title);
        Tree.SetText(chromium, title, false);
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A link opened in a new tab comes to the front.
        setTitle("Example Domain - Chromium");
        Manager->FollowHosts();
        EXPECT_FALSE(widget->isVisible()) << "the favorites window covers the page in front";
        // It stays for the page: the sweep keeps it and a search makes no second one.
        Manager->RemoveDeadForms();
        Manager->AddFavoritesForm();
        EXPECT_EQ(Manager->FormOfHost(chromium), form);
        EXPECT_EQ(Made.size(), 3u);
        // The page's tab in front again, the window moved meanwhile: shown and placed over it.
        const QRect moved(5, 5, 700, 500 + round);
        Windows.SetRect(chromium, moved);
        setTitle(kTitle + " - Chromium");
        Manager->FollowHosts();
        EXPECT_TRUE(widget->isVisible());
        EXPECT_EQ(Windows.Placement(Guests.at(widget)), moved);
    }
    for (THostWindowHandle child : {chromeRender, chromeDirect})
        EXPECT_TRUE(FormOf(child)->Widget()->isVisible()) << "a child host's window was hidden";
}

// While the program asks the person to close a browser, the windows over browser windows step
// aside (what the browser shows over its page then is seen), a window made meanwhile waits
// hidden; the windows of the program's own hosts stay. Afterwards all are back over their pages.
TEST_F(FormsManagerTest, TheWindowsOverBrowsersStepAsideWhileTheProgramAsksToCloseABrowser) {
    const THostWindowHandle chromium =
        AddTopLevel("Chromium", kTitle + " - Chromium", "/usr/lib/chromium/chromium");
    const auto [chromeRender, chromeDirect] = AddDoubleRenderChrome(); // child hosts carry no title
    Manager->AddFavoritesForm();
    ASSERT_EQ(Manager->FormCount(), 3);
    QWidget* widget = FormOf(chromium)->Widget();
    ASSERT_TRUE(widget->isVisible());

    Manager->StandAside(true);
    EXPECT_FALSE(widget->isVisible()) << "the favorites window covers what the browser shows";
    Manager->StandAside(true); // a second question while the first is open
    const THostWindowHandle firefox = AddTopLevel("firefox", kTitle + " — Mozilla Firefox",
                                                  "/usr/lib/firefox/firefox", QRect(0, 0, 640, 480));
    Manager->AddFavoritesForm();
    ASSERT_NE(FormOf(firefox), nullptr);
    EXPECT_FALSE(FormOf(firefox)->Widget()->isVisible()) << "a window made meanwhile showed";
    Manager->RemoveDeadForms();
    EXPECT_EQ(Manager->FormCount(), 4) << "a window that stepped aside was freed";
    for (THostWindowHandle child : {chromeRender, chromeDirect})
        EXPECT_TRUE(FormOf(child)->Widget()->isVisible()) << "a child host's window was hidden";

    Manager->StandAside(false);
    Manager->FollowHosts();
    EXPECT_FALSE(widget->isVisible()) << "back while a question is still open";
    Manager->StandAside(false);
    for (int step = 0; step < 4; ++step)
        Manager->FollowHosts(); // one window shown per step
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(FormOf(firefox)->Widget()->isVisible());
    EXPECT_FALSE(Manager->StandingAside());
}

// A key that may bring up a question of the browser over its page: the window steps aside until
// the page reports that it has the keyboard again, whatever shows it meanwhile; the same for the
// program's own close question.
TEST_F(FormsManagerTest, AfterAKeyThatMayBringUpABrowserQuestionTheWindowWaitsUntilThePageHasTheKeyboard) {
    const QRect outer(100, 50, 900, 700), area(104, 140, 892, 606);
    const THostWindowHandle firefox =
        AddTopLevel("firefox", kTitle + " — Mozilla Firefox", "/usr/lib/firefox/firefox", outer, true);
    Manager->AddFavoritesForm();
    ASSERT_NE(FormOf(firefox), nullptr);
    QWidget* widget = FormOf(firefox)->Widget();
    ASSERT_TRUE(Windows.ReportPageArea(area, outer));
    Windows.ReportPageKeyboard(area, outer, false); // the favorites window has it
    Manager->FollowHosts();
    ASSERT_TRUE(widget->isVisible());

    Manager->StepAsideForBrowserQuestion(widget);
    EXPECT_FALSE(widget->isVisible()) << "the window covers what the browser shows after the key";
    Windows.ReportPageKeyboard(area, outer, false); // the browser's question has it
    Manager->FollowHosts();
    EXPECT_FALSE(widget->isVisible()) << "back while the question has the keyboard";
    widget->show(); // shown by something else meanwhile: hidden again at the next step
    Manager->FollowHosts();
    EXPECT_FALSE(widget->isVisible()) << "a window shown meanwhile stayed over the question";
    Manager->RemoveDeadForms();
    ASSERT_EQ(FormOf(firefox) ? FormOf(firefox)->Widget() : nullptr, widget)
        << "the waiting window was freed";

    Windows.ReportPageKeyboard(area, outer, true); // answered: the page has the keyboard again
    Manager->FollowHosts();
    EXPECT_TRUE(widget->isVisible()) << "not back once the page has the keyboard";
    EXPECT_EQ(Windows.Placement(Guests.at(widget)), area);

    // The program's own close question: a window shown while it is open goes again.
    Manager->StandAside(true);
    EXPECT_FALSE(widget->isVisible());
    widget->show();
    Manager->FollowHosts();
    EXPECT_FALSE(widget->isVisible()) << "a window shown meanwhile stayed over the program's question";
    Manager->StandAside(false);
    EXPECT_TRUE(widget->isVisible());
}

// While the browser window has the keyboard and its page told that it lost it (to the address
// bar's suggestions, a bubble, a prompt drawn over the page), the window steps aside, and stays aside
// until the page has the keyboard again. A browser window that gets the keyboard with its page (a
// click on its tab strip) keeps the window, as does one that takes the keyboard without giving it to
// the page, the page's repeated reports, the page losing the keyboard to another window, or another
// tab in front.
TEST_F(FormsManagerTest, TheWindowStepsAsideWhileTheBrowsersOwnInterfaceHoldsTheKeyboard) {
    const QRect outer(100, 50, 900, 700), area(104, 140, 892, 606);
    const THostWindowHandle chromium =
        AddTopLevel("Chromium", kTitle + " - Chromium", "/usr/lib/chromium/chromium", outer, true);
    const THostWindowHandle other = Windows.AddWindow({0, 0, "xterm", QRect(0, 0, 200, 200)});
    Manager->AddFavoritesForm();
    ASSERT_NE(FormOf(chromium), nullptr);
    QWidget* widget = FormOf(chromium)->Widget();
    ASSERT_TRUE(Windows.ReportPageArea(area, outer));
    const THostWindowHandle guest = Guests.at(widget);
    // The page's report, as the window system has it when the follow step runs.
    const auto report = [&](bool pageHasKeyboard) {
        Windows.ReportPageKeyboard(area, outer, pageHasKeyboard);
        Manager->FollowHosts();
    };
    const auto activate = [&](THostWindowHandle window) {
        Windows.SetActiveWindow(window);
        Manager->FollowHosts();
    };

    // The favorites window has the keyboard: the page has not, and the window stays.
    activate(guest);
    report(false);
    EXPECT_TRUE(widget->isVisible());
    // A click on the browser's tab strip: the browser window and its page get the keyboard.
    activate(chromium);
    report(true);
    EXPECT_TRUE(widget->isVisible()) << "the window vanished on a click on the browser's tab strip";

    // Ctrl+L: the address bar takes the keyboard from the page.
    report(false);
    EXPECT_FALSE(widget->isVisible()) << "the window covers the address bar's suggestions";
    // Another program takes the keyboard; the browser still shows what it showed.
    activate(other);
    EXPECT_FALSE(widget->isVisible()) << "back while the page does not have the keyboard";
    report(false); // the page repeats itself
    Manager->RemoveDeadForms();
    ASSERT_NE(FormOf(chromium), nullptr) << "the window that stepped aside was freed";
    // A click on the page: back.
    activate(chromium);
    report(true);
    EXPECT_TRUE(widget->isVisible()) << "not back once the page has the keyboard";
    EXPECT_EQ(Windows.Placement(guest), area);

    // The favorites window takes the keyboard (the page loses it to another window), then a click
    // on the browser's empty tab strip gives the browser window the keyboard but not the page.
    activate(guest);
    report(false);
    activate(chromium);
    report(false);
    EXPECT_TRUE(widget->isVisible()) << "the window vanished when the browser window took the keyboard";

    // Another tab in front has the keyboard to itself: the window waits for the page's tab, and
    // shows with it.
    report(true);
    Windows.SetTitle(chromium, "Another page - Chromium");
    report(false);
    EXPECT_FALSE(widget->isVisible());
    Windows.SetTitle(chromium, kTitle + " - Chromium");
    Manager->FollowHosts();
    EXPECT_TRUE(widget->isVisible()) << "another tab's keyboard kept the window away from its page";
}

// How the two pages' reports of one tab switch arrive: the page going back (its loss, told while
// its tab was still in front or at the back) before or after the page coming forward.
struct TSwitchOrder {
    const char* Name;
    bool LeavingFirst;
    bool LeavingShown;
};

// Two favorites pages in one browser window (two tabs): each page's reports are its own. The page of
// the tab going to the back loses the keyboard to the one coming forward, and its report may come
// before or after the shown page's, told while its tab was still in front or already at the back:
// it never makes the window step aside. The shown page's loss while the browser window holds the
// keyboard does, once no other page told it came forward for a moment, also a loss told again (it
// had the keyboard for a moment between two reports).
TEST_F(FormsManagerTest, TheShownPagesReportsAloneDecideWhetherTheWindowStepsAside) {
    const QRect outer(100, 50, 900, 700), area(104, 140, 892, 606);
    const THostWindowHandle firefox =
        AddTopLevel("firefox", kTitle + " — Mozilla Firefox", "/usr/lib/firefox/firefox", outer, true);
    Manager->AddFavoritesForm();
    ASSERT_NE(FormOf(firefox), nullptr);
    QWidget* widget = FormOf(firefox)->Widget();
    ASSERT_TRUE(Windows.ReportPageArea(area, outer));
    Windows.SetActiveWindow(firefox);
    std::map<QString, int> losses{{"a", 0}, {"b", 0}};
    const auto report = [&](const QString& page, bool shown, bool hasKeyboard) {
        if (!hasKeyboard)
            ++losses[page];
        Windows.ReportPageKeyboard(area, outer, hasKeyboard, page, shown, losses[page]);
        Manager->FollowHosts();
        return widget->isVisible();
    };
    ASSERT_TRUE(report("a", true, true));
    const TSwitchOrder orders[] = {
        {"the hidden tab's loss first", true, false},
        {"the hidden tab's loss last", false, false},
        {"the leaving tab's loss, told while it was in front, last", false, true},
    };
    QString shown = "a";
    for (int round = 0; round < 6; ++round) {
        const TSwitchOrder& o = orders[round % 3];
        const QString from = shown, to = shown == "a" ? "b" : "a";
        bool kept = true;
        if (o.LeavingFirst)
            kept = report(from, o.LeavingShown, false) && kept;
        kept = report(to, true, true) && kept;
        if (!o.LeavingFirst)
            kept = report(from, o.LeavingShown, false) && kept;
        kept = report(to, true, true) && kept; // the shown page repeats itself
        EXPECT_TRUE(kept) << o.Name << ", switch " << round + 1;
        shown = to;
    }
    // The shown page loses the keyboard to the browser's own interface (Ctrl+L): the window steps
    // aside once no other page told it came forward meanwhile.
    const auto asideSoon = [&] {
        return WaitFor(
            [&] {
                QApplication::processEvents();
                return !widget->isVisible();
            },
            5000);
    };
    report(shown, true, false);
    EXPECT_TRUE(asideSoon()) << "the window covers what the browser shows";
    EXPECT_FALSE(report(shown == "a" ? "b" : "a", false, true))
        << "the hidden tab's page brought the window back";
    EXPECT_TRUE(report(shown, true, true)) << "not back once the shown page has the keyboard";
    // A loss to the favorites window, then one to the browser's interface that the page told only
    // as "no" again, with one loss more.
    Windows.SetActiveWindow(Guests.at(widget));
    ASSERT_TRUE(report(shown, true, false)) << "a loss to the favorites window made it step aside";
    Windows.SetActiveWindow(firefox);
    Windows.ReportPageKeyboard(area, outer, false, shown, true, losses[shown]);
    Manager->FollowHosts();
    EXPECT_TRUE(widget->isVisible()) << "the page's repeated report made the window step aside";
    report(shown, true, false);
    EXPECT_TRUE(asideSoon()) << "a loss told again did not count";
    // The other tab comes forward with the keyboard: back. The first page's late report that it is
    // shown, telling nothing new, does not bring back its loss of before.
    const QString other = shown == "a" ? "b" : "a";
    EXPECT_TRUE(report(other, true, true)) << "not back with the other tab in front";
    Windows.ReportPageKeyboard(area, outer, false, shown, true, losses[shown]);
    Manager->FollowHosts();
    EXPECT_FALSE(asideSoon()) << "an old loss of a page that came forward again counted";
}

// The favorites page writes its name into its title in marks that draw nothing, and the browser
// names the tab in front in its window's title as the tab comes forward: the window's title then
// tells which page is in front, whatever order and delay the pages' reports come in. The page
// going back may tell its loss while still drawn, before the page coming forward told anything
// (the manager may have started after it loaded in its hidden tab): not a loss to the browser.
TEST_F(FormsManagerTest, TheWindowsTitleTellsWhichFavoritesPageIsInFront) {
    const QRect outer(100, 50, 900, 700), area(104, 140, 892, 606);
    const auto titled = [](const QString& name) {
        QString marks;
        for (const QChar digit : name)
            marks += QChar(digit == '3' ? char16_t(0x2060) : char16_t(0x200B + (digit.unicode() - u'0')));
        return kTitle + marks + " — Mozilla Firefox";
    };
    EXPECT_EQ(TPageKeyboardMemory::NameInTitle(titled("0123")), "0123");
    EXPECT_EQ(TPageKeyboardMemory::NameInTitle(kTitle + " — Mozilla Firefox"), "");
    const QString a = "30120", b = "02113";
    const THostWindowHandle firefox =
        AddTopLevel("firefox", titled(a), "/usr/lib/firefox/firefox", outer, true);
    Manager->AddFavoritesForm();
    ASSERT_NE(FormOf(firefox), nullptr);
    QWidget* widget = FormOf(firefox)->Widget();
    ASSERT_TRUE(Windows.ReportPageArea(area, outer));
    Windows.SetActiveWindow(firefox);
    std::map<QString, int> losses{{a, 0}, {b, 0}};
    // Whether the window is shown after a report, also once any wait for a tab switch is over.
    const auto report = [&](const QString& page, bool shown, bool hasKeyboard) {
        if (!hasKeyboard)
            ++losses[page];
        Windows.ReportPageKeyboard(area, outer, hasKeyboard, page, shown, losses[page]);
        Manager->FollowHosts();
        return widget->isVisible();
    };
    const auto staysShown = [&] {
        return !WaitFor(
            [&] {
                QApplication::processEvents();
                Manager->FollowHosts();
                return !widget->isVisible();
            },
            3 * TPageKeyboardMemory::TabSwitchMs);
    };
    ASSERT_TRUE(report(a, true, true));
    {
        // A browser may name the tab coming forward only after the page going back told its loss
        // while still drawn (Chromium, by up to a tenth of a second): here at the first switch, to a
        // page that told nothing yet.
        bool kept = report(a, true, false);
        QElapsedTimer lag;
        lag.start();
        while (lag.elapsed() < 90) {
            QApplication::processEvents();
            Manager->FollowHosts();
            kept = kept && widget->isVisible();
        }
        Windows.SetTitle(firefox, titled(b));
        kept = report(b, true, false) && report(b, true, true) && kept;
        EXPECT_TRUE(kept && staysShown()) << "the title named the page coming forward after the loss";
    }
    const TSwitchOrder orders[] = {
        {"the leaving page's loss, told while it was still drawn, first", true, true},
        {"the coming page first", false, true},
        {"the leaving page's loss, told while hidden, first", true, false},
    };
    QString shown = b;
    for (int round = 0; round < 6; ++round) {
        const TSwitchOrder& o = orders[round % 3];
        const QString from = shown, to = shown == a ? b : a;
        Windows.SetTitle(firefox, titled(to));
        bool kept = true;
        if (o.LeavingFirst)
            kept = report(from, o.LeavingShown, false) && staysShown() && kept;
        kept = report(to, true, false) && report(to, true, true) && kept; // shown, then the keyboard
        if (!o.LeavingFirst)
            kept = report(from, o.LeavingShown, false) && kept;
        EXPECT_TRUE(kept && staysShown()) << o.Name << ", switch " << round + 1;
        shown = to;
    }
    // The page in front loses the keyboard to the browser's own interface: the window steps aside,
    // and comes back once the page has it again.
    report(shown, true, false);
    EXPECT_FALSE(staysShown()) << "the window covers what the browser shows";
    EXPECT_TRUE(report(shown, true, true)) << "not back once the page in front has the keyboard";
}

// A favorites window destroyed from outside (the window system's window gone, the toolkit's
// widget still there) is replaced over a browser window that still shows the page.
TEST_F(FormsManagerTest, AWindowDestroyedFromOutsideIsReplaced) {
    const QRect outer(100, 50, 900, 700), area(104, 140, 892, 606);
    const THostWindowHandle chromium =
        AddTopLevel("Chromium", kTitle + " - Chromium", "/usr/lib/chromium/chromium", outer, true);
    Manager->AddFavoritesForm();
    ASSERT_NE(FormOf(chromium), nullptr);
    QWidget* first = FormOf(chromium)->Widget();
    ASSERT_TRUE(Windows.ReportPageArea(area, outer));
    Manager->FollowHosts();
    ASSERT_TRUE(first->isVisible());
    Windows.DestroyGuest(Guests.at(first));
    Manager->FollowHosts();
    QApplication::processEvents();
    FreeReleasedWindows();
    ASSERT_NE(FormOf(chromium), nullptr) << "no window took the destroyed one's place";
    QWidget* second = FormOf(chromium)->Widget();
    EXPECT_NE(second, first);
    Manager->FollowHosts();
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(Windows.Placement(Guests.at(second)), area);
    EXPECT_EQ(Manager->FormCount(), 1);
}

// A click on a favorites window over a browser window brings that browser window forward with the
// favorites window just above it; a window in a host of the program's own asks nothing.
TEST_F(FormsManagerTest, AClickOnTheWindowBringsItsBrowserWindowForward) {
    const THostWindowHandle chromium =
        AddTopLevel("Chromium", kTitle + " - Chromium", "/usr/lib/chromium/chromium");
    const auto [render, direct] = AddDoubleRenderChrome();
    Manager->AddFavoritesForm();
    ASSERT_EQ(Manager->FormCount(), 3);
    const auto press = [&](QWidget* widget) {
        ASSERT_NE(widget->windowHandle(), nullptr);
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(widget->windowHandle(), &e);
    };
    press(FormOf(render)->Widget());
    EXPECT_TRUE(Windows.BringForwardRequests().empty()) << "a window in a child host asked";
    QWidget* widget = FormOf(chromium)->Widget();
    press(widget);
    EXPECT_EQ(Windows.BringForwardRequests(), std::vector<THostWindowHandle>{Guests.at(widget)});
    (void)direct;
}

// A page that reports and has no favorites window (it went, or none was made) gets one: the report
// starts a look for windows, at most once a second.
TEST_F(FormsManagerTest, APageThatReportsWithoutAWindowGetsOne) {
    const QRect outer(100, 50, 900, 700);
    const THostWindowHandle firefox =
        AddTopLevel("firefox", kTitle + " — Mozilla Firefox", "/usr/lib/firefox/firefox", outer);
    Manager->PageReported();
    ASSERT_NE(FormOf(firefox), nullptr);
    Manager->RemoveForm(FormOf(firefox));
    FreeReleasedWindows();
    ASSERT_EQ(FormOf(firefox), nullptr);
    Manager->PageReported();
    EXPECT_EQ(FormOf(firefox), nullptr) << "a look for windows on every report";
    EXPECT_TRUE(WaitFor(
        [&] {
            Manager->PageReported();
            return FormOf(firefox) != nullptr;
        },
        5000))
        << "the reporting page got no window again";
}

// The favorites page reports where it is drawn: the window waits for it (never over the tab strip
// and the address bar), then covers that area and follows it.
TEST_F(FormsManagerTest, ABrowserWindowsWindowWaitsForThePagesAreaAndFollowsIt) {
    const THostWindowHandle chromium = AddTopLevel(
        "Chromium", kTitle + " - Chromium", "/usr/lib/chromium/chromium", QRect(100, 50, 900, 700), true);
    Manager->AddFavoritesForm();
    TFakeFavoritesWindow* form = FormOf(chromium);
    ASSERT_NE(form, nullptr);
    QWidget* widget = form->Widget();
    Manager->FollowHosts();
    EXPECT_FALSE(widget->isVisible()) << "shown before the page told where it is drawn";
    Manager->RemoveDeadForms();
    ASSERT_EQ(Manager->FormOfHost(chromium), form) << "the waiting window was swept away";

    // The page's viewport: below 90 pixels of toolbars, inside a frame of 4 pixels.
    ASSERT_TRUE(Windows.ReportPageArea(QRect(104, 140, 892, 606), QRect(100, 50, 900, 700)));
    Manager->FollowHosts();
    EXPECT_TRUE(widget->isVisible());
    const THostWindowHandle guest = Guests.at(widget);
    EXPECT_EQ(Windows.Placement(guest), QRect(104, 140, 892, 606));
    // The browser window moves and grows: the same distances from its edges.
    Windows.SetRect(chromium, QRect(0, 0, 1000, 800));
    Manager->FollowHosts();
    EXPECT_EQ(Windows.Placement(guest), QRect(4, 90, 992, 706));
    // A toolbar hidden: the page reports a taller area.
    ASSERT_TRUE(Windows.ReportPageArea(QRect(4, 40, 992, 756), QRect(0, 0, 1000, 800)));
    Manager->FollowHosts();
    EXPECT_EQ(Windows.Placement(guest), QRect(4, 40, 992, 756));
}

// What happens during the message processing between the steps of adding a window.
enum TAddingEvent { HostCloses, WindowRemovesItself, WindowSetsClosing, WindowWidgetDestroyed };

class FormsManagerAddingTest : public FormsManagerTest, public ::testing::WithParamInterface<TAddingEvent> {};

TEST_P(FormsManagerAddingTest, HostsThatVanishOrWindowsThatCloseWhileAddingAreSkipped) {
    const TAddingEvent event = GetParam();
    const THostWindowHandle first = AddTopLevel("Chromium", kTitle, "/usr/bin/chromium");
    const THostWindowHandle second = AddTopLevel("firefox", kTitle, "/usr/bin/firefox");

    bool hostClosed = false;
    OnProcess = [&] {
        if (event == HostCloses && !hostClosed) {
            hostClosed = true;
            CloseHost(first); // after the search, before the window is made
            return;
        }
        TFakeFavoritesWindow* form = FormOf(first);
        if (!form || !form->Widget())
            return;
        if (event == WindowRemovesItself) {
            form->ClosingFlag = true;
            Manager->RemoveForm(form->Widget());
        } else if (event == WindowSetsClosing) {
            form->ClosingFlag = true;
        } else if (event == WindowWidgetDestroyed) {
            delete form->Widget();
        }
    };
    Manager->AddFavoritesForm();
    OnProcess = nullptr;

    TFakeFavoritesWindow* shown = FormOf(second);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->Widget()->isVisible());
    if (TFakeFavoritesWindow* f = FormOf(first); f && f->Widget()) {
        EXPECT_FALSE(f->Widget()->isVisible()) << "a closing window was shown";
    }
    if (event == HostCloses) {
        EXPECT_EQ(Made.size(), 1u) << "a window was made for a host that is gone";
    }
    // The sweep leaves only the window that was shown, and every other one is freed.
    Manager->RemoveDeadForms();
    EXPECT_EQ(Manager->FormCount(), 1);
    EXPECT_EQ(Manager->FormOfHost(first), nullptr);
    FreeReleasedWindows();
    for (const QPointer<QWidget>& w : Made)
        EXPECT_TRUE(w.isNull() || w == shown->Widget()) << "a window that was not shown is still there";
}

INSTANTIATE_TEST_SUITE_P(Events, FormsManagerAddingTest,
                         ::testing::Values(HostCloses, WindowRemovesItself, WindowSetsClosing,
                                           WindowWidgetDestroyed));

TEST_F(FormsManagerTest, AddingIsNotReEnteredThroughMessageProcessing) {
    const THostWindowHandle a = AddTopLevel("Chromium", kTitle, "/usr/bin/chromium");
    AddTopLevel("Google-chrome", kTitle, "/opt/google/chrome/chrome");
    bool nested = false;
    OnProcess = [&] {
        if (nested)
            return;
        nested = true;
        // The integration timer and a standalone request fire while a window is being added.
        Manager->AddFavoritesForm();
        EXPECT_EQ(Manager->AddFavoritesFormForParent(a), nullptr);
        TMessage m{0x0113, 0, 0, 0};
        bool handled = false;
        Manager->ForwardApplicationMessage(m, handled);
        nested = false;
    };
    Manager->AddFavoritesForm();
    OnProcess = nullptr;
    EXPECT_EQ(Manager->FormCount(), 2);
    EXPECT_EQ(Made.size(), 2u);
    for (THostWindowHandle h : {a}) {
        ASSERT_NE(FormOf(h), nullptr);
        EXPECT_TRUE(FormOf(h)->Forwarded.empty()) << "a message was passed on while a window was being added";
    }
    // Once the adding is over, messages reach the windows again.
    TMessage m{0x0113, 0, 0, 0};
    bool handled = false;
    Manager->ForwardApplicationMessage(m, handled);
    EXPECT_EQ(FormOf(a)->Forwarded, std::vector<UINT>{0x0113});
}

TEST_F(FormsManagerTest, AMouseMoveOverAWindowOfTheProgramReachesEveryFavoritesWindowOnce) {
    const THostWindowHandle a = AddTopLevel("Chromium", kTitle, "/usr/bin/chromium");
    const THostWindowHandle b = AddTopLevel("Chromium", kTitle, "/usr/bin/chromium");
    Manager->AddFavoritesForm();
    ASSERT_EQ(Manager->FormCount(), 2);
    QWidget* over = FormOf(a)->Widget();
    ASSERT_NE(over->windowHandle(), nullptr);
    // The move comes to the window first and from there to its widgets: passed on once.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), QPointF(110, 60), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(over->windowHandle(), &move);
    const std::vector<UINT> once{0x0200}; // WM_MOUSEMOVE
    EXPECT_EQ(FormOf(a)->Forwarded, once);
    EXPECT_EQ(FormOf(b)->Forwarded, once);
    // Other input is not passed on this way.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), QPointF(110, 60),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(over->windowHandle(), &press);
    EXPECT_EQ(FormOf(a)->Forwarded, once);
}

TEST_F(FormsManagerTest, DeadWindowsGoAndForwardingSurvivesWindowsRemovingThemselves) {
    const THostWindowHandle a = AddTopLevel("Chromium", kTitle, "/usr/bin/chromium");
    const THostWindowHandle b = AddTopLevel("Chromium", kTitle, "/usr/bin/chromium");
    const THostWindowHandle c = AddTopLevel("Chromium", kTitle, "/usr/bin/chromium");
    Manager->AddFavoritesForm();
    ASSERT_EQ(Manager->FormCount(), 3);

    // A window that removes itself and the one after it while it handles a message.
    TFakeFavoritesWindow* fc = FormOf(c);
    TFakeFavoritesWindow* fb = FormOf(b);
    fc->OnMessage = [&] {
        fc->ClosingFlag = true;
        Manager->RemoveForm(fc);
        Manager->RemoveForm(fb);
    };
    TMessage m{0x0113, 0, 0, 0};
    bool handled = false;
    Manager->ForwardApplicationMessage(m, handled);
    EXPECT_EQ(Manager->FormCount(), 1);
    EXPECT_EQ(FormOf(a)->Forwarded.size(), 1u);
    EXPECT_FALSE(Trimmed);
    CloseHost(b);
    CloseHost(c);

    // The language and skin broadcasts reach the window that is left.
    if (LanguageChangedMessage == 0)
        InitGlobalTexts(); // registers the messages
    TFakeFavoritesWindow* fa = FormOf(a);
    Manager->BroadcastLanguageChanged();
    Manager->BroadcastSkinChanged();
    ASSERT_TRUE(WaitFor([&] { return fa->Posted.size() == 2; }, std::chrono::seconds(10), true));
    EXPECT_EQ(fa->Posted, (std::vector<UINT>{LanguageChangedMessage, SkinChangedMessage}));

    // Its host goes: the sweep frees it, and the last removal gives memory back.
    QPointer<QWidget> widget = fa->Widget();
    CloseHost(a);
    Manager->RemoveDeadForms();
    EXPECT_EQ(Manager->FormCount(), 0);
    FreeReleasedWindows();
    EXPECT_TRUE(widget.isNull());

    // A hidden window goes as well; removing the last one trims.
    const THostWindowHandle d = AddTopLevel("Chromium", kTitle, "/usr/bin/chromium");
    Manager->AddFavoritesForm();
    ASSERT_NE(FormOf(d), nullptr);
    FormOf(d)->Widget()->hide();
    Manager->RemoveDeadForms();
    EXPECT_EQ(Manager->FormCount(), 0);
    CloseHost(d);
    const THostWindowHandle e = AddTopLevel("Chromium", kTitle, "/usr/bin/chromium");
    Manager->AddFavoritesForm();
    ASSERT_EQ(Manager->FormCount(), 1);
    Manager->RemoveForm(FormOf(e));
    EXPECT_EQ(Manager->FormCount(), 0);
    EXPECT_TRUE(Trimmed);
}

TEST_F(FormsManagerTest, OpenLinkByKindAndMode) {
    const THostWindowHandle chromium = AddTopLevel("Chromium", kTitle, "/usr/lib/chromium/chromium");
    const THostWindowHandle firefox = AddTopLevel("firefox", kTitle, "/usr/lib/firefox/firefox");
    const THostWindowHandle opera = AddTopLevel("Opera", kTitle, "/usr/lib/x86_64-linux-gnu/opera/opera");
    Manager->AddFavoritesForm();
    ASSERT_EQ(Manager->FormCount(), 3);
    auto standaloneHost = std::make_unique<QWidget>();
    const QString url = "https://example.org/a?b=1";
    // What browsers accept, handed on encoded as they encode it.
    const QString odd = "https://example.org/a b|{c}?q=\"x\"^<y>&p=5%";
    const QString oddEncoded = "https://example.org/a%20b%7C%7Bc%7D?q=%22x%22%5E%3Cy%3E&p=5%25";

    // The current-tab setting opens a new tab as well: nothing is clicked, kept pending or closed.
    const struct {
        const char* Name;
        THostWindowHandle Host; // 0: a standalone window
        int Mode;
        QString Link;
        std::vector<TLaunch> Launches;
        std::vector<QString> ThroughShell;
    } cases[] = {
        {"firefox new tab", firefox, 0, url, {{"/usr/lib/firefox/firefox", {"--new-tab", url}}}, {}},
        {"chromium new tab", chromium, 2, url, {{"/usr/lib/chromium/chromium", {url}}}, {}},
        {"opera: its program takes the address",
         opera,
         0,
         url,
         {{"/usr/lib/x86_64-linux-gnu/opera/opera", {url}}},
         {}},
        {"standalone", 0, 0, url, {}, {url}},
        {"standalone in current-tab mode", 0, 1, odd, {}, {odd}},
        {"chromium current tab: a new tab",
         chromium,
         1,
         odd,
         {{"/usr/lib/chromium/chromium", {oddEncoded}}},
         {}},
        {"firefox current tab: a new tab",
         firefox,
         1,
         odd,
         {{"/usr/lib/firefox/firefox", {"--new-tab", oddEncoded}}},
         {}},
        {"opera current tab: its program",
         opera,
         1,
         odd,
         {{"/usr/lib/x86_64-linux-gnu/opera/opera", {oddEncoded}}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Launches.clear();
        Opened.clear();
        TimersStopped = false;
        LinkOpenMode = c.Mode;
        IFavoritesWindow* form = c.Host ? Manager->FormOfHost(c.Host) : nullptr;
        std::unique_ptr<TFakeFavoritesWindow> standalone;
        if (!form) {
            standalone = std::make_unique<TFakeFavoritesWindow>();
            standalone->SetBrowserKind(bkStandalone);
            form = standalone.get();
        }
        ASSERT_NE(form, nullptr);
        const size_t clicksBefore = c.Host ? Windows.Clicks(c.Host).size() : 0;
        Manager->OpenLink(form, c.Link);
        EXPECT_EQ(Launches, c.Launches);
        EXPECT_EQ(Opened, c.ThroughShell); // the default browser's opener encodes it itself
        EXPECT_FALSE(TimersStopped);
        EXPECT_EQ(Manager->TakePendingUrl(), QString());
        if (c.Host) {
            EXPECT_EQ(Windows.Clicks(c.Host).size(), clicksBefore);
        }
    }

    // Addresses that could carry switches or scripts never reach a browser, in any mode.
    for (const QString& hostile : {QString("http://a b"), QString("\"x\" --y"), QString("-z"),
                                   QString("javascript:alert(1)"), QString("file:///etc/passwd")}) {
        for (int mode : {0, 1})
            for (THostWindowHandle host : {firefox, chromium, opera}) {
                SCOPED_TRACE(hostile.toStdString() + " mode " + std::to_string(mode));
                Launches.clear();
                Opened.clear();
                LinkOpenMode = mode;
                IFavoritesWindow* form = Manager->FormOfHost(host);
                ASSERT_NE(form, nullptr);
                Manager->OpenLink(form, hostile);
                Manager->OpenInNewWindow(form, hostile);
                EXPECT_TRUE(Launches.empty()) << Launches.front().Arguments.join("|").toStdString();
                EXPECT_TRUE(Opened.empty());
                EXPECT_EQ(Manager->TakePendingUrl(), QString());
                EXPECT_TRUE(Windows.Keys(host).empty());
            }
    }
}

TEST_F(FormsManagerTest, OpenInNewWindowByKind) {
    TempHome home;
    const QString operaProgram = home.file("opera");
    QFile f(operaProgram);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const THostWindowHandle chromium = AddTopLevel("Chromium", kTitle, "/usr/lib/chromium/chromium");
    const THostWindowHandle firefox = AddTopLevel("firefox", kTitle, "/usr/lib/firefox/firefox");
    const THostWindowHandle opera = AddTopLevel("Opera", kTitle, operaProgram);
    Manager->AddFavoritesForm();
    ASSERT_EQ(Manager->FormCount(), 3);
    const QString url = "http://example.com/";

    const struct {
        const char* Name;
        THostWindowHandle Host;
        QVersionNumber Version;
        TLaunch Expected;
        bool CtrlN;
    } cases[] = {
        {"firefox", firefox, {}, {"/usr/lib/firefox/firefox", {"--new-window", url}}, false},
        {"chromium: Ctrl+N, then the address", chromium, {}, {"/usr/lib/chromium/chromium", {url}}, true},
        {"opera 9", opera, QVersionNumber(9, 64), {operaProgram, {"-newwindow", url}}, false},
        {"opera 10", opera, QVersionNumber(10), {operaProgram, {url}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Launches.clear();
        ProgramVersion = c.Version;
        const size_t keysBefore = Windows.Keys(c.Host).size();
        Manager->OpenInNewWindow(Manager->FormOfHost(c.Host), url);
        // Chromium's address goes once its new window had time to open: meanwhile the caller
        // goes on.
        if (c.CtrlN) {
            EXPECT_TRUE(Launches.empty());
            EXPECT_TRUE(WaitFor([&] { return !Launches.empty(); }, std::chrono::seconds(10), true));
        }
        EXPECT_EQ(Launches, std::vector<TLaunch>{c.Expected});
        const std::vector<THostKeyStroke> keys = Windows.Keys(c.Host);
        EXPECT_EQ(keys.size() - keysBefore, c.CtrlN ? 1u : 0u);
        if (c.CtrlN && !keys.empty()) {
            EXPECT_EQ(keys.back(), (THostKeyStroke{'N', hkCtrl}));
        }
    }

    // A standalone window opens it through the default browser.
    Launches.clear();
    TFakeFavoritesWindow standalone;
    standalone.SetBrowserKind(bkStandalone);
    Manager->OpenInNewWindow(&standalone, url);
    EXPECT_TRUE(Launches.empty());
    EXPECT_EQ(Opened, std::vector<QString>{url});
}

TEST_F(FormsManagerTest, ChromesNewWindowAddressIsDroppedWhenTheManagerEndsFirst) {
    const THostWindowHandle chromium = AddTopLevel("Chromium", kTitle, "/usr/lib/chromium/chromium");
    Manager->AddFavoritesForm();
    ASSERT_EQ(Manager->FormCount(), 1);
    Manager->OpenInNewWindow(Manager->FormOfHost(chromium), "http://example.com/");
    ASSERT_EQ(Windows.Keys(chromium).size(), 1u); // Ctrl+N went; the address waits for its turn
    Manager.reset();
    // Well past the time the address would have gone at, the program's events handled meanwhile.
    const int delay = TFormsManagerSystem().NewWindowDelayMs;
    EXPECT_FALSE(WaitFor([&] { return !Launches.empty(); }, std::chrono::milliseconds(3 * delay), true))
        << "the address went to Chromium after the manager had ended";
    EXPECT_TRUE(Launches.empty());
}

TEST_F(FormsManagerTest, FailuresWhileMakingAWindowAreLoggedAndTheLoopGoesOn) {
    const THostWindowHandle a = AddTopLevel("Chromium", kTitle, "/usr/bin/chromium");
    const THostWindowHandle b = AddTopLevel("Chromium", kTitle, "/usr/bin/chromium");
    int made = 0;
    CreateFailure = [&] {
        if (made++ == 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    Manager->AddFavoritesForm();
    EXPECT_EQ(Manager->FormCount(), 1);
    // The first host failed; the next search gives it its window.
    CreateFailure = nullptr;
    Manager->AddFavoritesForm();
    EXPECT_NE(FormOf(a), nullptr);
    EXPECT_NE(FormOf(b), nullptr);
}

// The program's own window as the host (no browser windows can be found without X).
TEST(FormsManagerStandalone, AWindowFillsTheAssistantsWindow) {
    TStandaloneHostWindowSystem windows;
    TFormsManagerSystem s;
    s.Windows = &windows;
    s.FollowIntervalMs = 0;
    std::vector<QPointer<QWidget>> made;
    s.CreateWindow = [&](THostWindowHandle) -> std::unique_ptr<IFavoritesWindow> {
        auto w = std::make_unique<TFakeFavoritesWindow>();
        made.push_back(w->Widget());
        return w;
    };
    TFormsManager manager(std::move(s));
    QWidget host;
    host.setWindowTitle("Quarn Favorites: assistant");
    host.resize(640, 480);
    host.show();
    QWidget other;
    other.setWindowTitle("Settings");
    other.show();

    // Without browser windows to find, the program's own window with the page's title is a host.
    manager.AddFavoritesForm();
    ASSERT_EQ(manager.FormCount(), 1);
    IFavoritesWindow* form = manager.FormOfHost(TStandaloneHostWindowSystem::HandleOf(&host));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->BrowserKind(), bkStandalone);
    EXPECT_EQ(form->Widget()->parentWidget(), &host);
    EXPECT_EQ(form->Widget()->geometry(), host.rect());
    EXPECT_TRUE(form->Widget()->isVisible());
    EXPECT_EQ(manager.AddFavoritesFormForParent(TStandaloneHostWindowSystem::HandleOf(&host)), form);

    // Any window of ours can be made a host on request.
    IFavoritesWindow* second =
        manager.AddFavoritesFormForParent(TStandaloneHostWindowSystem::HandleOf(&other));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Widget()->parentWidget(), &other);
    EXPECT_EQ(made.size(), 2u);
    manager.AddFavoritesForm();
    EXPECT_EQ(made.size(), 2u);
}

// The program's manager: made by the start-up, which looks for hosts at once; a page request makes
// the program look again; nothing is pending for the page's "ol" request; the memory timer counts its
// windows; the shutdown frees it with its windows.
TEST(FormsManagerInTheProgram, StartUpTimersLocalPageAndShutdown) {
    TMainFormRun run;
    SetBrowserWindowHost(
        std::make_unique<THostWindowBrowserHost>(std::make_unique<TStandaloneHostWindowSystem>()));
    std::vector<TFakeFavoritesWindow*> made;
    std::vector<QPointer<QWidget>> widgets;
    SetFavoritesWindowFactory([&](THostWindowHandle) -> std::unique_ptr<IFavoritesWindow> {
        auto w = std::make_unique<TFakeFavoritesWindow>();
        made.push_back(w.get());
        widgets.push_back(w->Widget());
        return w;
    });
    struct TResetFactory {
        ~TResetFactory() { SetFavoritesWindowFactory(nullptr); }
    } resetFactory;
    QWidget first, second;
    first.setWindowTitle(PageTitlePrefix + " first");
    first.show();
    TMainFormServices services = run.Services();
    services.UserIdleMilliseconds = [] { return 0; };
    TMainForm& form = run.Start(services);
    ASSERT_TRUE(form.StartupFinished()) << form.StartupError().toStdString();
    ASSERT_NE(FormsManager(), nullptr);
    ASSERT_TRUE(WaitFor([] { return FormsManager()->FormCount() == 1; }, std::chrono::seconds(30), true))
        << "the start-up did not look for hosts";
    EXPECT_NE(FormsManager()->FormOfHost(TStandaloneHostWindowSystem::HandleOf(&first)), nullptr);
    EXPECT_FALSE(form.CheckMemory()) << "trimmed while a favorites window is open and the user is active";

    // A page request of the local server starts the quick look for hosts.
    second.setWindowTitle(PageTitlePrefix + " second");
    second.show();
    EXPECT_EQ(HttpGet("127.0.0.1", run.Port, "/", 30000).Status, 200);
    ASSERT_TRUE(WaitFor([] { return FormsManager()->FormCount() == 2; }, std::chrono::seconds(30), true))
        << "a page request did not make the program look for hosts";

    // (How a favorite opens with the current-tab setting is the forms manager's own test above: here
    // the window's browser would be this test program itself.)
    EXPECT_EQ(form.TakePendingAddress(), QString());

    run.Stop();
    EXPECT_EQ(FormsManager(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget>& w : widgets)
        EXPECT_TRUE(w.isNull()) << "a favorites window outlived the program's shutdown";
}

} // namespace
