#pragma once
// Helpers of the favorites-database tests: a shell on a test file, catalogue reads, and copies of
// database files that are built once and cached (creating a Firebird file takes seconds).
#include "search/index_db_shell.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class TConnectionManager;

std::unique_ptr<TFIBDatabaseShell> OpenTestShell(const QString& path);

// The first column of every row as text (16-byte values as hex), in the statement's order.
QStringList Column(TFIBDatabaseShell& db, const QString& sql, const QVariantList& params = {});
QVariant Scalar(TFIBDatabaseShell& db, const QString& sql, const QVariantList& params = {});

// A copy of a new current-version database (as DBInitialization creates it) at path.
void CopyFreshDatabase(const QString& path);
// The same copy, with manager pointed at it as the program's are (three attempts to connect).
void UseFreshDatabase(TConnectionManager& manager, const QString& path);

// A copy of a database of the oldest layout (no "Version" row, no search buttons, no index
// tables, plain CHAR(16) identifiers, no REPLICATED/POS_NUM) holding:
//   root "Root" (type 2, own parent), stack (type 3, own parent), bookmarks panel "Bar" (type 5,
//   under the root), folder "Top Links" (type 1, under the root) with one bookmark, and three
//   bookmarks under the root at grid places (3,0), (3,3) and (-5,-5); one bookmark under the root
//   is soft-deleted.
void CopyOldDatabase(const QString& path);
extern const TGUID OldRootID, OldStackID, OldBarID, OldTopLinksID, OldDocA, OldDocB, OldDocC, OldDeletedDoc,
    OldTopLinksChild;
