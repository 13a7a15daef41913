#include "common/bookmarks/history_readers.h"

#include "common/base/logger.h"
#include "common/base/qwide_strings.h"
#include "common/bookmarks/bookmark_store_utils.h"
#include "common/bookmarks/exchange_services.h"
#include "common/bookmarks/firefox_places_store.h"
#include "common/bookmarks/ie_favorites_store.h"
#include "common/bookmarks/opera_hotlist_store.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

class EHistoryError : public std::runtime_error {
public:
    explicit EHistoryError(const QString& AText) : std::runtime_error(AText.toStdString()) {}
};

// A browser's SQLite database copied, with its log files, into a private temporary folder and
// opened there; the folder and everything in it go with the object.
class TDatabaseCopy {
public:
    explicit TDatabaseCopy(const QString& ASource) : FFolder("quarn-history-") {
        if (!FFolder.IsValid())
            throw EHistoryError("Cannot create a temporary folder for a copy of " + ASource);
        const QString copy = FFolder.FilePath("history.sqlite");
        // The browser's latest changes may still be in its log: they come along (a log that does
        // not fit the copy is ignored by SQLite).
        if (!FFolder.Copy(ASource, "history.sqlite", {"-wal", "-journal"}))
            throw EHistoryError("Cannot copy " + ASource);
        if (sqlite3_open_v2(QFile::encodeName(copy).constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK) {
            const QString why =
                FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QStringLiteral("out of memory");
            sqlite3_close(FDb);
            FDb = nullptr;
            throw EHistoryError("Cannot open the copy of " + ASource + ": " + why);
        }
    }
    ~TDatabaseCopy() { sqlite3_close(FDb); }
    TDatabaseCopy(const TDatabaseCopy&) = delete;
    TDatabaseCopy& operator=(const TDatabaseCopy&) = delete;

    sqlite3* Handle() const { return FDb; }

    bool TableExists(const char* AName) {
        TStatement q(*this, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1");
        sqlite3_bind_text(q.Handle(), 1, AName, -1, SQLITE_STATIC);
        return q.Step();
    }

    class TStatement {
    public:
        TStatement(TDatabaseCopy& ADb, const char* ASql) : FDb(ADb.Handle()) {
            if (sqlite3_prepare_v2(FDb, ASql, -1, &FStmt, nullptr) != SQLITE_OK)
                throw EHistoryError(QString::fromUtf8(sqlite3_errmsg(FDb)));
        }
        ~TStatement() { sqlite3_finalize(FStmt); }
        TStatement(const TStatement&) = delete;
        TStatement& operator=(const TStatement&) = delete;
        sqlite3_stmt* Handle() const { return FStmt; }
        bool Step() {
            const int rc = sqlite3_step(FStmt);
            if (rc == SQLITE_ROW)
                return true;
            if (rc != SQLITE_DONE)
                throw EHistoryError(QString::fromUtf8(sqlite3_errmsg(FDb)));
            return false;
        }
        QString Text(int ACol) const {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, ACol));
            return text ? QString::fromUtf8(text, sqlite3_column_bytes(FStmt, ACol)) : QString();
        }
        qint64 Int64(int ACol) const { return sqlite3_column_int64(FStmt, ACol); }

    private:
        sqlite3* FDb;
        sqlite3_stmt* FStmt = nullptr;
    };

private:
    TPrivateWorkFolder FFolder;
    sqlite3* FDb = nullptr;
};

// The limit of a history query: no limit for a negative count.
qint64 queryLimit(int ACount) {
    return ACount < 0 ? -1 : qint64(ACount);
}

QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace

void OrderHistoryList(THistoryList& AList, int ACount) {
    size_t n = AList.size();
    if (ACount > 0 && size_t(ACount) < n)
        n = size_t(ACount);
    if (n > MaxExchangeOrderCount) {
        // The exchange sort takes n passes over the list: long cuts are sorted at once.
        std::stable_sort(AList.begin(), AList.end(),
                         [](const THistoryRec& a, const THistoryRec& b) { return a.Weight > b.Weight; });
        AList.resize(n);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i; j < AList.size(); ++j)
            if (AList[j].Weight > AList[i].Weight)
                std::swap(AList[i], AList[j]);
    AList.resize(n);
}

QString GetRootDocumentUrl(const QString& AURL) {
    // Browsers keep addresses with characters that strict parsing refuses in the path or query
    // (`|`, `{`, `}`, `^`, `"`, a blank, a stray `%`); only the scheme, host and port matter here.
    const QUrl url(AURL.trimmed(), QUrl::TolerantMode);
    if (!url.isValid())
        return QString();
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https" && scheme != "ftp")
        return QString();
    if (url.host().isEmpty())
        return QString();
    QString root = scheme + "://" + url.host(QUrl::FullyEncoded);
    if (url.port() >= 0)
        root += ":" + QString::number(url.port());
    return root + "/";
}

void CollectFavoriteUrls(const QString& AFolder, TStrList* AList) {
    if (!AList || AFolder.isEmpty())
        return;
    constexpr int kMaxDepth = 64;
    // Folders still to search, with their depth; searched in the order they were found.
    std::vector<std::pair<QString, int>> pending{{AFolder, 0}};
    for (size_t next = 0; next < pending.size(); ++next) {
        const auto [folder, depth] = pending[next];
        QDir dir(folder);
        dir.setNameFilters({"*.url"});
        dir.setFilter(QDir::Files | QDir::Hidden);
        dir.setSorting(QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& fi : dir.entryInfoList()) {
            const QString url = TIniFile(fi.filePath()).ReadString("InternetShortcut", "URL", QString());
            if (!url.isEmpty())
                AList->append(url);
        }
        if (depth >= kMaxDepth)
            continue;
        const QFileInfoList subfolders = QDir(folder).entryInfoList(
            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
        std::vector<std::pair<QString, int>> found;
        for (const QFileInfo& fi : subfolders)
            if (!fi.fileName().startsWith('.') && !fi.isSymLink())
                found.emplace_back(fi.filePath(), depth + 1);
        // Depth first, as a recursive walk would go: a folder's subfolders come right after it.
        pending.insert(pending.begin() + qsizetype(next) + 1, found.begin(), found.end());
    }
}

TBookmarkHistoryTree::TBookmarkHistoryTree(const QString& Title)
    : TBookmarkTree(new THistoryBookmarkItem(), Title) {}

void TBookmarkHistoryTree::FillFromHistoryList(const THistoryList& AList) {
    Clear();
    QHash<QString, THistoryBookmarkItem*> roots;
    QHash<QString, THistoryBookmarkItem*> pages;
    for (const THistoryRec& rec : AList) {
        const QString root = GetRootDocumentUrl(rec.URL);
        if (root.isEmpty())
            continue;
        THistoryBookmarkItem*& rootItem = roots[QWideUpperCase(root)];
        if (!rootItem)
            rootItem = TBookmarkItem::Create<THistoryBookmarkItem>(RootItem(), bkFolder, root, root);
        rootItem->SetWeight(rootItem->Weight() + rec.Weight);
        THistoryBookmarkItem*& page = pages[QWideUpperCase(rec.URL)];
        if (!page)
            page = TBookmarkItem::Create<THistoryBookmarkItem>(rootItem, bkFolder, rec.URL, rec.URL);
        page->SetWeight(page->Weight() + rec.Weight);
    }
}

void TBookmarkHistoryTree::GetHistoryList(int, THistoryList& AList) {
    AList.clear();
}

namespace {
class TEmptyUrlHistorySource : public IUrlHistorySource {
public:
    std::optional<QStringList> VisitedUrls() override { return QStringList(); }
};
} // namespace

std::shared_ptr<IUrlHistorySource> DefaultUrlHistorySource() {
    return std::make_shared<TEmptyUrlHistorySource>();
}

TIEHistoryTree::TIEHistoryTree(std::shared_ptr<IUrlHistorySource> ASource, const QString& AFavoritesFolder)
    : FSource(std::move(ASource)), FFavoritesFolder(AFavoritesFolder) {}

void TIEHistoryTree::GetHistoryList(int ACount, THistoryList& AList) {
    AList.clear();
    try {
        TStrList favorites;
        const QString folder =
            FFavoritesFolder.isEmpty() ? TIEBookmarkTree().GetLoadPath() : FFavoritesFolder;
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            CollectFavoriteUrls(folder, &favorites);
        if (FSource) {
            const std::optional<QStringList> visited = FSource->VisitedUrls();
            if (!visited)
                return;
            QSet<QString> favoriteKeys;
            for (const QString& url : favorites)
                favoriteKeys.insert(QWideUpperCase(url));
            for (const QString& url : *visited)
                AList.push_back({url, favoriteKeys.contains(QWideUpperCase(url)) ? 1.0 : 0.0});
        }
        if (AList.empty())
            for (const QString& url : favorites)
                AList.push_back({url, 1.0});
        OrderHistoryList(AList, ACount);
    } catch (const std::exception& e) {
        ErrorLog("TIEHistoryTree.GetHistoryList", what(e));
    }
}

TFirefox3HistoryTree::TFirefox3HistoryTree(const QString& AFileName) : FFileName(AFileName) {}

void TFirefox3HistoryTree::GetHistoryList(int ACount, THistoryList& AList) {
    AList.clear();
    try {
        if (FFileName.isEmpty())
            FFileName = TFirefoxBookmarkTree().GetLoadPath();
        if (FFileName.isEmpty() || !QFileInfo(FFileName).isFile())
            return;
        TDatabaseCopy db(FFileName);
        if (!db.TableExists("moz_places"))
            return;
        TDatabaseCopy::TStatement q(
            db, "SELECT url, frecency FROM moz_places ORDER BY frecency DESC, id LIMIT ?1");
        sqlite3_bind_int64(q.Handle(), 1, queryLimit(ACount));
        while (q.Step())
            AList.push_back({q.Text(0), double(q.Int64(1))});
    } catch (const std::exception& e) {
        ErrorLog("TFirefox3HistoryTree.GetHistoryList", what(e) + " (" + FFileName + ")");
    }
}

TChromeHistoryTree::TChromeHistoryTree(TChromeHistoryBrowser ABrowser, const QString& AFileName)
    : FBrowser(ABrowser), FFileName(AFileName) {}

QString TChromeHistoryTree::DefaultFileName(TChromeHistoryBrowser ABrowser) {
    const QString config = XdgConfigHome();
    if (config.isEmpty())
        return QString();
    if (ABrowser == TChromeHistoryBrowser::Opera) {
        const QString file = config + "/opera/History";
        return QFileInfo(file).isFile() ? file : QString();
    }
    const QString base =
        config + (ABrowser == TChromeHistoryBrowser::GoogleChrome ? "/google-chrome" : "/chromium");
    QString profile = "Default";
    QFile state(base + "/Local State");
    if (state.size() > 0 && state.size() < 16 * 1024 * 1024 && state.open(QIODevice::ReadOnly)) {
        const nlohmann::json doc = nlohmann::json::parse(state.readAll().toStdString(), nullptr, false);
        if (doc.is_object() && doc.contains("profile") && doc["profile"].is_object() &&
            doc["profile"].contains("last_used") && doc["profile"]["last_used"].is_string()) {
            const QString used = QString::fromStdString(doc["profile"]["last_used"].get<std::string>());
            // Only a plain folder name below the browser's folder.
            if (!used.isEmpty() && !used.contains('/') && used != "." && used != ".." &&
                QFileInfo(base + "/" + used + "/History").isFile())
                profile = used;
        }
    }
    const QString file = base + "/" + profile + "/History";
    return QFileInfo(file).isFile() ? file : QString();
}

void TChromeHistoryTree::GetHistoryList(int ACount, THistoryList& AList) {
    AList.clear();
    try {
        if (FFileName.isEmpty())
            FFileName = DefaultFileName(FBrowser);
        if (FFileName.isEmpty() || !QFileInfo(FFileName).isFile())
            return;
        TDatabaseCopy db(FFileName);
        if (!db.TableExists("urls"))
            return;
        TDatabaseCopy::TStatement q(db, "SELECT url, visit_count FROM urls WHERE hidden = 0 "
                                        "ORDER BY visit_count DESC, last_visit_time DESC, id LIMIT ?1");
        sqlite3_bind_int64(q.Handle(), 1, queryLimit(ACount));
        while (q.Step())
            AList.push_back({q.Text(0), double(q.Int64(1))});
    } catch (const std::exception& e) {
        ErrorLog("TChromeHistoryTree.GetHistoryList", what(e) + " (" + FFileName + ")");
    }
}

namespace {
QString operaProfileFolder() {
    if (HasBookmarkStoreOptions()) {
        const QString option = ReadBookmarkStoreOption("ImportExportPaths\\Opera");
        if (!option.isEmpty() && QFileInfo(option).isDir())
            return option;
    }
    const QString install = TOperaBookmarkTree::GetInstallFolder();
    if (!install.isEmpty())
        return GetOperaProfilePath(install);
    return HomeDir() + "/.opera";
}

// The file's lines: each ends at CR LF, CR or LF.
QStringList splitLines(const QString& AText) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c != '\r' && c != '\n')
            continue;
        lines << AText.mid(start, i - start);
        if (c == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < AText.size())
        lines << AText.mid(start);
    return lines;
}
} // namespace

TOperaHistoryTree::TOperaHistoryTree(const QString& AProfileFolder) : FProfileFolder(AProfileFolder) {}

void TOperaHistoryTree::GetHistoryList(int ACount, THistoryList& AList) {
    AList.clear();
    FFileName.clear();
    std::vector<qint64> raw;
    try {
        const QString folder = FProfileFolder.isEmpty() ? operaProfileFolder() : FProfileFolder;
        for (const char* name : {"global_history.dat", "global.dat"}) {
            const QString file = QDir(folder).filePath(name);
            if (!folder.isEmpty() && QFileInfo(file).isFile()) {
                FFileName = file;
                break;
            }
        }
        if (FFileName.isEmpty()) {
            // Current Opera versions keep a Chromium-format history.
            TChromeHistoryTree current(TChromeHistoryBrowser::Opera);
            current.GetHistoryList(ACount, AList);
            FFileName = current.FileName();
            return;
        }
        QFile file(FFileName);
        if (file.size() > MaxHistoryTextFileSize)
            throw EHistoryError("The file is larger than " + QString::number(MaxHistoryTextFileSize) +
                                " bytes");
        if (!file.open(QIODevice::ReadOnly))
            throw EHistoryError("Cannot read the file");
        const QStringList lines =
            splitLines(QString::fromUtf8(file.read(std::min(file.size(), MaxHistoryTextFileSize))));
        for (qsizetype k = 0; k + 3 < lines.size(); k += 4) {
            bool ok = false;
            const qint64 value = lines[k + 3].trimmed().toLongLong(&ok);
            if (!ok)
                throw EHistoryError("Line " + QString::number(k + 4) +
                                    " is not an integer: " + lines[k + 3].left(40));
            AList.push_back({lines[k + 1], 0});
            raw.push_back(value);
        }
    } catch (const std::exception& e) {
        ErrorLog("TOperaHistoryTree.GetHistoryList", what(e) + " (" + FFileName + ")");
    }
    // Weights over what was read, also when the reading stopped early.
    if (!raw.empty()) {
        qint64 smallest = 0;
        for (qint64 v : raw)
            if (v > 0 && (smallest == 0 || v < smallest))
                smallest = v;
        for (size_t i = 0; i < raw.size(); ++i)
            AList[i].Weight = raw[i] > 0 ? double(smallest) / double(raw[i]) : 0.0;
        OrderHistoryList(AList, ACount);
    }
}
