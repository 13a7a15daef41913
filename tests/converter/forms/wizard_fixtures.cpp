#include "wizard_fixtures.h"

#include "converter/import_tree.h"
#include "converter/yahoo_bookmarks.h"

#include <QDir>
#include <QFileInfo>

namespace {

const TConvBookmarkItem* Find(const TBookmarkItem* folder, const QString& title) {
    for (int i = 0; i < folder->Count(); ++i) {
        const auto* item = static_cast<const TConvBookmarkItem*>(folder->GetItem(i));
        if (item->Title() == title)
            return item;
        if (const TConvBookmarkItem* found = Find(item, title))
            return found;
    }
    return nullptr;
}

} // namespace

bool WriteImportList(const QString& File, const std::vector<TItemSpec>& Items) {
    TConvBookmarkTree tree;
    tree.RootItem()->SetID(ConvRootFolderID);
    for (const TItemSpec& s : Items) {
        auto* item = TBookmarkItem::Create<TConvBookmarkItem>(
            tree.RootItem(), bkBookmark, s.Title,
            s.Url.isEmpty() ? QStringLiteral("https://%1.example/").arg(s.Title) : s.Url);
        item->SetID(TGUID::Create());
        item->Checked = s.Checked;
        item->Rendered = s.Rendered;
        item->Sent = s.Sent;
    }
    QDir().mkpath(QFileInfo(File).path());
    return SaveImportTree(tree, File);
}

TSavedFlags SavedFlags(const QString& File, const QString& Title) {
    TConvBookmarkTree tree;
    TSavedFlags flags;
    if (!QFileInfo::exists(File) || !LoadImportTree(tree, File))
        return flags;
    if (const TConvBookmarkItem* item = Find(tree.RootItem(), Title)) {
        flags.Found = true;
        flags.Checked = item->Checked;
        flags.Rendered = item->Rendered;
        flags.Sent = item->Sent;
    }
    return flags;
}

void PointOnlineBookmarkServiceAt(const QString& BookmarkHost, const QString& LoginAddress,
                                  const QString& CAFile) {
    TYahooSettings settings;
    settings.BookmarkHost = BookmarkHost;
    settings.LoginAddress = LoginAddress;
    settings.StartPage = QStringLiteral("https://bookmarks.example/");
    settings.Security.CAFile = CAFile;
    SetYahooSettings(settings);
}

void ResetOnlineBookmarkService() {
    SetYahooSettings(TYahooSettings());
}

namespace {
std::string Header(const std::multimap<std::string, std::string>& headers, const std::string& name) {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}
} // namespace

bool HasPlainServiceHeaders(const std::multimap<std::string, std::string>& Headers) {
    return Header(Headers, "User-Agent") == YahooPlainUserAgent &&
           Header(Headers, "Accept") == YahooPlainAccept;
}

bool HasBrowserServiceHeaders(const std::multimap<std::string, std::string>& Headers) {
    return Header(Headers, "User-Agent") == YahooUserAgent && Header(Headers, "Accept") == YahooAccept &&
           Header(Headers, "Accept-Language") == YahooAcceptLanguage &&
           Header(Headers, "Accept-Charset") == YahooAcceptCharset &&
           Header(Headers, "Pragma") == "no-cache" && Header(Headers, "Cache-Control") == "no-cache" &&
           Header(Headers, "Connection") == "keep-alive";
}

int OnlineBookmarkSource() {
    return int(bsYahoo);
}
