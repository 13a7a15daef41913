#pragma once
// The window tree the browser integration walks: top-level windows, their child windows, class
// names, texts, rectangles, the owning program, and the few messages the link openers send.
//
// Implementations:
//   - TSimulatedWindowTree (below): windows that tests add, change and remove; it records what
//     was sent to them. Browsers that draw every tab as a child window (the old Windows browsers)
//     exist only here.
//   - TX11WindowTree (x11_window_tree.h): the windows of an X server. Linux browsers draw all
//     their tabs inside one top-level window, so only top-level windows carry useful names.
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVersionNumber>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

using TWindowId = uint64_t;

// Window messages the link openers send, with their Windows numbers.
constexpr uint32_t WM_SETTEXT_MSG = 0x000C;
constexpr uint32_t WM_KEYDOWN_MSG = 0x0100;
constexpr uint32_t WM_SYSKEYDOWN_MSG = 0x0104;
constexpr uint32_t VK_RETURN_KEY = 0x0D;

// One entry of Internet Explorer's shell window list.
struct TShellBrowserEntry {
    TWindowId Window = 0;
    bool IsWebBrowser = true; // the entry is a web browser object
    bool HasDocument = true;  // its document exists and is an HTML document
    bool Fails = false;       // reading the entry raises an error
};

class IWindowTree {
public:
    virtual ~IWindowTree() = default;
    // Top-level windows, top of the stacking order first (the enumeration order).
    virtual std::vector<TWindowId> TopLevelWindows() = 0;
    // Direct children, first child first.
    virtual std::vector<TWindowId> Children(TWindowId window) = 0;
    virtual TWindowId Parent(TWindowId window) = 0; // 0 for a top-level window or none
    virtual bool Exists(TWindowId window) = 0;
    virtual QString ClassName(TWindowId window) = 0;
    virtual QString Text(TWindowId window) = 0;
    virtual QRect Rect(TWindowId window) = 0; // screen coordinates
    virtual bool Visible(TWindowId window) = 0;
    // The program file of the process that owns the window; empty when unknown.
    virtual QString ProcessProgram(TWindowId window) = 0;
    // The product version of a program file; null when unknown.
    virtual QVersionNumber ProgramVersion(const QString& program) = 0;
    // The name the window's accessible object gives itself; nullopt when it cannot be asked.
    virtual std::optional<QString> AccessibleName(TWindowId window) = 0;

    // Messages: the text of an edit box, a key message with its key data, the keyboard focus.
    virtual bool SetText(TWindowId window, const QString& text) = 0;
    virtual bool SendKeyMessage(TWindowId window, uint32_t message, uint32_t virtualKey,
                                uint32_t keyData) = 0;
    virtual bool SetFocus(TWindowId window) = 0;
    // Handles pending messages, then lets about waitMs milliseconds pass.
    virtual void ProcessMessages(int waitMs) = 0;

    // Internet Explorer's shell window list; nullopt when the list itself cannot be read.
    virtual std::optional<std::vector<TShellBrowserEntry>> ShellWindows() = 0;
    // Navigate2 on the entry's web browser object; false when the call raises.
    virtual bool Navigate(size_t entry, const QString& url, uint32_t flags) = 0;
};

// ---- simulation

struct TSimulatedTreeWindow {
    TWindowId Parent = 0; // 0: top-level
    QString ClassName;
    QString Text;
    QRect Rect{0, 0, 800, 600};
    bool Visible = true;
    QString Program;                       // for a top-level window; children inherit it
    std::optional<QString> AccessibleName; // nullopt: the query fails
};

struct TSimulatedMessage {
    TWindowId Window = 0;
    uint32_t Message = 0; // WM_SETTEXT_MSG, WM_KEYDOWN_MSG, WM_SYSKEYDOWN_MSG, or 0 for a focus change
    QString Text;
    uint32_t VirtualKey = 0;
    uint32_t KeyData = 0;
    bool operator==(const TSimulatedMessage&) const = default;
};

struct TSimulatedNavigation {
    size_t Entry = 0;
    QString Url;
    uint32_t Flags = 0;
    bool operator==(const TSimulatedNavigation&) const = default;
};

class TSimulatedWindowTree : public IWindowTree {
public:
    // A new window, on top of its siblings for a top-level window and after them for a child.
    TWindowId Add(const TSimulatedTreeWindow& window);
    // Shorthand for a child window.
    TWindowId AddChild(TWindowId parent, const QString& className, const QString& text = QString(),
                       const QRect& rect = QRect(0, 0, 800, 600));
    void Remove(TWindowId window); // with its children
    void SetText(TWindowId window, const QString& text, bool record);
    void SetVisible(TWindowId window, bool visible);
    void SetProgramVersion(const QString& program, const QVersionNumber& version);
    void SetShellWindows(std::optional<std::vector<TShellBrowserEntry>> entries) {
        FShell = std::move(entries);
    }
    void SetNavigateFails(bool fails) { FNavigateFails = fails; }
    // Runs on every ProcessMessages call with the milliseconds that have passed so far.
    void OnProcessMessages(std::function<void(int elapsedMs)> handler) { FOnProcess = std::move(handler); }

    const std::vector<TSimulatedMessage>& Messages() const { return FMessages; }
    const std::vector<TSimulatedNavigation>& Navigations() const { return FNavigations; }
    int ElapsedMs() const { return FElapsedMs; }

    std::vector<TWindowId> TopLevelWindows() override;
    std::vector<TWindowId> Children(TWindowId window) override;
    TWindowId Parent(TWindowId window) override;
    bool Exists(TWindowId window) override;
    QString ClassName(TWindowId window) override;
    QString Text(TWindowId window) override;
    QRect Rect(TWindowId window) override;
    bool Visible(TWindowId window) override;
    QString ProcessProgram(TWindowId window) override;
    QVersionNumber ProgramVersion(const QString& program) override;
    std::optional<QString> AccessibleName(TWindowId window) override;
    bool SetText(TWindowId window, const QString& text) override;
    bool SendKeyMessage(TWindowId window, uint32_t message, uint32_t virtualKey, uint32_t keyData) override;
    bool SetFocus(TWindowId window) override;
    void ProcessMessages(int waitMs) override;
    std::optional<std::vector<TShellBrowserEntry>> ShellWindows() override;
    bool Navigate(size_t entry, const QString& url, uint32_t flags) override;

private:
    struct TEntry {
        TSimulatedTreeWindow Window;
        uint64_t Order = 0;
    };
    const TEntry* Find(TWindowId window) const;
    std::map<TWindowId, TEntry> FWindows;
    TWindowId FNextId = 0x100;
    uint64_t FNextOrder = 1;
    std::map<QString, QVersionNumber> FVersions;
    std::optional<std::vector<TShellBrowserEntry>> FShell = std::vector<TShellBrowserEntry>{};
    bool FNavigateFails = false;
    std::function<void(int)> FOnProcess;
    std::vector<TSimulatedMessage> FMessages;
    std::vector<TSimulatedNavigation> FNavigations;
    int FElapsedMs = 0;
};
