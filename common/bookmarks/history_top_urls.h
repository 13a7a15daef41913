#pragma once
// The pages a user visits most, from the history of the default browser: the first start fills
// its "Top Links" folder with them.
//
// The caller names the browser (the library does not look for the default browser itself):
//   1 Internet Explorer (on Linux: the favorites folder of ".url" files), 2 Firefox before
//   version 3 (history.dat), 3 Firefox 3 or later (places.sqlite), 4 Opera, 5 Chromium,
//   6 Google Chrome. Any other value reads nothing.
// Kinds 1 to 4 are the numbers of `GetDefaultBrowserKind`; a caller that knows the default browser
// is Chromium or Google Chrome passes 5 or 6.
#include "common/bookmarks/history_readers.h"

#include <QMultiHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

enum THistoryBrowserKind : int {
    hbkInternetExplorer = 1,
    hbkFirefox2 = 2,
    hbkFirefox3 = 3,
    hbkOpera = 4,
    hbkChromium = 5,
    hbkGoogleChrome = 6,
};

// The reader of a browser kind, or null for an unknown kind.
std::unique_ptr<TBookmarkHistoryTree> CreateHistoryReader(int ABrowserKind);

struct THistoryUrlItem {
    QString URL;
    double Weight = 0;
    uint32_t Hash = 0; // QWideTextCRC32 of the address
};

// Addresses with summed weights, in the order they were first added. Addresses are one item when
// they are equal ignoring case; the item keeps the first one's spelling.
class THistoryUrlList {
public:
    explicit THistoryUrlList(int ACount) : FCount(ACount) {}

    // Clears the list and adds the history of the given browser kind (factor 1). Errors are
    // logged ("THistoryUrlList.RefreshData") and leave what was added.
    void RefreshData(int ABrowserKind);
    // Adds each record whose address has a root document: its weight times AFactor goes to the
    // item of that address, or to a new item at the end.
    void AddHistoryList(const THistoryList& AList, double AFactor);
    int IndexOfUrl(const QString& AURL) const;

    int Count() const { return FCount; }
    int Size() const { return int(FItems.size()); }
    const THistoryUrlItem& Item(int AIndex) const { return FItems.at(size_t(AIndex)); }
    void Clear() {
        FItems.clear();
        FIndex.clear();
    }

private:
    int FCount;
    std::vector<THistoryUrlItem> FItems;
    QMultiHash<uint32_t, int> FIndex; // hash -> index in FItems
};

// The at most ACount addresses the user visits most, heaviest first, from the history of the given
// browser kind. AURLs is cleared first; nothing more for ACount <= 0.
void GetTopHistoryUrls(int ACount, QStringList& AURLs, int ABrowserKind);
