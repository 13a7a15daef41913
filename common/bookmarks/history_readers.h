#pragma once
// The browsers' histories, read to find the pages a user visits most.
//
// Each reader is a bookmark tree (`TBookmarkHistoryTree`) whose `GetHistoryList` returns weighted
// addresses (`THistoryRec`): heavier means visited more. A reader clears the list first, catches
// every error and writes it to the error log under its own "TClass.GetHistoryList" source; records
// gathered before an error stay. A missing history file or profile gives an empty list without a
// log line.
//
// Readers and where they read on Linux:
//   - `TIEHistoryTree`: a URL-history source (`IUrlHistorySource`; Linux has no system URL history,
//     so the default source is empty) weighted by the favorites folder of ".url" files; with no
//     history, the favorites themselves, all of weight 1.
//   - `TFirefoxHistoryTree` (history_mork.h): "history.dat" of old Firefox versions.
//   - `TFirefox3HistoryTree`: "places.sqlite" of the Firefox profile (profiles.ini), by frecency.
//   - `TChromeHistoryTree`: the "History" database of a Chromium or Google Chrome profile, by
//     visit count.
//   - `TOperaHistoryTree`: "global_history.dat" (else "global.dat") of Opera's profile; without
//     them, the "History" database that current Opera versions keep in ~/.config/opera.
// SQLite files are never opened in place: the browser may hold them locked, and its latest changes
// may sit in its write-ahead log. They are copied with their "-wal" and "-journal" files into a
// private temporary folder (mode 0700), read there and deleted in every case.
#include "common/bookmarks/bookmark_tree.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

struct THistoryRec {
    QString URL;
    double Weight = 0;
};
using THistoryList = std::vector<THistoryRec>;
using TStrList = QStringList;

// The order of the readers: the n heaviest records in descending order of weight, n = the number
// of records, or ACount when 0 < ACount < n. Each position takes, in turn, every later record that
// is heavier than the one it holds (a partial exchange sort, so records of equal weight keep a
// fixed order); the list is then cut to n. Cuts longer than `MaxExchangeOrderCount` are sorted
// at once instead, records of equal weight in their reading order.
constexpr size_t MaxExchangeOrderCount = 64;
void OrderHistoryList(THistoryList& AList, int ACount);

// The root document of an address: "scheme://host[:port]/" for http, https and ftp addresses with
// a host; empty for anything else (local files, about:, javascript:, data:, place:, browser-internal
// pages, text that is no address).
QString GetRootDocumentUrl(const QString& AURL);

// Appends the address of every ".url" file (the value "URL" of its [InternetShortcut] section,
// when not empty) in AFolder, then searches its subfolders the same way. Folders whose name begins
// with "." and symbolic links to folders are not entered; the walk stops 64 levels down. Nothing
// when AList is null.
void CollectFavoriteUrls(const QString& AFolder, TStrList* AList);

// An item of a history tree: a folder with the summed weight of its addresses.
class THistoryBookmarkItem : public TBookmarkItem {
public:
    TBookmarkItem* NewItem() const override { return new THistoryBookmarkItem(); }
    double Weight() const { return FWeight; }
    void SetWeight(double v) { FWeight = v; }

private:
    double FWeight = 0;
};

class TBookmarkHistoryTree : public TBookmarkTree {
public:
    explicit TBookmarkHistoryTree(const QString& Title = QString());

    // Builds a two-level tree from a list: a folder per root document (records without one are
    // skipped), under it a folder per address; each folder carries the summed weight of its
    // records. Addresses are compared ignoring case.
    virtual void FillFromHistoryList(const THistoryList& AList);
    // The history's weighted addresses, at most ACount of them when the reader cuts the list.
    // The base has no history: an empty list.
    virtual void GetHistoryList(int ACount, THistoryList& AList);
};

// Where the Internet Explorer reader finds visited addresses. Linux has no system URL history:
// `DefaultUrlHistorySource` gives a source that enumerates nothing.
class IUrlHistorySource {
public:
    virtual ~IUrlHistorySource() = default;
    // The visited addresses, or nullopt when they cannot be enumerated.
    virtual std::optional<QStringList> VisitedUrls() = 0;
};
std::shared_ptr<IUrlHistorySource> DefaultUrlHistorySource();

class TIEHistoryTree : public TBookmarkHistoryTree {
public:
    // ASource null: no URL history could be created. AFavoritesFolder empty: the favorites folder
    // of the Internet Explorer store (its option, else the special folder).
    explicit TIEHistoryTree(std::shared_ptr<IUrlHistorySource> ASource = DefaultUrlHistorySource(),
                            const QString& AFavoritesFolder = QString());
    void GetHistoryList(int ACount, THistoryList& AList) override;

private:
    std::shared_ptr<IUrlHistorySource> FSource;
    QString FFavoritesFolder;
};

// Reads "places.sqlite": the addresses of "moz_places" by descending frecency (the weight); ACount
// limits the query (no limit when negative, nothing when 0). Ties keep the order of the rows.
class TFirefox3HistoryTree : public TBookmarkHistoryTree {
public:
    // AFileName empty: "places.sqlite" of the Firefox profile (the option
    // "ImportExportPaths\Firefox", else the profile that profiles.ini names).
    explicit TFirefox3HistoryTree(const QString& AFileName = QString());
    void GetHistoryList(int ACount, THistoryList& AList) override;
    const QString& FileName() const { return FFileName; }

private:
    QString FFileName;
};

// Which Chromium-family browser a History file belongs to.
enum class TChromeHistoryBrowser { Chromium, GoogleChrome, Opera };

// Reads a Chromium-format "History" database: the addresses of "urls" that are not hidden, by
// descending visit count (the weight), then most recent first; ACount limits the query as above.
class TChromeHistoryTree : public TBookmarkHistoryTree {
public:
    // AFileName empty: "History" in the profile last used ("Local State"), else "Default", of the
    // browser's folder below $XDG_CONFIG_HOME (chromium, google-chrome; opera keeps it directly).
    explicit TChromeHistoryTree(TChromeHistoryBrowser ABrowser, const QString& AFileName = QString());
    void GetHistoryList(int ACount, THistoryList& AList) override;
    const QString& FileName() const { return FFileName; }
    static QString DefaultFileName(TChromeHistoryBrowser ABrowser);

private:
    TChromeHistoryBrowser FBrowser;
    QString FFileName;
};

// Reads Opera's "global_history.dat" (else "global.dat"): groups of four lines (title, address,
// time, value); a group's value v > 0 gets the weight m / v, where m is the smallest value above 0
// (so that one gets 1 and larger ones less); other values get 0. A last group of fewer than four
// lines is ignored; a value that is not an integer ends the reading (logged). Lines end at CR LF,
// CR or LF. Without these files the reader falls back to the "History" database of current Opera
// versions (as `TChromeHistoryTree`).
class TOperaHistoryTree : public TBookmarkHistoryTree {
public:
    // AProfileFolder empty: Opera's profile (its option, its install folder, else ~/.opera).
    explicit TOperaHistoryTree(const QString& AProfileFolder = QString());
    void GetHistoryList(int ACount, THistoryList& AList) override;
    // The file read by the last GetHistoryList (empty when none was found).
    const QString& FileName() const { return FFileName; }

private:
    QString FProfileFolder;
    QString FFileName;
};

// The largest history file read as text (Opera, Mork); larger files are refused with a log line.
constexpr qint64 MaxHistoryTextFileSize = 64ll * 1024 * 1024;
