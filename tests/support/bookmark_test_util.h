#pragma once
// Helpers of the bookmark tests: building trees, a compact dump of a tree and the error log.
#include "common/base/logger.h"
#include "common/bookmarks/bookmark_tree.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <sqlite3.h>

namespace bmtest {

inline TBookmarkItem* F(TBookmarkItem* parent, const QString& title, TFolderType type = ftNone) {
    TBookmarkItem* f = parent->CreateSameClass(parent, bkFolder, title);
    f->SetFolderType(type);
    return f;
}
inline TBookmarkItem* B(TBookmarkItem* parent, const QString& title, const QString& url) {
    return parent->CreateSameClass(parent, bkBookmark, title, url);
}
inline TBookmarkItem* S(TBookmarkItem* parent) {
    return parent->CreateSameClass(parent, bkSeparator);
}

// The titles of an item's children, in order.
inline QStringList Titles(const TBookmarkItem* item) {
    QStringList titles;
    for (int i = 0; i < item->Count(); ++i)
        titles << item->GetItem(i)->Title();
    return titles;
}

// One item as "<kind><title>[*][status]" with its children in parentheses: kind F folder,
// B bookmark, S separator, R root; "*" marks the bookmarks bar, "^" Chrome's other folder;
// status "+" added, "-" deleted, "~" changed.
inline QString Dump(const TBookmarkItem* item, bool withUrls = false) {
    static const char kinds[] = "NRPFBS";
    QString s = QChar(kinds[item->Kind()]) + item->Title();
    if (withUrls && !item->URL().isEmpty())
        s += "<" + item->URL() + ">";
    if (item->FolderType() == ftBookmarkBar)
        s += "*";
    if (item->FolderType() == ftOther)
        s += "^";
    static const char marks[] = " +-~";
    if (item->Status() != bsNone)
        s += QChar(marks[item->Status()]);
    if (item->Count() > 0) {
        QStringList children;
        for (const TBookmarkItem* c : item->Items())
            children << Dump(c, withUrls);
        s += "(" + children.join(",") + ")";
    }
    return s;
}

// A global logger writing into a temporary folder for the life of the object.
class LogCapture {
public:
    LogCapture() { SetGlobalLogger(new TLogger(dir.filePath("debug.log"), dir.filePath("error.log"))); }
    ~LogCapture() { SetGlobalLogger(nullptr); }
    QString ErrorText() const { return Text("error.log"); }
    QString DebugText() const { return Text("debug.log"); }
    QString Text(const QString& name) const {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray b = f.readAll().mid(2);
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
    }
    QTemporaryDir dir;
};

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
inline bool WriteBytes(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Copies a folder tree (hidden entries too).
inline bool CopyTree(const QString& from, const QString& to) {
    QDir src(from);
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& fi : src.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString dest = to + "/" + fi.fileName();
        if (fi.isDir() ? !CopyTree(fi.filePath(), dest) : !QFile::copy(fi.filePath(), dest))
            return false;
    }
    return true;
}

// Every file below a folder as "relative/path=content", sorted.
inline QStringList TreeListing(const QString& root) {
    QStringList out;
    std::function<void(const QString&, const QString&)> walk = [&](const QString& dir, const QString& rel) {
        for (const QFileInfo& fi :
             QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const QString r = rel.isEmpty() ? fi.fileName() : rel + "/" + fi.fileName();
            if (fi.isDir())
                walk(fi.filePath(), r);
            else
                out << r + "=" + QString::fromUtf8(ReadBytes(fi.filePath()));
        }
    };
    walk(root, QString());
    out.sort();
    return out;
}

// Rows of a query on an SQLite file (a browser store) as "col|col|..." texts (NULL as "~").
inline QStringList SqlRows(const QString& db, const QString& sql) {
    sqlite3* h = nullptr;
    QStringList out;
    if (sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                QStringList cols;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                    cols << (t ? QString::fromUtf8(t) : QString("~"));
                }
                out << cols.join("|");
            }
        } else {
            out << QString("ERROR ") + sqlite3_errmsg(h);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
}

} // namespace bmtest
