#include "exchange/browsers/browser_integration.h"

#include "common/base/logger.h"
#include "exchange/browsers/browser_utils.h"
#include "exchange/browsers/linux_browsers.h"
#include "platform/processes.h"
#include "platform/url_opener.h"
#include "platform/window_messages.h"

#include <QFileInfo>
#include <atomic>
#include <mutex>
#include <unistd.h>

namespace {

std::atomic<uint32_t> g_htmlGetObject{0};

bool sameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool classIsOneOf(IWindowTree& tree, TWindowId window, std::initializer_list<const char*> names) {
    const QString cls = tree.ClassName(window).left(255);
    for (const char* name : names)
        if (sameText(cls, QLatin1String(name)))
            return true;
    return false;
}

// The windows of the classes among the top-level windows (in enumeration order).
std::vector<TWindowId> topLevelOf(IWindowTree& tree, std::initializer_list<const char*> names) {
    std::vector<TWindowId> out;
    for (TWindowId w : tree.TopLevelWindows())
        if (classIsOneOf(tree, w, names))
            out.push_back(w);
    return out;
}

void collectDescendants(IWindowTree& tree, TWindowId parent, std::initializer_list<const char*> names,
                        const std::function<bool(TWindowId)>& extra, std::vector<TWindowId>& out, int depth) {
    if (depth > 64) // a tree deeper than any real one: a loop in the parent links
        return;
    for (TWindowId child : tree.Children(parent)) {
        if (classIsOneOf(tree, child, names) && (!extra || extra(child)))
            out.push_back(child);
        collectDescendants(tree, child, names, extra, out, depth + 1);
    }
}

// Every descendant of the classes, parents before their children.
std::vector<TWindowId> descendantsOf(IWindowTree& tree, TWindowId parent,
                                     std::initializer_list<const char*> names,
                                     const std::function<bool(TWindowId)>& extra = {}) {
    std::vector<TWindowId> out;
    collectDescendants(tree, parent, names, extra, out, 0);
    return out;
}

// The first direct child of a class; 0 when none.
TWindowId firstChild(IWindowTree& tree, TWindowId parent, const char* name) {
    if (parent == 0)
        return 0;
    for (TWindowId child : tree.Children(parent))
        if (classIsOneOf(tree, child, {name}))
            return child;
    return 0;
}

bool largerThanTwo(IWindowTree& tree, TWindowId window) {
    const QRect r = tree.Rect(window);
    return r.width() > 2 && r.height() > 2;
}

// A link from stored favorites reaches a browser only when it is a web address, and then in the
// encoded form a browser gives it (BrowserAddress); empty (and logged) when refused.
QString acceptedLink(const QString& url, const char* source) {
    const QString address = BrowserAddress(url);
    if (address.isEmpty())
        ErrorLog(source, "address refused: " + url.left(200));
    return address;
}

QString folderOf(const QString& program) {
    return QFileInfo(program).absolutePath();
}

// The host's program with the arguments before the address and the encoded address last.
bool startHostProgram(IWindowTree& tree, const QString& url, TWindowId host, QStringList arguments,
                      const TProgramLauncher& launch, const char* source) {
    const QString address = acceptedLink(url, source);
    if (address.isEmpty())
        return false;
    arguments.append(address);
    const QString program = tree.ProcessProgram(host);
    if (program.isEmpty())
        return false;
    if (!launch(program, arguments, folderOf(program))) {
        ErrorLog(source, "cannot start " + program);
        return false;
    }
    return true;
}

} // namespace

void InitializeBrowserIntegration() {
    g_htmlGetObject = RegisterWindowMessage("WM_HTML_GETOBJECT");
}

uint32_t WM_HTML_GETOBJECT() {
    return g_htmlGetObject;
}

bool FindIEPageWindows(IWindowTree& tree, const QString& prefix, std::vector<TWindowId>& list) {
    const std::vector<TWindowId> frames = topLevelOf(tree, {"IEFrame"});
    if (frames.empty())
        return false;
    bool found = false;
    for (TWindowId frame : frames) {
        for (TWindowId tab : descendantsOf(tree, frame, {"TabWindowClass"})) {
            const QString text = tree.Text(tab);
            if (text.isEmpty())
                continue;
            if (!text.contains(prefix, Qt::CaseInsensitive) && !sameText(text, "T"))
                continue;
            const TWindowId view = firstChild(tree, tab, "Shell DocObject View");
            const TWindowId server = firstChild(tree, view, "Internet Explorer_Server");
            if (server) {
                list.push_back(server);
                found = true;
            }
        }
    }
    return found;
}

bool FindFirefoxPageWindows(IWindowTree& tree, const QString& prefix, std::vector<TWindowId>& list) {
    bool found = false;
    bool newMethod = false, anyNewMethod = false;
    std::vector<std::pair<TWindowId, std::vector<TWindowId>>> groups; // by parent, in the order first met
    for (TWindowId top : topLevelOf(tree, {"MozillaUIWindowClass"})) {
        if (!newMethod) {
            const QVersionNumber version = tree.ProgramVersion(tree.ProcessProgram(top));
            newMethod = QVersionNumber::compare(version, QVersionNumber(3, 6)) >= 0;
        }
        if (newMethod) {
            anyNewMethod = true;
            for (TWindowId content : descendantsOf(tree, top, {"MozillaContentWindowClass"})) {
                const std::optional<QString> name = tree.AccessibleName(content);
                if (!name || !name->contains(prefix, Qt::CaseInsensitive))
                    continue;
                if (const TWindowId page = firstChild(tree, content, "MozillaWindowClass")) {
                    list.push_back(page);
                    found = true;
                }
            }
        } else {
            for (TWindowId frame : descendantsOf(tree, top, {"MozillaContentFrameWindowClass"})) {
                const TWindowId parent = tree.Parent(frame);
                auto it = std::find_if(groups.begin(), groups.end(),
                                       [&](const auto& g) { return g.first == parent; });
                if (it == groups.end())
                    groups.push_back({parent, {frame}});
                else
                    it->second.push_back(frame);
            }
        }
    }
    if (!anyNewMethod) {
        for (const auto& group : groups) {
            if (const TWindowId page = SelectMozillaContentWindow(tree, group.second)) {
                list.push_back(page);
                found = true;
            }
        }
    }
    return found;
}

TWindowId SelectMozillaContentWindow(IWindowTree& tree, const std::vector<TWindowId>& group) {
    if (group.size() != 5)
        return 0;
    int width[5], height[5];
    TWindowId candidate = 0;
    for (int i = 0; i < 5; ++i) {
        const QRect r = tree.Rect(group[size_t(i)]);
        width[i] = r.width();
        height[i] = r.height();
        if (width[i] > 2 && height[i] > 2)
            candidate = group[size_t(i)];
    }
    int common;
    if (height[0] == height[1] || height[0] == height[2])
        common = height[0];
    else if (height[1] == height[2])
        common = height[1];
    else
        return 0;
    int same = 0, odd = -1;
    for (int i = 0; i < 5; ++i) {
        if (height[i] == common)
            ++same;
        else
            odd = i;
    }
    // With all five of one height there is no odd frame to compare the widths with: none.
    if (same < 4 || odd < 0)
        return 0;
    int matching = 0;
    for (int i = 0; i < 5; ++i)
        if (i != odd && std::abs(width[i] - height[odd]) <= 1)
            ++matching;
    return matching >= 3 ? candidate : 0;
}

bool FindOperaPageWindows(IWindowTree& tree, const QString& prefix, std::vector<TWindowId>& list) {
    bool reached = false;
    for (TWindowId top : topLevelOf(tree, {"OpWindow"})) {
        for (TWindowId tab : descendantsOf(tree, top, {"OpWindow"})) {
            const QString text = tree.Text(tab);
            if (text.isEmpty() || !sameText(text, prefix))
                continue;
            TWindowId w = firstChild(tree, tab, "OperaWindowClass");
            w = firstChild(tree, w, "OpWindow");
            w = firstChild(tree, w, "OperaWindowClass");
            w = firstChild(tree, w, "OperaWindowClass");
            if (!w)
                continue;
            reached = true;
            const std::vector<TWindowId> content = descendantsOf(
                tree, w, {"OperaWindowClass"}, [&](TWindowId c) { return largerThanTwo(tree, c); });
            if (!content.empty())
                list.push_back(content.front());
        }
    }
    return reached;
}

bool FindIEClassicPageWindows(IWindowTree& tree, const QString& prefix, std::vector<TWindowId>& list) {
    bool found = false;
    for (TWindowId frame : topLevelOf(tree, {"IEFrame"})) {
        const QString text = tree.Text(frame);
        if (text.isEmpty() || !text.contains(prefix, Qt::CaseSensitive))
            continue;
        if (tree.ProgramVersion(tree.ProcessProgram(frame)).majorVersion() >= 7)
            continue;
        const TWindowId view = firstChild(tree, frame, "Shell DocObject View");
        if (const TWindowId server = firstChild(tree, view, "Internet Explorer_Server")) {
            list.push_back(server);
            found = true;
        }
    }
    return found;
}

bool FindChromePageWindows(IWindowTree& tree, const QString& prefix, std::vector<TWindowId>& list) {
    const std::vector<TWindowId> frames =
        topLevelOf(tree, {"Chrome_VistaFrame", "Chrome_XPFrame", "Chrome_WidgetWin_0"});
    const std::vector<TWindowId> containers =
        topLevelOf(tree, {"Chrome_ContainerWin_0", "Chrome_WidgetWin_0", "Chrome_WindowImpl_0"});
    bool found = false;
    const auto titled = [&](TWindowId w) {
        const QString text = tree.Text(w);
        return !text.isEmpty() && text.startsWith(prefix, Qt::CaseSensitive);
    };
    for (TWindowId frame : frames) {
        if (!titled(frame))
            continue;
        TWindowId holder = firstChild(tree, frame, "Chrome_ContainerWin_0");
        if (!holder)
            holder = firstChild(tree, frame, "Chrome_WidgetWin_0");
        if (const TWindowId render = firstChild(tree, holder, "Chrome_RenderWidgetHostHWND")) {
            list.push_back(render);
            found = true;
        }
    }
    for (TWindowId container : containers) {
        if (!titled(container))
            continue;
        TWindowId holder = firstChild(tree, container, "Chrome_WindowImpl_0");
        if (!holder)
            holder = container;
        if (const TWindowId render = firstChild(tree, holder, "Chrome_RenderWidgetHostHWND")) {
            list.push_back(render);
            found = true;
        }
    }
    return found;
}

bool FindPageWindows(int kind, IWindowTree& tree, const QString& prefix, std::vector<TWindowId>& list) {
    switch (kind) {
    case bkIE:
        return FindIEPageWindows(tree, prefix, list);
    case bkFirefox:
        return FindFirefoxPageWindows(tree, prefix, list);
    case bkOpera:
        return FindOperaPageWindows(tree, prefix, list);
    case bkIEClassic:
        return FindIEClassicPageWindows(tree, prefix, list);
    case bkChrome:
        return FindChromePageWindows(tree, prefix, list);
    default:
        return false;
    }
}

bool FindTopLevelBrowserPageWindows(IWindowTree& tree, const QString& prefix,
                                    std::vector<TBrowserPageWindow>& list) {
    bool found = false;
    for (TWindowId w : tree.TopLevelWindows()) {
        const QString text = tree.Text(w);
        if (text.isEmpty() || !text.startsWith(prefix, Qt::CaseSensitive))
            continue;
        TLinuxBrowser browser = LinuxBrowserOfName(tree.ClassName(w));
        if (browser == TLinuxBrowser::Unknown)
            browser = LinuxBrowserOfName(tree.ProcessProgram(w));
        int kind = 0;
        switch (browser) {
        case TLinuxBrowser::Firefox:
            kind = bkFirefox;
            break;
        case TLinuxBrowser::Chromium:
        case TLinuxBrowser::GoogleChrome:
            kind = bkChrome;
            break;
        case TLinuxBrowser::Opera:
            kind = bkOpera;
            break;
        case TLinuxBrowser::Unknown:
            continue;
        }
        list.push_back({w, kind});
        found = true;
    }
    return found;
}

std::optional<size_t> FindIEBrowserByWindow(IWindowTree& tree, TWindowId window) {
    const std::optional<std::vector<TShellBrowserEntry>> entries = tree.ShellWindows();
    if (!entries)
        return std::nullopt;
    for (size_t i = 0; i < entries->size(); ++i) {
        const TShellBrowserEntry& e = (*entries)[i];
        if (e.Fails || !e.IsWebBrowser)
            continue;
        if (e.Window == window && e.HasDocument)
            return i;
    }
    return std::nullopt;
}

bool IENavigate(IWindowTree& tree, const QString& url, TWindowId window, bool sameTab) {
    if (window == 0 || url.isEmpty())
        return false;
    const std::optional<size_t> entry = FindIEBrowserByWindow(tree, window);
    if (!entry)
        return false;
    return tree.Navigate(*entry, url, sameTab ? 0 : navOpenInNewTab);
}

bool OpenLinkInIE(IWindowTree& tree, const QString& link, TWindowId host, bool sameTab) {
    if (host == 0 || link.isEmpty())
        return false;
    const QString url = acceptedLink(link, "TIntegration.OpenLinkInIE");
    if (url.isEmpty())
        return false;
    TWindowId frame = tree.Parent(tree.Parent(tree.Parent(host)));
    if (frame && sameText(tree.ClassName(frame), "Frame Tab"))
        frame = tree.Parent(frame);
    if (!frame)
        return false;
    if (IENavigate(tree, url, frame, sameTab))
        return true;

    // The address bar.
    TWindowId worker = firstChild(tree, frame, "WorkerW");
    TWindowId rebar = firstChild(tree, worker, "ReBarWindow32");
    if (!rebar)
        rebar = firstChild(tree, firstChild(tree, worker, "WorkerW"), "ReBarWindow32");
    const TWindowId band = firstChild(tree, rebar, "Address Band Root");
    if (!band)
        return false;
    if (const TWindowId combo = firstChild(tree, band, "ComboBoxEx32")) {
        const TWindowId edit = firstChild(tree, firstChild(tree, combo, "ComboBox"), "Edit");
        if (!edit)
            return false;
        tree.SetText(edit, url);
        if (sameTab)
            tree.SendKeyMessage(edit, WM_KEYDOWN_MSG, VK_RETURN_KEY, 1);
        else
            tree.SendKeyMessage(edit, WM_SYSKEYDOWN_MSG, VK_RETURN_KEY, 0x20000001);
        return true;
    }
    // Internet Explorer 8: the edit opens a new tab on Alt+Enter; the page's window hides as soon
    // as the new tab comes to the front.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const TWindowId edit = firstChild(tree, band, "Edit");
        if (!edit)
            break;
        tree.SetFocus(edit);
        tree.SetText(edit, url);
        tree.SendKeyMessage(edit, WM_SYSKEYDOWN_MSG, VK_RETURN_KEY, 0x20000001);
        tree.ProcessMessages(0);
        for (int waited = 0; waited < 2000; waited += 10) {
            if (!tree.Visible(host))
                return true;
            tree.ProcessMessages(10);
        }
        if (!tree.Visible(host))
            return true;
    }
    return false;
}

bool OpenLinkInIEClassic(IWindowTree& tree, const QString& link, TWindowId host) {
    if (host == 0 || link.isEmpty())
        return false;
    const QString url = acceptedLink(link, "TIntegration.OpenLinkInIEClassic");
    if (url.isEmpty())
        return false;
    const TWindowId frame = tree.Parent(tree.Parent(host));
    if (!frame)
        return false;
    for (TWindowId worker : descendantsOf(tree, frame, {"WorkerW"})) {
        TWindowId w = firstChild(tree, worker, "ReBarWindow32");
        w = firstChild(tree, w, "ComboBoxEx32");
        w = firstChild(tree, w, "ComboBox");
        w = firstChild(tree, w, "Edit");
        if (!w)
            continue;
        tree.SetText(w, url);
        tree.SendKeyMessage(w, WM_KEYDOWN_MSG, VK_RETURN_KEY, 1);
        return true;
    }
    return false;
}

bool OpenLinkInFirefox(IWindowTree& tree, const QString& url, TWindowId host, bool sameTab,
                       const TProgramLauncher& launch) {
    if (sameTab)
        return false;
    return startHostProgram(tree, url, host, {"--new-tab"}, launch, "TIntegration.OpenLinkInFirefox");
}

bool OpenLinkInChrome(IWindowTree& tree, const QString& url, TWindowId host, bool sameTab,
                      const TProgramLauncher& launch) {
    if (sameTab)
        return false;
    return startHostProgram(tree, url, host, {}, launch, "TIntegration.OpenLinkInChrome");
}

bool OpenLinkInBrowser(int kind, IWindowTree& tree, const QString& url, TWindowId host, bool sameTab,
                       const TProgramLauncher& launch) {
    switch (kind) {
    case bkIE:
        return OpenLinkInIE(tree, url, host, sameTab);
    case bkFirefox:
        return OpenLinkInFirefox(tree, url, host, sameTab, launch);
    case bkIEClassic:
        return OpenLinkInIEClassic(tree, url, host);
    case bkChrome:
        return OpenLinkInChrome(tree, url, host, sameTab, launch);
    default:
        return false;
    }
}

QStringList BrowserStartArguments(const QString& program, const QStringList& arguments, bool root) {
    const QString name = QFileInfo(program).fileName().toLower();
    if (!root || !LinuxProgramNames(QStringLiteral("chrome.exe")).contains(name) ||
        arguments.contains(QStringLiteral("--no-sandbox")))
        return arguments;
    return QStringList{QStringLiteral("--no-sandbox")} + arguments;
}

TProgramLauncher DefaultProgramLauncher() {
    return [](const QString& program, const QStringList& arguments, const QString& folder) {
        const bool root = ::geteuid() == 0;
        const QStringList words = BrowserStartArguments(program, arguments, root);
        if (words.size() != arguments.size()) {
            static std::once_flag noted;
            std::call_once(noted, [&program] {
                DebugLog(QStringLiteral("TIntegration"), QStringLiteral("StartBrowser"),
                         QStringLiteral("Running as root: %1 starts without its sandbox").arg(program));
            });
        }
        return StartProgramWatched(program, words, folder, QStringLiteral("TIntegration.StartBrowser"));
    };
}

TBrowserCommand NewWindowCommand(int kind, const QString& hostProgram, const QString& link,
                                 const TProgramVersionReader& version) {
    const QString url = acceptedLink(link, "TFormsManager.OpenInNewWindow");
    if (url.isEmpty())
        return {};
    QString program = hostProgram;
    QStringList arguments;
    switch (kind) {
    case bkIE:
    case bkIEClassic:
        if (program.isEmpty())
            program = GetIEExePath();
        arguments = {"-new", url};
        break;
    case bkFirefox:
        if (program.isEmpty())
            program = FindFirefoxProgram();
        arguments = {"--new-window", url};
        break;
    case bkOpera: {
        if (program.isEmpty()) {
            // The installation folder is no program: its Opera program, else the one on PATH.
            const QString folder = GetOperaFolder();
            if (!folder.isEmpty() && QFileInfo(folder + "opera.exe").isFile())
                program = folder + "opera.exe";
            else
                program = LinuxBrowserProgram(TLinuxBrowser::Opera);
        }
        const bool exists = QFileInfo(program).isFile();
        const bool modern = !exists || (version && version(program).majorVersion() >= 10);
        arguments = modern ? QStringList{url} : QStringList{"-newwindow", url};
        break;
    }
    case bkChrome:
        arguments = {url};
        break;
    default:
        return {};
    }
    if (program.isEmpty())
        return {};
    return {program, arguments};
}
