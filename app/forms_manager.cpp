#include "app/forms_manager.h"

#include "app/browser_window_host.h"
#include "app/favorites_window.h"
#include "app/main_form.h"
#include "common/base/logger.h"
#include "core/global_texts.h"
#include "core/options_manager.h"
#include "exchange/browsers/browser_utils.h"
#include "exchange/browsers/x11_window_tree.h"
#include "platform/url_opener.h"

#include "platform/clock.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QThread>
#include <QWindow>
#include <system_error>

namespace {

constexpr UINT WM_CLOSE_MSG = 0x0010;
constexpr UINT WM_TIMER_MSG = 0x0113;

std::unique_ptr<TFormsManager> gManager;
TFavoritesWindowFactory gFactory;

// Holds a window taken out of the list until the event loop that was running when it was taken
// out gets control again, so a window that asked for its own removal is not freed under its feet.
class TFormHolder : public QObject {
public:
    explicit TFormHolder(std::unique_ptr<IFavoritesWindow> Form) : FForm(std::move(Form)) {}

private:
    std::unique_ptr<IFavoritesWindow> FForm;
};

void DefaultProcessMessages(int WaitMs) {
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (WaitMs <= 0)
        return;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < WaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        int(WaitMs - clock.elapsed()) + 1);
}

// Hands every press of a mouse button on one of the program's windows to OnPress (the window).
class TPressWatcher : public QObject {
public:
    explicit TPressWatcher(std::function<void(QObject*)> OnPress) : FOnPress(std::move(OnPress)) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::MouseButtonPress && Watched && Watched->isWindowType())
            FOnPress(Watched);
        return QObject::eventFilter(Watched, Event);
    }

private:
    std::function<void(QObject*)> FOnPress;
};

QString FolderOf(const QString& Program) {
    return QFileInfo(Program).absolutePath();
}

// The program's favorites window as the manager sees it. The adapter owns the window; a window
// closing itself hands itself to the manager, which frees adapter and window together.
class TFavoritesWindowAdapter : public IFavoritesWindow {
public:
    TFavoritesWindowAdapter(IHostWindowSystem* System, THostWindowHandle Host)
        : FSystem(System), FHost(Host), FForm(new TFavoritesWindowForm()) {
        FAlive = FForm->Alive();
        FForm->SetHost(System, Host, bkStandalone);
        FForm->OnRemoveForm = [](TFavoritesWindowForm* form) {
            if (FormsManager())
                FormsManager()->RemoveForm(form->Widget());
        };
        FForm->OnBrowserQuestionKey = [](TFavoritesWindowForm* form) {
            if (FormsManager())
                FormsManager()->StepAsideForBrowserQuestion(form->Widget());
        };
    }
    ~TFavoritesWindowAdapter() override {
        if (!FAlive.expired())
            delete FForm;
    }
    QWidget* Widget() override { return Alive() ? FForm->Widget() : nullptr; }
    HWND Handle() override { return Alive() ? FForm->Handle() : 0; }
    bool Closing() override { return !Alive() || FForm->Closing(); }
    int BrowserKind() override { return Alive() ? FForm->BrowserKind() : bkStandalone; }
    void SetBrowserKind(int Kind) override {
        if (Alive())
            FForm->SetHost(FSystem, FHost, Kind);
    }
    void SetOnOpenLink(TOpenLinkEvent Event) override {
        if (Alive())
            FForm->OnOpenLink = [this, Event](TObject*, const QString& url) {
                if (Event)
                    Event(this, url);
            };
    }
    void SetOnOpenInNewWindow(TOpenLinkEvent Event) override {
        if (Alive())
            FForm->OnOpenInNewWindow = [this, Event](TObject*, const QString& url) {
                if (Event)
                    Event(this, url);
            };
    }
    void ApplicationEvents1Message(TMessage& Msg, bool& Handled) override {
        if (Alive())
            FForm->ApplicationEvents1Message(Msg, Handled);
    }
    void Show() override {
        if (Alive())
            FForm->Show();
    }
    void Hide() override {
        if (Alive())
            FForm->Hide();
    }

private:
    bool Alive() const { return !FAlive.expired(); }
    IHostWindowSystem* FSystem;
    THostWindowHandle FHost;
    TFavoritesWindowForm* FForm;
    std::weak_ptr<bool> FAlive;
};

// The program's own widgets as hosts; stateless, so windows freed after the manager may still
// refer to it.
TStandaloneHostWindowSystem& OwnWindows() {
    static TStandaloneHostWindowSystem system;
    return system;
}

bool IsOwnWidget(THostWindowHandle Handle) {
    return TStandaloneHostWindowSystem::WidgetOf(Handle) != nullptr;
}

// The forms manager's window system in the program: the browsers' windows, and the program's own
// widgets. A guest is named by its widget (TStandaloneHostWindowSystem::HandleOf); over a browser
// window it goes by the handle the browsers' system knows it by.
class TProgramHostWindows : public IHostWindowSystem {
public:
    TProgramHostWindows(IHostWindowSystem& Browsers, std::function<THostWindowHandle(QWidget*)> BrowserGuest)
        : FBrowsers(Browsers), FBrowserGuest(std::move(BrowserGuest)) {}
    std::vector<std::unique_ptr<IHostWindow>> FindTopLevelWindows(const QString& TitlePrefix) override {
        return FBrowsers.FindTopLevelWindows(TitlePrefix);
    }
    std::unique_ptr<IHostWindow> Window(THostWindowHandle Handle) override {
        return IsOwnWidget(Handle) ? OwnWindows().Window(Handle) : FBrowsers.Window(Handle);
    }
    bool PlaceOver(THostWindowHandle Guest, IHostWindow& Host) override {
        QWidget* guest = TStandaloneHostWindowSystem::WidgetOf(Guest);
        if (!guest)
            return false;
        if (IsOwnWidget(Host.Handle()))
            return OwnWindows().PlaceOver(Guest, Host);
        return FBrowsers.PlaceOver(FBrowserGuest(guest), Host);
    }
    void KeepOver(THostWindowHandle Guest, IHostWindow& Host) override {
        QWidget* guest = TStandaloneHostWindowSystem::WidgetOf(Guest);
        if (guest && !IsOwnWidget(Host.Handle()))
            FBrowsers.KeepOver(FBrowserGuest(guest), Host);
    }
    bool SetOwner(THostWindowHandle Guest, IHostWindow& Owner) override {
        QWidget* guest = TStandaloneHostWindowSystem::WidgetOf(Guest);
        if (!guest)
            return false;
        if (IsOwnWidget(Owner.Handle()))
            return OwnWindows().SetOwner(Guest, Owner);
        return FBrowsers.SetOwner(FBrowserGuest(guest), Owner);
    }
    THostWindowHandle ActiveWindow() override { return FBrowsers.ActiveWindow(); }
    bool GuestExists(THostWindowHandle Guest) override {
        QWidget* guest = TStandaloneHostWindowSystem::WidgetOf(Guest);
        // A window in one of the program's own widgets lives and goes with the program.
        return guest && (!guest->isWindow() || FBrowsers.GuestExists(FBrowserGuest(guest)));
    }
    bool BringForward(THostWindowHandle Guest, IHostWindow& Host) override {
        QWidget* guest = TStandaloneHostWindowSystem::WidgetOf(Guest);
        return guest && !IsOwnWidget(Host.Handle()) && FBrowsers.BringForward(FBrowserGuest(guest), Host);
    }

private:
    IHostWindowSystem& FBrowsers;
    std::function<THostWindowHandle(QWidget*)> FBrowserGuest;
};

} // namespace

TFormsManager::TFormsManager(TFormsManagerSystem System) : FSystem(std::move(System)) {
    if (!FSystem.ProcessMessages)
        FSystem.ProcessMessages = DefaultProcessMessages;
    if (!FSystem.Launch)
        FSystem.Launch = DefaultProgramLauncher();
    if (!FSystem.OpenUrl)
        FSystem.OpenUrl = [](const QString& url) { return OpenURL(url); };
    if (!FSystem.ProgramVersion) {
        IWindowTree* tree = FSystem.Tree;
        FSystem.ProgramVersion = [tree](const QString& program) {
            return tree ? tree->ProgramVersion(program) : GetBrowserProgramVersion(program);
        };
    }
    if (!FSystem.LinkOpenMode)
        FSystem.LinkOpenMode = [] {
            return OptionsManager ? OptionsManager->ReadInteger(QStringLiteral("LinkOpenMode"), 0) : 0;
        };
    if (!FSystem.StopIntegrationTimers)
        FSystem.StopIntegrationTimers = [] {};
    if (!FSystem.TrimWorkingSet)
        FSystem.TrimWorkingSet = [] { ::TrimWorkingSet(); };
    if (!FSystem.GuestHandle)
        FSystem.GuestHandle = [](QWidget* w) { return TStandaloneHostWindowSystem::HandleOf(w); };
    if (FSystem.FollowIntervalMs > 0) {
        FFollowTimer.setInterval(FSystem.FollowIntervalMs);
        QObject::connect(&FFollowTimer, &QTimer::timeout, [this] {
            if (FBusy || FForms.empty())
                return;
            FollowHosts();
            // The windows check their hosts on the messages passed to them (gone, hidden, covered).
            TMessage tick{WM_TIMER_MSG, 0, 0, 0};
            bool handled = false;
            ForwardApplicationMessage(tick, handled);
        });
        FFollowTimer.start();
    }
    FInputForwarder = WatchMouseMoves([this](TMessage& m) {
        if (FForms.empty())
            return;
        bool handled = false;
        ForwardApplicationMessage(m, handled);
    });
    if (QCoreApplication* app = QCoreApplication::instance()) {
        FPressWatcher = std::make_unique<TPressWatcher>([this](QObject* window) {
            if (!FForms.empty())
                BringHostForward(window);
        });
        app->installEventFilter(FPressWatcher.get());
    }
}

TFormsManager::~TFormsManager() {
    FFollowTimer.stop();
    FInputForwarder.reset(); // no longer watches the events
    FPressWatcher.reset();
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // Taken out first, so a window that asks for its removal while it is freed finds no entry.
    std::vector<TEntry> forms = std::move(FForms);
    FForms.clear();
    forms.clear();
}

int TFormsManager::IndexOf(IFavoritesWindow* Form) const {
    for (size_t i = 0; i < FForms.size(); ++i)
        if (FForms[i].Form.get() == Form)
            return int(i);
    return -1;
}

bool TFormsManager::InList(IFavoritesWindow* Form) const {
    return IndexOf(Form) >= 0;
}

void TFormsManager::ProcessMessages(int WaitMs) {
    FSystem.ProcessMessages(WaitMs);
}

bool TFormsManager::HostAlive(THostWindowHandle Host) {
    if (!FSystem.Windows || !Host)
        return false;
    std::unique_ptr<IHostWindow> w = FSystem.Windows->Window(Host);
    return w && w->Alive();
}

std::vector<THostWindowHandle> TFormsManager::Hosts() {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    std::vector<THostWindowHandle> hosts;
    for (const TEntry& e : FForms)
        hosts.push_back(e.Host);
    return hosts;
}

IFavoritesWindow* TFormsManager::FormOfHost(THostWindowHandle Host) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (const TEntry& e : FForms)
        if (e.Host == Host)
            return e.Form.get();
    return nullptr;
}

THostWindowHandle TFormsManager::HostOf(IFavoritesWindow* Form) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    const int i = IndexOf(Form);
    return i < 0 ? 0 : FForms[size_t(i)].Host;
}

int TFormsManager::FormCount() {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return int(FForms.size());
}

std::unique_ptr<IFavoritesWindow> TFormsManager::TakeOut(int Index) {
    std::unique_ptr<IFavoritesWindow> form = std::move(FForms[size_t(Index)].Form);
    FForms.erase(FForms.begin() + Index);
    return form;
}

void TFormsManager::FreeLater(std::unique_ptr<IFavoritesWindow> Form) {
    if (!Form)
        return;
    if (QWidget* w = Form->Widget())
        w->hide();
    if (!QCoreApplication::instance()) {
        Form.reset();
        return;
    }
    (new TFormHolder(std::move(Form)))->deleteLater();
}

bool TFormsManager::PlaceOverHost(TEntry& Entry) {
    QWidget* widget = Entry.Form ? Entry.Form->Widget() : nullptr;
    if (!widget || !FSystem.Windows)
        return false;
    std::unique_ptr<IHostWindow> host = FSystem.Windows->Window(Entry.Host);
    if (!host || !host->Alive())
        return false;
    const QRect area = host->ContentRect();
    if (area.isEmpty())
        return false;
    // Qt keeps its own idea of where its top-level windows are: tell it too, so a later show or
    // resize does not put the window back.
    if (widget->isWindow())
        widget->setGeometry(area);
    if (!FSystem.Windows->PlaceOver(FSystem.GuestHandle(widget), *host))
        return false;
    Entry.Placed = area;
    return true;
}

void TFormsManager::FollowHosts() {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (!FSystem.Windows)
        return;
    ++FFollowSteps;
    for (size_t i = 0; i < FForms.size(); ++i) {
        TEntry& e = FForms[i];
        QWidget* widget = e.Form ? e.Form->Widget() : nullptr;
        if (!widget || e.Form->Closing() || (!widget->isVisible() && !e.Away))
            continue;
        std::unique_ptr<IHostWindow> host = FSystem.Windows->Window(e.Host);
        if (!host || !host->Alive())
            continue; // the window notices on the next message and closes itself
        if (e.FollowTitle && widget->isWindow() &&
            !FSystem.Windows->GuestExists(FSystem.GuestHandle(widget))) {
            // Destroyed from outside (another client may destroy any window on X): the toolkit
            // still holds it, but nothing of it is on the screen. A new one takes its place.
            DebugLog(QStringLiteral("TFormsManager"), QStringLiteral("FollowHosts"),
                     QStringLiteral("the favorites window over a browser window was destroyed from outside: "
                                    "a new one takes its place"));
            FreeLater(TakeOut(int(i)));
            QTimer::singleShot(0, &FFollowTimer, [this] { AddFavoritesForm(); });
            return; // the rest on the next step
        }
        if (e.FollowTitle) {
            // A Linux browser draws all its tabs in one window: the favorites window stands over
            // it only while the page's tab is in front, else it would hide the other pages (the
            // ones its links opened in new tabs too).
            const bool tabInFront = host->Title().startsWith(PageTitlePrefix);
            if (!tabInFront) {
                e.TabAway = true;
            } else if (e.TabAway) {
                // What the page told while another tab was in front is of that time.
                e.TabAway = false;
                bool whileActive = false;
                host->PageKeyboardReport(e.KeyboardChangeBeforeTabMs, whileActive);
            }
            // (Only the page's own tab tells: another tab in front has the keyboard to itself.)
            const bool browserHasKeyboard = tabInFront && BrowserHoldsKeyboard(e, *host);
            const bool pageInFront =
                tabInFront && (host->ContentKnown() || e.Found.elapsed() >= FSystem.PageReportWaitMs) &&
                FStandAside == 0 && !AsideForBrowserQuestion(e, *host) && !browserHasKeyboard;
            if (!pageInFront) {
                // Also a window that something showed again while it is away: it stays out of
                // the way of what the browser shows meanwhile.
                if (!e.Away || widget->isVisible()) {
                    e.Away = true;
                    // Through the form, which then knows it is hidden and shows itself again.
                    e.Form->Hide();
                }
                continue;
            }
            if (e.Away) {
                e.Away = false;
                e.ShownOverPageMs = MonotonicMs();
                e.Form->Show();
                // Showing may run event handling that changes the list: found again by pointer.
                const int index = IndexOf(e.Form.get());
                if (index >= 0)
                    PlaceOverHost(FForms[size_t(index)]);
                return; // the rest on the next step
            }
        }
        if (host->ContentRect() != e.Placed)
            PlaceOverHost(e);
        else if (widget->isWindow() && widget->isVisible())
            // Just above its host still: the person may have raised the browser window, or another
            // window came between them.
            FSystem.Windows->KeepOver(FSystem.GuestHandle(widget), *host);
    }
}

bool TFormsManager::AsideForBrowserQuestion(TEntry& Entry, IHostWindow& Host) {
    if (Entry.AsideForQuestionSinceMs == 0)
        return false;
    // (Asked only while the page's tab is in front.)
    if (Host.PageHasKeyboardSince(Entry.AsideForQuestionSinceMs))
        Entry.AsideForQuestionSinceMs = 0;
    return Entry.AsideForQuestionSinceMs != 0;
}

bool TFormsManager::BrowserHoldsKeyboard(TEntry& Entry, IHostWindow& Host) {
    int64_t changedMs = 0;
    bool lostWhileActive = false;
    const int page = Host.PageKeyboardReport(changedMs, lostWhileActive);
    if (Entry.AsideForBrowserSinceMs != 0) {
        // Back once the page has the keyboard again (the person clicked it, Esc closed what the
        // browser showed), or the browser window is gone.
        if (page == 1 && changedMs >= Entry.AsideForBrowserSinceMs) {
            Entry.AsideForBrowserSinceMs = 0;
            DebugLog(QStringLiteral("TFormsManager"), QStringLiteral("FollowHosts"),
                     QStringLiteral("the page has the keyboard again: its favorites window comes back"));
        }
        return Entry.AsideForBrowserSinceMs != 0;
    }
    // The shown page told that it lost the keyboard while its browser window held it, and the
    // browser window holds it still: to the address bar, a bubble or menu of the browser's, a
    // prompt over the page. Only such a change counts, and only one told while the page's tab is in
    // front (the page of a tab going to the back loses it to the tab coming forward): the page
    // repeats what it told every few seconds, and a browser window that takes the keyboard without
    // giving it to the page (a click on its empty tab strip) shows nothing over it.
    // Nor a loss told before the window was shown over the page (the window's own showing, another
    // window that opened), which hides nothing it covers. Whether the browser window held the
    // keyboard is the window system's own state at the report, which has moved before the page
    // learnt of its loss: no waiting for a busy window manager's word, so the window is out of the
    // way as soon as the page has told.
    if (page == 0 && !lostWhileActive && changedMs > 0 &&
        MonotonicMs() - changedMs < TPageKeyboardMemory::TabSwitchMs)
        // A loss that may still turn out to be a tab going to the back (the window holds more than
        // one page): looked at again once that is settled.
        QTimer::singleShot(TPageKeyboardMemory::TabSwitchMs, &FFollowTimer, [this] {
            if (!FBusy)
                FollowHosts();
        });
    if (page != 0 || !lostWhileActive || changedMs == Entry.KeyboardChangeBeforeTabMs ||
        Entry.ShownOverPageMs == 0 || changedMs < Entry.ShownOverPageMs || !Host.HoldsKeyboard())
        return false;
    Entry.AsideForBrowserSinceMs = MonotonicMs();
    DebugLog(
        QStringLiteral("TFormsManager"), QStringLiteral("FollowHosts"),
        QStringLiteral("the page lost the keyboard to its browser window: its favorites window steps aside"));
    return true;
}

void TFormsManager::BringHostForward(QObject* Window) {
    // Also while a look for windows runs (the click came in its message processing): the list is
    // only read here.
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (!FSystem.Windows)
        return;
    for (const TEntry& e : FForms) {
        QWidget* widget = e.Form && !e.Form->Closing() ? e.Form->Widget() : nullptr;
        if (!e.FollowTitle || !widget || !widget->isVisible() || widget->windowHandle() != Window)
            continue;
        if (std::unique_ptr<IHostWindow> host = FSystem.Windows->Window(e.Host))
            FSystem.Windows->BringForward(FSystem.GuestHandle(widget), *host);
        return;
    }
}

void TFormsManager::PageReported() {
    if (FBusy || (FPageSearch.isValid() && FPageSearch.elapsed() < FSystem.PageReportSearchMs))
        return;
    FPageSearch.start();
    AddFavoritesForm();
}

void TFormsManager::StepAsideForBrowserQuestion(QWidget* FormWidget) {
    {
        std::lock_guard<std::recursive_mutex> lock(FLock);
        bool found = false;
        for (TEntry& e : FForms)
            if (e.FollowTitle && e.Form && e.Form->Widget() == FormWidget) {
                e.AsideForQuestionSinceMs = MonotonicMs();
                found = true;
            }
        if (!found)
            return;
    }
    // At once: the browser's question may be on the screen next.
    FollowHosts();
}

void TFormsManager::StandAside(bool Aside) {
    {
        std::lock_guard<std::recursive_mutex> lock(FLock);
        FStandAside = std::max(0, FStandAside + (Aside ? 1 : -1));
    }
    // At once, not on the next step of the follow timer: the question may be on the screen next.
    FollowHosts();
}

IFavoritesWindow* TFormsManager::EmbedWindow(THostWindowHandle Host, int Kind, const QString& Source,
                                             bool FollowTitle) {
    std::unique_ptr<IFavoritesWindow> made;
    try {
        if (!FSystem.CreateWindow)
            throw std::runtime_error("no favorites window can be made");
        made = FSystem.CreateWindow(Host);
        if (!made || !made->Widget())
            throw std::runtime_error("no favorites window was made");
    } catch (const std::system_error& e) {
        made.reset();
        ErrorLog(Source, "CreateParented failed in " + Source + ": " + ExceptionMessage(e));
        return nullptr;
    } catch (const std::exception& e) {
        ErrorLog(Source, "CreateParented raised an exception in " + Source + ": " + ExceptionMessage(e));
        return nullptr;
    }
    IFavoritesWindow* form = made.get();
    FForms.push_back({std::move(made), Host, QRect(), FollowTitle, false, QElapsedTimer()});
    FForms.back().Found.start();
    try {
        ProcessMessages();
    } catch (...) {
        return nullptr;
    }
    // Destroyed meanwhile (it took itself out of the list, or its widget is gone).
    if (!InList(form) || !form->Widget())
        return nullptr;
    try {
        if (!PlaceOverHost(FForms[size_t(IndexOf(form))]))
            throw std::runtime_error("the host window is gone");
        ProcessMessages();
        if (!InList(form))
            return nullptr;
        form->SetOnOpenLink([this](IFavoritesWindow* sender, const QString& url) { OpenLink(sender, url); });
        form->SetOnOpenInNewWindow(
            [this](IFavoritesWindow* sender, const QString& url) { OpenInNewWindow(sender, url); });
        form->SetBrowserKind(Kind);
        ProcessMessages();
        if (!InList(form) || form->Closing() || !form->Widget())
            return nullptr;
        if (FollowTitle) {
            // Not over the browser's toolbars: it waits, hidden, until the page tells where it is
            // drawn (the follow step shows it); nor over what the browser shows while the program
            // asks the person to close it.
            std::unique_ptr<IHostWindow> host = FSystem.Windows->Window(Host);
            if (host && ((!host->ContentKnown() && FSystem.PageReportWaitMs > 0) || FStandAside > 0)) {
                FForms[size_t(IndexOf(form))].Away = true;
                return form;
            }
        }
        form->Show();
        // Mapped now: placed again, so the window system keeps it above its host.
        const int i = IndexOf(form);
        if (i >= 0) {
            FForms[size_t(i)].ShownOverPageMs = MonotonicMs();
            PlaceOverHost(FForms[size_t(i)]);
        }
        return form;
    } catch (const std::exception& e) {
        const bool system = dynamic_cast<const std::system_error*>(&e) != nullptr;
        ErrorLog(Source, (system ? "lForm.Show failed in " : "lForm.Show raised an exception in ") + Source +
                             ": " + ExceptionMessage(e));
        // A window that could not be shown is of no use over its host.
        const int i = IndexOf(form);
        if (i >= 0)
            FreeLater(TakeOut(i));
        return nullptr;
    }
}

void TFormsManager::AddFavoritesForm() {
    if (FBusy)
        return;
    FBusy = true;
    struct TClearBusy {
        bool& Flag;
        ~TClearBusy() { Flag = false; }
    } clearBusy{FBusy};
    std::lock_guard<std::recursive_mutex> lock(FLock);

    // The hosts without a window, each once, in the order the finders report them.
    struct TWork {
        THostWindowHandle Host;
        int Kind;
        bool FollowTitle;
    };
    std::vector<TWork> work;
    const auto take = [&](THostWindowHandle host, int kind, bool followTitle) {
        if (!host || FormOfHost(host))
            return;
        for (const TWork& w : work)
            if (w.Host == host)
                return;
        work.push_back({host, kind, followTitle});
    };
    if (FSystem.Tree) {
        try {
            for (int kind = bkIE; kind <= bkChrome; ++kind) {
                std::vector<TWindowId> found;
                FindPageWindows(kind, *FSystem.Tree, PageTitlePrefix, found);
                for (TWindowId w : found)
                    take(w, kind, false);
            }
            std::vector<TBrowserPageWindow> pages;
            FindTopLevelBrowserPageWindows(*FSystem.Tree, PageTitlePrefix, pages);
            for (const TBrowserPageWindow& p : pages)
                take(p.Window, p.Kind, true);
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("TFormsManager.AddFavoritesForm"), e);
        }
    } else if (FSystem.Windows) {
        // No browser windows to find (no X server): the window system's own windows that carry
        // the page's title host a standalone window.
        for (const std::unique_ptr<IHostWindow>& w : FSystem.Windows->FindTopLevelWindows(PageTitlePrefix))
            take(w->Handle(), bkStandalone, false);
    }
    RemoveDeadForms();

    for (const TWork& w : work) {
        ProcessMessages();
        if (!HostAlive(w.Host) || FormOfHost(w.Host))
            continue;
        EmbedWindow(w.Host, w.Kind, QStringLiteral("TFormsManager.AddFavoritesForm"), w.FollowTitle);
    }
}

IFavoritesWindow* TFormsManager::AddFavoritesFormForParent(THostWindowHandle Host) {
    if (FBusy)
        return nullptr;
    FBusy = true;
    struct TClearBusy {
        bool& Flag;
        ~TClearBusy() { Flag = false; }
    } clearBusy{FBusy};
    RemoveDeadForms();
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (IFavoritesWindow* existing = FormOfHost(Host))
        return existing;
    return EmbedWindow(Host, bkStandalone, QStringLiteral("TFormsManager.AddFavoritesFormForParent"), false);
}

void TFormsManager::RemoveForm(IFavoritesWindow* Form) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    const int i = IndexOf(Form);
    if (i < 0)
        return;
    try {
        // Always freed later: the window usually asks from inside its own handlers.
        FreeLater(TakeOut(i));
    } catch (const std::exception& e) {
        RemoveDeadForms();
        ErrorLog(QStringLiteral("TFormsManager.RemoveForm"), e);
    }
    if (FForms.empty())
        FSystem.TrimWorkingSet();
}

void TFormsManager::RemoveForm(QWidget* FormWidget) {
    if (!FormWidget)
        return;
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (const TEntry& e : FForms)
        if (e.Form && e.Form->Widget() == FormWidget) {
            RemoveForm(e.Form.get());
            return;
        }
}

void TFormsManager::RemoveDeadForms() {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (int i = int(FForms.size()) - 1; i >= 0; --i) {
        if (i >= int(FForms.size()))
            continue;
        TEntry& e = FForms[size_t(i)];
        QWidget* widget = e.Form ? e.Form->Widget() : nullptr;
        if (!widget) {
            // Destroyed elsewhere: only the entry goes.
            FForms.erase(FForms.begin() + i);
            continue;
        }
        // A window hidden while its browser window shows another page stays for that page; one
        // destroyed from outside on the window system goes, whatever the toolkit still holds.
        if ((widget->isVisible() || e.Away) && HostAlive(e.Host) &&
            (!e.FollowTitle || !widget->isWindow() ||
             FSystem.Windows->GuestExists(FSystem.GuestHandle(widget))))
            continue;
        try {
            FreeLater(TakeOut(i));
        } catch (...) {
        }
    }
}

void TFormsManager::ForwardApplicationMessage(TMessage& Msg, bool& Handled) {
    if (FBusy)
        return;
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (int i = int(FForms.size()) - 1; i >= 0; --i) {
        // A window may remove itself (or others) while it handles the message.
        if (i >= int(FForms.size()))
            continue;
        IFavoritesWindow* form = FForms[size_t(i)].Form.get();
        if (!form || !form->Widget() || form->Closing())
            continue;
        try {
            form->ApplicationEvents1Message(Msg, Handled);
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("TFormsManager.ForwardApplicationMessage"), e);
        }
    }
}

void TFormsManager::PostToForms(UINT Msg) {
    if (!Msg)
        return;
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (const TEntry& e : FForms)
        if (e.Form && e.Form->Handle())
            PostMessage(e.Form->Handle(), Msg, 0, 0);
}

void TFormsManager::BroadcastLanguageChanged() {
    PostToForms(LanguageChangedMessage);
}

void TFormsManager::BroadcastSkinChanged() {
    PostToForms(SkinChangedMessage);
}

QString TFormsManager::TakePendingUrl() {
    std::lock_guard<std::mutex> lock(FPendingLock);
    QString url = FPendingUrl;
    FPendingUrl.clear();
    return url;
}

QString TFormsManager::PendingUrl() const {
    std::lock_guard<std::mutex> lock(FPendingLock);
    return FPendingUrl;
}

QString TFormsManager::HostProgram(THostWindowHandle Host) {
    QString program;
    if (FSystem.Windows)
        if (std::unique_ptr<IHostWindow> w = FSystem.Windows->Window(Host))
            program = w->OwnerProgram();
    if (program.isEmpty() && FSystem.Tree && Host)
        program = FSystem.Tree->ProcessProgram(Host);
    return program;
}

void TFormsManager::OpenThroughBrowserProgram(IFavoritesWindow* Form, const QString& URL) {
    // The browser's program started with the address: a running browser takes it over and opens
    // it in a new tab. Without a known program the user's default browser opens it.
    const QString address = BrowserAddress(URL);
    if (address.isEmpty()) {
        ErrorLog(QStringLiteral("TFormsManager.OpenLink"), "address refused: " + URL.left(200));
        return;
    }
    const QString program = HostProgram(HostOf(Form));
    if (!program.isEmpty() && FSystem.Launch(program, {address}, FolderOf(program)))
        return;
    FSystem.OpenUrl(URL);
}

void TFormsManager::OpenLink(IFavoritesWindow* Form, const QString& URL) {
    if (!Form)
        return;
    const int kind = Form->BrowserKind();
    const THostWindowHandle host = HostOf(Form);
    // The current-tab setting (LinkOpenMode 1) opens the address in a new tab too: a Linux browser
    // gives another program no reliable way to load an address into the tab in front (its window
    // holds every tab, and where it draws the page X does not tell), and a click sent on a guess
    // landed on the tab strip and opened nothing.
    IWindowTree* tree = FSystem.Tree;
    switch (kind) {
    case bkIE:
        if (!tree || !OpenLinkInIE(*tree, URL, host, false))
            OpenThroughBrowserProgram(Form, URL);
        break;
    case bkFirefox:
        if (!tree || !OpenLinkInFirefox(*tree, URL, host, false, FSystem.Launch))
            OpenThroughBrowserProgram(Form, URL);
        break;
    case bkOpera:
        OpenThroughBrowserProgram(Form, URL);
        break;
    case bkIEClassic:
        if (tree)
            OpenLinkInIEClassic(*tree, URL, host);
        break;
    case bkChrome:
        if (!tree || !OpenLinkInChrome(*tree, URL, host, false, FSystem.Launch))
            OpenThroughBrowserProgram(Form, URL);
        break;
    case bkStandalone:
        FSystem.OpenUrl(URL);
        break;
    default:
        break;
    }
}

void TFormsManager::OpenInNewWindow(IFavoritesWindow* Form, const QString& URL) {
    if (!Form)
        return;
    const int kind = Form->BrowserKind();
    if (kind == bkStandalone) {
        FSystem.OpenUrl(URL);
        return;
    }
    if (kind < bkIE || kind > bkChrome)
        return;
    const THostWindowHandle host = HostOf(Form);
    const QString program = HostProgram(host);
    const TBrowserCommand command = NewWindowCommand(kind, program, URL, FSystem.ProgramVersion);
    if (command.Program.isEmpty())
        return; // refused address (logged), or no program to start
    const auto launch = [this, command] {
        if (!FSystem.Launch(command.Program, command.Arguments, FolderOf(command.Program)))
            ErrorLog(QStringLiteral("TFormsManager.OpenInNewWindow"), "cannot start " + command.Program);
    };
    if (kind == bkChrome && FSystem.Windows) {
        // Chrome opens the address in its focused window: a new one first. Nothing waits for it
        // here: Ctrl+N goes on the window system's own time, and the address follows once Chrome
        // has had NewWindowDelayMs to open that window. A manager freed meanwhile drops it.
        if (std::unique_ptr<IHostWindow> h = FSystem.Windows->Window(host); h && h->Alive()) {
            const std::weak_ptr<bool> alive = FAlive;
            const int delay = FSystem.NewWindowDelayMs;
            FSystem.Windows->SendKeysLater(
                host, {THostKeyStroke{'N', hkCtrl}}, [this, alive, delay, launch](bool) {
                    QCoreApplication* app = QCoreApplication::instance();
                    if (!app)
                        return;
                    QMetaObject::invokeMethod(
                        app,
                        [this, alive, delay, launch] {
                            if (!alive.expired()) // the timer goes with the manager
                                QTimer::singleShot(delay, &FFollowTimer, launch);
                        },
                        Qt::QueuedConnection);
                });
            return;
        }
    }
    launch();
}

TFormsManager* FormsManager() {
    return gManager.get();
}

void SetFormsManager(std::unique_ptr<TFormsManager> Manager) {
    // The old manager goes first (with its windows), so no window sees two managers.
    gManager.reset();
    gManager = std::move(Manager);
}

void SetFavoritesWindowFactory(TFavoritesWindowFactory Factory) {
    gFactory = std::move(Factory);
}

std::unique_ptr<TFormsManager> CreateProgramFormsManager(std::function<void()> StopIntegrationTimers) {
    TFormsManagerSystem system;
    IHostWindowSystem& browsers = BrowserWindowHost().Windows();
    std::function<THostWindowHandle(QWidget*)> browserGuest = [](QWidget* w) {
        return TStandaloneHostWindowSystem::HandleOf(w);
    };
    if (browsers.SharesDisplay()) {
        auto tree = std::make_shared<TX11WindowTree>();
        if (tree->Connected()) {
            system.Tree = tree.get();
            system.OwnedTree = tree;
        }
        browserGuest = [](QWidget* w) { return THostWindowHandle(w->winId()); };
    }
    auto windows = std::make_shared<TProgramHostWindows>(browsers, std::move(browserGuest));
    system.Windows = windows.get();
    system.OwnedWindows = windows;
    system.GuestHandle = [](QWidget* w) { return TStandaloneHostWindowSystem::HandleOf(w); };
    IHostWindowSystem* hosts = &browsers;
    system.CreateWindow = [hosts](THostWindowHandle host) -> std::unique_ptr<IFavoritesWindow> {
        if (gFactory)
            return gFactory(host);
        // A window in one of the program's own widgets sees that widget the way the standalone
        // favorites window sees its window.
        return std::make_unique<TFavoritesWindowAdapter>(IsOwnWidget(host) ? &OwnWindows() : hosts, host);
    };
    system.StopIntegrationTimers = std::move(StopIntegrationTimers);
    return std::make_unique<TFormsManager>(std::move(system));
}
