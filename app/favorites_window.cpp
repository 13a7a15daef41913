#include "app/favorites_window.h"

#include "app/browser_window_host.h"
#include "app/search_buttons_add_form.h"
#include "app/web_links.h"
#include "common/base/logger.h"
#include "common/proptree/skin_properties.h"
#include "common/proptree/skin_storage.h"
#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "core/global_texts.h"
#include "core/search_btn.h"
#include "core/search_btn_encode.h"
#include "platform/clock.h"
#include "platform/url_opener.h"
#include "skin/default_skin.h"
#include "skin/skin_splitter.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/std_controls.h"
#include "ui/system_info.h"
#include "ui/timers.h"
#include "views/base_view.h"
#include "views/fav_view.h"
#include "views/navigation_bar.h"
#include "views/rename_edit.h"
#include "views/root_folder.h"
#include "views/stack_panel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace {

const QString kShowSearch = QStringLiteral("ShowSearch");
const QString kStackWidth = QStringLiteral("StackWidth");
const QString kFirstSelect = QStringLiteral("FirstSelect");
const QString kImportDone = QStringLiteral("Import\\Done");
constexpr int kStackDesignWidth = 159;

TFavoritesWindowServices& Services() {
    static TFavoritesWindowServices services;
    return services;
}

TSkinStorage* gSkin = nullptr;

bool ReadBool(const QString& Path, bool Default) {
    return OptionsManager ? OptionsManager->ReadBoolean(Path, Default) : Default;
}
int ReadInt(const QString& Path, int Default) {
    return OptionsManager ? OptionsManager->ReadInteger(Path, Default) : Default;
}
void WriteBool(const QString& Path, bool Value) {
    if (OptionsManager)
        OptionsManager->WriteBoolean(Path, Value);
}
void WriteInt(const QString& Path, int Value) {
    if (OptionsManager)
        OptionsManager->WriteInteger(Path, Value);
}

void ReadIntMetric(TSkinElementsHelper& Helper, const QString& Name, int& Value) {
    if (auto* p = dynamic_cast<TSkinIntegerProperty*>(Helper.FindProperty(Name)))
        Value = p->GetAsInteger();
}
void ReadSizeMetric(TSkinElementsHelper& Helper, const QString& Name, QSize& Value) {
    if (auto* p = dynamic_cast<TSkinSizeProperty*>(Helper.FindProperty(Name)))
        Value = p->GetAsSize();
}

QRect ToQRect(int Left, int Top, int Width, int Height) {
    return QRect(Left, Top, std::max(0, Width), std::max(0, Height));
}

void PlaceControl(TControl* Control, const QRect& R) {
    if (Control)
        Control->SetBounds(R.left(), R.top(), R.width(), R.height());
}

// The window system's own close of a favorites window (a window manager's WM_DELETE_WINDOW: Alt+F4,
// a task bar's or a pager's close), told from the program's own closes (the quit asks every window
// to close) by coming from outside: it goes to the browser when the window is over one.
class TWindowSystemCloseFilter : public QObject {
public:
    explicit TWindowSystemCloseFilter(TFavoritesWindowForm* Form) : FForm(Form) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Close && Event->spontaneous() && FForm->PassCloseToBrowser()) {
            Event->ignore();
            return true;
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    TFavoritesWindowForm* FForm;
};

// Holds the keys typed in a window (without Ctrl or Alt) while the keys typed before them in the
// browser's page are still on their way to it: they go on after those, in the order typed.
class TTypingHold : public QObject {
public:
    explicit TTypingHold(QWidget* Window) : FWindow(Window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // The keys held, in order; the hold ends with them.
    std::vector<std::unique_ptr<QKeyEvent>> Take() {
        QCoreApplication::instance()->removeEventFilter(this);
        return std::move(FHeld);
    }
    bool Passing = false; // keys the window itself types now go through

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Passing || (Event->type() != QEvent::KeyPress && Event->type() != QEvent::KeyRelease))
            return false;
        QWidget* w = qobject_cast<QWidget*>(Watched);
        if (!w || !FWindow || w->window() != FWindow)
            return false;
        auto* key = static_cast<QKeyEvent*>(Event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        FHeld.emplace_back(key->clone());
        return true;
    }

private:
    QPointer<QWidget> FWindow;
    std::vector<std::unique_ptr<QKeyEvent>> FHeld;
};

} // namespace

// ---- metrics and layout ----------------------------------------------------------------------

void TFavoritesFormMetrics::ReadFromSkin(TSkinElementsHelper& Helper) {
    ReadIntMetric(Helper, QStringLiteral("SearchPanelHeight"), SearchPanelHeight);
    ReadSizeMetric(Helper, QStringLiteral("SearchEditOffset"), SearchEditOffset);
    ReadIntMetric(Helper, QStringLiteral("SearchEditHeight"), SearchEditHeight);
    ReadIntMetric(Helper, QStringLiteral("SearchEditMinWidth"), SearchEditMinWidth);
    ReadSizeMetric(Helper, QStringLiteral("SearchButtonOffset"), SearchButtonOffset);
    ReadIntMetric(Helper, QStringLiteral("SearchButtonHeight"), SearchButtonHeight);
    ReadIntMetric(Helper, QStringLiteral("XBetweenButtons"), XBetweenButtons);
    ReadIntMetric(Helper, QStringLiteral("SearchButtonsMinWidth"), SearchButtonsMinWidth);
    ReadIntMetric(Helper, QStringLiteral("NavigationPanelHeight"), NavigationPanelHeight);
    ReadSizeMetric(Helper, QStringLiteral("NavigatorOffset"), NavigatorOffset);
    ReadSizeMetric(Helper, QStringLiteral("ShowSearchButtonOffset"), ShowSearchButtonOffset);
    ReadSizeMetric(Helper, QStringLiteral("ShowSearchButtonSize"), ShowSearchButtonSize);
    ReadSizeMetric(Helper, QStringLiteral("FeedbackButtonOffset"), FeedbackButtonOffset);
    ReadSizeMetric(Helper, QStringLiteral("FeedbackButtonSize"), FeedbackButtonSize);
    ReadSizeMetric(Helper, QStringLiteral("SettingsButtonOffset"), SettingsButtonOffset);
    ReadSizeMetric(Helper, QStringLiteral("SettingsButtonSize"), SettingsButtonSize);
}

TFavoritesFormLayout ArrangeFavoritesForm(const TFavoritesFormMetrics& M, int SearchPanelWidth,
                                          int NavigationPanelWidth, int NavigationBarHeight,
                                          const std::vector<int>& SearchButtonWidths) {
    TFavoritesFormLayout L;
    // The search box, cut at the panel's edge when the minimum width does not fit.
    const int editLeft = M.SearchEditOffset.width();
    const int editTop = M.SearchEditOffset.height();
    int editWidth = SearchPanelWidth - 2 * editLeft;
    if (editWidth < M.SearchEditMinWidth) {
        editWidth = M.SearchEditMinWidth;
        if (editLeft + editWidth > SearchPanelWidth)
            editWidth = SearchPanelWidth - editLeft;
    }
    L.SearchEdit = ToQRect(editLeft, editTop, editWidth, M.SearchEditHeight);
    // The web-search button takes what is left on the right.
    const int buttonLeft = editLeft + std::max(0, editWidth) + M.XBetweenButtons;
    L.WebSearchButton = ToQRect(buttonLeft, editTop - 2, SearchPanelWidth - M.XBetweenButtons - buttonLeft,
                                M.SearchEditHeight + 2);
    // The user's search buttons: one row, shown only where they fit.
    const int rowLeft = M.SearchButtonOffset.width();
    const int rowRight =
        rowLeft + std::max(M.SearchButtonsMinWidth, SearchPanelWidth - 2 * M.SearchButtonOffset.width());
    int x = rowLeft;
    for (int w : SearchButtonWidths) {
        const int width = std::max(0, w);
        if (x + width <= rowRight) {
            L.SearchButtons.push_back(ToQRect(x, M.SearchButtonOffset.height(), width, M.SearchButtonHeight));
            x += width + M.XBetweenButtons;
        } else {
            L.SearchButtons.push_back(QRect());
            x = rowRight + 1; // every later button is cut too, so the row keeps its order
        }
    }
    // The navigation panel: the bar, then the buttons measured from the right edge.
    auto fromRight = [&](const QSize& Offset, const QSize& Size) {
        return ToQRect(NavigationPanelWidth - Offset.width() - Size.width(), Offset.height(), Size.width(),
                       Size.height());
    };
    L.ShowSearchButton = fromRight(M.ShowSearchButtonOffset, M.ShowSearchButtonSize);
    L.FeedbackButton = fromRight(M.FeedbackButtonOffset, M.FeedbackButtonSize);
    L.SettingsButton = fromRight(M.SettingsButtonOffset, M.SettingsButtonSize);
    int barWidth = NavigationPanelWidth - 2 * M.NavigatorOffset.width();
    const int barLeft = M.NavigatorOffset.width();
    if (barLeft + barWidth > L.SettingsButton.left() - 1)
        barWidth = L.SettingsButton.left() - 1 - barLeft;
    L.NavigationBar = ToQRect(barLeft, M.NavigatorOffset.height(), barWidth, NavigationBarHeight);
    return L;
}

QString WebSearchTemplate() {
    return QStringLiteral("https://cse.google.com/cse?cx=018263540729183645027%3Ar2kmwpatzuh&q=<search>");
}

QString BuildSearchAddress(const QString& Words, const QString& Template) {
    return SearchButtonAddress(Template, Words);
}

namespace {

// How long the page must have had the keyboard after the stroke's key went through it before the
// keyboard comes back when the person types nothing: a browser answers some keys after they went
// through the page with something of its own that takes the keyboard once it is ready (Chromium's
// tab search, a page of its own that starts a renderer first, comes seconds later on a busy
// machine; Firefox's sidebar), and the page tells that loss only then. Counted from the later of
// the page's report of the key and of its keyboard. Typing that reaches the page meanwhile brings
// the keyboard back at once, with what was typed.
constexpr int kKeyboardBackMs = 5000;
// How often the window looks, and until when after the stroke arrived: a page that has not told by
// then that the stroke's key reached it and that it has the keyboard leaves it where the browser
// put it. Long: on a loaded machine the page's reports come seconds late, and until they come the
// window cannot tell where the keyboard is.
constexpr int kFollowLookMs = 100;
// How long keys typed in the window after the keyboard came back wait at most for the page to tell
// the ones typed in it before.
constexpr int kTypingHoldMs = 2000;
constexpr int kFollowLimitMs = 8000;

// Punctuation keys: the window's codes for them, and the key codes browsers give them (each browser
// and layout names them its own way: Firefox's '=' is 61, Chromium's 187).
bool IsPunctuationCode(int Code, bool Browser) {
    if ((Code >= 0xBA && Code <= 0xC0) || (Code >= 0xDB && Code <= 0xDF) || Code == 0xE2)
        return true;
    return Browser && (Code == 59 || Code == 61 || Code == 173 || (Code >= 160 && Code <= 176));
}

// Whether a key the page saw released is the stroke's: the same modifiers, and the same key code,
// or both a punctuation key.
bool PageKeyIsStroke(int Code, uint8_t Modifiers, const THostKeyStroke& Stroke) {
    if (Modifiers != Stroke.Modifiers)
        return false;
    return Code == Stroke.VirtualKey ||
           (IsPunctuationCode(Code, true) && IsPunctuationCode(Stroke.VirtualKey, false));
}

} // namespace

void SetFavoritesWindowServices(const TFavoritesWindowServices& S) {
    Services() = S;
}
const TFavoritesWindowServices& FavoritesWindowServices() {
    return Services();
}

TSkinStorage* FavoritesSkin() {
    if (gSkin)
        return gSkin;
    static std::unique_ptr<TSkinStorage> fallback = [] {
        auto s = std::make_unique<TSkinStorage>();
        if (!s->ReadFromFile(DefaultSkinFileName())) {
            ErrorLog(QStringLiteral("TFavoritesWindowForm.Skin"),
                     QStringLiteral("The default skin %1 cannot be read").arg(DefaultSkinFileName()));
            s.reset();
        }
        return s;
    }();
    return fallback.get();
}

void SetFavoritesSkin(TSkinStorage* Storage) {
    gSkin = Storage;
}

// ---- search buttons ------------------------------------------------------------------------------

TSearchButton::TSearchButton(TWinControl* AParent) : TSkinButtonWE(AParent) {}
TSearchButton::~TSearchButton() = default;

namespace {
// A default search button that still bears its English name shows the applied language's name
// ("Google" is the same in every language); a name the person gave stays as it is.
QString SearchButtonCaption(const TSearchBtnEntity& Entity) {
    static const struct {
        const char* Name;
        int Key; // [Strings]
    } translated[] = {{"Images", 36}, {"Wiki", 37}};
    for (const DBSchema::TDefaultSearchButton& d : DBSchema::DefaultSearchButtons())
        if (d.ID == Entity.ID() && d.Name == Entity.Name())
            for (const auto& t : translated)
                if (d.Name == QLatin1String(t.Name))
                    return GlobalText(QStringLiteral("Strings"), t.Key);
    return Entity.Name();
}
} // namespace

void TSearchButton::SetEntity(std::unique_ptr<TSearchBtnEntity> Entity) {
    FEntity = std::move(Entity);
    ApplyCaption();
    Hint = FEntity ? FEntity->Link() : QString();
}

void TSearchButton::ApplyCaption() {
    SetCaption(FEntity ? SearchButtonCaption(*FEntity) : QString());
}

// ---- the window ----------------------------------------------------------------------------------

TFavoritesWindowForm::TFavoritesWindowForm(TWinControl* AParent) : TSkinForm(AParent) {
    Name = QStringLiteral("FavoritesWindowForm");
    SetCaption(QStringLiteral("Favorites Window"));
    SetBorderStyle(bsNoBorder);
    KeyPreview = true;
    ShowHint = true;
    Color = clBtnFace;
    SetBounds(0, 0, 800, 560);
    if (Widget()) {
        Widget()->setContextMenuPolicy(Qt::NoContextMenu);
        FCloseFilter = std::make_unique<TWindowSystemCloseFilter>(this);
        Widget()->installEventFilter(FCloseFilter.get());
    }

    FEmptyPopupMenu = std::make_unique<TPopupMenu>();
    FSearchButtonsMenu = std::make_unique<TPopupMenu>();
    FMenuAdd = FSearchButtonsMenu->Items().Add(GlobalText(QStringLiteral("Buttons"), 1),
                                               [this](TMenuItem*) { AddSearchButtonClick(); });
    FMenuRemove = FSearchButtonsMenu->Items().Add(GlobalText(QStringLiteral("Buttons"), 2));

    pnlStack = new TPanel(this);
    pnlStack->Name = QStringLiteral("pnlStack");
    pnlStack->BevelOuter = bvNone;
    pnlStack->SetBounds(800 - kStackDesignWidth, 0, kStackDesignWidth, 560);
    pnlStack->SetAlign(alRight);
    pnlLeft = new TPanel(this);
    pnlLeft->Name = QStringLiteral("pnlLeft");
    pnlLeft->BevelOuter = bvNone;
    pnlLeft->SetAlign(alClient);
    pnlLeft->OnResize = [this](TWinControl*) { ArrangeControls(); };
    pnlFavMain = new TPanel(pnlLeft);
    pnlFavMain->Name = QStringLiteral("pnlFavMain");
    pnlFavMain->BevelOuter = bvNone;
    pnlFavMain->SetAlign(alClient);

    FCheckSizeTimer = std::make_unique<TTimer>();
    FCheckSizeTimer->SetInterval(1000);
    std::weak_ptr<bool> alive = Alive();
    FCheckSizeTimer->OnTimer = [this, alive](TTimer*) {
        if (alive.expired())
            return;
        try {
            CheckHost();
            if (!alive.expired() && !FClosing)
                FitToParentWindow();
        } catch (...) {
            // Fitting to the host ignores every error.
        }
    };

    OnShow = [this](TForm*) {
        FShown = true;
        ArrangeControls();
        // The first tab is activated (which shows its folder in the navigation bar).
        if (RootFolder && RootFolder->PageCount() > 0 && RootFolder->GetPage(0)->TabCount() > 0)
            RootFolder->GetPage(0)->SetActiveTab(0);
    };
    BuildForm();
}

TFavoritesWindowForm::~TFavoritesWindowForm() {
    FClosing = true;
    FReady = false;
    FSearchButtonsListener.reset();
    if (FCheckSizeTimer)
        FCheckSizeTimer->SetEnabled(false);
    FSearchButtons.clear();
}

void TFavoritesWindowForm::BuildForm() {
    SetEnabled(false);
    try {
        // 1. The skin.
        SetSkinStorage(FavoritesSkin());
        SetSkinElement(FavoritesFormElement::Form);
        OnSkinAssign = [this](TObject*) { PassSkinOn(); };

        // 3. The splitter between the folders and the stack.
        Splitter = new TSkinSplitter(this);
        Splitter->Name = QStringLiteral("Splitter");
        Splitter->SetBounds(pnlStack->Left() - 6, 0, 6, Height());
        Splitter->SetAlign(alRight);
        Splitter->MinSize = 1;
        Splitter->SetSkinElement(FavoritesFormElement::Splitter);
        Splitter->SetSkinStorage(SkinStorage());
        Splitter->OnMoved = [this](TObject*) { WriteInt(kStackWidth, pnlStack->Width()); };
        // The stack stops where its tiles still show their option buttons; dragged on to the
        // window's edge it collapses.
        Splitter->OnCanResize = [this](TObject*, int& NewSize, bool&) {
            if (StackContainer && NewSize > Splitter->MinSize)
                NewSize = std::max(NewSize, StackContainer->MinWidthForOptionButtons());
        };

        // 4. The search panel and its box.
        SearchPanel = new TSkinPanel(pnlLeft);
        SearchPanel->Name = QStringLiteral("SearchPanel");
        SearchPanel->SetSkinElement(FavoritesFormElement::SearchPanel);
        SearchPanel->SetSkinStorage(SkinStorage());
        SearchPanel->SetBounds(0, 0, pnlLeft->Width(), FMetrics.SearchPanelHeight);
        SearchPanel->SetAlign(alTop);
        SearchPanel->OnContextPopup = [this](TControl*, QPoint, bool& Handled) {
            Handled = true;
            PopupSearchButtonsMenu(TGUID());
        };
        SearchEdit = new TEdit(SearchPanel);
        SearchEdit->Name = QStringLiteral("SearchEdit");
        SearchEdit->SetText(QString());
        if (SearchEdit->Edit()) {
            SearchEdit->Edit()->setFrame(false);
            SearchEdit->Edit()->setClearButtonEnabled(true);
            SearchEdit->Edit()->setPlaceholderText(GlobalText(QStringLiteral("Strings"), 29));
            SearchEdit->Edit()->setTextMargins(6, 0, 0, 0);
        }
        SearchEdit->OnKeyPress = [this](TWinControl*, QChar& Key) { SearchEditKeyPress(Key); };

        // 6. The navigation panel and its bar.
        NavigationPanel = new TSkinPanel(pnlFavMain);
        NavigationPanel->Name = QStringLiteral("NavigationPanel");
        NavigationPanel->SetBounds(0, 0, pnlFavMain->Width(), FMetrics.NavigationPanelHeight);
        NavigationPanel->SetAlign(alTop);
        NavigationPanel->SetSkinElement(FavoritesFormElement::NavigationPanel);
        NavigationPanel->SetSkinStorage(SkinStorage());
        NavigationBar = new TNavigationBar(NavigationPanel);
        NavigationBar->Name = QStringLiteral("NavigationBar");
        NavigationBar->SetSkinElement(FavoritesFormElement::NavigationBar);
        NavigationBar->SetSkinStorage(SkinStorage());
        NavigationBar->OnFolderSelected = [this](TNavigationBar*, const TGUID& Folder) {
            ShowFolderInTabs(Folder);
        };

        // 7. The buttons on the navigation panel.
        auto makeButton = [this](const QString& Name, const QString& Element) {
            auto* b = new TSkinButtonWE(NavigationPanel);
            b->Name = Name;
            b->SetSkinElement(Element);
            b->SetSkinStorage(SkinStorage());
            b->ShowHint = true;
            return b;
        };
        SettingsButton = makeButton(QStringLiteral("SettingsButton"), FavoritesFormElement::SettingsButton);
        SettingsButton->OnClick = [this](TControl*) { SettingsButtonClick(); };
        FeedbackButton = makeButton(QStringLiteral("FeedbackButton"), FavoritesFormElement::FeedbackButton);
        FeedbackButton->OnClick = [](TControl*) {
            if (Services().OpenFeedback)
                Services().OpenFeedback();
            else
                OpenSupportMail();
        };
        ShowSearchButton =
            makeButton(QStringLiteral("ShowSearchButton"), FavoritesFormElement::ShowSearchButton);
        ShowSearchButton->OnClick = [this](TControl*) {
            SetSearchPanelVisible(true);
            WriteBool(kShowSearch, true);
        };
        HideSearchButton =
            makeButton(QStringLiteral("HideSearchButton"), FavoritesFormElement::HideSearchButton);
        HideSearchButton->OnClick = [this](TControl*) {
            SetSearchPanelVisible(false);
            WriteBool(kShowSearch, false);
        };
        ApplyLanguageTexts();

        // 8. The search panel as the user left it.
        SetSearchPanelVisible(ReadBool(kShowSearch, true));

        // 9. The web search.
        WebSearchButton = new TSkinButtonWE(SearchPanel);
        WebSearchButton->Name = QStringLiteral("WebSearchButton");
        WebSearchButton->SetSkinElement(FavoritesFormElement::SearchButton);
        WebSearchButton->SetSkinStorage(SkinStorage());
        WebSearchButton->SetCaption(QStringLiteral("Google"));
        WebSearchButton->Hint = QStringLiteral("Google");
        WebSearchButton->ShowHint = true;
        WebSearchButton->OnClick = [this](TControl*) { WebSearch(); };

        // 10. The folder tabs.
        RootFolder = new TRootFolder(pnlFavMain);
        RootFolder->Name = QStringLiteral("RootFolder");
        RootFolder->SetAlign(alClient);
        RootFolder->SetSkinElement(FavoritesFormElement::PageController);
        RootFolder->SetSkinStorage(SkinStorage());
        RootFolder->LoadFolders();
        RootFolder->OnFolderChanged = [this](TObject*, const TGUID& Folder) {
            if (NavigationBar)
                NavigationBar->SetFolder(Folder);
        };
        RootFolder->OnFolderRemoved = [this](TObject*, const TGUID& Folder) {
            if (NavigationBar)
                NavigationBar->RemoveFolder(Folder);
        };
        RootFolder->OnLinkClick = [this](TObject* Sender, const QString& URL) { DoOpenLink(Sender, URL); };
        RootFolder->OnOpenInNewWindow = [this](TObject* Sender, const QString& URL) {
            DoOpenInNewWindow(Sender, URL);
        };
        RootFolder->OnPageChange = [this](int PageIndex, int TabIndex) { TabActivated(PageIndex, TabIndex); };

        // 11. The stack's width as the user left it; 1 or less starts it collapsed.
        const int stackWidth = ReadInt(kStackWidth, pnlStack->Width());
        if (stackWidth > Splitter->MinSize)
            pnlStack->SetWidth(stackWidth);
        else
            Splitter->Minimize();

        // 12. The stack.
        StackContainer = new TStackContainer(pnlStack);
        StackContainer->Name = QStringLiteral("StackContainer");
        StackContainer->SetSkinStorage(SkinStorage());
        StackContainer->SetAlign(alClient);
        StackContainer->Reload();
        // A width kept from before that is too narrow for the tiles' buttons: as narrow as they allow.
        if (pnlStack->Width() > Splitter->MinSize)
            pnlStack->SetWidth(std::max(pnlStack->Width(), StackContainer->MinWidthForOptionButtons()));
        StackContainer->SetOnLinkClick(
            [this](TObject* Sender, const QString& URL) { DoOpenLink(Sender, URL); });
        StackContainer->SetOnOpenInNewWindow(
            [this](TObject* Sender, const QString& URL) { DoOpenInNewWindow(Sender, URL); });

        // 13. Done; the menu captions; the stored search buttons.
        FCreated = true;
        OnOpenLink = nullptr;
        OnOpenInNewWindow = nullptr;
        LoadSearchButtons();

        // 14. The search buttons' notices.
        FSearchButtonsListener = std::make_unique<TEntityListenerEntitySet>(SearchBtnsEntitySet);
        FSearchButtonsListener->OnEntityNotify = [this](TEntityListener* Sender, TEntityMessage* Message) {
            SearchButtonsNotify(Sender, Message);
        };
        FSearchButtonsListener->SetEntityProvider(MsgProvider());
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavoritesWindowForm.FormCreate"), QString::fromUtf8(e.what()));
    } catch (...) {
        ErrorLog(QStringLiteral("TFavoritesWindowForm.FormCreate"), QStringLiteral("unknown error"));
    }
    SetEnabled(true);
    FReady = true;
    AssignSkin();
}

void TFavoritesWindowForm::ShowFolderInTabs(const TGUID& Folder) {
    if (RootFolder)
        RootFolder->ShowFolder(Folder);
}

void TFavoritesWindowForm::TabActivated(int PageIndex, int TabIndex) {
    Q_UNUSED(PageIndex);
    if (!RootFolder)
        return;
    // The navigation bar shows the folder of the activated tab.
    if (NavigationBar)
        for (const auto& record : RootFolder->FolderTabs()) {
            int index = -1;
            if (RootFolder->FindFolderView(record.FolderID, &index) && index == TabIndex) {
                NavigationBar->SetFolder(record.FolderID);
                break;
            }
        }
    if (!FFirstSelectPending)
        return;
    int rootTab = -1;
    const bool found = RootFolder->FindFolderView(RootFolder->RootFolderID(), &rootTab) != nullptr;
    FirstSelection(found && rootTab == TabIndex);
}

void TFavoritesWindowForm::LoadSearchButtons() {
    TSearchBtnController* controller = SearchBtnController();
    if (!controller)
        return;
    TEntitySet all = controller->FindByField(QString(), nullptr);
    std::vector<std::unique_ptr<TSearchBtnEntity>> buttons;
    for (auto& e : all) {
        if (auto* b = dynamic_cast<TSearchBtnEntity*>(e.get())) {
            e.release();
            buttons.emplace_back(b);
        }
    }
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](const auto& a, const auto& b) { return a->SortOrderNum() < b->SortOrderNum(); });
    for (auto& b : buttons)
        MakeSearchButton(std::move(b));
}

TSearchButton* TFavoritesWindowForm::MakeSearchButton(std::unique_ptr<TSearchBtnEntity> Entity) {
    auto button = std::make_unique<TSearchButton>(SearchPanel);
    button->Name = QStringLiteral("SearchButton%1").arg(FSearchButtons.size() + 1);
    button->SetSkinElement(FavoritesFormElement::SearchButton);
    button->SetSkinStorage(SkinStorage());
    button->ShowHint = true;
    button->SetEntity(std::move(Entity));
    TSearchButton* raw = button.get();
    button->OnClick = [this, raw](TControl*) { SearchButtonClick(raw); };
    button->OnContextPopup = [this, raw](TControl*, QPoint, bool& Handled) {
        Handled = true;
        PopupSearchButtonsMenu(raw->Entity() ? raw->Entity()->ID() : TGUID());
    };
    FSearchButtons.push_back(std::move(button));
    return raw;
}

void TFavoritesWindowForm::PopupSearchButtonsMenu(const TGUID& ButtonID) {
    // A menu of its own for this popup: its loop lets notices through, which may free the window
    // (and its menu) or the button; afterwards only the window's token and the button's ID are used.
    TPopupMenu menu;
    std::weak_ptr<bool> alive = Alive();
    TMenuItem* add = menu.Items().Add(FMenuAdd->Caption, [this, alive](TMenuItem*) {
        if (!alive.expired() && !FClosing)
            AddSearchButtonClick();
    });
    add->Enabled = !FAddDialog;
    TMenuItem* remove = menu.Items().Add(FMenuRemove->Caption, [ButtonID](TMenuItem*) {
        TSearchBtnController* controller = SearchBtnController();
        if (!controller)
            return;
        std::unique_ptr<TAbstractEntity> stored = controller->FindById(ButtonID);
        if (stored)
            controller->Delete(stored);
    });
    remove->Enabled = !ButtonID.IsNull();
    const QPoint at = QCursor::pos();
    menu.Popup(at.x(), at.y());
}

void TFavoritesWindowForm::SearchButtonsNotify(TEntityListener*, TEntityMessage* Message) {
    if (!Message || FClosing)
        return;
    const TGUID id = Message->EntityID();
    auto found = std::find_if(FSearchButtons.begin(), FSearchButtons.end(),
                              [&](const auto& b) { return b->Entity() && b->Entity()->ID() == id; });
    switch (Message->EntityAction()) {
    case eaCreate: {
        if (found != FSearchButtons.end())
            return;
        TSearchBtnController* controller = SearchBtnController();
        if (!controller)
            return;
        std::unique_ptr<TAbstractEntity> loaded = controller->FindById(id);
        auto* button = dynamic_cast<TSearchBtnEntity*>(loaded.get());
        if (!button)
            return;
        loaded.release();
        MakeSearchButton(std::unique_ptr<TSearchBtnEntity>(button));
        break;
    }
    case eaRemove:
        if (found == FSearchButtons.end())
            return;
        FSearchButtons.erase(found);
        break;
    default:
        return;
    }
    ArrangeControls();
}

void TFavoritesWindowForm::PassSkinOn() {
    TSkinStorage* skin = SkinStorage();
    for (TSkinCustomControl* c :
         {static_cast<TSkinCustomControl*>(NavigationPanel), static_cast<TSkinCustomControl*>(SearchPanel)})
        if (c)
            c->SetSkinStorage(skin);
    for (TSkinGraphicControlWE* c : {static_cast<TSkinGraphicControlWE*>(SettingsButton),
                                     static_cast<TSkinGraphicControlWE*>(FeedbackButton),
                                     static_cast<TSkinGraphicControlWE*>(ShowSearchButton),
                                     static_cast<TSkinGraphicControlWE*>(HideSearchButton),
                                     static_cast<TSkinGraphicControlWE*>(WebSearchButton)})
        if (c)
            c->SetSkinStorage(skin);
    if (NavigationBar)
        NavigationBar->SetSkinStorage(skin);
    if (RootFolder)
        RootFolder->SetSkinStorage(skin);
    if (StackContainer)
        StackContainer->SetSkinStorage(skin);
    for (auto& b : FSearchButtons)
        b->SetSkinStorage(skin);
    if (FAddDialog)
        FAddDialog->SetSkinStorage(skin);
}

void TFavoritesWindowForm::AssignSkin() {
    TSkinForm::AssignSkin();
}

void TFavoritesWindowForm::SkinAssigned() {
    TSkinForm::SkinAssigned();
    FMetrics = TFavoritesFormMetrics();
    if (ElementsHelper())
        FMetrics.ReadFromSkin(*ElementsHelper());
    ArrangeControls();
}

void TFavoritesWindowForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TSkinForm::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (AWidth > 0 && AHeight > 0)
        ArrangeControls();
}

void TFavoritesWindowForm::ArrangeControls() {
    if (!FCreated || !FReady || !SearchPanel || !NavigationPanel)
        return;
    SearchPanel->SetHeight(FMetrics.SearchPanelHeight);
    NavigationPanel->SetHeight(FMetrics.NavigationPanelHeight);
    std::vector<int> widths;
    widths.reserve(FSearchButtons.size());
    for (auto& b : FSearchButtons) {
        const int text = b->Canvas().UnicodeTextWidth(b->Caption());
        widths.push_back(std::max(FMetrics.SearchButtonHeight * 3, text + 24));
    }
    FLayout = ArrangeFavoritesForm(FMetrics, SearchPanel->Width(), NavigationPanel->Width(),
                                   NavigationBar ? NavigationBar->Height() : 0, widths);
    PlaceControl(SearchEdit, FLayout.SearchEdit);
    PlaceControl(WebSearchButton, FLayout.WebSearchButton);
    for (size_t i = 0; i < FSearchButtons.size(); ++i) {
        const QRect& r = FLayout.SearchButtons[i];
        FSearchButtons[i]->SetVisible(!r.isEmpty());
        if (!r.isEmpty())
            PlaceControl(FSearchButtons[i].get(), r);
    }
    PlaceControl(NavigationBar, FLayout.NavigationBar);
    PlaceControl(ShowSearchButton, FLayout.ShowSearchButton);
    PlaceControl(HideSearchButton, FLayout.ShowSearchButton);
    PlaceControl(FeedbackButton, FLayout.FeedbackButton);
    PlaceControl(SettingsButton, FLayout.SettingsButton);
}

void TFavoritesWindowForm::ApplyLanguageTexts() {
    if (SettingsButton)
        SettingsButton->Hint = GlobalText(QStringLiteral("Strings"), 4);
    if (FeedbackButton) {
        FeedbackButton->SetCaption(GlobalText(QStringLiteral("Strings"), 6));
        FeedbackButton->Hint = GlobalText(QStringLiteral("Strings"), 5);
    }
    if (ShowSearchButton)
        ShowSearchButton->Hint = GlobalText(QStringLiteral("Strings"), 9);
    if (HideSearchButton)
        HideSearchButton->Hint = GlobalText(QStringLiteral("Strings"), 10);
    if (SearchEdit && SearchEdit->Edit())
        SearchEdit->Edit()->setPlaceholderText(GlobalText(QStringLiteral("Strings"), 29));
    if (FMenuAdd)
        FMenuAdd->Caption = GlobalText(QStringLiteral("Buttons"), 1);
    if (FMenuRemove)
        FMenuRemove->Caption = GlobalText(QStringLiteral("Buttons"), 2);
    for (const std::unique_ptr<TSearchButton>& button : FSearchButtons)
        button->ApplyCaption();
}

void TFavoritesWindowForm::SetSearchPanelVisible(bool Visible) {
    if (HideSearchButton)
        HideSearchButton->SetVisible(Visible);
    if (ShowSearchButton)
        ShowSearchButton->SetVisible(!Visible);
    if (SearchPanel)
        SearchPanel->SetVisible(Visible);
    if (Visible)
        ArrangeControls();
}

void TFavoritesWindowForm::EnableContent(bool Enable) {
    FContentEnabled = Enable;
    for (int i = 0; i < ControlCount(); ++i)
        Controls(i)->SetEnabled(Enable);
}

// ---- links and searches --------------------------------------------------------------------------

void TFavoritesWindowForm::DoOpenLink(TObject*, const QString& URL) {
    if (!IsOpenableURL(URL)) {
        ErrorLog(QStringLiteral("TFavoritesWindowForm.DoOpenLink"),
                 QStringLiteral("Not a web address, not opened: %1").arg(URL.left(200)));
        return;
    }
    try {
        if (Widget() && Widget()->isVisible() && Enabled())
            Widget()->setFocus();
    } catch (...) {
    }
    if (OnOpenLink)
        OnOpenLink(this, URL);
}

void TFavoritesWindowForm::DoOpenInNewWindow(TObject*, const QString& URL) {
    if (!IsOpenableURL(URL)) {
        ErrorLog(QStringLiteral("TFavoritesWindowForm.DoOpenInNewWindow"),
                 QStringLiteral("Not a web address, not opened: %1").arg(URL.left(200)));
        return;
    }
    if (OnOpenInNewWindow)
        OnOpenInNewWindow(this, URL);
}

void TFavoritesWindowForm::WebSearch() {
    if (FSearchBusy || !SearchEdit)
        return;
    FSearchBusy = true;
    std::weak_ptr<bool> alive = Alive();
    try {
        const QString words = SearchEdit->Text();
        if (!words.isEmpty())
            DoOpenLink(this, BuildSearchAddress(words, WebSearchTemplate()));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavoritesWindowForm.WebSearch"), QString::fromUtf8(e.what()));
    }
    if (!alive.expired())
        FSearchBusy = false;
}

void TFavoritesWindowForm::SearchButtonClick(TSearchButton* Button) {
    if (FSearchBusy || !Button || !Button->Entity() || !SearchEdit)
        return;
    FSearchBusy = true;
    std::weak_ptr<bool> alive = Alive();
    try {
        DoOpenLink(this, BuildSearchAddress(SearchEdit->Text(), Button->Entity()->Link()));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TFavoritesWindowForm.SearchButtonClick"), QString::fromUtf8(e.what()));
    }
    if (!alive.expired())
        FSearchBusy = false;
}

void TFavoritesWindowForm::AddSearchButtonClick() {
    if (FAddDialog)
        return;
    TSearchBtnController* controller = SearchBtnController();
    if (!controller) {
        ErrorLog(QStringLiteral("TFavoritesWindowForm.miAddClick"), QStringLiteral("No search-button store"));
        return;
    }
    std::weak_ptr<bool> alive = Alive();
    std::unique_ptr<TSearchButtonsAddForm> dialog;
    TModalResult result = mrCancel;
    {
        TBusyCursor busy;
        dialog = std::make_unique<TSearchButtonsAddForm>(SkinStorage());
        const QPoint at =
            SearchEdit ? SearchEdit->ClientToScreen(QPoint(0, 0)) : ClientToScreen(QPoint(0, 0));
        dialog->Position = poDesigned;
        dialog->SetBounds(at.x(), ClientToScreen(QPoint(0, 80)).y(), dialog->Width(), dialog->Height());
    }
    FAddDialog = dialog.get();
    EnableContent(false);
    result = dialog->ShowModal();
    // The dialog's loop let messages through: the window may be closing or gone.
    if (alive.expired())
        return;
    FAddDialog = nullptr;
    EnableContent(true);
    if (result != mrOk || FClosing)
        return;
    const int last = FSearchButtons.empty() || !FSearchButtons.back()->Entity()
                         ? 0
                         : FSearchButtons.back()->Entity()->SortOrderNum();
    TGUID id;
    // Stored first: a button whose store failed (a link too long, the database) is never shown.
    if (!AddSearchButton(*controller, dialog->edCaption->Text(), dialog->edUrl->Text(), last, &id))
        return;
    const bool shown = std::any_of(FSearchButtons.begin(), FSearchButtons.end(),
                                   [&](const auto& b) { return b->Entity() && b->Entity()->ID() == id; });
    if (!shown) {
        std::unique_ptr<TAbstractEntity> loaded = controller->FindById(id);
        if (auto* b = dynamic_cast<TSearchBtnEntity*>(loaded.get())) {
            loaded.release();
            MakeSearchButton(std::unique_ptr<TSearchBtnEntity>(b));
        }
    }
    ArrangeControls();
}

// ---- first selection and the import offer --------------------------------------------------------

void TFavoritesWindowForm::FirstSelection(bool TabIsRootTab) {
    if (!FFirstSelectPending)
        return;
    FFirstSelectPending = ReadBool(kFirstSelect, true);
    if (!FFirstSelectPending || !TabIsRootTab)
        return;
    FFirstSelectPending = false;
    WriteBool(kFirstSelect, false);
    if (!ReadBool(kImportDone, false))
        PostMessage(Handle(), OfferImportMessage, 0, 0);
}

void TFavoritesWindowForm::OfferImport() {
    bool yes = false;
    std::weak_ptr<bool> alive = Alive();
    if (Services().AskImport) {
        yes = Services().AskImport();
    } else {
        // The window's own question: it stays above this window, which stays on top of the others
        // (and above the browser it is placed over, each time it is placed there again).
        yes = MessageBox(this, GlobalText(QStringLiteral("ImportExport"), 29),
                         QStringLiteral("Quarn Favorites"), MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    if (!yes)
        return;
    if (Services().RunImportWindow)
        Services().RunImportWindow();
    else
        ErrorLog(QStringLiteral("TFavoritesWindowForm.OfferImport"), QStringLiteral("No import window"));
    Q_UNUSED(alive);
}

void TFavoritesWindowForm::SettingsButtonClick() {
    if (!Services().PopupSettingsMenu || !SettingsButton)
        return;
    Services().PopupSettingsMenu(SettingsButton->ClientToScreen(QPoint(0, SettingsButton->Height())));
}

// ---- keys ----------------------------------------------------------------------------------------

void TFavoritesWindowForm::SearchEditKeyPress(QChar& Key) {
    switch (Key.unicode()) {
    case 13: {
        Key = QChar();
        std::weak_ptr<bool> alive = Alive();
        WebSearch();
        if (!alive.expired() && !ReadBool(kShowSearch, true))
            SetSearchPanelVisible(false);
        break;
    }
    case 20:
    case 6:
    case 27:
        Key = QChar();
        break;
    default:
        break;
    }
}

void TFavoritesWindowForm::KeyDown(WORD& Key, TShiftState Shift) {
    // A key typed while a stroke is on its way to the browser follows it there, in order, whatever
    // the window would do with it.
    if (!FKeysOnTheirWay.empty() && ForwardKeyToHost(Key, Shift)) {
        Key = 0;
        return;
    }
    if (Key == 'F' && (Shift & ssCtrl)) {
        Key = 0;
        if (SearchPanel && !SearchPanel->Visible())
            SetSearchPanelVisible(true);
        if (SearchEdit && SearchEdit->CanFocus())
            SearchEdit->SetFocus();
        return;
    }
    // Esc closes what the window has open: the search panel the person keeps hidden, a name
    // editor. Only where it closes nothing of the window's does it go to the browser.
    if (Key == VK_ESCAPE && !(Shift & (ssShift | ssCtrl | ssAlt))) {
        if (SearchPanel && SearchPanel->Visible() && !ReadBool(kShowSearch, true)) {
            SetSearchPanelVisible(false);
            Key = 0;
            return;
        }
        if (TRenameEdit::EditingWithFocus()) {
            TSkinForm::KeyDown(Key, Shift);
            return;
        }
    }
    // Every key a browser has shortcuts on that the window does not use itself goes to the
    // browser, and only there.
    if (ForwardKeyToHost(Key, Shift)) {
        Key = 0;
        return;
    }
    // F2 renames the folder tile under the pointer wherever the keyboard is in the window, but in
    // the search box, whose text the key belongs to. The view sets the key to 0 when it renamed.
    if (Key == VK_F2 && RootFolder && !(SearchEdit && SearchEdit->Focused()))
        if (TFavView* view = RootFolder->ActiveView())
            view->KeyDown(Key, Shift);
    TSkinForm::KeyDown(Key, Shift);
}

void TFavoritesWindowForm::SetVisible(bool v) {
    QWidget* self = Widget();
    // Stepping aside with the keyboard (another tab came to the front just after the window took the
    // keyboard back from a key it handed on, say), the window gives the keyboard to its browser
    // window: unmapped with it, the keyboard would be nowhere and the person's next keys lost.
    if (!v && self && FHostSystem && FHostSystem->SharesDisplay() && Visible()) {
        std::unique_ptr<IHostWindow> me = FHostSystem->Window(GuestHandle());
        if (me && HostWindow())
            FHostSystem->TakeKeyboardBack(FHost, *me);
    }
    if (!v && self && FHostSystem) {
        // Unmapped behind the toolkit's back: a modal question keeps waiting for its answer (hiding
        // it the toolkit's way would end it as if it were cancelled).
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != self && w->isVisible() && w->parentWidget() && w->parentWidget()->window() == self &&
                FHostSystem->SetMapped(GuestHandleOf(w), false))
                FDialogsAside.emplace_back(w);
    }
    TSkinForm::SetVisible(v);
    if (v && FHostSystem) {
        for (const QPointer<QWidget>& w : FDialogsAside)
            if (w && w->isVisible())
                FHostSystem->SetMapped(GuestHandleOf(w), true);
        FDialogsAside.clear();
    }
}

void TFavoritesWindowForm::KeyUp(WORD& Key, TShiftState Shift) {
    // The host got the whole key stroke when it went down.
    TSkinForm::KeyUp(Key, Shift);
}

bool TFavoritesWindowForm::ForwardKeyToHost(WORD Key, TShiftState Shift) {
    // Only a browser host has shortcut keys; the standalone window is our own.
    if (Standalone() || !FHostSystem)
        return false;
    const TKeyDecision decision = DecideBrowserKey(Key, Shift);
    // A key typed while a stroke is on its way follows it, whatever key it is: the stroke may put
    // the keyboard into the browser (a new tab's address bar, a panel), where the person's keys go
    // on. Sent right after the stroke, it arrives where the browser then has its keyboard, as the
    // same keys pressed in the browser would.
    const bool follows = !FKeysOnTheirWay.empty() && !IsModifierKey(Key);
    if (!decision.HandOn && !follows)
        return false;
    std::unique_ptr<IHostWindow> host = HostWindow();
    if (!host)
        return false;
    THostKeyStroke stroke;
    stroke.VirtualKey = Key;
    stroke.Modifiers = uint8_t(((Shift & ssShift) ? hkShift : 0) | ((Shift & ssCtrl) ? hkCtrl : 0) |
                               ((Shift & ssAlt) ? hkAlt : 0));
    // The key the person pressed, as the display knows it: it goes as that key of their layout.
    stroke.Keysym = NativeKeyOfCurrentPress();
    // A held shortcut repeats its key here until it has gone (the browser gets it once the person
    // let go of it): the keyboard's repeats are the same stroke. A new press of the same key (Ctrl+T
    // twice, quickly) is a stroke of its own.
    if (CurrentPressIsRepeat() &&
        std::find(FKeysOnTheirWay.begin(), FKeysOnTheirWay.end(), stroke) != FKeysOnTheirWay.end())
        return true;
    // Keys typed here before it that still wait for the page's go first.
    if (FKeysOnTheirWay.empty())
        ReleaseTypingHold();
    FKeysOnTheirWay.push_back(stroke);
    // The browser may answer with a question over its page (Firefox: "Quit Firefox or close
    // current tab?"), and the keyboard goes there: the question must not lie under this window.
    if (decision.StepAside && OnBrowserQuestionKey)
        OnBrowserQuestionKey(this);
    const THostWindowHandle hostHandle = FHost;
    const int64_t askedMs = MonotonicMs();
    // The page shown now: a page loaded anew after the stroke is another.
    QString askedPage;
    TPageKey pageKey;
    int64_t pageKeyMs = 0;
    host->ShownPageKey(askedPage, pageKey, pageKeyMs);
    // The keys typed in the page so far are not the person's typing after this stroke: counted from
    // here, unless strokes before it are still followed (what reached the page since is theirs).
    if (!FFollowing) {
        FTypedPage = askedPage;
        FTypedSeen = pageKey.Typed;
    }
    FFollowing = true;
    FTakenBackMs = 0;
    std::weak_ptr<bool> alive = Alive();
    FHostSystem->SendKeysLater(
        hostHandle, {stroke}, [this, alive, stroke, hostHandle, askedMs, askedPage](bool sent) {
            // Back on the main thread, unless the window has gone meanwhile.
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [this, alive, stroke, hostHandle, askedMs, askedPage, sent] {
                    if (alive.expired())
                        return;
                    KeyHandedOn(stroke, sent && hostHandle == FHost, askedMs, askedPage);
                },
                Qt::QueuedConnection);
        });
    return true;
}

void TFavoritesWindowForm::KeyHandedOn(const THostKeyStroke& Stroke, bool Sent, int64_t AskedMs,
                                       const QString& AskedPage) {
    const auto it = std::find(FKeysOnTheirWay.begin(), FKeysOnTheirWay.end(), Stroke);
    if (it != FKeysOnTheirWay.end())
        FKeysOnTheirWay.erase(it);
    const int handedOn = ++FStrokesHandedOn;
    DebugLog(QStringLiteral("TFavoritesWindowForm"), QStringLiteral("ForwardKeyToHost"),
             QStringLiteral("key %1 (modifiers %2) %3 the browser window")
                 .arg(Stroke.VirtualKey)
                 .arg(Stroke.Modifiers)
                 .arg(Sent ? QStringLiteral("handed to") : QStringLiteral("not taken by")));
    if (!Sent) {
        FCountedStroke = handedOn;
        ++FFollowSteps;
        if (handedOn == FStrokesHandedOn && FKeysOnTheirWay.empty())
            FFollowing = false;
        return;
    }
    FollowStroke(handedOn, Stroke, AskedMs, AskedPage, MonotonicMs());
}

void TFavoritesWindowForm::FollowStroke(int HandedOn, const THostKeyStroke& Stroke, int64_t AskedMs,
                                        const QString& AskedPage, int64_t ArrivedMs) {
    // Where the stroke left the keyboard decides whether it comes back here, and only the page can
    // tell that it is on the page: the stroke's key reached its document, pressed and released
    // (zoom, full screen, a toolbar shown, Esc...), or the page loaded anew (reload), and it tells
    // it has the keyboard after the stroke. A stroke that moved the keyboard at once (a new tab, the
    // address bar, Firefox's search bar) never reaches the page's keys, and the keyboard stays
    // there however late the page tells what the browser did. A panel or bubble the browser opens
    // after the key went through the page (Chromium's tab search, Firefox's sidebar) is told only by
    // the page's loss of the keyboard, so that still takes its wait. Not while a menu of the
    // browser's lies over the page, nor while a later stroke is on its way or once one has arrived:
    // the later one decides. Not with the window aside or its host gone or showing another tab.
    const int64_t now = MonotonicMs(), elapsed = now - ArrivedMs;
    const bool latest = FKeysOnTheirWay.empty() && HandedOn == FStrokesHandedOn;
    // The decision is counted once; after the keyboard came back the step goes on only to pass on
    // what the page still tells was typed in it.
    const auto count = [&] {
        if (FCountedStroke != HandedOn) {
            FCountedStroke = HandedOn;
            ++FFollowSteps;
        }
    };
    // The next look, a moment later (the window may be gone by then).
    const auto lookAgain = [&] {
        std::weak_ptr<bool> alive = Alive();
        QTimer::singleShot(kFollowLookMs, Widget(),
                           [this, alive, HandedOn, Stroke, AskedMs, AskedPage, ArrivedMs] {
                               if (!alive.expired())
                                   FollowStroke(HandedOn, Stroke, AskedMs, AskedPage, ArrivedMs);
                           });
    };
    const auto done = [&] {
        count();
        if (latest) {
            FFollowing = false;
            FTakenBackMs = 0;
        }
        ReleaseTypingHold();
    };
    if (FClosing || !FHostSystem || !latest)
        return done();
    std::unique_ptr<IHostWindow> host = HostWindow();
    if (!host || !host->Title().startsWith(PageTitlePrefix))
        return done();
    // Aside for a moment (the page told a loss and a gain in quick turns): looked at again once it is
    // back.
    if (!Visible()) {
        if (elapsed >= kFollowLimitMs)
            return done();
        return lookAgain();
    }
    QString page;
    TPageKey key;
    int64_t keyToldMs = 0;
    host->ShownPageKey(page, key, keyToldMs);
    int64_t keyboardToldMs = 0;
    bool lostWhileActive = false;
    const int pageKeyboard = host->PageKeyboardReport(keyboardToldMs, lostWhileActive);
    // What the person typed after the stroke that reached the page (keys that followed the stroke
    // there, letters typed once the browser had the keyboard): the keyboard is on the page, so it
    // comes back at once, and those keys are typed here, in order, as if they had come here.
    const int typedNew =
        FTypedSeen >= 0 && page == FTypedPage && key.Typed > FTypedSeen ? key.Typed - FTypedSeen : 0;
    if (typedNew > 0) {
        const QString text = key.TypedText.right(typedNew);
        if (text.size() < typedNew)
            ErrorLog(
                QStringLiteral("TFavoritesWindowForm.FollowStroke"),
                QStringLiteral("%1 keys typed in the page could not be passed on to the favorites window")
                    .arg(typedNew - text.size()));
        FTypedSeen = key.Typed;
        if (FTakenBackMs == 0) {
            // Keys typed here from now on wait for the ones the page has not told yet.
            FTypingHold = std::make_unique<TTypingHold>(Widget());
            const bool taken = FHostSystem->TakeKeyboardBack(GuestHandle(), *host);
            FTakenBackMs = now;
            count();
            DebugLog(
                QStringLiteral("TFavoritesWindowForm"), QStringLiteral("FollowStroke"),
                QStringLiteral("%1 keys typed after key %2 (modifiers %3) reached the page; %4 ms after the "
                               "stroke arrived the keyboard %5")
                    .arg(typedNew)
                    .arg(Stroke.VirtualKey)
                    .arg(Stroke.Modifiers)
                    .arg(elapsed)
                    .arg(taken ? QStringLiteral("came back") : QStringLiteral("was elsewhere already")));
        }
        TypeIntoWindow(text);
    }
    if (FTakenBackMs != 0) {
        // Until the page told it lost the keyboard: every key it got before is in that report.
        if (pageKeyboard != 1 || now - FTakenBackMs >= kTypingHoldMs)
            return done();
    } else {
        // The browser kept the keyboard: the page told, after the stroke was asked for, that it lost
        // it while its browser window held it (a panel, a bar, a bubble of the browser's took it), or
        // the browser window no longer has it (a dialog, a window of its own; the person went
        // elsewhere).
        const bool pageLost = pageKeyboard == 0 && lostWhileActive && keyboardToldMs >= AskedMs;
        const bool browserLeft = FHostSystem->SharesDisplay() && !host->HoldsKeyboard();
        if (pageLost || (browserLeft && elapsed >= kFollowLookMs)) {
            DebugLog(QStringLiteral("TFavoritesWindowForm"), QStringLiteral("FollowStroke"),
                     QStringLiteral("%1 ms after key %2 (modifiers %3) arrived %4: the keyboard stays there")
                         .arg(elapsed)
                         .arg(Stroke.VirtualKey)
                         .arg(Stroke.Modifiers)
                         .arg(pageLost ? QStringLiteral("the page told it lost the keyboard")
                                       : QStringLiteral("the browser window no longer has the keyboard")));
            return done();
        }
        // (The report that told the key told the keyboard too: a page that lost the keyboard and had
        // it again between two reports tells no change.)
        if (pageKeyboard == 1 && PageTellsStrokeReachedIt(*host, Stroke, AskedMs, AskedPage)) {
            const int64_t since = std::max({keyboardToldMs, keyToldMs >= AskedMs ? keyToldMs : 0, ArrivedMs});
            if (now - since >= kKeyboardBackMs && !FHostSystem->MenuShownOver(*host)) {
                const bool taken = FHostSystem->TakeKeyboardBack(GuestHandle(), *host);
                DebugLog(
                    QStringLiteral("TFavoritesWindowForm"), QStringLiteral("FollowStroke"),
                    QStringLiteral("key %1 (modifiers %2) reached the page, told %3 ms after it arrived, "
                                   "and the page has the keyboard; %4 ms after the stroke arrived the "
                                   "keyboard %5")
                        .arg(Stroke.VirtualKey)
                        .arg(Stroke.Modifiers)
                        .arg(since - ArrivedMs)
                        .arg(elapsed)
                        .arg(taken ? QStringLiteral("came back") : QStringLiteral("was elsewhere already")));
                if (!taken)
                    return done();
                FTypingHold = std::make_unique<TTypingHold>(Widget());
                FTakenBackMs = now;
                count();
            }
        }
        if (FTakenBackMs == 0 && elapsed >= kFollowLimitMs) {
            DebugLog(
                QStringLiteral("TFavoritesWindowForm"), QStringLiteral("FollowStroke"),
                QStringLiteral("the page did not tell that key %1 (modifiers %2) reached it (its last key: "
                               "%3, modifiers %4, %5, told %6 ms after the stroke went): the keyboard stays "
                               "where the browser put it")
                    .arg(Stroke.VirtualKey)
                    .arg(Stroke.Modifiers)
                    .arg(key.Code)
                    .arg(key.Modifiers)
                    .arg(key.Down ? QStringLiteral("down and up") : QStringLiteral("up only"))
                    .arg(keyToldMs - AskedMs));
            return done();
        }
    }
    lookAgain();
}

void TFavoritesWindowForm::ReleaseTypingHold() {
    if (!FTypingHold)
        return;
    std::vector<std::unique_ptr<QKeyEvent>> held = static_cast<TTypingHold*>(FTypingHold.get())->Take();
    FTypingHold.reset();
    for (const std::unique_ptr<QKeyEvent>& key : held) {
        QWidget* self = Widget();
        if (!self)
            return;
        QCoreApplication::sendEvent(self->focusWidget() ? self->focusWidget() : self, key.get());
    }
}

void TFavoritesWindowForm::TypeIntoWindow(const QString& Text) {
    QWidget* self = Widget();
    if (!self)
        return;
    // Not held back: these came first.
    auto* hold = static_cast<TTypingHold*>(FTypingHold.get());
    if (hold)
        hold->Passing = true;
    const auto passed = qScopeGuard([&] {
        if (hold && FTypingHold.get() == hold)
            hold->Passing = false;
    });
    for (const QChar c : Text) {
        // Sent to whichever of the window's controls has the keyboard now, as a key typed there.
        QWidget* target = self->focusWidget() ? self->focusWidget() : self;
        int key = c.unicode();
        QString text(c);
        if (c == QLatin1Char('\b')) {
            key = Qt::Key_Backspace;
        } else if (c == QLatin1Char('\r')) {
            key = Qt::Key_Return;
        } else if (c.isLetter()) {
            key = c.toUpper().unicode();
        }
        const Qt::KeyboardModifiers shift = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
        QKeyEvent press(QEvent::KeyPress, key, shift, text);
        QCoreApplication::sendEvent(target, &press);
        if (!Widget())
            return; // Enter may have ended the window
        QKeyEvent release(QEvent::KeyRelease, key, shift, text);
        QCoreApplication::sendEvent(self->focusWidget() ? self->focusWidget() : self, &release);
    }
}

bool TFavoritesWindowForm::PageTellsStrokeReachedIt(IHostWindow& Host, const THostKeyStroke& Stroke,
                                                    int64_t AskedMs, const QString& AskedPage) {
    QString page;
    TPageKey key;
    int64_t keyToldMs = 0;
    if (!Host.ShownPageKey(page, key, keyToldMs))
        return false;
    if (key.Count >= 0 && keyToldMs >= AskedMs && key.Down &&
        PageKeyIsStroke(key.Code, key.Modifiers, Stroke))
        return true;
    // Reloaded (F5 and the like): the page released no key, a new page has the keyboard.
    int64_t changedMs = 0;
    bool whileActive = false;
    return !AskedPage.isEmpty() && !page.isEmpty() && page != AskedPage &&
           Host.PageKeyboardReport(changedMs, whileActive) == 1 && changedMs >= AskedMs;
}

// ---- the host ------------------------------------------------------------------------------------

void TFavoritesWindowForm::SetHost(IHostWindowSystem* System, THostWindowHandle HostHandle, int Kind) {
    FHostSystem = System;
    FHost = HostHandle;
    FBrowserKind = Kind;
}

std::unique_ptr<IHostWindow> TFavoritesWindowForm::HostWindow() const {
    if (!FHostSystem || !FHost)
        return nullptr;
    std::unique_ptr<IHostWindow> w = FHostSystem->Window(FHost);
    if (!w || !w->Alive())
        return nullptr;
    return w;
}

THostWindowHandle TFavoritesWindowForm::GuestHandle() const {
    return GuestHandleOf(Widget());
}

THostWindowHandle TFavoritesWindowForm::GuestHandleOf(QWidget* Window) const {
    if (!Window)
        return 0;
    // The X server's own system knows the program's windows by their X ids; every other one (the
    // program's own, the simulated one, the forms manager's) by their widgets.
    if (FHostSystem && FHostSystem->SharesDisplay())
        return THostWindowHandle(Window->winId());
    return TStandaloneHostWindowSystem::HandleOf(Window);
}

void TFavoritesWindowForm::FitToParentWindow() {
    if (!Widget() || !FHostSystem || !Widget()->isVisible())
        return;
    std::unique_ptr<IHostWindow> host = HostWindow();
    if (!host)
        return;
    if (Widget()->parentWidget()) {
        // A child of the host: it fills the host.
        const QSize size = host->Rect().size();
        if (Left() != 0 || Top() != 0 || Width() != size.width() || Height() != size.height())
            SetBounds(0, 0, size.width(), size.height());
        return;
    }
    // A window of its own kept over the host's page area.
    const QRect content = host->ContentRect();
    if (!content.isEmpty() && Widget()->geometry() != content)
        FHostSystem->PlaceOver(GuestHandle(), *host);
}

void TFavoritesWindowForm::CheckHost() {
    if (!FReady || FClosing || !FHostSystem || !FHost)
        return;
    if (!HostWindow())
        CloseFromInside();
}

void TFavoritesWindowForm::ApplicationEvents1Message(TMessage& Msg, bool& Handled) {
    Q_UNUSED(Handled);
    if (!FReady || !FContentEnabled || FClosing || !Enabled())
        return;
    std::unique_ptr<IHostWindow> host = HostWindow();
    if (!host) {
        CloseFromInside();
        return;
    }
    if (!Widget() || !host->Alive())
        return;
    if (Widget()->parentWidget() && host->TopmostChild() != GuestHandle())
        Widget()->raise();
    if (Msg.Msg == WM_MOUSEMOVE && Enabled() && !QApplication::focusWidget() && Widget()->isVisible() &&
        Widget()->window()->isActiveWindow()) {
        try {
            Widget()->setFocus();
        } catch (...) {
        }
    }
}

bool TFavoritesWindowForm::PassCloseToBrowser() {
    if (FClosing || Standalone() || !FHostSystem)
        return false;
    std::unique_ptr<IHostWindow> host = HostWindow();
    if (!host)
        return false;
    // Out of the way first: the browser may ask whether to close its tabs over its page.
    if (OnBrowserQuestionKey)
        OnBrowserQuestionKey(this);
    const bool asked = host->AskToClose();
    DebugLog(QStringLiteral("TFavoritesWindowForm"), QStringLiteral("PassCloseToBrowser"),
             asked ? QStringLiteral("the window manager's close went to the browser window")
                   : QStringLiteral("the browser window could not be asked to close"));
    return true;
}

void TFavoritesWindowForm::CloseFromInside() {
    if (FClosing)
        return;
    if (FCheckSizeTimer)
        FCheckSizeTimer->SetEnabled(false);
    FReady = false;
    FClosing = true;
    if (Widget())
        Widget()->hide();
    if (OnRemoveForm)
        OnRemoveForm(this);
}

// ---- messages ------------------------------------------------------------------------------------

void TFavoritesWindowForm::WndProc(TMessage& Msg) {
    const UINT m = Msg.Msg;
    if (m == 0) {
        TSkinForm::WndProc(Msg);
        return;
    }
    if (m == LanguageChangedMessage) {
        ApplyLanguageTexts();
        if (StackContainer)
            StackContainer->UpdateOptionHints();
        if (RootFolder)
            RootFolder->UpdateOptionHints();
        return;
    }
    if (m == SkinChangedMessage) {
        FMetrics = TFavoritesFormMetrics();
        SetSkinStorage(FavoritesSkin());
        return;
    }
    if (m == EnableContentMessage) {
        EnableContent(Msg.LParam == 0);
        return;
    }
    if (m == StandaloneQueryMessage) {
        Msg.Result = Standalone() ? 1 : 0;
        return;
    }
    if (m == OfferImportMessage) {
        OfferImport();
        return;
    }
    if (m == StackFirstItemMessage) {
        if (Splitter)
            Splitter->Restore();
        Msg.Result = 1;
        return;
    }
    switch (m) {
    case WM_CONTEXTMENU:
        Msg.Result = 0;
        return;
    case WM_CLOSE:
    case WM_DESTROY:
        if (!FClosing) {
            CloseFromInside();
            return;
        }
        if (m == WM_CLOSE)
            return;
        break;
    default:
        if (!FReady && m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) {
            Msg.Result = 1;
            return;
        }
        break;
    }
    TSkinForm::WndProc(Msg);
}

// ---- the standalone window -----------------------------------------------------------------------

namespace {

TStandaloneHostWindowSystem& StandaloneSystem() {
    static TStandaloneHostWindowSystem system;
    return system;
}

// The top-level window the standalone favorites window lives in.
class TStandaloneFavoritesHost : public QWidget {
public:
    TStandaloneFavoritesHost() {
        setWindowTitle(QStringLiteral("Quarn Favorites"));
        setAttribute(Qt::WA_DeleteOnClose, false);
    }
    QPointer<QWidget> Self{this};
    TFavoritesWindowForm* Form = nullptr;
    std::weak_ptr<bool> FormAlive;
    std::unique_ptr<QObject> MouseMoves; // the window's focus step on every move

protected:
    void closeEvent(QCloseEvent* e) override {
        // The window closes (hidden; both are freed once the close has run). Accepted, so the
        // application's quit ("exit", a termination signal), which asks every window to close
        // first, is not refused while the favorites are open.
        if (Form && !FormAlive.expired() && !Form->Closing())
            Form->CloseFromInside();
        e->accept();
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (Form && !FormAlive.expired() && !Form->Closing())
            Form->FitToParentWindow();
    }
};

class TMouseMoveForwarder : public QObject {
public:
    explicit TMouseMoveForwarder(std::function<void(TMessage&)> Forward) : FForward(std::move(Forward)) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::MouseMove && Watched && Watched->isWindowType()) {
            const auto* move = static_cast<QMouseEvent*>(Event);
            const QPoint p = move->position().toPoint();
            TMessage m{WM_MOUSEMOVE, WPARAM(move->buttons().toInt()), MAKELPARAM(p.x(), p.y()), 0};
            FForward(m);
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    std::function<void(TMessage&)> FForward;
};

QPointer<TStandaloneFavoritesHost> gStandaloneHost;

} // namespace

std::unique_ptr<QObject> WatchMouseMoves(std::function<void(TMessage&)> Forward) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    auto watcher = std::make_unique<TMouseMoveForwarder>(std::move(Forward));
    app->installEventFilter(watcher.get());
    return watcher;
}

TFavoritesWindowForm* StandaloneFavoritesWindow() {
    if (!gStandaloneHost || !gStandaloneHost->Form || gStandaloneHost->FormAlive.expired() ||
        gStandaloneHost->Form->Closing())
        return nullptr;
    return gStandaloneHost->Form;
}

TFavoritesWindowForm* ShowStandaloneFavoritesWindow() {
    if (TFavoritesWindowForm* open = StandaloneFavoritesWindow()) {
        gStandaloneHost->showNormal();
        gStandaloneHost->showMaximized();
        gStandaloneHost->raise();
        gStandaloneHost->activateWindow();
        return open;
    }
    auto* host = new TStandaloneFavoritesHost;
    gStandaloneHost = host;
    QRect area(0, 0, 1024, 768);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    host->setGeometry(area.adjusted(5, 5, -5, -5));

    auto* form = new TFavoritesWindowForm();
    host->Form = form;
    host->FormAlive = form->Alive();
    TStandaloneHostWindowSystem& system = StandaloneSystem();
    const THostWindowHandle hostHandle = TStandaloneHostWindowSystem::HandleOf(host);
    form->SetHost(&system, hostHandle, -1);
    form->OnOpenLink = [](TObject*, const QString& URL) { OpenURL(URL); };
    form->OnOpenInNewWindow = [](TObject*, const QString& URL) { OpenURL(URL); };
    QPointer<TStandaloneFavoritesHost> guardedHost(host);
    host->MouseMoves = WatchMouseMoves([guardedHost](TMessage& m) {
        if (!guardedHost || !guardedHost->Form || guardedHost->FormAlive.expired() ||
            guardedHost->Form->Closing())
            return;
        bool handled = false;
        guardedHost->Form->ApplicationEvents1Message(m, handled);
    });
    form->OnRemoveForm = [guardedHost](TFavoritesWindowForm* f) {
        std::weak_ptr<bool> alive = f->Alive();
        QTimer::singleShot(0, [f, alive, guardedHost] {
            if (!alive.expired())
                delete f;
            if (guardedHost)
                delete guardedHost.data();
        });
    };
    host->showMaximized();
    if (std::unique_ptr<IHostWindow> w = system.Window(hostHandle))
        system.PlaceOver(form->GuestHandle(), *w);
    form->Show();
    form->FitToParentWindow();
    host->raise();
    host->activateWindow();
    return form;
}

void CloseStandaloneFavoritesWindow() {
    if (TFavoritesWindowForm* open = StandaloneFavoritesWindow())
        open->CloseFromInside();
}
