#pragma once
// Host windows: the top-level windows of other programs (a browser showing the product page)
// over which the manager places its favorites window, and the window system that finds them.
//
//   IHostWindowSystem& windows = ...;                  // X11, simulated, or the program's own
//   for (auto& w : windows.FindTopLevelWindows("Quarn Favorites:"))
//       windows.PlaceOver(favoritesWindowId, *w);      // over the page area, kept above it
//
// Implementations: TX11HostWindowSystem (platform/host_window_x11.h, real windows of the X
// server), TSimulatedHostWindowSystem (below; tests create, change and close its windows and read
// what was sent to them) and, in the program, a standalone one whose host is a normal top-level
// window of its own. A host window object refers to a window by handle; every call asks the
// window system again, so a window closed meanwhile answers Alive() false and empty values.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

using THostWindowHandle = uint64_t;

// Modifier keys held while a key is sent.
enum THostKeyModifier : uint8_t { hkShift = 1, hkCtrl = 2, hkAlt = 4 };
// A key as its Windows virtual-key code ('A'..'Z', '0'..'9', VK_RETURN 0x0D, VK_TAB 0x09,
// VK_ESCAPE 0x1B, VK_BACK 0x08, VK_SPACE 0x20, the arrows 0x25..0x28, VK_DELETE 0x2E,
// VK_F1..VK_F12 0x70..0x7B, VK_HOME 0x24, VK_END 0x23, VK_PRIOR 0x21, VK_NEXT 0x22).
// Keysym: the key as the display's own symbol (an X keysym) when the person's key press gave one,
// at the level Shift chose ("plus", "T"); the stroke then goes as that very key of the person's
// keyboard layout. 0: the virtual key is translated.
struct THostKeyStroke {
    uint16_t VirtualKey = 0;
    uint8_t Modifiers = 0;
    uint32_t Keysym = 0;
    bool operator==(const THostKeyStroke&) const = default;
};

// The last key a page saw released in its own document (not a modifier key): only keys that
// reach the page do, so it tells that the keyboard was on the page when that key went up.
struct TPageKey {
    int Count = -1;        // how many keys the page saw released since it loaded; -1: not told
    int Code = 0;          // the browser's key code of the last one (its keyCode)
    uint8_t Modifiers = 0; // THostKeyModifier held with it
    bool Down = false;     // the page saw the key go down too
    // The keys typed in the page (a character, Backspace or Enter, without Ctrl or Alt) since it
    // loaded (-1: not told), and the last of them ('\b' Backspace, '\r' Enter; at most
    // kPageTypedKept): a person's typing that reached the page covered by the favorites window.
    int Typed = -1;
    QString TypedText;
    static constexpr int kPageTypedKept = 64;
    bool operator==(const TPageKey&) const = default;
};

class IHostWindow {
public:
    virtual ~IHostWindow() = default;
    virtual THostWindowHandle Handle() const = 0;
    // The window still exists.
    virtual bool Alive() = 0;
    // The window's area in screen coordinates (without a window manager's frame); empty when gone.
    virtual QRect Rect() = 0;
    // The part of the window that shows the page, in screen coordinates.
    virtual QRect ContentRect() = 0;
    // Whether ContentRect is the page area the page reported (IHostWindowSystem::ReportPageArea);
    // false: an estimate, the window has not told yet.
    virtual bool ContentKnown() { return true; }
    virtual QString Title() = 0;
    // A left click (button down, then up) at a point in the window's own coordinates.
    virtual bool PostClick(QPoint clientPos) = 0;
    // Each key pressed and released in turn, with its modifiers held.
    virtual bool SendKeys(const QVector<THostKeyStroke>& keys) = 0;
    // The program that owns the window: its process id (0 when unknown) and executable file.
    virtual int64_t OwnerProcessId() = 0;
    virtual QString OwnerProgram() = 0;
    // The child window on top of the others; 0 when it has none.
    virtual THostWindowHandle TopmostChild() = 0;
    // Whether the page shown in the window has the keyboard, as its latest report (later than
    // sinceMs, on the machine's monotonic clock) tells, and told so a while after the last keys sent
    // to the window, so that a browser question those keys brought up had its time to show. True for
    // a window whose system hears nothing of its pages.
    virtual bool PageHasKeyboardSince(int64_t /*sinceMs*/) { return true; }
    // Whether the shown page has the keyboard, as its latest report tells: 1 yes, 0 no, -1 none.
    // Only the page of the tab in front counts (TPageKeyboardMemory): what a hidden tab's page tells
    // is never taken for it. changedMs: when a report of that page last told a change (a loss told
    // again after the page had the keyboard meanwhile is one; 0 for none): the same again, as the
    // page repeats it every few seconds, tells nothing new. whileActive: the window itself held the
    // keyboard when that change came and the page was shown (the page lost the keyboard to
    // something of its browser's, not to another window, nor by its tab going to the back).
    virtual int PageKeyboardReport(int64_t& changedMs, bool& whileActive) {
        changedMs = 0;
        whileActive = false;
        return -1;
    }
    // The page shown in the window (its name for itself, empty when it gives none) and the last key
    // it saw released; keyToldMs: when the report that first told that key came (monotonic clock;
    // 0 for none). False when no page of the window told anything.
    virtual bool ShownPageKey(QString& page, TPageKey& key, int64_t& keyToldMs) {
        page.clear();
        key = TPageKey();
        keyToldMs = 0;
        return false;
    }
    // Whether the window holds the keyboard now (on X11 the server's input focus is in it, which has
    // moved before any program in the window learns it lost the keyboard); false when unknown.
    virtual bool HoldsKeyboard() { return false; }
    // How many keyboard reports of its pages the window took (0 when its system hears none).
    virtual int64_t PageKeyboardReports() { return 0; }
    // Asks the window to close, as a window manager's close (Alt+F4 on it, its close button) does:
    // its program decides (a browser may ask first). False when it is gone or cannot be asked.
    virtual bool AskToClose() { return false; }
    // The class its program gave the window (X11: the class part of WM_CLASS); empty when unknown.
    virtual QString ClassName() { return QString(); }
};

// A key or pointer button the person pressed somewhere on the display (real input, not an event
// one program sent another).
struct THostPress {
    bool Key = false;            // a key; else a pointer button
    QPoint Pointer;              // where the pointer was when the press was read, in screen coordinates
    THostWindowHandle Focus = 0; // the top-level window that had the keyboard then; 0 when unknown
};

class IHostWindowSystem {
public:
    virtual ~IHostWindowSystem() = default;
    // The top-level windows whose title begins with titlePrefix (letter case counts), bottom
    // to top in stacking order. An empty prefix gives every titled top-level window.
    virtual std::vector<std::unique_ptr<IHostWindow>> FindTopLevelWindows(const QString& titlePrefix) = 0;
    // The window of a handle; nullptr when there is no such window.
    virtual std::unique_ptr<IHostWindow> Window(THostWindowHandle handle) = 0;
    // Moves and sizes the window guest (one of this program's) over host's content area and keeps
    // it above host. False when either window is gone.
    virtual bool PlaceOver(THostWindowHandle guest, IHostWindow& host) = 0;
    // Makes owner the owner of guest (one of this program's windows, already shown) without
    // moving or sizing it: the window manager keeps guest above owner (on X11 it becomes
    // transient for it). False when either window is gone or the system cannot do it.
    virtual bool SetOwner(THostWindowHandle /*guest*/, IHostWindow& /*owner*/) { return false; }
    // A page showing in a window of this system reported where it is drawn: area, its viewport
    // on the screen, and outer, the rectangle of its browser window as the page sees it (both in
    // screen pixels). The window whose area holds the viewport (the one whose rectangle is
    // closest to outer when several do, the top one of equally close ones) shows the page there
    // from now on, at the same distance
    // from its edges when it moves or changes size. False when no window takes it.
    virtual bool ReportPageArea(const QRect& /*area*/, const QRect& /*outer*/) { return false; }
    // The same page told whether it has the keyboard (the browser's keys go to the page, not to a
    // question of the browser over it, its toolbars or another program); the window is chosen as
    // ReportPageArea chooses it. page: the page's own name for itself (one per tab and load; empty
    // when it gives none), shown: its tab is in front, losses: how often it lost the keyboard since
    // it loaded (-1 when not told), key: the last key it saw released. IHostWindow::PageKeyboardReport
    // and ShownPageKey read it back.
    virtual void ReportPageKeyboard(const QRect& /*area*/, const QRect& /*outer*/, bool /*hasKeyboard*/,
                                    const QString& /*page*/ = QString(), bool /*shown*/ = true,
                                    int /*losses*/ = -1, const TPageKey& /*key*/ = TPageKey()) {}
    // Whether one of the program's own windows placed over another (guest) still exists on the
    // window system: a window destroyed from outside (on X11 another client may destroy any window)
    // is gone while the toolkit still holds it. True when the system cannot tell.
    virtual bool GuestExists(THostWindowHandle /*guest*/) { return true; }
    // Keeps guest (placed over host by PlaceOver, shown) directly above host in the stacking
    // order, below whatever host's program shows over it: stacked again when another window came
    // between them or host was raised over it; nothing when the order is right.
    virtual void KeepOver(THostWindowHandle /*guest*/, IHostWindow& /*host*/) {}

    // Whether the windows are those of a display server shared with other programs (X11): host
    // windows are other programs' windows, and the program's own windows are known there by their
    // native window ids. False for a system of the program's own widgets or of memory.
    virtual bool SharesDisplay() const { return false; }
    // Maps or unmaps one of the program's windows without telling its toolkit (a modal question
    // stepping aside with its window keeps its loop running). False when the system cannot.
    virtual bool SetMapped(THostWindowHandle /*window*/, bool /*mapped*/) { return false; }
    // Gives the keyboard back to guest (one of the program's windows) when host has it: after a key
    // handed to host that leaves the page showing. False when host does not have the keyboard
    // (the person went elsewhere) or the system cannot.
    virtual bool TakeKeyboardBack(THostWindowHandle /*guest*/, IHostWindow& /*host*/) { return false; }
    // The top-level window that has the keyboard (the window manager's active window when one runs);
    // 0 when none or the system cannot tell.
    virtual THostWindowHandle ActiveWindow() { return 0; }
    // Whether a pop-up window (a menu) lies over host's window now; false when none or the system
    // cannot tell.
    virtual bool MenuShownOver(IHostWindow& /*host*/) { return false; }
    // Stacks guest (one of the program's windows) directly above host without giving it the
    // keyboard. False when either window is gone or the system cannot.
    virtual bool StackAbove(THostWindowHandle /*guest*/, IHostWindow& /*host*/) { return false; }
    // Brings host (another program's window) forward over the other programs' windows, with guest
    // (one of the program's, placed over it) just above it: what a click on guest asks for. The
    // keyboard stays where it is. False when either window is gone or the system cannot.
    virtual bool BringForward(THostWindowHandle /*guest*/, IHostWindow& /*host*/) { return false; }
    // Starts (On) or ends noting the person's key and button presses anywhere on the display; false
    // when the system cannot see them. TakePresses returns those noted since its last call.
    virtual bool WatchPresses(bool /*On*/) { return false; }
    virtual std::vector<THostPress> TakePresses() { return {}; }
    // Sends keys to the window host as IHostWindow::SendKeys does, without making the caller wait:
    // done gets the result, on any thread (here at once; the X server's system sends them on a
    // thread of its own, in the order they were asked for). done is not called when the system is
    // destroyed first.
    virtual void SendKeysLater(THostWindowHandle host, const QVector<THostKeyStroke>& keys,
                               std::function<void(bool sent)> done) {
        std::unique_ptr<IHostWindow> w = Window(host);
        const bool sent = w && w->SendKeys(keys);
        if (done)
            done(sent);
    }
    // Stops sending keys before the program's application object goes: a system that sends them
    // on a thread of its own ends it here (strokes still waiting are dropped). Nothing to do for
    // the others.
    virtual void StopKeys() {}
};

// What the favorites page tells of its viewport (resources/index.html), as its script reads it:
// window.screenX/Y, outerWidth/Height, innerWidth/Height, devicePixelRatio, screen.width/height
// and, in Firefox, the exact screen position of the viewport (mozInnerScreenX/Y).
// Units: Firefox gives every value in CSS pixels (devicePixelRatio of them make a screen pixel, at
// any page zoom and screen scale). Chromium gives the viewport's size in CSS pixels but its
// window's position and size, and the screen's size, in its own device-independent pixels (the
// screen scale, without the page zoom).
struct TPageAreaReport {
    double ScreenX = 0, ScreenY = 0, OuterWidth = 0, OuterHeight = 0;
    double InnerWidth = 0, InnerHeight = 0, PixelRatio = 1;
    bool HasInnerScreen = false;
    double InnerScreenX = 0, InnerScreenY = 0;
    // The screen's size as the page sees it; 0 when the page did not tell.
    double ScreenWidth = 0, ScreenHeight = 0;
    // Whether the page has the keyboard (document.hasFocus()): 1 yes, 0 no, -1 not told.
    int Keyboard = -1;
    // The page's name for itself, drawn when it loaded (one per tab and load); empty when not told.
    QString Page;
    // Whether its tab is in front (not document.hidden): 1 yes, 0 no, -1 not told.
    int Shown = -1;
    // How often the page lost the keyboard since it loaded; -1 when not told.
    int Losses = -1;
    // The last key it saw released (Count -1 when not told).
    TPageKey Key;
};
// Reads a report from the page's parameters (sx, sy, ow, oh, iw, ih, dpr; scw, sch when the page
// sends them; mx, my when the browser has them; kf, 1 or 0, whether the page has the keyboard; pg,
// the page's name for itself, 1 to 32 letters and digits; vis, 1 or 0, whether its tab is in
// front; kl, how often it lost the keyboard; kn, kc, km: how many keys it saw released, the last
// one's key code and its modifiers, 1 Shift, 2 Ctrl, 4 Alt).
// False, with the reason, for a missing value, one that is no number, a negative size (positions
// may be negative: a window partly past the left or top edge of the screen), a size of 0, a
// viewport larger than its window by more than rounding (Firefox, whose values are all in one
// unit), or values beyond any screen. empty, when given, says whether the report was refused only
// for a window or viewport of size 0, as a browser window that is still being made shows its page
// for a moment.
bool ParsePageAreaReport(const std::map<QString, QString>& params, TPageAreaReport& report, QString& why,
                         bool* empty = nullptr);
// The factor that turns the report's window position and size (sx, sy, ow, oh) into screen
// pixels: Firefox's pixel ratio; for Chromium the screen scale, found from the screens' sizes in
// screen pixels (the one whose size the page's screen size matches; when several do, the one
// nearest the viewport's own ratio); 1 when no screen matches.
double PageOuterScale(const TPageAreaReport& report, const std::vector<QSize>& screens);
// The viewport on the screen, in screen pixels: Firefox's exact position; otherwise (Chromium) the
// window's edges less the frame, as thick at the bottom as at the sides, with the toolbars above
// the viewport. Empty when the viewport is larger than its window.
QRect PageAreaOnScreen(const TPageAreaReport& report, double outerScale);
// The browser window's outer rectangle as the page sees it, in screen pixels.
QRect PageOuterRect(const TPageAreaReport& report, double outerScale);

// The page areas reported per window: kept as the viewport's distances from the window's edges,
// so that they follow the window when it moves or changes size.
class TPageAreaMemory {
public:
    // Takes a report for the window of rectangle windowRect among candidates (the caller's
    // choice); false when the area does not lie inside the window.
    static bool Fits(const QRect& windowRect, const QRect& area);
    // Among the windows (handle, rectangle; bottom to top in stacking order), the one that takes a
    // report: the one whose rectangle is nearest outer, and among equally near ones the top one
    // (it shows the page; the others lie below it). 0 when none.
    static THostWindowHandle Choose(const std::vector<std::pair<THostWindowHandle, QRect>>& windows,
                                    const QRect& area, const QRect& outer);
    void Remember(THostWindowHandle window, const QRect& windowRect, const QRect& area);
    // The page area of a window of rectangle windowRect; empty when nothing was reported for it.
    QRect AreaOf(THostWindowHandle window, const QRect& windowRect) const;
    void Forget(THostWindowHandle window);

private:
    mutable std::mutex FLock;
    std::map<THostWindowHandle, QMargins> FInsets;
};

// What the pages of one window told of the keyboard, each page on its own: a browser window holds
// all its tabs, and the page of a tab going to the back tells its loss of the keyboard while (or
// after) the page of the tab coming to the front tells it has it, either of them late on a busy
// machine. The shown page is the one the window's title names (InFront), else the one that last
// told it is shown; a report of another page never counts for it. Not thread-safe: its owner
// guards it.
class TPageKeyboardMemory {
public:
    // The name of the page whose tab is in front as its browser window's title tells it (empty when
    // the title names none). The favorites page writes its name into its title in marks that draw
    // nothing (zero width space, zero width non-joiner, zero width joiner, word joiner: the digits 0
    // to 3), and the browser sets its window's title to the tab in front as the tab comes forward,
    // before the page going back learns it lost the keyboard.
    static QString NameInTitle(const QString& title);
    // The window's title names page (empty: none) as the one in front, nowMs on the monotonic
    // clock: while a title names one, only that page's reports count, whatever order the pages'
    // reports come in. A page named anew has come forward: what it told before is of another time
    // (a change, never a loss to the browser window), and the window holds more than one page from
    // then on, also when the other one never told anything.
    void InFront(const QString& page, int64_t nowMs);
    // A page's report (page empty: a page that names itself not, taken as one page); windowHolds:
    // the window held the keyboard when it came; nowMs on the monotonic clock.
    void Report(const QString& page, bool shown, bool hasKeyboard, int losses, bool windowHolds,
                int64_t nowMs, const TPageKey& key = TPageKey());
    // The shown page's name and last key released (IHostWindow::ShownPageKey); false for none.
    bool ShownKey(QString& page, TPageKey& key, int64_t& keyToldMs) const;
    // The shown page's state (IHostWindow::PageKeyboardReport); reportedMs: its latest report; -1
    // for a page that told nothing yet. In a window that held more than one page or whose title
    // names the page, a loss counts as one while the window held the keyboard only once it stood
    // for TabSwitchMs (nowMs on the monotonic clock; 0: now) with no other page coming to the
    // front: the page of a tab going to the back may tell its loss while it is still drawn, and a
    // browser may name the tab coming forward in its title only after that, also a tab whose page
    // never told anything (it loaded before the manager started).
    int Shown(int64_t& changedMs, bool& whileActive, int64_t* reportedMs = nullptr, int64_t nowMs = 0) const;
    static constexpr int TabSwitchMs = 150;
    // How many reports were taken.
    int64_t Reports() const { return FReports; }

private:
    struct TPage {
        bool Has = false;
        int Losses = -1;
        int64_t ReportedMs = 0;
        int64_t ChangedMs = 0;
        bool ChangedWhileActive = false;
        TPageKey Key;
        int64_t KeyToldMs = 0;
    };
    std::map<QString, TPage> FPages;
    QString FShown;
    bool FNamedByTitle = false; // FShown is the page the window's title names
    int64_t FReports = 0;
};

// ---- simulated windows

struct TSimulatedWindow {
    THostWindowHandle Handle = 0; // 0: the system picks one
    THostWindowHandle Parent = 0; // 0: a top-level window
    QString Title;
    QRect Rect;
    QRect Content; // empty: the whole window (unless a page reported its area)
    int64_t ProcessId = 0;
    QString Program;
    // Like a browser window: its content is known only once a page reported its area.
    bool WaitsForPageReport = false;
};

// A window system that exists only in memory. Thread-safe.
class TSimulatedHostWindowSystem : public IHostWindowSystem {
public:
    std::vector<std::unique_ptr<IHostWindow>> FindTopLevelWindows(const QString& titlePrefix) override;
    std::unique_ptr<IHostWindow> Window(THostWindowHandle handle) override;
    bool PlaceOver(THostWindowHandle guest, IHostWindow& host) override;
    // Notes the owner of any guest handle (the program's own windows are not in this system);
    // false when owner is not one of its windows.
    bool SetOwner(THostWindowHandle guest, IHostWindow& owner) override;
    bool ReportPageArea(const QRect& area, const QRect& outer) override;
    void ReportPageKeyboard(const QRect& area, const QRect& outer, bool hasKeyboard,
                            const QString& page = QString(), bool shown = true, int losses = -1,
                            const TPageKey& key = TPageKey()) override;
    // False for a guest destroyed with DestroyGuest.
    bool GuestExists(THostWindowHandle guest) override;
    void DestroyGuest(THostWindowHandle guest);
    // Notes the guest (any handle) when host is one of its windows.
    bool TakeKeyboardBack(THostWindowHandle guest, IHostWindow& host) override;
    THostWindowHandle ActiveWindow() override;
    // Notes the request (BringForwardRequests) when host is one of its windows.
    bool BringForward(THostWindowHandle guest, IHostWindow& host) override;
    // The window that has the keyboard from now on (0: none).
    void SetActiveWindow(THostWindowHandle handle);
    // The guests whose host was brought forward, in order.
    std::vector<THostWindowHandle> BringForwardRequests() const;
    // How often a window was asked to close (IHostWindow::AskToClose).
    int CloseRequests(THostWindowHandle handle) const;
    // The owner SetOwner gave guest last; 0 when none.
    THostWindowHandle OwnerOf(THostWindowHandle guest) const;
    // The guests that took the keyboard back from one of its windows, in order.
    std::vector<THostWindowHandle> KeyboardTakenBack() const;
    // A menu shown over a window (SetMenuShown) or none.
    bool MenuShownOver(IHostWindow& host) override;
    void SetMenuShown(THostWindowHandle host, bool shown);

    // Creates a window on top of its siblings; returns its handle (0 when the handle is taken or
    // the parent does not exist).
    THostWindowHandle AddWindow(const TSimulatedWindow& window);
    // Closes a window and its children.
    void CloseWindow(THostWindowHandle handle);
    void SetTitle(THostWindowHandle handle, const QString& title);
    void SetRect(THostWindowHandle handle, const QRect& rect);
    // What was sent to a window: the points of complete clicks and the keys.
    std::vector<QPoint> Clicks(THostWindowHandle handle) const;
    std::vector<THostKeyStroke> Keys(THostWindowHandle handle) const;
    // Where a guest was placed and over which host (an empty rectangle when never placed).
    QRect Placement(THostWindowHandle guest) const;
    THostWindowHandle PlacedOver(THostWindowHandle guest) const;
    int LookupCount() const;

private:
    friend class TSimulatedHostWindow;
    struct TEntry {
        TSimulatedWindow Window;
        uint64_t Order = 0; // stacking: higher is on top
        std::vector<QPoint> Clicks;
        std::vector<THostKeyStroke> Keys;
        QRect Placement;
        THostWindowHandle PlacedOver = 0;
        TPageKeyboardMemory PageKeyboard; // what its pages told of the keyboard
        int CloseRequests = 0;
    };
    THostWindowHandle ChoosePageWindow(const QRect& area, const QRect& outer) const; // FLock held
    mutable std::mutex FLock;
    std::map<THostWindowHandle, TEntry> FWindows;
    std::map<THostWindowHandle, THostWindowHandle> FOwners;
    std::vector<THostWindowHandle> FKeyboardBack;
    std::set<THostWindowHandle> FDestroyedGuests;
    std::vector<THostWindowHandle> FBroughtForward;
    THostWindowHandle FActive = 0;
    std::set<THostWindowHandle> FMenusShown;
    THostWindowHandle FNextHandle = 0x1000;
    uint64_t FNextOrder = 1;
    int FLookups = 0;
    TPageAreaMemory FPageAreas;
};
