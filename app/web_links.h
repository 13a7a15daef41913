#pragma once
// The manager's ways out of the program: the product's web pages and support mail, opened with the
// user's browser or mail program, and single-value registry helpers for the main form's switch
// that starts the manager with the session.
//
// Every address here is built by the program from the fixed sites below; stored favorites and
// search buttons never go through OpenUrl (they use the checked opener of platform/url_opener.h
// directly).
#include "platform/registry.h"

#include <QString>
#include <QVariant>

// The version text the web pages and the About window show.
extern const QString ProductVersionText; // "5.00"

// The two web sites and the support mailbox (plain HTTP sites, one place for their host names).
QString ProductSiteAddress(); // the product site's root page, with a trailing "/"
QString MakerSiteAddress();   // the maker site's root page, with a trailing "/"
QString SupportMailbox();     // the support mailbox's address (without "mailto:")

// "checkupdates.php?" + ("run=firsttime&" when FirstRun) + "ver=5.00" on the product site.
QString CheckUpdatesAddress(bool FirstRun);
QString ContactPageAddress(); // "contact.php"
QString HelpPageAddress();    // "introduction.html"
// "mailto:" + the mailbox + "?subject=Quarn%20Favorites%205.00&body=OS%20Version=" + the version
// name of the system.
QString SupportMailAddress();

// Opens a program-built web (http, https, ftp) or mail (mailto:) address with the user's
// program. Anything else, a file path in particular, is refused and logged. Failures are not
// reported: without a browser or mail program nothing happens.
void OpenUrl(const QString& Address);
void OpenCheckUpdatesPage(bool FirstRun);
void OpenContactPage();
// The support mail (the mail program starts with subject and body filled in), then the contact
// page as well.
void OpenSupportMail();

// Kinds of WriteRegistryValue.
enum TRegistryValueKind {
    rvkExisting = 0,     // the kind the existing value has
    rvkString = 1,       // the text of Value
    rvkExpandString = 2, // the text of Value
    rvkDWord = 3,        // Value as an integer
    rvkBinary = 4,       // the bytes of Value (a byte array; text as UTF-8)
};

// Writes one value, creating the key when missing. Raises ERegistryException when the key cannot
// be opened for writing, when the write fails, and for an unknown kind or rvkExisting on a value
// that does not exist ("The configuration registry key could not be written.").
void WriteRegistryValue(HKEY Root, const QString& Key, const QString& Name, const QVariant& Value, int Kind);
// Deletes one value; every failure is ignored.
void DeleteRegistryValue(HKEY Root, const QString& Key, const QString& Name);
// True when the value exists as a string or expandable string value; false when the key or value
// is missing, has another kind, or anything fails.
bool RegistryStringValueExists(HKEY Root, const QString& Key, const QString& Name);
