#pragma once
// The one way the programs open an address in the user's browser.
//
// Only http, https and ftp addresses with a host are opened; anything else (file:, javascript:,
// an address that starts with "-", text with blanks or control characters) is refused and logged.
// The address is passed as the single argument of the opener program, started with an argument
// vector, never through a shell. The opener program is xdg-open, or the program named by
// $QUARN_URL_OPENER (the user's own choice, also what the program tests use to see the address).
#include <QString>
#include <functional>

bool IsOpenableURL(const QString& url);
// Opens a checked address; false when it was refused or the opener could not be started.
bool OpenURL(const QString& url);

// A "mailto:" address with one recipient (the program's own support mailbox): handed to the same
// opener program as its single argument. Refused (and logged) unless it is a mailto: address whose
// recipient has a "@", with no blanks or control characters and not starting with "-".
bool OpenMailAddress(const QString& address);

// Tests inside one process: the hook gets the checked address instead of the opener program.
void SetURLOpenerHookForTests(std::function<bool(const QString&)> hook);
