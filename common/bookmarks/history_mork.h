#pragma once
// The history of Firefox before version 3: "history.dat" in the profile folder, a Mork 1.4 text
// database. The file is untrusted input: it is read by a single loop without recursion, at most
// `MaxHistoryTextFileSize` bytes, with at most `MaxMorkValues` dictionary entries and
// `MaxMorkRows` rows; every index is checked against the end of the text.
//
// What is read: the first line must hold the marker <!-- <mdb:mork:z v="1.4"/>; the second line is
// skipped; the other lines are trimmed and joined (a line ending in a backslash continues on the
// next). The text starts with the column dictionary, "(" id "=" name ")" pairs up to a ">"; then
// value dictionaries ("<" ... ">", pairs of atom id and text) and rows ("[" id cells "]", each cell
// "(^" column "=" text ")" or "(^" column "^" atom ")") follow; everything else (tables, groups)
// is skipped. A row with more than one cell is a visit record: the address is the text of column
// "82", the weight the visit count in column "86" (1 when empty). A visit count that is not an
// integer, or a cell that does not start with "(^", ends the reading; the rows before stay.
#include "common/bookmarks/history_readers.h"

#include <QByteArray>
#include <QString>

// Far above what a browser keeps (it expires history after days), far below what would exhaust memory.
constexpr int MaxMorkValues = 100000;
constexpr int MaxMorkRows = 100000;

// Parses a Mork history: appends the records of its rows to ARecords (unordered). Returns false
// with AError set when the text is not a Mork 1.4 file or the reading ended early.
bool ParseMorkHistory(const QByteArray& AText, THistoryList& ARecords, QString& AError);

class TFirefoxHistoryTree : public TBookmarkHistoryTree {
public:
    // AFileName empty: "history.dat" in the Firefox profile (the option "ImportExportPaths\Firefox",
    // else the profile profiles.ini names).
    explicit TFirefoxHistoryTree(const QString& AFileName = QString());
    void GetHistoryList(int ACount, THistoryList& AList) override;
    const QString& FileName() const { return FFileName; }

private:
    QString FFileName;
};
