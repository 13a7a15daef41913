#pragma once
// The schema of the favorites database file (qrn.fdb), version 260: the statements that create
// it, the full-text index script, the statistics procedure, the fixed identifiers and the rows
// that every new database is seeded with. The schema is a file format shared with the converter,
// the online synchronization and the full-text index; names are kept exactly as they stand
// (FAVORITIES_DOCUMENTS, DUBLICATEPRIMARIDOCUMEFIELD, DOCUMENTFIELDPIMARY, ...).
#include "platform/guid.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace DBSchema {

constexpr int CurrentVersion = 260;
constexpr int PageSize = 16384;

// Names of SYSTEMDATA rows.
inline const QString SysCompany = QStringLiteral("Company");
inline const QString SysVersion = QStringLiteral("Version");
inline const QString SysReplicaLast = QStringLiteral("Replica_Last");
inline const QString SysDBID = QStringLiteral("DB_ID");
inline const QString CompanyValue = QStringLiteral("Brellwick");

// Fixed identifiers of special rows.
TGUID RootFolderID();           // {19BF0537-EA2C-49C0-BD34-0856C7934459}, OBJECT_TYPE 2
TGUID TemporalRootFolderID();   // {3825FE40-48F7-4285-98AD-8AEC15E30CB3}, OBJECT_TYPE 3
TGUID BookmarksPanelFolderID(); // {D4966FC4-D180-487A-9781-394B7B0F5986}, OBJECT_TYPE 5
TGUID TopLinksFolderID();       // {AB89C60C-1C5A-4BD0-B3FC-4012ACC32D39}, OBJECT_TYPE 1

inline const QString TemporalRootName = QStringLiteral("TemporalRoot");

struct TDefaultSearchButton {
    TGUID ID;
    QString Name;
    int SortOrderNum;
    QString Link; // "<search>" stands for the percent-encoded search words
};
// "Google" (1), "Images" (2), "Wiki" (3).
const std::vector<TDefaultSearchButton>& DefaultSearchButtons();

// The domain statement (also run by the upgrade that introduces the domain).
QString GuidDomainStatement();

// The statements that create a new database, each run on its own, in this order: the domain;
// tables SYSTEMDATA, SEARCH_ENGINES, FAVORITIES_DOCUMENTS, HISTORY_OBJECTS, HISTORY_LINKS,
// SEARCH_BUTTONS; primary keys; foreign keys; indexes; the procedure SELECTFAVTREE.
const QStringList& CreationStatements();

// SEARCH_BUTTONS and its primary key, for databases that lack the table.
QString SearchButtonsTableStatement();
QString SearchButtonsPrimaryKeyStatement();

// The full-text index objects (generators, exception, tables, keys, indexes, triggers and the
// identifier procedures) as one script with SET TERM around the bodies.
const QString& FullTextIndexScript();
// SP_REFRESHINDEXES (CREATE OR ALTER) and the grant of EXECUTE to SYSDBA, as one script.
const QString& RefreshIndexesScript();

// Look-up indexes that serve frequent queries, and the primary-value check of the index tables
// written to use one; every database is brought to them when it is opened (LookupIndexesMarker
// in the trigger's source says it is done):
// - FAVORITIES_DOCUMENTS_PICTURE: the rows of a folder that still hold a page picture
//   ("where iif(ORIGINALPICTURE is null, null, FID) = :FID");
// - DOCUMENTFIELD_PRIMARYVALUE: a document by the first 40 characters of its primary value.
// - FAVORITIES_DOCUMENTS_LASTPOS: the last position of a folder ("where FID = :FID order by FID
//   desc, POS_NUM desc"), read from the top of the folder's rows instead of all of them.
const QStringList& LookupIndexStatements();
const QString& PrimaryValueTriggerStatement();
extern const char* const LookupIndexesMarker;

// Names of the objects that a version-260 database holds, for checks and tests.
const QStringList& TableNames(); // user tables
const QStringList& GeneratorNames();
const QStringList& ProcedureNames();
const QStringList& TriggerNames();

} // namespace DBSchema
