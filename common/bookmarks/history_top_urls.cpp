#include "common/bookmarks/history_top_urls.h"

#include "common/base/logger.h"
#include "common/base/qwide_strings.h"
#include "common/bookmarks/history_mork.h"

std::unique_ptr<TBookmarkHistoryTree> CreateHistoryReader(int ABrowserKind) {
    switch (ABrowserKind) {
    case hbkInternetExplorer:
        return std::make_unique<TIEHistoryTree>();
    case hbkFirefox2:
        return std::make_unique<TFirefoxHistoryTree>();
    case hbkFirefox3:
        return std::make_unique<TFirefox3HistoryTree>();
    case hbkOpera:
        return std::make_unique<TOperaHistoryTree>();
    case hbkChromium:
        return std::make_unique<TChromeHistoryTree>(TChromeHistoryBrowser::Chromium);
    case hbkGoogleChrome:
        return std::make_unique<TChromeHistoryTree>(TChromeHistoryBrowser::GoogleChrome);
    default:
        return nullptr;
    }
}

void THistoryUrlList::RefreshData(int ABrowserKind) {
    Clear();
    try {
        const std::unique_ptr<TBookmarkHistoryTree> reader = CreateHistoryReader(ABrowserKind);
        if (!reader)
            return;
        THistoryList list;
        reader->GetHistoryList(FCount, list);
        AddHistoryList(list, 1);
    } catch (const std::exception& e) {
        ErrorLog("THistoryUrlList.RefreshData", QString::fromUtf8(e.what()));
    }
}

void THistoryUrlList::AddHistoryList(const THistoryList& AList, double AFactor) {
    for (const THistoryRec& rec : AList) {
        if (GetRootDocumentUrl(rec.URL).isEmpty())
            continue;
        const int index = IndexOfUrl(rec.URL);
        if (index >= 0) {
            FItems[size_t(index)].Weight += rec.Weight * AFactor;
        } else {
            FItems.push_back({rec.URL, rec.Weight * AFactor, QWideTextCRC32(rec.URL)});
            FIndex.insert(FItems.back().Hash, int(FItems.size()) - 1);
        }
    }
}

int THistoryUrlList::IndexOfUrl(const QString& AURL) const {
    const uint32_t hash = QWideTextCRC32(AURL);
    int found = -1;
    for (auto it = FIndex.constFind(hash); it != FIndex.cend() && it.key() == hash; ++it)
        if (QWideSameText(FItems[size_t(it.value())].URL, AURL) && (found < 0 || it.value() < found))
            found = it.value();
    return found;
}

void GetTopHistoryUrls(int ACount, QStringList& AURLs, int ABrowserKind) {
    AURLs.clear();
    if (ACount <= 0)
        return;
    THistoryUrlList list(ACount);
    list.RefreshData(ABrowserKind);
    for (int i = 0; i < std::min(ACount, list.Size()); ++i)
        AURLs << list.Item(i).URL;
}
