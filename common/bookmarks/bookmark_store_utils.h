#pragma once
// Small helpers the browser bookmark stores share.
#include <QString>
#include <functional>
#include <vector>

class TBookmarkItem;

// The id of the first running process of a browser given by its Windows program file name
// ("firefox.exe" stands for firefox, firefox-esr, ...), or 0. With AFullPath the process must run
// that very program file.
qint64 FindBrowserProcess(const QString& AExeNameOrPath, bool AFullPath = false);
// A path in the temporary folder that does not exist yet: prefix + a random number + extension.
QString UniqueTempPath(const QString& APrefix, const QString& AExtension);

// The deleted item that an added one replaces when a synchronization renamed an item (it then
// deletes the old and adds the new): among APool, the first deleted item of the same kind that
// AEligible accepts and AUsed does not hold yet, with the same address for a bookmark, or the same
// addresses inside for a folder. The match joins AUsed; null when there is none.
const TBookmarkItem* FindReplacedItem(const TBookmarkItem* AAdded,
                                      const std::vector<const TBookmarkItem*>& APool,
                                      std::vector<const TBookmarkItem*>& AUsed,
                                      const std::function<bool(const TBookmarkItem*)>& AEligible);
