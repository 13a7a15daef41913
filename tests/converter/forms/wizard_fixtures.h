#pragma once
// Import lists for the wizard's tests, written and read apart from the window's headers.
#include <QString>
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
