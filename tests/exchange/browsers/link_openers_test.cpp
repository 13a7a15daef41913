#include "exchange/browsers/browser_integration.h"

#include "browser_fixture.h"
#include "support/temp_home.h"

namespace {
const QStringList kHostile = {"http://a b",
                              "\"x\" --y",
                              "-z",
                              "javascript:alert(1)",
                              "javascript:",
                              "file:///etc/passwd",
                              "--renderer-cmd-prefix=/bin/sh",
                              ""};

struct Launch {
    QString program;
    QStringList arguments;
    QString folder;
    bool operator==(const Launch&) const = default;
};

struct Recorder {
    std::vector<Launch> launches;
    bool result = true;
    TProgramLauncher launcher() {
        return [this](const QString& p, const QStringList& a, const QString& f) {
            launches.push_back({p, a, f});
            return result;
        };
    }
};

// Internet Explorer 7 or 8: IEFrame [> Frame Tab] > TabWindowClass > Shell DocObject View >
// Internet Explorer_Server (the host), and the address bar below the frame.
struct IEFixture {
    TSimulatedWindowTree tree;
    TWindowId frame = 0, host = 0, edit = 0;
    enum TBar { ComboBox, WorkerInWorker, Edit8, None };
    explicit IEFixture(TBar bar, bool frameTab = false) {
        TSimulatedTreeWindow f;
        f.ClassName = "IEFrame";
        f.Text = "Quarn Favorites - Windows Internet Explorer";
        f.Program = "/opt/browser/browser"; // a program the Firefox and Chrome openers would start
        frame = tree.Add(f);
        TWindowId tabParent = frameTab ? tree.AddChild(frame, "Frame Tab") : frame;
        host = tree.AddChild(tree.AddChild(tree.AddChild(tabParent, "TabWindowClass", "Quarn Favorites"),
                                           "Shell DocObject View"),
                             "Internet Explorer_Server");
        if (bar == None)
            return;
        TWindowId worker = tree.AddChild(frame, "WorkerW");
        if (bar == WorkerInWorker)
            worker = tree.AddChild(worker, "WorkerW");
        const TWindowId band = tree.AddChild(tree.AddChild(worker, "ReBarWindow32"), "Address Band Root");
        if (bar == Edit8)
            edit = tree.AddChild(band, "Edit");
        else
            edit = tree.AddChild(tree.AddChild(tree.AddChild(band, "ComboBoxEx32"), "ComboBox"), "Edit");
    }
};

TSimulatedMessage text(TWindowId w, const QString& url) {
    return {w, WM_SETTEXT_MSG, url, 0, 0};
}
TSimulatedMessage enter(TWindowId w) {
    return {w, WM_KEYDOWN_MSG, QString(), VK_RETURN_KEY, 1};
}
TSimulatedMessage altEnter(TWindowId w) {
    return {w, WM_SYSKEYDOWN_MSG, QString(), VK_RETURN_KEY, 0x20000001};
}
TSimulatedMessage focus(TWindowId w) {
    return {w, 0, QString(), 0, 0};
}
} // namespace

TEST(LinkOpeners, InternetExplorerNavigatesThroughItsBrowserObject) {
    for (bool frameTab : {false, true}) {
        for (bool sameTab : {false, true}) {
            SCOPED_TRACE(frameTab ? "with the tab layer" : "without the tab layer");
            IEFixture ie(IEFixture::ComboBox, frameTab);
            // Entries that do not fit are passed over: another window, an entry that fails, one
            // without a document, one that is no web browser.
            ie.tree.SetShellWindows(std::vector<TShellBrowserEntry>{
                {ie.host, true, true, false},
                {ie.frame, true, true, true},
                {ie.frame, true, false, false},
                {ie.frame, false, true, false},
                {ie.frame, true, true, false},
            });
            EXPECT_EQ(FindIEBrowserByWindow(ie.tree, ie.frame), std::optional<size_t>(4));
            EXPECT_TRUE(OpenLinkInIE(ie.tree, "http://example.com/a?b=1", ie.host, sameTab));
            EXPECT_EQ(ie.tree.Navigations(),
                      (std::vector<TSimulatedNavigation>{
                          {4, "http://example.com/a?b=1", sameTab ? 0u : navOpenInNewTab}}));
            EXPECT_TRUE(ie.tree.Messages().empty()) << "nothing typed";
        }
    }
    TSimulatedWindowTree broken;
    broken.SetShellWindows(std::nullopt);
    EXPECT_EQ(FindIEBrowserByWindow(broken, 1), std::nullopt);
}

TEST(LinkOpeners, InternetExplorerTypesIntoTheAddressBar) {
    struct Case {
        const char* name;
        IEFixture::TBar bar;
        bool sameTab;
        bool navigateFails;
    };
    const std::vector<Case> cases = {
        {"new tab", IEFixture::ComboBox, false, false},
        {"same tab", IEFixture::ComboBox, true, false},
        {"rebar inside a second WorkerW", IEFixture::WorkerInWorker, false, false},
        {"navigation raises", IEFixture::ComboBox, true, true},
    };
    const QString url = "https://example.org/x";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IEFixture ie(c.bar);
        if (c.navigateFails) {
            ie.tree.SetShellWindows(std::vector<TShellBrowserEntry>{{ie.frame, true, true, false}});
            ie.tree.SetNavigateFails(true);
        }
        EXPECT_TRUE(OpenLinkInIE(ie.tree, url, ie.host, c.sameTab));
        EXPECT_EQ(ie.tree.Messages(),
                  (std::vector<TSimulatedMessage>{text(ie.edit, url),
                                                  c.sameTab ? enter(ie.edit) : altEnter(ie.edit)}));
    }
    IEFixture noBar(IEFixture::None);
    EXPECT_FALSE(OpenLinkInIE(noBar.tree, url, noBar.host, false));
    EXPECT_FALSE(OpenLinkInIE(noBar.tree, url, 0, false));
}

TEST(LinkOpeners, InternetExplorer8WaitsForTheNewTab) {
    const QString url = "http://example.com/";
    // The page's window hides when the new tab comes to the front, here during the second try.
    {
        IEFixture ie(IEFixture::Edit8);
        ie.tree.OnProcessMessages([&](int elapsed) {
            if (elapsed >= 2500)
                ie.tree.SetVisible(ie.host, false);
        });
        EXPECT_TRUE(OpenLinkInIE(ie.tree, url, ie.host, true)); // this path always opens a new tab
        const std::vector<TSimulatedMessage> once = {focus(ie.edit), text(ie.edit, url), altEnter(ie.edit)};
        std::vector<TSimulatedMessage> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(ie.tree.Messages(), twice);
    }
    // It never hides: five tries of about two seconds each, then false.
    {
        IEFixture ie(IEFixture::Edit8);
        EXPECT_FALSE(OpenLinkInIE(ie.tree, url, ie.host, false));
        EXPECT_EQ(ie.tree.Messages().size(), 15u);
        EXPECT_GE(ie.tree.ElapsedMs(), 5 * 2000);
        EXPECT_LE(ie.tree.ElapsedMs(), 5 * 2000 + 100);
    }
    // The edit box goes away between tries: the tries end.
    {
        IEFixture ie(IEFixture::Edit8);
        ie.tree.OnProcessMessages([&](int elapsed) {
            if (elapsed >= 1000)
                ie.tree.Remove(ie.edit);
        });
        EXPECT_FALSE(OpenLinkInIE(ie.tree, url, ie.host, false));
        EXPECT_EQ(ie.tree.Messages().size(), 3u);
    }
}

TEST(LinkOpeners, ClassicInternetExplorerTypesIntoTheFirstCompleteAddressBar) {
    TSimulatedWindowTree tree;
    TSimulatedTreeWindow f;
    f.ClassName = "IEFrame";
    const TWindowId frame = tree.Add(f);
    const TWindowId host =
        tree.AddChild(tree.AddChild(frame, "Shell DocObject View"), "Internet Explorer_Server");
    const TWindowId rebar = tree.AddChild(tree.AddChild(frame, "WorkerW"), "ReBarWindow32");
    tree.AddChild(tree.AddChild(rebar, "ComboBoxEx32"), "ComboBox"); // no edit box
    const TWindowId edit = tree.AddChild(
        tree.AddChild(
            tree.AddChild(tree.AddChild(tree.AddChild(frame, "WorkerW"), "ReBarWindow32"), "ComboBoxEx32"),
            "ComboBox"),
        "Edit");
    EXPECT_TRUE(OpenLinkInIEClassic(tree, "ftp://files.example.com/a.txt", host));
    EXPECT_EQ(tree.Messages(),
              (std::vector<TSimulatedMessage>{text(edit, "ftp://files.example.com/a.txt"), enter(edit)}));
}

TEST(LinkOpeners, HostileAddressesAreNeverTypedOrStarted) {
    for (const QString& url : kHostile) {
        SCOPED_TRACE(url.toStdString());
        IEFixture ie(IEFixture::ComboBox);
        ie.tree.SetShellWindows(std::vector<TShellBrowserEntry>{{ie.frame, true, true, false}});
        ie.tree.SetProgramVersion("/usr/lib/firefox/firefox", QVersionNumber(115));
        Recorder rec;
        for (int kind : {bkIE, bkFirefox, bkOpera, bkIEClassic, bkChrome})
            for (bool sameTab : {false, true})
                EXPECT_FALSE(OpenLinkInBrowser(kind, ie.tree, url, ie.host, sameTab, rec.launcher())) << kind;
        EXPECT_TRUE(ie.tree.Messages().empty());
        EXPECT_TRUE(ie.tree.Navigations().empty());
        EXPECT_TRUE(rec.launches.empty());
    }
}

TEST(LinkOpeners, FirefoxAndChromeStartTheHostProgramWithAnArgumentVector) {
    TSimulatedWindowTree tree;
    const auto browser = [&](const QString& cls, const QString& program) {
        TSimulatedTreeWindow w;
        w.ClassName = cls;
        w.Text = "Quarn Favorites";
        w.Program = program;
        return tree.AddChild(tree.Add(w), "Page");
    };
    const TWindowId firefox = browser("firefox-esr", "/usr/lib/firefox-esr/firefox-esr");
    const TWindowId chromium = browser("Chromium", "/usr/lib/chromium/chromium");
    const TWindowId unknown = browser("Chromium", "");
    const QString url = "https://example.com/a?q=x&y=%20z#f";
    Recorder rec;
    EXPECT_TRUE(OpenLinkInBrowser(bkFirefox, tree, url, firefox, false, rec.launcher()));
    EXPECT_TRUE(OpenLinkInBrowser(bkChrome, tree, url, chromium, false, rec.launcher()));
    EXPECT_EQ(rec.launches,
              (std::vector<Launch>{
                  {"/usr/lib/firefox-esr/firefox-esr", {"--new-tab", url}, "/usr/lib/firefox-esr"},
                  {"/usr/lib/chromium/chromium", {url}, "/usr/lib/chromium"},
              }));
    // Same-tab mode is left to the caller; an unknown program or a launch that fails is false.
    rec.launches.clear();
    EXPECT_FALSE(OpenLinkInFirefox(tree, url, firefox, true, rec.launcher()));
    EXPECT_FALSE(OpenLinkInChrome(tree, url, chromium, true, rec.launcher()));
    EXPECT_FALSE(OpenLinkInChrome(tree, url, unknown, false, rec.launcher()));
    EXPECT_TRUE(rec.launches.empty());
    rec.result = false;
    EXPECT_FALSE(OpenLinkInChrome(tree, url, chromium, false, rec.launcher()));
    EXPECT_EQ(rec.launches.size(), 1u);

    // What browsers accept goes out encoded as they encode it, one argument, in every opener.
    rec.launches.clear();
    rec.result = true;
    const QString odd = " http://example.com/a b|{c}?q=\"^<x>&p=50% ";
    const QString encoded = "http://example.com/a%20b%7C%7Bc%7D?q=%22%5E%3Cx%3E&p=50%25";
    EXPECT_TRUE(OpenLinkInBrowser(bkFirefox, tree, odd, firefox, false, rec.launcher()));
    EXPECT_TRUE(OpenLinkInBrowser(bkChrome, tree, odd, chromium, false, rec.launcher()));
    EXPECT_EQ(rec.launches,
              (std::vector<Launch>{
                  {"/usr/lib/firefox-esr/firefox-esr", {"--new-tab", encoded}, "/usr/lib/firefox-esr"},
                  {"/usr/lib/chromium/chromium", {encoded}, "/usr/lib/chromium"},
              }));
    EXPECT_EQ(NewWindowCommand(bkChrome, "/usr/lib/chromium/chromium", odd, {}).Arguments,
              QStringList{encoded});
}

TEST(LinkOpeners, NewWindowCommandPerKind) {
    TempHome home;
    ScopedPath path(home.file("bin")); // no browser on PATH
    WriteFixtureFile(home.file("opera9/opera"), "#!/bin/sh\n", true);
    WriteFixtureFile(home.file("opera10/opera"), "#!/bin/sh\n", true);
    const TProgramVersionReader version = [&](const QString& program) {
        if (program == home.file("opera9/opera"))
            return QVersionNumber(9, 64);
        if (program == home.file("opera10/opera"))
            return QVersionNumber(10, 10);
        return QVersionNumber();
    };
    const QString url = "http://example.com/";
    struct Case {
        const char* name;
        int kind;
        QString program;
        TBrowserCommand expected;
    };
    const std::vector<Case> cases = {
        {"Internet Explorer", bkIE, "C:\\IE\\iexplore.exe", {"C:\\IE\\iexplore.exe", {"-new", url}}},
        {"classic Internet Explorer",
         bkIEClassic,
         "C:\\IE\\iexplore.exe",
         {"C:\\IE\\iexplore.exe", {"-new", url}}},
        {"Firefox",
         bkFirefox,
         "/usr/lib/firefox/firefox",
         {"/usr/lib/firefox/firefox", {"--new-window", url}}},
        {"Chrome", bkChrome, "/usr/lib/chromium/chromium", {"/usr/lib/chromium/chromium", {url}}},
        {"Opera before 10",
         bkOpera,
         home.file("opera9/opera"),
         {home.file("opera9/opera"), {"-newwindow", url}}},
        {"Opera 10", bkOpera, home.file("opera10/opera"), {home.file("opera10/opera"), {url}}},
        {"Opera program that is no file", bkOpera, home.file("gone/opera"), {home.file("gone/opera"), {url}}},
        {"Chrome without a program", bkChrome, "", {}},
        {"Internet Explorer not installed", bkIE, "", {}},
        {"Firefox not installed", bkFirefox, "", {}},
        {"Opera not installed", bkOpera, "", {}},
        {"standalone window", bkStandalone, "/usr/bin/x", {}},
        {"unknown kind", 9, "/usr/bin/x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NewWindowCommand(c.kind, c.program, url, version), c.expected);
        for (const QString& bad : kHostile)
            EXPECT_EQ(NewWindowCommand(c.kind, c.program, bad, version), TBrowserCommand{})
                << bad.toStdString();
    }
    // Without the host's program the installed one: the registry's, else Opera's folder.
    WriteRegistryString(HKEY_LOCAL_MACHINE,
                        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE", QString(),
                        "C:\\IE\\iexplore.exe");
    EXPECT_EQ(NewWindowCommand(bkIE, "", url, version),
              (TBrowserCommand{"C:\\IE\\iexplore.exe", {"-new", url}}));
    WriteFixtureFile(home.file("Opera/opera.exe"), "#!/bin/sh\n", true);
    WriteRegistryString(HKEY_CURRENT_USER, "Software\\Opera Software", "Last CommandLine",
                        home.file("Opera/opera.exe"));
    EXPECT_EQ(NewWindowCommand(bkOpera, "", url, version),
              (TBrowserCommand{home.file("Opera/opera.exe"), {"-newwindow", url}}));
    WriteFixtureFile(home.file("bin/firefox"), "#!/bin/sh\n", true);
    EXPECT_EQ(NewWindowCommand(bkFirefox, "", url, version),
              (TBrowserCommand{home.file("bin/firefox"), {"--new-window", url}}));
}
