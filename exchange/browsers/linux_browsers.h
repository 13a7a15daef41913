#pragma once
// Where the browsers of a Linux desktop keep their programs, profiles and the choice of the
// default browser.
#include <QString>
#include <functional>

enum class TLinuxBrowser { Unknown, Firefox, Chromium, GoogleChrome, Opera };

// The Firefox profile in use: profiles.ini in ~/.mozilla/firefox, else in
// $XDG_CONFIG_HOME/mozilla/firefox; the profile its [Install...] section names when that folder
// exists, else [Profile0]. Ends with "/"; empty when none exists.
QString LinuxFirefoxProfileFolder();

// The Chromium ($XDG_CONFIG_HOME/chromium) or Google Chrome ($XDG_CONFIG_HOME/google-chrome)
// profile last used ("Local State"), else "Default". Ends with "/"; empty when none exists or for
// another browser. A profile name that is not a plain folder name is ignored.
QString LinuxChromeProfileFolder(TLinuxBrowser Browser);

// The browser's program found on PATH (firefox, firefox-esr; chromium, chromium-browser;
// google-chrome, google-chrome-stable; opera); empty when none.
QString LinuxBrowserProgram(TLinuxBrowser Browser);

// The desktop entry of the default web browser ("firefox-esr.desktop"): the answer of
// `xdg-settings get default-web-browser` when that program is on PATH and answers, else the
// handler of x-scheme-handler/http in the first mimeapps.list that names one. Empty when unknown.
QString LinuxDefaultBrowserDesktopId();

// While an object lives, a wait of its thread for xdg-settings ends, as not answered, within a
// tenth of a second of Stopped() holding: work the program may stop (the first-run work) does not
// hold the program's end up for another program. Objects nest; the innermost one counts.
class TBrowserQueryStop {
public:
    explicit TBrowserQueryStop(std::function<bool()> Stopped);
    ~TBrowserQueryStop();
    TBrowserQueryStop(const TBrowserQueryStop&) = delete;
    TBrowserQueryStop& operator=(const TBrowserQueryStop&) = delete;
    // Whether the calling thread's innermost object says stop (false without one).
    static bool StopRequested();

private:
    std::function<bool()> FStopped;
    const TBrowserQueryStop* FOuter;
};

// The browser a desktop entry or program name stands for, compared ignoring case.
TLinuxBrowser LinuxBrowserOfName(const QString& Name);
TLinuxBrowser LinuxDefaultBrowser();

// A browser as GetDefaultBrowserKind numbers it: 3 Firefox (2 when its program says it is older
// than version 3), 4 Opera, 1 anything else; and the default browser so numbered.
int LinuxBrowserKind(TLinuxBrowser Browser);
int LinuxDefaultBrowserKind();
