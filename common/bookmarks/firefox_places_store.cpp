#include "common/bookmarks/firefox_places_store.h"

#include "common/base/logger.h"
#include "common/bookmarks/bookmark_store_utils.h"
#include "common/bookmarks/exchange_services.h"
#include "platform/file_utils.h"
#include "platform/firefox_profiles.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/processes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>
#include <sqlite3.h>

#include <algorithm>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <unordered_set>

namespace {
constexpr int kMaxFolderDepth = TFirefoxBookmarkTree::MaxFolderDepth;

class ESQLiteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const char* kRootLookup = "SELECT folder_id FROM moz_bookmarks_roots WHERE root_name = :aname";
const char* kRootByGuid = "SELECT id FROM moz_bookmarks WHERE guid = :aguid";
const char* kToolbarRow = "SELECT * FROM moz_bookmarks WHERE id = (SELECT folder_id FROM moz_bookmarks_roots "
                          "WHERE root_name = \"toolbar\")";
const char* kRowById = "SELECT * FROM moz_bookmarks WHERE id = :aid";
const char* kChildren =
    "SELECT mb.*, mp.url FROM moz_bookmarks mb LEFT JOIN moz_places mp ON (mb.fk = mp.id) WHERE (parent = "
    ":aparent)"
    "   AND (type < 3)   AND NOT EXISTS(SELECT * FROM moz_items_annos mia                  WHERE (mb.id = "
    "mia.item_id)"
    "                    AND (mia.anno_attribute_id in (SELECT id FROM moz_anno_attributes WHERE name = "
    "\"livemark/feedURI\"                      OR name = \"livemark/feedURI\" OR name = \"livemark/siteURI\" "
    "OR name = "
    "\"livemark/expiration\"                      OR name = \"Places/SmartBookmark\" OR name = "
    "\"PlacesOrganizer/OrganizerQuery\"                      OR name = "
    "\"PlacesOrganizer/OrganizerFolder\"))) ORDER BY "
    "parent, position";
const char* kPlaceLookup = "SELECT * FROM moz_places WHERE (url = :aurl)";
const char* kPlaceLookupByHash = "SELECT * FROM moz_places WHERE url_hash = :ahash AND url = :aurl";
const char* kPlaceInsert = "INSERT INTO moz_places (url,title) VALUES (:aurl,:atitle)";
// A new place as Firefox makes one for a bookmark: no title of its own, not hidden, and a frecency
// Firefox is told to compute.
const char* kPlaceInsertCurrent =
    "INSERT INTO moz_places (url,rev_host,guid,url_hash,foreign_count,hidden,frecency) VALUES "
    "(:aurl,:arevhost,:aguid,:ahash,0,:ahidden,:afrecency)";
const char* kPlaceInsertRecalc =
    "INSERT INTO moz_places (url,rev_host,guid,url_hash,foreign_count,hidden,frecency,recalc_frecency,"
    "recalc_alt_frecency) VALUES (:aurl,:arevhost,:aguid,:ahash,0,:ahidden,:afrecency,1,1)";
// New rows go after the last child of their parent; the first child of a folder gets position 0.
const char* kBookmarkInsert =
    "INSERT INTO moz_bookmarks (type,fk,parent,position,title) VALUES (:atype,:afk,:aparent,"
    "COALESCE((SELECT MAX(position) FROM moz_bookmarks WHERE parent=:aparent) + 1, 0),:atitle)";
const char* kBookmarkInsertCurrent =
    "INSERT INTO moz_bookmarks (type,fk,parent,position,title,dateAdded,lastModified,guid) VALUES "
    "(:atype,:afk,:aparent,COALESCE((SELECT MAX(position) FROM moz_bookmarks WHERE parent=:aparent) + 1, 0),"
    ":atitle,:adate,:adate,:aguid)";
// With Firefox's sync columns: a row made outside a sync is new to it and counts one change.
const char* kBookmarkInsertSync =
    "INSERT INTO moz_bookmarks (type,fk,parent,position,title,dateAdded,lastModified,guid,syncStatus,"
    "syncChangeCounter) VALUES (:atype,:afk,:aparent,COALESCE((SELECT MAX(position) FROM moz_bookmarks WHERE "
    "parent=:aparent) + 1, 0),:atitle,:adate,:adate,:aguid,1,1)";
const char* kFolderInsert =
    "INSERT INTO moz_bookmarks (type,parent,position,title) VALUES (:atype,:aparent,"
    "COALESCE((SELECT MAX(position) FROM moz_bookmarks WHERE parent=:aparent) + 1, 0),:atitle)";
const char* kFolderInsertCurrent =
    "INSERT INTO moz_bookmarks (type,parent,position,title,dateAdded,lastModified,guid) VALUES "
    "(:atype,:aparent,COALESCE((SELECT MAX(position) FROM moz_bookmarks WHERE parent=:aparent) + 1, 0),"
    ":atitle,:adate,:adate,:aguid)";
const char* kFolderInsertSync =
    "INSERT INTO moz_bookmarks (type,parent,position,title,dateAdded,lastModified,guid,syncStatus,"
    "syncChangeCounter) VALUES (:atype,:aparent,COALESCE((SELECT MAX(position) FROM moz_bookmarks WHERE "
    "parent=:aparent) + 1, 0),:atitle,:adate,:adate,:aguid,1,1)";
// A folder whose children changed: Firefox moves its modification time and counts a change.
const char* kTouchFolderSync =
    "UPDATE moz_bookmarks SET lastModified = :adate, syncChangeCounter = syncChangeCounter + 1 WHERE id = "
    ":aid";
const char* kTouchFolder = "UPDATE moz_bookmarks SET lastModified = :adate WHERE id = :aid";
const char* kAddForeignCount = "UPDATE moz_places SET foreign_count = foreign_count + 1 WHERE id = :aid";
const char* kReleasePlace =
    "UPDATE moz_places SET foreign_count = foreign_count - 1 WHERE foreign_count > 0 AND "
    "id = (SELECT fk FROM moz_bookmarks WHERE id = :aid AND type = 1)";
const char* kTombstone =
    "INSERT OR IGNORE INTO moz_bookmarks_deleted (guid, dateRemoved) SELECT guid, :adate FROM moz_bookmarks "
    "WHERE id = :aid AND syncStatus = 2 AND guid IS NOT NULL";
const char* kDelete = "DELETE FROM moz_bookmarks WHERE id = :aid";
const char* kRowPlace = "SELECT parent, position FROM moz_bookmarks WHERE id = :aid";
const char* kRowIdentity = "SELECT * FROM moz_bookmarks WHERE id = :aid";
// Later siblings move up one place, as when Firefox removes a row itself: no gap stays behind.
const char* kCloseGap =
    "UPDATE moz_bookmarks SET position = position - 1 WHERE parent = :aparent AND position > :aposition";
const char* kFolderExists = "SELECT id FROM moz_bookmarks WHERE id = :aid AND type = 2";
const char* kChildIds = "SELECT id FROM moz_bookmarks WHERE parent = :aid";
const char* kRowNow =
    "SELECT b.parent, b.position, b.fk, p.url FROM moz_bookmarks b LEFT JOIN moz_places p ON "
    "p.id = b.fk WHERE b.id = :aid";
const char* kNextPosition =
    "SELECT COALESCE((SELECT MAX(position) FROM moz_bookmarks WHERE parent = :aparent) + 1, 0) AS pos";
// An item renamed or moved in place: the row keeps its id, guid and dateAdded.
const char* kUpdateRow = "UPDATE moz_bookmarks SET title = :atitle, parent = :aparent, position = :aposition "
                         "WHERE id = :aid";
const char* kUpdateRowPlace = "UPDATE moz_bookmarks SET fk = :afk WHERE id = :aid";
const char* kUpdateRowDate = "UPDATE moz_bookmarks SET lastModified = :adate WHERE id = :aid";
// Firefox counts a change of a row for its sync.
const char* kUpdateRowDateSync = "UPDATE moz_bookmarks SET lastModified = :adate, syncChangeCounter = "
                                 "syncChangeCounter + 1 WHERE id = :aid";
// New origins as Firefox writes them: their frecencies are still to be computed.
const char* kOriginInsert =
    "INSERT OR IGNORE INTO moz_origins (prefix, host, frecency) VALUES (:aprefix, :ahost, -1)";
const char* kOriginInsertRecalc =
    "INSERT OR IGNORE INTO moz_origins (prefix, host, frecency, recalc_frecency, "
    "recalc_alt_frecency) VALUES (:aprefix, :ahost, -1, 1, 1)";

// Firefox's queries ("Most Visited", "Recent Tags", ...): addresses that mean something only inside
// Firefox.
bool isPlacesQuery(const QString& url) {
    return url.startsWith(QLatin1String("place:"), Qt::CaseInsensitive);
}

qint64 nowMicroseconds() {
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

// A 12-character identifier from the URL-safe Base64 alphabet, as Firefox makes them.
QByteArray newPlacesGuid() {
    QByteArray raw(9, '\0');
    for (char& c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Firefox hashes at most this many bytes of an address.
constexpr qsizetype kMaxUrlBytesHashed = 1500;

uint32_t mozHashString(const QByteArray& bytes) {
    uint32_t h = 0;
    for (const char ch : bytes) {
        const uint32_t c = uint8_t(ch);
        h = 0x9E3779B9u * (((h << 5) | (h >> 27)) ^ c);
    }
    return h;
}
} // namespace

// A database connection with named parameters and columns read by name.
class TFirefoxBookmarkTree::TDatabase {
public:
    explicit TDatabase(const QString& path) {
        const int rc =
            sqlite3_open_v2(QFile::encodeName(path).constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) {
            const std::string msg = FDb ? sqlite3_errmsg(FDb) : "cannot open";
            sqlite3_close(FDb);
            FDb = nullptr;
            throw ESQLiteError(msg);
        }
        sqlite3_busy_timeout(FDb, 2000);
        // Fails at once for a file that is no database.
        try {
            Exec("SELECT count(*) FROM sqlite_master");
        } catch (...) {
            sqlite3_close(FDb);
            FDb = nullptr;
            throw;
        }
    }
    ~TDatabase() {
        for (auto& [sql, st] : FCache)
            sqlite3_finalize(st);
        if (FDb)
            sqlite3_close(FDb);
    }

    class TQuery {
    public:
        TQuery(TDatabase& db, const char* sql) : FDb(db) {
            FStmt = db.Prepare(sql);
            sqlite3_reset(FStmt);
            sqlite3_clear_bindings(FStmt);
        }
        ~TQuery() { sqlite3_reset(FStmt); }
        TQuery& Bind(const char* name, qint64 value) {
            const int i = sqlite3_bind_parameter_index(FStmt, name);
            if (i > 0)
                Check(sqlite3_bind_int64(FStmt, i, value));
            return *this;
        }
        TQuery& Bind(const char* name, const QString& value) {
            const int i = sqlite3_bind_parameter_index(FStmt, name);
            if (i > 0) {
                const QByteArray utf8 = value.toUtf8();
                Check(sqlite3_bind_text(FStmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
            }
            return *this;
        }
        // Empty text is bound as NULL, as Firefox stores a missing title.
        TQuery& BindTitle(const char* name, const QString& value) {
            return value.isEmpty() ? BindNull(name) : Bind(name, value);
        }
        TQuery& BindNull(const char* name) {
            const int i = sqlite3_bind_parameter_index(FStmt, name);
            if (i > 0)
                Check(sqlite3_bind_null(FStmt, i));
            return *this;
        }
        // Next row; false at the end.
        bool Step() {
            const int rc = sqlite3_step(FStmt);
            if (rc == SQLITE_ROW)
                return true;
            if (rc == SQLITE_DONE)
                return false;
            throw ESQLiteError(sqlite3_errmsg(FDb.FDb));
        }
        bool HasColumn(const char* name) const {
            for (int i = 0; i < sqlite3_column_count(FStmt); ++i)
                if (qstricmp(sqlite3_column_name(FStmt, i), name) == 0)
                    return true;
            return false;
        }
        int Column(const char* name) const {
            for (int i = 0; i < sqlite3_column_count(FStmt); ++i)
                if (qstricmp(sqlite3_column_name(FStmt, i), name) == 0)
                    return i;
            throw ESQLiteError(std::string("no column ") + name);
        }
        qint64 Int(const char* name) const { return sqlite3_column_int64(FStmt, Column(name)); }
        bool IsNull(const char* name) const {
            return sqlite3_column_type(FStmt, Column(name)) == SQLITE_NULL;
        }
        QString Text(const char* name) const {
            const int c = Column(name);
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, c));
            return p ? QString::fromUtf8(p, sqlite3_column_bytes(FStmt, c)) : QString();
        }

    private:
        void Check(int rc) {
            if (rc != SQLITE_OK)
                throw ESQLiteError(sqlite3_errmsg(FDb.FDb));
        }
        TDatabase& FDb;
        sqlite3_stmt* FStmt = nullptr;
    };

    void Exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(FDb, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string msg = err ? err : "error";
            sqlite3_free(err);
            throw ESQLiteError(msg);
        }
    }
    bool TableExists(const char* table) {
        TQuery q(*this, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = :aname");
        q.Bind(":aname", QString::fromLatin1(table));
        return q.Step();
    }
    bool ColumnExists(const char* table, const char* column) {
        TQuery q(*this, "SELECT name FROM pragma_table_info(:atable) WHERE name = :acolumn");
        q.Bind(":atable", QString::fromLatin1(table)).Bind(":acolumn", QString::fromLatin1(column));
        return q.Step();
    }
    qint64 LastInsertId() const { return sqlite3_last_insert_rowid(FDb); }

private:
    sqlite3_stmt* Prepare(const char* sql) {
        auto it = std::find_if(FCache.begin(), FCache.end(), [&](const auto& e) { return e.first == sql; });
        if (it != FCache.end())
            return it->second;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(FDb, sql, -1, &st, nullptr) != SQLITE_OK)
            throw ESQLiteError(sqlite3_errmsg(FDb));
        FCache.emplace_back(sql, st);
        return st;
    }
    sqlite3* FDb = nullptr;
    std::vector<std::pair<const char*, sqlite3_stmt*>> FCache;
};

using TQuery = TFirefoxBookmarkTree::TDatabase::TQuery;

// ---------------------------------------------------------------------------------------------

TFirefoxBookmarkTree::TFirefoxBookmarkTree(const QString& Title)
    : TBookmarkTree(new TFirefoxBookmarkItem(), Title) {}

TFirefoxBookmarkTree::~TFirefoxBookmarkTree() {
    RemoveWorkingCopy();
}

qint64 TFirefoxBookmarkTree::PlacesUrlHash(const QByteArray& AUrl) {
    // URI-like addresses: 16 bits of the scheme's hash above the 32-bit hash of the address.
    const uint32_t hash = mozHashString(AUrl.left(kMaxUrlBytesHashed));
    const int colon = AUrl.left(50).indexOf(':');
    if (colon < 0)
        return hash;
    const quint64 prefix = mozHashString(AUrl.left(colon)) & 0xFFFF;
    return qint64((prefix << 32) + hash);
}

QString TFirefoxBookmarkTree::PlacesRevHost(const QString& AUrl) {
    const QUrl parsed(AUrl);
    QString host = QString::fromLatin1(QUrl::toAce(parsed.host())).toLower();
    if (host.isEmpty())
        return QString();
    if (parsed.port() >= 0)
        host += ":" + QString::number(parsed.port());
    QString rev(host.size(), Qt::Uninitialized);
    std::reverse_copy(host.begin(), host.end(), rev.begin());
    return rev + ".";
}

bool TFirefoxBookmarkTree::IsProfileInUse(const QString& AProfileFolder) {
    return ProfileLockHolder(AProfileFolder) != 0;
}

qint64 TFirefoxBookmarkTree::ProfileLockHolder(const QString& AProfileFolder) {
    if (AProfileFolder.isEmpty())
        return 0;
    // A running Firefox holds a write lock on ".parentlock" for its whole life.
    const QByteArray parentLock = QFile::encodeName(QDir(AProfileFolder).filePath(".parentlock"));
    const int fd = ::open(parentLock.constData(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        struct flock probe = {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        ::close(fd);
        if (locked)
            return probe.l_pid > 0 ? qint64(probe.l_pid) : -1;
    }
    // Beside it Firefox keeps the link "lock" -> "address:+pid". Firefox leaves the link behind
    // when it is killed or the power fails, and after a restart its id may be another program's or
    // another user's: only this user's Firefox that still runs holds the profile. The address (the
    // one the host name resolved to when Firefox started) is not compared.
    const qint64 pid = BrowserLockLinkPid(QDir(AProfileFolder).filePath(QStringLiteral("lock")));
    if (pid <= 0 || pid == qint64(::getpid()))
        return 0;
    return IsBrowserProcess(pid, QStringLiteral("firefox.exe")) ? pid : 0;
}

namespace {
QString placesIn(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QString();
    const QString file = QDir(folder).filePath("places.sqlite");
    return QFileInfo(file).isFile() ? file : QString();
}

} // namespace

QString TFirefoxBookmarkTree::GetLoadPath() const {
    if (HasBookmarkStoreOptions()) {
        const QString file = placesIn(ReadBookmarkStoreOption("ImportExportPaths\\Firefox"));
        if (!file.isEmpty())
            return file;
    }
    for (const QString& dir : FirefoxProfileIniFolders()) {
        const QString file = placesIn(FirefoxProfileFromIni(
            dir + "/profiles.ini", [](const QString& p) { return !placesIn(p).isEmpty(); }));
        if (!file.isEmpty())
            return file;
    }
    return QString();
}

// A Firefox blocks only the profile it runs on, which it locks for its whole life: a Firefox on
// another profile, or one without any, leaves this store free.
bool TFirefoxBookmarkTree::CanSave() {
    return GetProcessThatLocksSaving() == 0;
}

qint64 TFirefoxBookmarkTree::GetProcessThatLocksSaving() {
    const QString path = FLoadPath.isEmpty() ? GetLoadPath() : FLoadPath;
    return path.isEmpty() ? 0 : ProfileLockHolder(QFileInfo(path).absolutePath());
}

namespace {
// Applies a write-ahead log that a closed Firefox left behind to the database itself, as Firefox
// would at its next start; the log is empty afterwards.
bool checkpointInPlace(const QString& path, QString& error) {
    sqlite3* db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        // A first read opens the log (before it the connection does not know the file uses one).
        int logFrames = -1, done = -1;
        int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &done);
        ok = rc == SQLITE_OK && logFrames == done;
        if (!ok)
            error = rc == SQLITE_OK ? QStringLiteral("the log was not applied whole")
                                    : QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open");
    }
    sqlite3_close(db);
    return ok;
}
} // namespace

bool TFirefoxBookmarkTree::MakeWorkingCopy(bool AForSave) {
    if (FLoadPath.isEmpty())
        FLoadPath = GetLoadPath();
    if (FLoadPath.isEmpty())
        return false;
    const QString wal = FLoadPath + "-wal";
    if (AForSave) {
        if (IsProfileInUse(QFileInfo(FLoadPath).absolutePath())) {
            ErrorLog("TFirefoxBookmarkTree.Save",
                     "Firefox is running on the profile of " + FLoadPath + "; nothing was saved");
            return false;
        }
        // Firefox is closed: whatever its log still holds goes into the database first, so the
        // copy is complete and no old log is applied over the saved file later.
        if (QFileInfo(wal).size() > 0) {
            QString error;
            if (!checkpointInPlace(FLoadPath, error)) {
                ErrorLog("TFirefoxBookmarkTree.Save",
                         "Cannot apply " + wal + " (" + error + "); nothing was saved");
                return false;
            }
        }
    }
    // The copy holds the user's bookmarks and history: it lives in a folder of its own that no
    // other user can enter.
    FWorkFolder = std::make_unique<TPrivateWorkFolder>("quarn-places-");
    FTempPath = FWorkFolder->FilePath("places.sqlite");
    // Changes of a running browser may still sit in the write-ahead log: read them too.
    const QStringList logs = !AForSave && QFileInfo(wal).size() > 0 ? QStringList{"-wal"} : QStringList();
    if (!FWorkFolder->Copy(FLoadPath, "places.sqlite", logs)) {
        ErrorLog(AForSave ? "TFirefoxBookmarkTree.Save" : "TFirefoxBookmarkTree.Load",
                 "Cannot copy " + FLoadPath);
        return false;
    }
    return true;
}

void TFirefoxBookmarkTree::RemoveWorkingCopy() {
    FWorkFolder.reset(); // with the copy and SQLite's files beside it
    FTempPath.clear();
}

bool TFirefoxBookmarkTree::Load(const TProgressHandler& AProgressHandler) {
    TBookmarkTree::Load(AProgressHandler);
    FLoadFailed = true;
    if (CallProgress(AProgressHandler, 0))
        return false;
    bool result = false;
    if (MakeWorkingCopy(false)) {
        try {
            TDatabase db(FTempPath);
            ReadBookmarks(db);
            result = true;
        } catch (const std::exception& e) {
            ErrorLog("TFirefoxBookmarkTree.Load", QString::fromUtf8(e.what()) + " (" + FLoadPath + ")");
        }
    }
    if (!result)
        RootItem()->Clear(); // a store that cannot be read whole is not passed on in part
    RemoveWorkingCopy();
    FLoadFailed = !result;
    CallProgress(AProgressHandler, 100);
    return result;
}

void TFirefoxBookmarkTree::ReadBookmarks(TDatabase& ADb) {
    FVisitedFolders.clear();
    // A damaged table or index would read as missing rows: such a file is not read at all.
    {
        TQuery check(ADb, "PRAGMA quick_check(moz_bookmarks)");
        QStringList problems;
        while (check.Step()) {
            const QString line = check.Text("quick_check");
            if (line != "ok")
                problems << line;
        }
        if (!problems.isEmpty())
            throw ESQLiteError("The bookmarks table is damaged: " +
                               problems.join("; ").left(500).toStdString());
    }
    const bool rootsTable = ADb.TableExists("moz_bookmarks_roots");
    auto rootId = [&](const char* name, const char* guid, int fallback) -> int {
        if (rootsTable) {
            TQuery q(ADb, kRootLookup);
            q.Bind(":aname", QString::fromLatin1(name));
            return q.Step() ? int(q.Int("folder_id")) : fallback;
        }
        TQuery q(ADb, kRootByGuid);
        q.Bind(":aguid", QString::fromLatin1(guid));
        return q.Step() ? int(q.Int("id")) : fallback;
    };
    FToolbarID = rootId("toolbar", "toolbar_____", 3);
    FMenuID = rootId("menu", "menu________", 2);
    FUnfiledID = rootId("unfiled", "unfiled_____", 0);
    FMobileID = rootId("mobile", "mobile______", 0);

    TFirefoxBookmarkItem* bar = nullptr;
    {
        TQuery q(ADb, rootsTable ? kToolbarRow : kRowById);
        q.Bind(":aid", FToolbarID);
        if (q.Step()) {
            bar = TBookmarkItem::Create<TFirefoxBookmarkItem>(RootItem(), bkFolder, q.Text("title"));
            bar->SetIDinTable(int(q.Int("id")));
            if (q.HasColumn("guid"))
                bar->SetRowGuid(q.Text("guid"));
            bar->SetFolderType(ftBookmarkBar);
        }
    }
    if (bar) {
        bar->SetStoreRoot(true);
        ReadFirefoxFolder(ADb, bar->IDinTable(), bar, 1);
    }
    ReadFirefoxFolder(ADb, FMenuID, RootItem(), 0);
    // The other roots follow as folders of their own, so that every item goes back where it was.
    const std::pair<int, QString> roots[] = {{FUnfiledID, OtherBookmarksTitle()},
                                             {FMobileID, MobileBookmarksTitle()}};
    for (const auto& [id, title] : roots) {
        if (id <= 0 || id == FMenuID || id == FToolbarID)
            continue;
        TQuery q(ADb, kRowById);
        q.Bind(":aid", id);
        if (!q.Step())
            continue;
        auto* folder = TBookmarkItem::Create<TFirefoxBookmarkItem>(RootItem(), bkFolder, title);
        folder->SetIDinTable(id);
        if (q.HasColumn("guid"))
            folder->SetRowGuid(q.Text("guid"));
        folder->SetStoreRoot(true);
        ReadFirefoxFolder(ADb, id, folder, 1);
    }
}

bool TFirefoxBookmarkTree::IsRootRow(qint64 AId) const {
    return AId == FToolbarID || AId == FMenuID || (FUnfiledID > 0 && AId == FUnfiledID) ||
           (FMobileID > 0 && AId == FMobileID);
}

void TFirefoxBookmarkTree::ReadFirefoxFolder(TDatabase& ADb, int AParentId, TBookmarkItem* AParent,
                                             int ADepth) {
    // Nesting deeper than the store keeps is no tree it could pass on whole.
    if (ADepth > kMaxFolderDepth)
        throw ESQLiteError("Folders are nested deeper than " + std::to_string(kMaxFolderDepth) +
                           " levels; the bookmarks were not read");
    // A folder met twice (rows whose parents form a loop) is not read again.
    if (std::find(FVisitedFolders.begin(), FVisitedFolders.end(), AParentId) != FVisitedFolders.end())
        return;
    FVisitedFolders.push_back(AParentId);
    struct TRow {
        int Id;
        int Type;
        QString Title;
        QString Url;
        QString Guid;
        qint64 Place;
    };
    std::vector<TRow> rows;
    {
        // A read error is not swallowed: a folder read in part would look like deletions.
        TQuery q(ADb, kChildren);
        q.Bind(":aparent", AParentId);
        while (q.Step())
            rows.push_back({int(q.Int("id")), int(q.Int("type")), q.Text("title"), q.Text("url"),
                            q.HasColumn("guid") ? q.Text("guid") : QString(), q.Int("fk")});
    }
    for (const TRow& row : rows) {
        TFirefoxBookmarkItem* item = nullptr;
        if (row.Type == 1 && isPlacesQuery(row.Url))
            continue; // stays in Firefox: not passed on, so never deleted either
        if (row.Type == 1)
            item = TBookmarkItem::Create<TFirefoxBookmarkItem>(AParent, bkBookmark, row.Title, row.Url);
        else if (row.Type == 2)
            item = TBookmarkItem::Create<TFirefoxBookmarkItem>(AParent, bkFolder, row.Title);
        if (!item)
            continue;
        item->SetIDinTable(row.Id);
        item->SetRowGuid(row.Guid);
        item->SetRowPlace(row.Place);
        if (row.Type == 2)
            ReadFirefoxFolder(ADb, row.Id, item, ADepth + 1);
    }
}

bool TFirefoxBookmarkTree::Save(const TProgressHandler& AProgressHandler) {
    if (CallProgress(AProgressHandler, 0))
        return false;
    if (RefuseSaveAfterFailedLoad("TFirefoxBookmarkTree.Save")) {
        CallProgress(AProgressHandler, 100);
        return false;
    }
    bool result = false;
    FSkippedItems = false;
    if (MakeWorkingCopy(true)) {
        bool written = false;
        try {
            TDatabase db(FTempPath);
            FCurrentLayout = db.ColumnExists("moz_places", "url_hash");
            FHasOrigins =
                FCurrentLayout && db.TableExists("moz_origins") && db.ColumnExists("moz_places", "origin_id");
            FHasSyncColumns = FCurrentLayout && db.ColumnExists("moz_bookmarks", "syncStatus") &&
                              db.ColumnExists("moz_bookmarks", "syncChangeCounter");
            FHasTombstones = FHasSyncColumns && db.TableExists("moz_bookmarks_deleted");
            FHasRecalc = FCurrentLayout && db.ColumnExists("moz_places", "recalc_frecency") &&
                         db.ColumnExists("moz_places", "recalc_alt_frecency");
            FHasOriginRecalc = FHasOrigins && db.ColumnExists("moz_origins", "recalc_frecency") &&
                               db.ColumnExists("moz_origins", "recalc_alt_frecency");
            db.Exec("BEGIN");
            try {
                WriteBookmarks(db);
                db.Exec("COMMIT");
            } catch (...) {
                try {
                    db.Exec("ROLLBACK");
                } catch (...) {
                }
                throw;
            }
            written = true;
        } catch (const std::exception& e) {
            ErrorLog("TFirefoxBookmarkTree.Save", QString::fromUtf8(e.what()) + " (" + FLoadPath + ")");
        }
        if (written) {
            // The connection is closed: the copy is complete. Put it back through a temporary file
            // and a rename, so the profile never holds a half-written database.
            const std::optional<QByteArray> data = ReadWholeFile(FTempPath);
            result = data && WriteFileAtomically(FLoadPath, *data);
            if (!result)
                ErrorLog("TFirefoxBookmarkTree.Save", "Cannot write " + FLoadPath);
        }
    }
    RemoveWorkingCopy();
    CallProgress(AProgressHandler, 100);
    // Items that had nowhere to go make the save incomplete, though the rest was written.
    return result && !FSkippedItems;
}

void TFirefoxBookmarkTree::WriteBookmarks(TDatabase& ADb) {
    FKeptRows.clear();
    CollectKeptRows(RootItem());
    std::sort(FKeptRows.begin(), FKeptRows.end());
    WriteFirefoxFolder(ADb, static_cast<TFirefoxBookmarkItem*>(RootItem()), 0);
}

void TFirefoxBookmarkTree::CollectKeptRows(const TBookmarkItem* AItem) {
    for (const TBookmarkItem* c : AItem->Items()) {
        if (c->Status() == bsDeleted)
            continue; // its rows go, except those kept elsewhere in the tree
        const int id = static_cast<const TFirefoxBookmarkItem*>(c)->IDinTable();
        if (id > 0)
            FKeptRows.push_back(id);
        CollectKeptRows(c);
    }
}

int TFirefoxBookmarkTree::FindOrInsertPlace(TDatabase& ADb, const TBookmarkItem* AItem) {
    const QByteArray url = AItem->URL().toUtf8();
    const qint64 hash = PlacesUrlHash(url);
    auto lookup = [&]() -> int {
        TQuery q(ADb, FCurrentLayout ? kPlaceLookupByHash : kPlaceLookup);
        q.Bind(":aurl", AItem->URL()).Bind(":ahash", hash).Bind(":atitle", AItem->Title());
        return q.Step() ? int(q.Int("id")) : -1;
    };
    int id = lookup();
    if (id >= 0)
        return id;
    if (!FCurrentLayout) {
        TQuery q(ADb, kPlaceInsert);
        q.Bind(":aurl", AItem->URL()).Bind(":atitle", AItem->Title());
        q.Step();
    } else {
        const QUrl parsed(AItem->URL());
        const QString host = QString::fromLatin1(QUrl::toAce(parsed.host())).toLower();
        const bool query = parsed.scheme().compare("place", Qt::CaseInsensitive) == 0;
        TQuery q(ADb, FHasRecalc ? kPlaceInsertRecalc : kPlaceInsertCurrent);
        q.Bind(":aurl", AItem->URL()).Bind(":ahash", hash);
        q.Bind(":aguid", QString::fromLatin1(newPlacesGuid()));
        q.Bind(":ahidden", query ? 1 : 0);
        // Queries never rank; other places rank once Firefox has computed them (flagged below), or
        // at once in layouts that mark "not computed yet" by -1.
        q.Bind(":afrecency", query ? 0 : (FHasRecalc ? 1 : -1));
        const QString revHost = PlacesRevHost(AItem->URL());
        if (revHost.isNull())
            q.BindNull(":arevhost");
        else
            q.Bind(":arevhost", revHost);
        q.Step();
        const qint64 placeId = ADb.LastInsertId();
        if (FHasOrigins && !host.isEmpty() && !parsed.scheme().isEmpty()) {
            const QString prefix = parsed.scheme().toLower() + "://";
            const QString originHost =
                parsed.port() >= 0 ? host + ":" + QString::number(parsed.port()) : host;
            {
                TQuery o(ADb, FHasOriginRecalc ? kOriginInsertRecalc : kOriginInsert);
                o.Bind(":aprefix", prefix).Bind(":ahost", originHost);
                o.Step();
            }
            TQuery u(
                ADb,
                "UPDATE moz_places SET origin_id = (SELECT id FROM moz_origins WHERE prefix = :aprefix AND "
                "host = :ahost) WHERE id = :aid");
            u.Bind(":aprefix", prefix).Bind(":ahost", originHost).Bind(":aid", placeId);
            u.Step();
        }
    }
    id = lookup();
    if (id < 0)
        throw ESQLiteError("The new place row cannot be found");
    return id;
}

bool TFirefoxBookmarkTree::RowStillLoaded(TDatabase& ADb, const TFirefoxBookmarkItem* AItem) {
    TQuery q(ADb, kRowIdentity);
    q.Bind(":aid", AItem->IDinTable());
    if (!q.Step())
        return false;
    if (!AItem->RowGuid().isEmpty() && q.HasColumn("guid") && q.Text("guid") != AItem->RowGuid())
        return false;
    const qint64 place = q.IsNull("fk") ? 0 : q.Int("fk");
    return place == AItem->RowPlace();
}

void TFirefoxBookmarkTree::TouchFolder(TDatabase& ADb, qint64 AFolderId, qint64 ANow) {
    if (!FCurrentLayout)
        return;
    TQuery q(ADb, FHasSyncColumns ? kTouchFolderSync : kTouchFolder);
    q.Bind(":aid", AFolderId).Bind(":adate", ANow);
    q.Step();
}

void TFirefoxBookmarkTree::WriteFirefoxFolder(TDatabase& ADb, TFirefoxBookmarkItem* AItem, int ADepth) {
    if (ADepth > kMaxFolderDepth) {
        if (AItem->GetCountWithStatus(AllBookmarkStatuses & ~StatusBit(bsNone), true) > 0) {
            FSkippedItems = true;
            ErrorLog("TFirefoxBookmarkTree.Save",
                     "The folder \"" + AItem->Title() + "\" is nested deeper than " +
                         QString::number(kMaxFolderDepth) + " levels; its changes were not saved");
        }
        return;
    }
    const bool isRoot = AItem == RootItem();
    if (isRoot)
        AItem->SetIDinTable(FMenuID);
    if (AItem->IDinTable() <= 0)
        return;
    // A folder that is gone from the database (deleted in the browser, its id perhaps given to a
    // new row since) receives nothing.
    bool exists = false;
    {
        TQuery q(ADb, kFolderExists);
        q.Bind(":aid", AItem->IDinTable());
        exists = q.Step();
    }
    if (exists && !isRoot && !AItem->RowGuid().isEmpty())
        exists = RowStillLoaded(ADb, AItem);
    if (!exists) {
        if (AItem->GetCountWithStatus(StatusBit(bsAdded), true) > 0) {
            FSkippedItems = true;
            ErrorLog("TFirefoxBookmarkTree.Save",
                     "The folder \"" + AItem->Title() +
                         "\" no longer exists in Firefox; its new items were not saved");
        }
        return;
    }
    const qint64 now = nowMicroseconds();
    bool touched = false;
    for (int i = 0; i < AItem->Count(); ++i) {
        auto* child = static_cast<TFirefoxBookmarkItem*>(AItem->GetItem(i));
        if (child->Status() == bsDeleted) {
            if (!IsRootRow(child->IDinTable()))
                DeleteFirefoxItem(ADb, child);
            else if (child->Kind() == bkFolder)
                WriteFirefoxFolder(ADb, child, ADepth + 1); // a root stays; its deleted children go
            continue;
        }
        if (child->Status() == bsChanged && child->IDinTable() > 0 && !IsRootRow(child->IDinTable()) &&
            (child->Kind() == bkBookmark || child->Kind() == bkFolder)) {
            UpdateFirefoxItem(ADb, child, AItem->IDinTable(), now);
        } else if (child->Status() == bsAdded && child->Kind() == bkBookmark && isPlacesQuery(child->URL())) {
            // A Firefox query from another tree: Firefox keeps its own, nothing is written.
        } else if (child->Status() == bsAdded) {
            if (child->Kind() == bkBookmark) {
                const int place = FindOrInsertPlace(ADb, child);
                const QString guid = QString::fromLatin1(newPlacesGuid());
                TQuery q(ADb, FHasSyncColumns ? kBookmarkInsertSync
                                              : (FCurrentLayout ? kBookmarkInsertCurrent : kBookmarkInsert));
                q.Bind(":atype", 1).Bind(":afk", place).Bind(":aparent", AItem->IDinTable());
                q.BindTitle(":atitle", child->Title());
                q.Bind(":adate", now).Bind(":aguid", guid);
                q.Step();
                if (FCurrentLayout) {
                    TQuery c(ADb, kAddForeignCount);
                    c.Bind(":aid", place);
                    c.Step();
                }
                child->SetIDinTable(int(ADb.LastInsertId()));
                child->SetRowGuid(FCurrentLayout ? guid : QString());
                child->SetRowPlace(place);
                touched = true;
            } else if (child->Kind() == bkFolder && child->IDinTable() != FToolbarID) {
                const QString guid = QString::fromLatin1(newPlacesGuid());
                TQuery q(ADb, FHasSyncColumns ? kFolderInsertSync
                                              : (FCurrentLayout ? kFolderInsertCurrent : kFolderInsert));
                q.Bind(":atype", 2).Bind(":aparent", AItem->IDinTable());
                q.BindTitle(":atitle", child->Title());
                q.Bind(":adate", now).Bind(":aguid", guid);
                q.Step();
                child->SetIDinTable(int(ADb.LastInsertId()));
                child->SetRowGuid(FCurrentLayout ? guid : QString());
                child->SetRowPlace(0);
                touched = true;
            }
        }
        // Only folders that have a row receive children (a folder without one would make orphans).
        if (child->Kind() == bkFolder && child->IDinTable() > 0)
            WriteFirefoxFolder(ADb, child, ADepth + 1);
    }
    if (touched)
        TouchFolder(ADb, AItem->IDinTable(), now);
}

void TFirefoxBookmarkTree::UpdateFirefoxItem(TDatabase& ADb, TFirefoxBookmarkItem* AItem, int AParentId,
                                             qint64 ANow) {
    // Only the row that was read is updated: one removed in Firefox meanwhile (its id perhaps given
    // to a new row) is not brought back, and the save counts as incomplete.
    if (!RowStillLoaded(ADb, AItem)) {
        FSkippedItems = true;
        ErrorLog("TFirefoxBookmarkTree.Save", "The bookmark \"" + AItem->Title() +
                                                  "\" no longer exists in Firefox; its change was not saved");
        return;
    }
    qint64 parent = -1, position = -1, place = 0;
    QString url;
    {
        TQuery q(ADb, kRowNow);
        q.Bind(":aid", AItem->IDinTable());
        if (!q.Step())
            return;
        parent = q.Int("parent");
        position = q.Int("position");
        place = q.IsNull("fk") ? 0 : q.Int("fk");
        url = q.Text("url");
    }
    const bool moved = parent != AParentId;
    if (moved) {
        // A moved item goes after the last child of its new folder; later siblings of its old
        // place move up.
        TQuery p(ADb, kNextPosition);
        p.Bind(":aparent", AParentId);
        p.Step();
        const qint64 newPosition = p.Int("pos");
        {
            TQuery u(ADb, kUpdateRow);
            u.Bind(":aid", AItem->IDinTable()).Bind(":aparent", AParentId).Bind(":aposition", newPosition);
            u.BindTitle(":atitle", AItem->Title());
            u.Step();
        }
        TQuery g(ADb, kCloseGap);
        g.Bind(":aparent", parent).Bind(":aposition", position);
        g.Step();
    } else {
        TQuery u(ADb, kUpdateRow);
        u.Bind(":aid", AItem->IDinTable()).Bind(":aparent", parent).Bind(":aposition", position);
        u.BindTitle(":atitle", AItem->Title());
        u.Step();
    }
    if (AItem->Kind() == bkBookmark && AItem->URL() != url && !isPlacesQuery(AItem->URL())) {
        const int newPlace = FindOrInsertPlace(ADb, AItem);
        {
            TQuery u(ADb, kUpdateRowPlace);
            u.Bind(":aid", AItem->IDinTable()).Bind(":afk", newPlace);
            u.Step();
        }
        if (FCurrentLayout && newPlace != place) {
            TQuery c(ADb, kAddForeignCount);
            c.Bind(":aid", newPlace);
            c.Step();
            TQuery r(ADb,
                     "UPDATE moz_places SET foreign_count = foreign_count - 1 WHERE foreign_count > 0 AND "
                     "id = :aid");
            r.Bind(":aid", place);
            r.Step();
        }
        AItem->SetRowPlace(newPlace);
    }
    if (FCurrentLayout) {
        TQuery d(ADb, FHasSyncColumns ? kUpdateRowDateSync : kUpdateRowDate);
        d.Bind(":aid", AItem->IDinTable()).Bind(":adate", ANow);
        d.Step();
    }
    if (moved) {
        TouchFolder(ADb, parent, ANow);
        TouchFolder(ADb, AParentId, ANow);
    }
}

void TFirefoxBookmarkTree::DeleteFirefoxItem(TDatabase& ADb, TFirefoxBookmarkItem* AItem) {
    if (AItem->IDinTable() <= 0)
        return; // never in the database
    // Firefox gives the id of a removed row to its next new row: a row that is no longer the one
    // read is the user's new bookmark and stays.
    if (!RowStillLoaded(ADb, AItem))
        return;
    std::vector<qint64> ids;
    qint64 parent = -1, position = -1;
    {
        TQuery q(ADb, kRowPlace);
        q.Bind(":aid", AItem->IDinTable());
        if (!q.Step())
            return; // already gone
        parent = q.Int("parent");
        position = q.Int("position");
    }
    // The row and everything below it in the database (also rows the tree never read, such as
    // separators), so a deleted folder leaves no orphans behind; rows the tree keeps elsewhere (moved
    // out of the folder) stay with what is below them.
    ids.push_back(AItem->IDinTable());
    std::unordered_set<qint64> listed(ids.begin(), ids.end());
    for (size_t i = 0; i < ids.size(); ++i) {
        TQuery q(ADb, kChildIds);
        q.Bind(":aid", ids[i]);
        while (q.Step()) {
            const qint64 child = q.Int("id");
            if (!std::binary_search(FKeptRows.begin(), FKeptRows.end(), child) && listed.insert(child).second)
                ids.push_back(child);
        }
    }
    const qint64 now = nowMicroseconds();
    // Deepest rows first: the list holds parents before their children.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (IsRootRow(*it))
            continue;
        if (FCurrentLayout) {
            TQuery r(ADb, kReleasePlace);
            r.Bind(":aid", *it);
            r.Step();
        }
        if (FHasTombstones) {
            TQuery t(ADb, kTombstone);
            t.Bind(":aid", *it).Bind(":adate", now);
            t.Step();
        }
        TQuery d(ADb, kDelete);
        d.Bind(":aid", *it);
        d.Step();
    }
    TQuery g(ADb, kCloseGap);
    g.Bind(":aparent", parent).Bind(":aposition", position);
    g.Step();
    TouchFolder(ADb, parent, now);
}
