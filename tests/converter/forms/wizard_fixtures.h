#pragma once
// Import lists for the wizard's tests, written and read apart from the window's headers.
#include <QString>
#include <map>
#include <string>
#include <vector>

struct TItemSpec {
    QString Title;
    bool Checked = true, Rendered = false, Sent = false;
    QString Url = {}; // empty: https://<title>.example/
};

// Writes an import list file with these bookmarks directly in the root; false when it failed.
bool WriteImportList(const QString& File, const std::vector<TItemSpec>& Items);

struct TSavedFlags {
    bool Found = false, Checked = false, Rendered = false, Sent = false;
};
// The flags of the first item titled Title in the import list file (Found false when the file or
// the item cannot be read).
TSavedFlags SavedFlags(const QString& File, const QString& Title);

// The online bookmark service at a loopback peer (its bookmark host and login address), trusted
// through CAFile; Reset puts the defaults back.
void PointOnlineBookmarkServiceAt(const QString& BookmarkHost, const QString& LoginAddress,
                                  const QString& CAFile);
void ResetOnlineBookmarkService();
// Whether request headers are the service client's plain ones (before its first post) or the
// browser's (from its first post on).
bool HasPlainServiceHeaders(const std::multimap<std::string, std::string>& Headers);
bool HasBrowserServiceHeaders(const std::multimap<std::string, std::string>& Headers);
// The source number of the online bookmark service's items.
int OnlineBookmarkSource();
