#pragma once
// The one way the programs open an address in the user's browser.
//
// Only http, https and ftp addresses with a host are opened; anything else (file:, javascript:,
// an address that starts with "-", a host with blanks, text with control characters or line
// breaks) is refused and logged. What browsers accept in an address they are given is accepted
// and encoded as they encode it: blanks around it are dropped; a blank, " < > \ ^ ` { | } and a
// "%" that starts no escape are percent-encoded; a non-Latin host is written in its ASCII form.
// The encoded address is plain ASCII beginning with its scheme, and it is passed as the single
// argument of the opener program, started with an argument vector, never through a shell. The opener program
// is xdg-open, or the program named by $QUARN_URL_OPENER (the user's own choice, also what the program tests
// use to see the address). The opener is watched for a moment after its start (StartProgramWatched):
// one that ends at once with an error is written to the error log with its words.
#include <QString>
#include <functional>

bool IsOpenableURL(const QString& url);
// The address as it is handed to a browser (encoded as above); empty when it may not be opened.
QString BrowserAddress(const QString& url);
// Opens a checked address; false when it was refused or the opener could not be started.
bool OpenURL(const QString& url);

// A "mailto:" address with one recipient (the program's own support mailbox): handed to the same
// opener program as its single argument. Refused (and logged) unless it is a mailto: address whose
// recipient has a "@", with no blanks or control characters and not starting with "-".
bool OpenMailAddress(const QString& address);

// Tests inside one process: the hook gets the checked address instead of the opener program.
void SetURLOpenerHookForTests(std::function<bool(const QString&)> hook);
