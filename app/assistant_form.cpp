#include "app/assistant_form.h"

#include "app/browser_window_host.h"
#include "app/favorites_window.h"
#include "app/forms_manager.h"
#include "app/local_http_server.h"
#include "app/main_form.h"
#include "app/web_links.h"
#include "common/base/logger.h"
#include "core/global_texts.h"
#include "exchange/forms/exchange_forms_common.h"
#include "exchange/forms/export_sync_forms.h"
#include "exchange/forms/import_form.h"
#include "platform/url_opener.h"
#include "ui/page_control.h"
#include "ui/std_controls.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <mutex>
#include <set>

namespace {

const QString kSection = QStringLiteral("Assistant");

std::mutex gHooksLock;
TAssistantModalRunner gModalRunner;
TFavoritesEmbedder gEmbedder;

// The shown assistant's window (main thread only).
QPointer<QWidget>& AssistantWindow() {
    static QPointer<QWidget> window;
    return window;
}

// Whether a window's class names a web browser (its program set it: "firefox-esr", "Chromium",
// "Google-chrome", ...).
bool IsBrowserClass(const QString& Class) {
    static const char* const kNames[] = {"firefox",   "chrom",     "brave",          "vivaldi",  "opera",
                                         "epiphany",  "falkon",    "konqueror",      "midori",   "librewolf",
                                         "waterfox",  "seamonkey", "qutebrowser",    "palemoon", "icecat",
                                         "iceweasel", "msedge",    "microsoft-edge", "navigator"};
    const QString lower = Class.toLower();
    for (const char* name : kNames)
        if (lower.contains(QLatin1String(name)))
            return true;
    return false;
}

// From the moment a page is handed to the browser: the browser's window that shows it (one that
// came up after that moment, or the one that has the keyboard) is found, and while the assistant
// and that window are both open the assistant stays directly above it: each time that window comes
// above the assistant (the browser raises it when the page has loaded) the assistant is stacked
// above it again, without taking the keyboard. Other programs' windows are never looked at: one
// that comes to the front stays there with the keyboard. It ends when the person presses a key or
// button in either window, when either closes, when no browser window came within three minutes, or
// once both have been shown for a minute (the browser has raised its window for the loaded page by
// then): the watch of the person's presses on the whole display ends with it.
class TAssistantOverPage : public QObject {
public:
    // A browser's first start on a busy machine can take well over a minute before its window
    // shows (70 s and more at a load of 40 on two processors).
    static constexpr qint64 PageComesUpWithinMs = 180000;
    static constexpr qint64 KeepAboveForMs = 60000;
    static constexpr int TickMs = 250;

    TAssistantOverPage() {
        IHostWindowSystem& windows = BrowserWindowHost().Windows();
        for (const auto& w : windows.FindTopLevelWindows(QString()))
            FBefore.insert(w->Handle());
        FWatching = windows.WatchPresses(true);
        FClock.start();
        FTimer.setInterval(TickMs);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
        FTimer.start();
    }
    ~TAssistantOverPage() override {
        if (FWatching)
            BrowserWindowHost().Windows().WatchPresses(false);
    }

private:
    static void Log(const QString& Text) {
        DebugLog(QStringLiteral("TAssistantForm"), QStringLiteral("KeepInFront"), Text);
    }
    void End(const QString& Why) {
        FTimer.stop();
        Log(QStringLiteral("the assistant no longer follows the opened page's window: ") + Why);
        deleteLater();
    }
    // The browser window that shows the page: the top one of the browser windows that are new
    // since the page was handed over or have the keyboard now; 0 while there is none.
    THostWindowHandle FindPageWindow(IHostWindowSystem& Windows) {
        const THostWindowHandle active = Windows.ActiveWindow();
        const qint64 ownProcess = QCoreApplication::applicationPid();
        std::vector<std::unique_ptr<IHostWindow>> list = Windows.FindTopLevelWindows(QString());
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            IHostWindow& w = **it;
            if (w.OwnerProcessId() == ownProcess || !IsBrowserClass(w.ClassName()))
                continue;
            if (!FBefore.count(w.Handle()) || w.Handle() == active)
                return w.Handle();
        }
        return 0;
    }
    void Tick() {
        IHostWindowSystem& windows = BrowserWindowHost().Windows();
        QWidget* assistant = AssistantWindow().data();
        const bool shown = assistant && assistant->isVisible();
        if (FAssistantSeen && !shown)
            return End(QStringLiteral("the assistant closed"));
        FAssistantSeen = FAssistantSeen || shown;
        std::vector<THostPress> presses = windows.TakePresses();
        if (!FPage) {
            if (FClock.hasExpired(PageComesUpWithinMs))
                return End(QStringLiteral("no browser window came up for the page"));
            FPage = FindPageWindow(windows);
            if (!FPage)
                return;
            Log(QStringLiteral("the opened page's window came up"));
            presses.clear(); // what was pressed before it came was not pressed on it
        }
        std::unique_ptr<IHostWindow> page = windows.Window(FPage);
        if (!page || !page->Alive())
            return End(QStringLiteral("the page's window closed"));
        if (!shown) {
            // The assistant may open after the page, within the same time.
            if (FClock.hasExpired(PageComesUpWithinMs))
                End(QStringLiteral("the assistant did not open"));
            return;
        }
        if (!FBothShown.isValid())
            FBothShown.start();
        else if (FBothShown.hasExpired(KeepAboveForMs))
            return End(QStringLiteral("the assistant has been above the page's window for its time"));
        const THostWindowHandle own = THostWindowHandle(assistant->winId());
        // The person acted on either window: from then on the person and the window manager
        // decide which is in front.
        const QRect ownRect = assistant->frameGeometry();
        for (const THostPress& press : presses) {
            const bool onAssistant = press.Key ? press.Focus == own : ownRect.contains(press.Pointer);
            const bool onPage =
                !onAssistant && (press.Key ? press.Focus == FPage : page->Rect().contains(press.Pointer));
            if (onAssistant || onPage)
                return End(onAssistant ? QStringLiteral("the person acted on the assistant")
                                       : QStringLiteral("the person acted on the page's window"));
        }
        // Re-stacked only when the page's window came above the assistant.
        int ownAt = -1, pageAt = -1, at = 0;
        for (const auto& w : windows.FindTopLevelWindows(QString())) {
            if (w->Handle() == own)
                ownAt = at;
            else if (w->Handle() == FPage)
                pageAt = at;
            ++at;
        }
        if (ownAt < 0 || pageAt < ownAt)
            return;
        if (windows.StackAbove(own, *page))
            Log(QStringLiteral("the assistant went back in front of the opened page's window"));
    }

    QTimer FTimer;
    QElapsedTimer FClock;
    QElapsedTimer FBothShown; // since the assistant and the page's window are both shown
    std::set<THostWindowHandle> FBefore;
    THostWindowHandle FPage = 0;
    bool FAssistantSeen = false;
    bool FWatching = false;
};

QPointer<TAssistantOverPage>& AssistantOverPage() {
    static QPointer<TAssistantOverPage> keeper;
    return keeper;
}

TModalResult RunModal(TForm* form) {
    // The program is ending: no window of the assistant opens any more.
    if (MainForm && MainForm->ExitRequested())
        return mrCancel;
    TAssistantModalRunner runner;
    {
        std::lock_guard<std::mutex> lock(gHooksLock);
        runner = gModalRunner;
    }
    return runner ? runner(form) : form->ShowModal();
}

TButton* MakeTaskButton(TWinControl* parent, int x, int y, const QString& caption,
                        std::function<void()> action) {
    auto* b = new TButton(parent);
    b->SetBounds(x, y, 289, 25);
    b->SetAnchors(akTop | akRight);
    b->SetCaption(caption);
    b->OnClick = [action = std::move(action)](TControl*) {
        try {
            action();
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("TAssistantForm.ButtonClick"), e);
        }
    };
    return b;
}

// Runs an exchange window modally and frees it.
template <class TWindow> void RunExchangeWindow() {
    auto form = std::make_unique<TWindow>();
    RunModal(form.get());
}

} // namespace

std::function<void()> EmbedFavoritesWindow(TPanel* Panel) {
    if (!Panel || !Panel->Widget())
        return {};
    const QString source = QStringLiteral("TAssistantForm.btnManageFavsClick");
    TFormsManager* manager = FormsManager();
    if (!manager) {
        ErrorLog(source, QStringLiteral("no forms manager: the favorites window cannot be shown"));
        return {};
    }
    // One of the program's favorites windows: it hears of language and skin changes with the
    // others, and its links open through the manager (the user's browser, web addresses only).
    IFavoritesWindow* form =
        manager->AddFavoritesFormForParent(TStandaloneHostWindowSystem::HandleOf(Panel->Widget()));
    QPointer<QWidget> favorites(form ? form->Widget() : nullptr);
    if (!favorites) {
        ErrorLog(source, QStringLiteral("the favorites window could not be made"));
        return {};
    }
    // A favorites window that closes itself leaves the window it fills: that window closes too
    // once the manager has freed it.
    QPointer<QWidget> hostWindow(Panel->Widget()->window());
    QObject::connect(favorites.data(), &QObject::destroyed, Panel->Widget(), [hostWindow] {
        if (hostWindow && hostWindow->isVisible())
            hostWindow->close();
    });
    Panel->OnResize = [](TWinControl*) {
        if (TFormsManager* m = FormsManager())
            m->FollowHosts();
    };
    return [Panel, favorites] {
        Panel->OnResize = nullptr;
        if (!favorites)
            return;
        QObject::disconnect(favorites.data(), &QObject::destroyed, Panel->Widget(), nullptr);
        if (TFormsManager* m = FormsManager())
            m->RemoveForm(favorites.data());
        // Freed by the manager once control is back in the event loop, not with the panel.
        if (favorites)
            favorites->setParent(nullptr);
    };
}

void SetAssistantModalRunner(TAssistantModalRunner Runner) {
    std::lock_guard<std::mutex> lock(gHooksLock);
    gModalRunner = std::move(Runner);
}

void SetAssistantFavoritesEmbedder(TFavoritesEmbedder Embedder) {
    std::lock_guard<std::mutex> lock(gHooksLock);
    gEmbedder = std::move(Embedder);
}

// ---- The favorites window of the assistant -----------------------------------------------------

TAssistantFavoritesHost::TAssistantFavoritesHost(const QString& Caption) {
    SetCaption(Caption);
    QRect work(0, 0, 1024, 768);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        work = screen->availableGeometry();
    SetBounds(work.left() + 5, work.top() + 5, work.width() - 10, work.height() - 10);
    Panel = new TPanel(this);
    Panel->SetAlign(alClient);
    Panel->BevelOuter = bvNone;
    SetWindowState(wsMaximized);
}

// ---- The assistant -----------------------------------------------------------------------------

TAssistantForm::TAssistantForm(TSkinStorage* Skin) : FSkin(Skin ? Skin : ExchangeForms::Skin()) {
    SetCaption(QStringLiteral("AssistantForm"));
    SetBounds(0, 0, 544, 388);
    SetConstraints({544, 388, 0, 0});
    Position = poScreenCenter;
    SetBorderIcons(biSystemMenu | biMinimize);
    Font().SetName(QStringLiteral("Tahoma"));
    Font().SetSize(8);

    pcMain = new TPageControl(this);
    pcMain->SetBounds(5, 5, 534, 345);
    pcMain->SetAnchors(akLeft | akTop | akRight | akBottom);
    tsFirst = new TTabSheet(pcMain);
    tsFirst->SetTabVisible(false);
    pcMain->SetActivePage(tsFirst);

    btnManageFavs = MakeTaskButton(tsFirst, 212, 14, QStringLiteral("Manage Favorites"),
                                   [this] { btnManageFavsClick(); });
    chkOpenInBrowser = new TCheckBox(tsFirst);
    chkOpenInBrowser->SetBounds(220, 46, 281, 17);
    chkOpenInBrowser->SetAnchors(akTop | akRight);
    chkOpenInBrowser->SetCaption(QStringLiteral("Open in Browser"));
    chkOpenInBrowser->SetChecked(false);
    btnImportBookmarks = MakeTaskButton(tsFirst, 212, 83, QStringLiteral("Import Bookmarks..."),
                                        [this] { btnImportBookmarksClick(); });
    btnExportBookmarks = MakeTaskButton(tsFirst, 212, 125, QStringLiteral("Export Bookmarks..."),
                                        [this] { btnExportBookmarksClick(); });
    btnSynchBookmarks = MakeTaskButton(tsFirst, 212, 165, QStringLiteral("Synchronize Bookmarks..."),
                                       [this] { btnSynchBookmarksClick(); });
    btnHowToIntegrate =
        MakeTaskButton(tsFirst, 212, 228, QStringLiteral("Hint: How to Integrate with Browsers"),
                       [this] { btnHowToIntegrateClick(); });
    btnHowToUse = MakeTaskButton(tsFirst, 212, 268, QStringLiteral("Hint: How to Use?"),
                                 [this] { btnHowToUseClick(); });

    btnClose = new TButton(this);
    btnClose->SetBounds(409, 357, 130, 25);
    btnClose->SetAnchors(akRight | akBottom);
    btnClose->SetCaption(QStringLiteral("Close"));
    btnClose->ModalResult = mrCancel;
    btnClose->Cancel = true;
    btnClose->SetDefault(true);

    // The logo: the skin element's picture at the page's top left corner, at the element's size.
    Logo = new TSkinGraphicControlWE(tsFirst);
    Logo->SetAnchors(akLeft | akTop);

    SetSkinElement(ExchangeForms::FormElement);
    SetSkinStorage(FSkin);
    ApplyTexts();
}

TAssistantForm::~TAssistantForm() = default;

void TAssistantForm::AssignSkin() {
    TSkinForm::AssignSkin();
    // Every skin change gives the logo the form's skin again, also a skin without the form's
    // element: the logo never keeps a skin the form has left.
    if (!Logo)
        return;
    Logo->SetSkinStorage(SkinStorage());
    Logo->SetSkinElement(AssistantLogoElement);
    const QSize size =
        Logo->ElementsHelper() ? Logo->ElementsHelper()->GetDefaultSize(QSize(0, 0)) : QSize(0, 0);
    Logo->SetBounds(0, 0, size.width(), size.height());
}

void TAssistantForm::ApplyTexts() {
    if (!ExchangeForms::LanguageFileApplied())
        return; // the captions of the design stay
    auto text = [](int key, const char* fallback) {
        return ExchangeForms::Text(kSection, key, QString::fromUtf8(fallback));
    };
    SetCaption(text(1, "Quarn Favorites Assistant"));
    btnManageFavs->SetCaption(text(2, "Manage Favorites"));
    chkOpenInBrowser->SetCaption(text(3, "Open in Browser"));
    btnHowToIntegrate->SetCaption(text(4, "How to Integrate with Browsers?"));
    btnHowToUse->SetCaption(text(5, "How to Use?"));
    btnImportBookmarks->SetCaption(text(6, "Import Bookmarks..."));
    btnExportBookmarks->SetCaption(text(10, "Export Bookmarks..."));
    btnSynchBookmarks->SetCaption(text(13, "Synchronize Bookmarks..."));
    btnClose->SetCaption(ExchangeForms::Text(QStringLiteral("Strings"), 12, QStringLiteral("Close")));
}

void TAssistantForm::SkinAssigned() {
    TSkinForm::SkinAssigned();
    if (ElementsHelper())
        ElementsHelper()->AssignFont(&Font());
}

void TAssistantForm::WndProc(TMessage& msg) {
    if (LanguageChangedMessage != 0 && msg.Msg == LanguageChangedMessage) {
        ApplyTexts();
        msg.Result = 1;
        return;
    }
    TSkinForm::WndProc(msg);
}

void TAssistantForm::btnManageFavsClick() {
    if (chkOpenInBrowser->Checked()) {
        OpenUrl(TLocalHttpServer::PageAddress(TMainForm::LocalServerPort()));
        return;
    }
    TFavoritesEmbedder embedder;
    {
        std::lock_guard<std::mutex> lock(gHooksLock);
        embedder = gEmbedder;
    }
    // The window is freed when this ends, also when the favorites window fails.
    auto host = std::make_unique<TAssistantFavoritesHost>(btnManageFavs->Caption());
    std::function<void()> closeFavorites =
        embedder ? embedder(host->Panel) : EmbedFavoritesWindow(host->Panel);
    RunModal(host.get());
    if (closeFavorites)
        closeFavorites();
}

void TAssistantForm::btnImportBookmarksClick() {
    RunExchangeWindow<TImportForm>();
}

void TAssistantForm::btnExportBookmarksClick() {
    RunExchangeWindow<TExportForm>();
}

void TAssistantForm::btnSynchBookmarksClick() {
    // The synchronization runs inside its window; nothing of it is left running when it closes.
    RunExchangeWindow<TSynchroForm>();
    ProcessMessages();
}

void TAssistantForm::btnHowToIntegrateClick() {
    OpenCheckUpdatesPage(true);
}

void TAssistantForm::btnHowToUseClick() {
    OpenUrl(HelpPageAddress());
}

void ShowAssistant() {
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    try {
        TAssistantForm form;
        AssistantWindow() = form.Widget();
        RunModal(&form);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TMainForm.ShowAssistant"), e);
    }
    showing = false;
}

void KeepAssistantInFrontOfOpenedPage() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // Only where the browser's windows are seen (X11): elsewhere they are not the program's to
    // look at.
    if (!BrowserWindowHost().Windows().SharesDisplay())
        return;
    delete AssistantOverPage().data();
    AssistantOverPage() = new TAssistantOverPage();
}
