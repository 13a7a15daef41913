#pragma once
// Small helpers the browser bookmark stores share.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <vector>

class TBookmarkItem;

// The id of the first running process of this user (the same real user id) whose program is the
// browser given by its Windows program file name ("firefox.exe" stands for firefox, firefox-esr,
// ...), or 0. With AFullPath the process must run that very program file. The program is the file
// the process runs (argv[0] or the process name only when that cannot be read): a process that only
// bears the browser's name does not count, nor does another user's browser (IsProgramOfThisUser of
// the platform, which the installer's check uses as well).
qint64 FindBrowserProcess(const QString& AExeNameOrPath, bool AFullPath = false);
// True when the process with that id runs as FindBrowserProcess would find it: of this user, with
// the browser as its program.
bool IsBrowserProcess(qint64 APid, const QString& AExeNameOrPath, bool AFullPath = false);
// A process that blocks a store, for messages: "chromium (process 1234)", "process 1234" when the
// program's name cannot be read, "an unknown process" for an id that is not known (below 1).
QString DescribeProcess(qint64 APid);
// A private folder in the temporary folder for working copies of a browser's files (databases
// that hold the user's bookmarks and history): made with a name no other user can take first and
// mode 0700, so no other user may read or replace what is copied into it, not even for a moment.
// The folder goes with everything in it (SQLite's own -wal and -shm files too) when the object
// goes.
class TPrivateWorkFolder {
public:
    explicit TPrivateWorkFolder(const QString& APrefix);
    TPrivateWorkFolder(const TPrivateWorkFolder&) = delete;
    TPrivateWorkFolder& operator=(const TPrivateWorkFolder&) = delete;

    bool IsValid() const { return FDir.isValid(); }
    QString Path() const { return FDir.path(); }
    QString FilePath(const QString& AName) const { return FDir.filePath(AName); }
    // Copies ASource into the folder as AName and, for each suffix, ASource + suffix as AName +
    // suffix when it exists (a database's logs); every copy is readable by the user only. False
    // when the folder or the copy of ASource could not be made.
    bool Copy(const QString& ASource, const QString& AName, const QStringList& ASuffixes = {});

    // For tests: called with the folder once each Copy has put its files in place.
    static void SetCopyObserver(std::function<void(const QString& AFolder)> AObserver);

private:
    QTemporaryDir FDir;
};

// The deleted item that an added one replaces when a synchronization renamed an item (it then
// deletes the old and adds the new): among APool, the first deleted item of the same kind that
// AEligible accepts and AUsed does not hold yet, with the same address for a bookmark, or the same
// addresses inside for a folder. The match joins AUsed; null when there is none.
const TBookmarkItem* FindReplacedItem(const TBookmarkItem* AAdded,
                                      const std::vector<const TBookmarkItem*>& APool,
                                      std::vector<const TBookmarkItem*>& AUsed,
                                      const std::function<bool(const TBookmarkItem*)>& AEligible);
