#pragma once
// The installed browsers: program files, the default browser, Internet Explorer's start page and
// new-tab settings, the Firefox and Opera profile folders. Nothing is kept between calls; every
// function reads afresh. Registry keys are opened read-only; a missing key or value gives the
// empty result stated.
//
// Two sources answer:
//   - the Windows layout, kept as the programs and the installer know it: the (emulated) registry
//     and the browsers' ini files below the application-data folder;
//   - the Linux places (linux_browsers.h): profiles.ini under ~/.mozilla/firefox, the Chromium
//     and Google Chrome folders under ~/.config, the default browser from xdg-settings or
//     mimeapps.list, programs from PATH.
// The Find... functions at the end ask the Windows layout first and the Linux places second.
//
// Paths built here use "/" and every folder returned ends with a separator; paths read from the
// registry keep the separators they were written with.
#include <QString>
#include <QVersionNumber>

// The default value of "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\IEXPLORE.EXE" (and
// of "...\firefox.exe") under the local machine; empty when missing.
QString GetIEExePath();
QString GetFirefoxExePath();

// Opera's program folder from the current user's "Software\Opera Software": "Last CommandLine v2"
// cut right after its first "\opera.exe" (found ignoring case; the text keeps its own case), else
// "Last CommandLine"; the folder part is everything up to and including the last "\", "/" or ":".
// Empty when not found.
QString GetOperaFolder();

// Internet Explorer's start page (empty when missing) and the values UseHomepageForNewTab and
// NewTabPageShow (-1 when missing or not a number).
void GetIEHomePageSettings(QString& StartPage, int& UseHomepageForNewTab, int& NewTabPageShow);

// The browser that opens http addresses, from the classes root's "http\shell\open\command":
// 1 Internet Explorer (also any browser not named below, and a missing key), 2 Firefox before
// version 3, 3 Firefox 3 or later, 4 Opera. Program names are compared ignoring case.
int GetDefaultBrowserKind();

// The folder of the first profile in "Mozilla/Firefox/profiles.ini" below the application-data
// folder, ending with a separator; empty when not found.
QString GetFirefoxProfileFolder();

// Opera's profile folder (single-user: "Profile/" in the installation; multi-user: below the
// application-data folder); empty when it does not exist.
QString GetOperaProfileFolder();

// The product version of a browser's program file: the "Version" of the [App] section of the
// application.ini beside the program (after following links), as Firefox installs it. Null when
// there is none.
QVersionNumber GetBrowserProgramVersion(const QString& ProgramFile);

// The Windows layout first, then the Linux places.
QString FindFirefoxProfileFolder();
QString FindFirefoxProgram();
int FindDefaultBrowserKind();
