#pragma once
// Opera's bookmarks: the hotlist text file ("bookmarks.adr", in older versions "opera6.adr").
//
// Read: lines ending in CR, LF or both; "#FOLDER", "#URL", "#SEPERATOR" (spelt so) and "-" (end of
// folder), each alone on its line and compared byte for byte; property lines (KEY=value, leading
// blanks skipped, values UTF-8) follow "#FOLDER" and "#URL" up to the first empty line: "NAME",
// "URL" and, for folders, "TRASH FOLDER" (the trash when the value begins with "YES"). A file that
// is not a hotlist (no "Opera Hotlist" header, or binary bytes) is refused and never overwritten.
//
// Written: a complete new hotlist in UTF-8; deleted items are left out with their subtrees. Line
// breaks inside titles and addresses are written as blanks, so no title can add lines of its own to
// the file. What Opera keeps per item beyond the title and the address (ID, CREATED, VISITED,
// DESCRIPTION, UNIQUEID, ...) is kept as it was read, and so are the file's header and line ends,
// the end of the file included (a file whose last line has no line end, or no empty line after it,
// keeps that): an unchanged tree is written back byte for byte. An item that a synchronization renamed
// (deleted and added again with the same address, or a folder with the same addresses inside) keeps the
// properties of the item it replaces. New files get CR LF line ends.
//
// Locations: the option "ImportExportPaths\Opera" (a profile folder), else Opera's install folder
// from the registry ("Software\Opera Software") and its profile, else ~/.opera.
#include "common/bookmarks/bookmark_tree.h"

class TOperaBookmarkItem : public TBookmarkItem {
public:
    TBookmarkItem* NewItem() const override { return new TOperaBookmarkItem(); }
    TBookmarkSource GetItemSource() const override { return bsOpera; }
    bool GetIgnored() const override { return FKind == bkSeparator || FTrash; }
    void SaveToStream(QByteArray& AStream) const override;
    void LoadFromStream(TSnapshotReader& AStream) override;
    qint64 GetStreamSize() const override { return TBookmarkItem::GetStreamSize() + 1; }

    bool Trash() const { return FTrash; }
    void SetTrash(bool v) { FTrash = v; }
    // The property lines the item was read with (without line ends); empty for new items.
    const std::vector<QByteArray>& PropertyLines() const { return FPropertyLines; }
    void SetPropertyLines(std::vector<QByteArray> v) { FPropertyLines = std::move(v); }

protected:
    qsizetype StreamPrefixSize() const override { return 1; }

private:
    bool FTrash = false;
    std::vector<QByteArray> FPropertyLines;
};

class TOperaBookmarkTree : public TBookmarkTree {
public:
    explicit TOperaBookmarkTree(const QString& Title = QString());

    QString GetLoadPath() const override;
    bool Load(const TProgressHandler& AProgressHandler = {}) override;
    bool Save(const TProgressHandler& AProgressHandler = {}) override;
    // A running Opera of this user blocks saving: a process of the registered program file, or
    // without one, a process whose program is opera. Another user's Opera, or a process that only
    // bears the name, does not.
    bool CanSave() override;
    qint64 GetProcessThatLocksSaving() override;

    QString LoadPath() const { return FLoadPath; }
    // Opera's install folder with a trailing "/", or empty.
    static QString GetInstallFolder();
    static QString GetExePath();
    // The whole hotlist text for the tree below ARoot.
    QByteArray BuildHotlist(const TProgressHandler& AProgressHandler = {});
    // Marks the top-level folder that the favorites (or the last synchronization snapshot) call the
    // bookmarks bar; does nothing without the favorites exchange services.
    void MarkBookmarkBarFolder();

private:
    bool ParseHotlist(const QByteArray& AText, const TProgressHandler& AProgressHandler);
    void AfterLoad();

    QString FLoadPath;
    QByteArray FHeader;           // the file's lines before its first item, as read
    QByteArray FLineEnd = "\r\n"; // the file's line end, as read
    // The line ends after the file's last line that is written back (none, one, or more than the
    // one empty line the writer puts there), when nothing else follows it.
    QByteArray FTail;
    bool FTailKnown = false;
};

// The profile folder of an install folder (with a trailing "/").
QString GetOperaProfilePath(const QString& AInstallFolder);
