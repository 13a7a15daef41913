#pragma once
// The index tables writer: an inverted index of documents in the tables WORKSPACE, DOCUMENT,
// DOCUMENTFIELD, TERM and DOCUMENTTERMPOSITION. TIndexProcessorDB holds the connection and the
// open workspace and offers the look-ups; TIndexWriterDB analyses documents and writes them.
//
// Identifiers come from the procedures SP_GEN_WORKSPACE_ID, SP_GEN_DOCUMENT_ID,
// SP_GEN_DOCUMENTFIELD_ID and SP_GEN_TERM_ID. Workspace and term identifiers are taken by a select
// of their own under a process-wide lock (held only around that one select); a document and its
// fields take theirs inside the one statement that writes them (each call of a procedure is atomic
// in the engine). Term identifiers are resolved once per writer and kept in its term dictionary;
// the terms a document meets for the first time are looked up together.
// A writer is used by one thread at a time; after a failed WriteDocument it must not be used for
// further documents (its dictionary may name rolled-back TERM rows).
//
// WriteDocument commits each document on its own, unless the caller has started a transaction on
// the writer's shell (a run of many documents): then everything is written in that transaction
// and committed or rolled back by the caller.
#include "search/analyzer.h"
#include "search/index_db_shell.h"
#include "search/text_model.h"

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

class TIndexProcessorDB {
public:
    // Connects, checks that the five tables exist ("В БД не найдены таблицы для сохранения
    // индекса!"). The workspace is opened by the concrete class.
    TIndexProcessorDB(const QString& DBPath, const QString& WorkspaceKey, const QString& ConnectParams);
    // The same over a shell set up by the caller (for example one working in another connection's
    // transaction, TFIBDatabaseShell::BorrowTransaction).
    TIndexProcessorDB(std::unique_ptr<TFIBDatabaseShell> Shell, const QString& WorkspaceKey);
    virtual ~TIndexProcessorDB();
    TIndexProcessorDB(const TIndexProcessorDB&) = delete;
    TIndexProcessorDB& operator=(const TIndexProcessorDB&) = delete;

    virtual TWorkSpaceDB* GetWorkspace(const QString& Key) = 0;

    // The identifier of the workspace with that key, or -2.
    int32_t FindWorkspaceID(const QString& Key);
    // The identifier of the term, or -2; with a field name only among the fields of that name in
    // documents of the open workspace.
    int32_t FindTermID(const QString& TermText, const QString& FieldName = QString());

    TWorkSpaceDB* Workspace() const { return FWorkspace.get(); }
    TFIBDatabaseShell& Shell() { return *FShell; }

protected:
    // Opens the workspace through GetWorkspace; raises "Рабочия область не инициализирована!".
    void OpenInitialWorkspace();

    std::unique_ptr<TFIBDatabaseShell> FShell;
    std::unique_ptr<TWorkSpaceDB> FWorkspace;
    QString FWorkspaceKey;
};

class TIndexWriterDB : public TIndexProcessorDB {
public:
    // Takes ownership of the analyzer (may be null for writers that only delete).
    TIndexWriterDB(const QString& DBPath, std::unique_ptr<TAnalyzer> Analyzer, const QString& WorkspaceKey,
                   const QString& ConnectParams);
    TIndexWriterDB(std::unique_ptr<TFIBDatabaseShell> Shell, std::unique_ptr<TAnalyzer> Analyzer,
                   const QString& WorkspaceKey);
    ~TIndexWriterDB() override;

    TWorkSpaceDB* GetWorkspace(const QString& Key) override;
    std::unique_ptr<TWorkSpaceDB> OpenWorkspace(const QString& Key, bool CreateIfMissing);

    // Doc must be a TDocumentDB with TDocumentFieldDB fields; it stays the caller's.
    void AddDocument(TDocument* Doc);
    bool AnalyzeDocument();
    void WriteDocument();

    // The document whose primary field holds Value, or -1; raises when several do.
    int32_t FindDocumentByPrimaryValue(const QString& Value);
    void DeleteDocument(int32_t DocumentID);
    // For a run of many documents: reads the primary values of the workspace once, so that look-ups
    // by primary value need no query until ForgetPrimaryDocuments. Documents written meanwhile
    // are added; a caller that deletes one says so through ForgetPrimaryValue.
    void LoadPrimaryDocuments();
    void ForgetPrimaryValue(const QString& Value);
    void ForgetPrimaryDocuments();
    void ClearWorkspace();
    void DeleteWorkspace();

    TDocumentTermList& TermDictionary() { return *FTerms; }

private:
    int32_t TakeIdentifier(int lockIndex, const QString& procedure);
    // Looks the unknown terms of the current document up in groups (-2 for those not stored yet).
    void ResolveTermIDs();
    struct TPositionRow {
        int32_t Field;
        int32_t Term;
        qint64 Start;
        int Ordinal;
    };
    // Inserts the term positions of a document, many rows per statement.
    void WritePositions(const std::vector<TPositionRow>& Rows);
    // The statement that writes a document with its fields and its first positions.
    static constexpr size_t BlockPositions = 16;
    static QString DocumentBlockText(size_t FieldCount, size_t PositionCount);
    static constexpr int32_t AmbiguousDocument = -3;

    std::unique_ptr<TAnalyzer> FAnalyzer;
    TDocumentDB* FCurrentDocument = nullptr;
    std::unique_ptr<TDocumentTermList> FTerms;
    // The terms of the current document, in the order they first occur in it.
    std::vector<TDocumentTermDB*> FDocumentTerms;
    std::unique_ptr<QHash<QString, int32_t>> FPrimaryDocuments;
};

// The connection parameters every index connection uses: "lc_ctype=UTF8", "password=" + the
// administrator password, "sql_role_name=", "user_name=SYSDBA", one per line.
QString IndexConnectParams(const QString& Password);
// Applies connection parameters (name=value lines) and the path to a shell.
void ConfigureIndexShell(TFIBDatabaseShell& Shell, const QString& DBPath, const QString& ConnectParams);
// A shell with those parameters and path, not yet connected.
std::unique_ptr<TFIBDatabaseShell> MakeIndexShell(const QString& DBPath, const QString& ConnectParams);
