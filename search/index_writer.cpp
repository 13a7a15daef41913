#include "search/index_writer.h"

#include "search/search_errors.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <vector>

namespace {

// Identifier locks: workspace, term.
enum { kWorkspaceLock = 0, kTermLock };
QMutex gIdentifierLocks[2];

const char* const kTables[] = {"DOCUMENT", "DOCUMENTFIELD", "DOCUMENTTERMPOSITION", "TERM", "WORKSPACE"};

} // namespace

QString IndexConnectParams(const QString& Password) {
    return QStringLiteral("lc_ctype=UTF8\r\npassword=") + Password +
           QStringLiteral("\r\nsql_role_name=\r\nuser_name=SYSDBA");
}

void ConfigureIndexShell(TFIBDatabaseShell& Shell, const QString& DBPath, const QString& ConnectParams) {
    Shell.SetDatabaseName(DBPath);
    Shell.DBParams().clear();
    for (const QString& line :
         ConnectParams.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
        Shell.DBParams() << line;
}

std::unique_ptr<TFIBDatabaseShell> MakeIndexShell(const QString& DBPath, const QString& ConnectParams) {
    auto shell = std::make_unique<TFIBDatabaseShell>();
    ConfigureIndexShell(*shell, DBPath, ConnectParams);
    return shell;
}

// ---------------------------------------------------------------------------------------------

TIndexProcessorDB::TIndexProcessorDB(const QString& DBPath, const QString& WorkspaceKey,
                                     const QString& ConnectParams)
    : TIndexProcessorDB(MakeIndexShell(DBPath, ConnectParams), WorkspaceKey) {}

TIndexProcessorDB::TIndexProcessorDB(std::unique_ptr<TFIBDatabaseShell> Shell, const QString& WorkspaceKey)
    : FShell(std::move(Shell)), FWorkspaceKey(WorkspaceKey) {
    for (const char* table : kTables)
        if (!FShell->TableExists(QString::fromLatin1(table)))
            throw ESearchError(QStringLiteral("В БД не найдены таблицы для сохранения индекса!"));
}

TIndexProcessorDB::~TIndexProcessorDB() = default;

void TIndexProcessorDB::OpenInitialWorkspace() {
    TWorkSpaceDB* ws = GetWorkspace(FWorkspaceKey);
    if (!ws)
        throw ESearchError(QStringLiteral("Рабочия область не инициализирована!"));
}

int32_t TIndexProcessorDB::FindWorkspaceID(const QString& Key) {
    FShell->SetSQL(QStringLiteral("select workspaceid from workspace where workspacekey  = :key"));
    FShell->Params().ParamByName(QStringLiteral("key")).Value = Key;
    FShell->Open();
    int32_t id = FShell->Eof() ? 0 : FShell->FieldAsInteger(QStringLiteral("workspaceid"));
    FShell->Close();
    return id > 0 ? id : IdMissing;
}

int32_t TIndexProcessorDB::FindTermID(const QString& TermText, const QString& FieldName) {
    if (FieldName.isEmpty()) {
        FShell->SetSQL(QStringLiteral("select termid from TERM where termtext = :text"));
        FShell->Params().ParamByName(QStringLiteral("text")).Value = TermText;
    } else {
        FShell->SetSQL(QStringLiteral("select  first 1 t.termid from TERM t, document d, documentfield df, "
                                      "documenttermposition dtp where     "
                                      "d.workspaceid = :workSpaceId     and df.documentid = d.documentid     "
                                      "and df.documentfieldname = "
                                      ":fieldName     and dtp.documentfieldid = df.documentfieldid     and "
                                      "dtp.termid = t.termid     and "
                                      "t.termtext = :termText "));
        FShell->Params().ParamByName(QStringLiteral("workSpaceId")).Value =
            FWorkspace ? FWorkspace->WorkspaceID : -1;
        FShell->Params().ParamByName(QStringLiteral("fieldName")).Value = FieldName.toLower();
        FShell->Params().ParamByName(QStringLiteral("termText")).Value = TermText;
    }
    FShell->Open();
    const int32_t id = FShell->Eof() ? IdMissing : FShell->FieldAsInteger(QStringLiteral("termid"));
    FShell->Close();
    return id;
}

// ---------------------------------------------------------------------------------------------

TIndexWriterDB::TIndexWriterDB(const QString& DBPath, std::unique_ptr<TAnalyzer> Analyzer,
                               const QString& WorkspaceKey, const QString& ConnectParams)
    : TIndexProcessorDB(DBPath, WorkspaceKey, ConnectParams), FAnalyzer(std::move(Analyzer)),
      FTerms(std::make_unique<TDocumentTermList>()) {
    OpenInitialWorkspace();
}

TIndexWriterDB::TIndexWriterDB(std::unique_ptr<TFIBDatabaseShell> Shell, std::unique_ptr<TAnalyzer> Analyzer,
                               const QString& WorkspaceKey)
    : TIndexProcessorDB(std::move(Shell), WorkspaceKey), FAnalyzer(std::move(Analyzer)),
      FTerms(std::make_unique<TDocumentTermList>()) {
    OpenInitialWorkspace();
}

TIndexWriterDB::~TIndexWriterDB() = default;

TWorkSpaceDB* TIndexWriterDB::GetWorkspace(const QString& Key) {
    FWorkspace = OpenWorkspace(Key, true);
    return FWorkspace.get();
}

int32_t TIndexWriterDB::TakeIdentifier(int lockIndex, const QString& procedure) {
    QMutexLocker lock(&gIdentifierLocks[lockIndex]);
    FShell->SetSQL(QStringLiteral("select id from ") + procedure);
    FShell->Open();
    const int32_t id = FShell->FieldAsInteger(QStringLiteral("id"));
    FShell->Close();
    return id;
}

std::unique_ptr<TWorkSpaceDB> TIndexWriterDB::OpenWorkspace(const QString& Key, bool CreateIfMissing) {
    auto ws = std::make_unique<TWorkSpaceDB>(Key);
    bool generated = false;
    if (ws->WorkspaceID == IdUnknown)
        ws->WorkspaceID = FindWorkspaceID(Key);
    if (ws->WorkspaceID == IdMissing) {
        ws->WorkspaceID = TakeIdentifier(kWorkspaceLock, QStringLiteral("sp_gen_WorkSpace_id"));
        generated = true;
    }
    if (generated && CreateIfMissing) {
        FShell->SetSQL(QStringLiteral(
            "insert into workspace (workspaceid, workspacekey) values (:workspaceid, :workspacekey)"));
        FShell->Params().ParamByName(QStringLiteral("workspaceid")).Value = ws->WorkspaceID;
        FShell->Params().ParamByName(QStringLiteral("workspacekey")).Value = Key;
        FShell->ExecSQL();
    }
    return ws;
}

void TIndexWriterDB::AddDocument(TDocument* Doc) {
    auto* doc = dynamic_cast<TDocumentDB*>(Doc);
    if (!doc)
        throw ArgumentException(QStringLiteral("Параметр doc должен быть TDocumentDB!"));
    FCurrentDocument = doc;
    doc->SetWorkSpace(FWorkspace.get());
    if (!AnalyzeDocument())
        throw ArgumentException(QStringLiteral("Документ не подготовлен!"));
    WriteDocument();
}

bool TIndexWriterDB::AnalyzeDocument() {
    // Only the terms of the last document hold positions: the dictionary keeps every term the
    // writer met, and walking all of them for each document would grow with the run.
    for (TDocumentTermDB* term : FDocumentTerms)
        term->ClearPositions();
    FDocumentTerms.clear();
    TDocumentFieldList* fields = FCurrentDocument->Fields();
    for (int i = 0; i < fields->Count(); ++i) {
        auto* field = dynamic_cast<TDocumentFieldDB*>(fields->Field(i));
        if (!field || !field->HasFlag(TDocumentFieldFlag::Tokenized) || !FAnalyzer)
            continue;
        if (field->Reader())
            FAnalyzer->BeginTokinezation(field->Reader());
        else
            FAnalyzer->BeginTokinezation(field->Value());
        try {
            uint16_t ordinal = 1;
            while (std::unique_ptr<TToken> token = FAnalyzer->NextToken()) {
                if (token->Text().isEmpty())
                    continue;
                TDocumentTermDB* term = FTerms->FindOrAdd(token->Text());
                if (term->PositionCount() == 0)
                    FDocumentTerms.push_back(term);
                term->AddPosition(field, ordinal, uint32_t(token->StartOffset()));
                ++ordinal;
            }
        } catch (...) {
            FAnalyzer->EndTokinezation();
            throw;
        }
        FAnalyzer->EndTokinezation();
    }
    return true;
}

void TIndexWriterDB::ResolveTermIDs() {
    // Every term of this document whose identifier is not known yet, looked up in groups.
    std::vector<TDocumentTermDB*> unknown;
    for (TDocumentTermDB* term : FDocumentTerms) {
        if (term->PositionCount() > 0 && term->TermID == IdUnknown)
            unknown.push_back(term);
    }
    constexpr size_t Group = 32;
    for (size_t from = 0; from < unknown.size(); from += Group) {
        const size_t to = std::min(unknown.size(), from + Group);
        // A few statement sizes only (4, 8, 16 or 32 markers), so that each stays prepared; the
        // markers beyond the terms repeat the last one.
        size_t markerCount = 4;
        while (markerCount < to - from)
            markerCount *= 2;
        QStringList markers;
        for (size_t k = 0; k < markerCount; ++k)
            markers << QStringLiteral(":t%1").arg(k);
        FShell->SetSQL(QStringLiteral("select termid, termtext from TERM where termtext in (") +
                       markers.join(u',') + u')');
        QHash<QString, TDocumentTermDB*> byText;
        QString text;
        for (size_t k = 0; k < markerCount; ++k) {
            if (from + k < to) {
                text = unknown[from + k]->GetText().left(MaxTermLength);
                byText.insert(text, unknown[from + k]);
                unknown[from + k]->TermID = IdMissing;
            }
            FShell->Params().ParamByName(QStringLiteral("t%1").arg(k)).Value = text;
        }
        FShell->Open();
        while (!FShell->Eof()) {
            if (TDocumentTermDB* term = byText.value(FShell->FieldAsString(QStringLiteral("termtext"))))
                term->TermID = FShell->FieldAsInteger(QStringLiteral("termid"));
            FShell->Next();
        }
        FShell->Close();
    }
}

void TIndexWriterDB::WritePositions(const std::vector<TPositionRow>& Rows) {
    // Up to PositionGroup rows per statement, one statement text per row count (each stays
    // prepared), so that no part of a statement runs for a row that is not there.
    constexpr size_t PositionGroup = 16;
    static const std::vector<QString> statements = [] {
        std::vector<QString> texts(PositionGroup + 1);
        texts[1] =
            QStringLiteral("insert into documenttermposition (documentfieldid, termid, "
                           "documenttermpositionstart, documenttermpositionabs) values (:f0, :t0, :s0, :a0)");
        QStringList selects;
        for (size_t k = 0; k < PositionGroup; ++k) {
            selects << QStringLiteral("select cast(:f%1 as integer), cast(:t%1 as integer), cast(:s%1 as "
                                      "integer), cast(:a%1 as integer) from rdb$database")
                           .arg(k);
            if (k > 0)
                texts[k + 1] = QStringLiteral("insert into documenttermposition (documentfieldid, termid, "
                                              "documenttermpositionstart, documenttermpositionabs) ") +
                               selects.join(QStringLiteral(" union all "));
        }
        return texts;
    }();
    TFIBDatabaseShell& db = *FShell;
    for (size_t from = 0; from < Rows.size(); from += PositionGroup) {
        const size_t count = std::min(PositionGroup, Rows.size() - from);
        db.SetSQL(statements[count]);
        // The shell's entries follow the markers' order: f0, t0, s0, a0, f1, ...
        auto& p = db.Params();
        for (size_t k = 0; k < count; ++k) {
            const TPositionRow& row = Rows[from + k];
            const int first = int(4 * k);
            p[first].Value = row.Field;
            p[first + 1].Value = row.Term;
            p[first + 2].Value = row.Start;
            p[first + 3].Value = row.Ordinal;
        }
        db.ExecSQL();
    }
}

QString TIndexWriterDB::DocumentBlockText(size_t FieldCount, size_t PositionCount) {
    // One text for each count of fields and of positions, made once. Inside the block its own
    // variables are written ": name", which the shell leaves as it stands (":name" would be one of
    // the statement's parameters).
    static QMutex lock;
    static std::map<std::pair<size_t, size_t>, QString> texts;
    QMutexLocker locker(&lock);
    QString& text = texts[{FieldCount, PositionCount}];
    if (!text.isEmpty())
        return text;
    QStringList inputs{QStringLiteral("w integer = :w"), QStringLiteral("db float = :db"),
                       QStringLiteral("di integer = :di")};
    QStringList outputs{QStringLiteral("documentid integer")};
    QString body = QStringLiteral(
        "documentid = : di;\n"
        "if (documentid is null) then select id from sp_gen_document_id into documentid;\n"
        "insert into document (documentid, workspaceid, documentboost) values (: documentid, : w, : db);\n");
    for (size_t k = 0; k < FieldCount; ++k) {
        inputs << QStringLiteral("i%1 integer = :i%1, n%1 varchar(16) = :n%1, v%1 varchar(2048) = :v%1, "
                                 "b%1 float = :b%1, g%1 smallint = :g%1, p%1 char(1) = :p%1")
                      .arg(k);
        outputs << QStringLiteral("f%1 integer").arg(k);
        body +=
            QStringLiteral("f%1 = : i%1;\n"
                           "if (f%1 is null) then select id from sp_gen_DocumentField_id into f%1;\n"
                           "insert into documentfield (documentfieldid, documentid, documentfieldname, "
                           "documentfieldvalue, documentfieldboost, documentfieldflag, documentfieldpimary) "
                           "values (: f%1, : documentid, : n%1, : v%1, : b%1, : g%1, : p%1);\n")
                .arg(k);
    }
    for (size_t k = 0; k < PositionCount; ++k) {
        // The field of a position is given by its place among the document's fields.
        QString field = QStringLiteral("decode(: q%1").arg(k);
        for (size_t f = 0; f < FieldCount; ++f)
            field += QStringLiteral(", %1, : f%1").arg(f);
        field += u')';
        inputs << QStringLiteral("q%1 smallint = :q%1, t%1 integer = :t%1, s%1 integer = :s%1, a%1 integer = "
                                 ":a%1")
                      .arg(k);
        body +=
            QStringLiteral("insert into documenttermposition (documentfieldid, termid, "
                           "documenttermpositionstart, documenttermpositionabs) values (%2, : t%1, : s%1, : "
                           "a%1);\n")
                .arg(k)
                .arg(field);
    }
    text = QStringLiteral("execute block (") + inputs.join(QStringLiteral(", ")) +
           QStringLiteral(") returns (") + outputs.join(QStringLiteral(", ")) +
           QStringLiteral(") as begin\n") + body + QStringLiteral("suspend;\nend");
    return text;
}

void TIndexWriterDB::WriteDocument() {
    TFIBDatabaseShell& db = *FShell;
    // Inside a transaction that the caller runs (a batch of documents) the document is written in
    // it; otherwise in a transaction of its own.
    const auto write = [&] {
        TDocumentDB* doc = FCurrentDocument;
        TDocumentFieldList* fields = doc->Fields();
        std::vector<TDocumentFieldDB*> docFields;
        for (int i = 0; i < fields->Count(); ++i) {
            auto* field = dynamic_cast<TDocumentFieldDB*>(fields->Field(i));
            if (!field)
                throw ArgumentException(QStringLiteral("Параметр doc должен быть TDocumentDB!"));
            docFields.push_back(field);
        }
        // The terms first: every position then knows its term.
        ResolveTermIDs();
        struct TPlace {
            size_t Field; // among docFields
            int32_t Term;
            qint64 Start;
            int Ordinal;
        };
        std::vector<TPlace> places;
        for (TDocumentTermDB* term : FDocumentTerms) {
            if (term->PositionCount() == 0)
                continue; // not in this document
            const QString text = term->GetText().left(MaxTermLength);
            if (term->TermID == IdUnknown)
                term->TermID = FindTermID(text);
            if (term->TermID == IdMissing) {
                term->TermID = TakeIdentifier(kTermLock, QStringLiteral("sp_gen_Term_id"));
                db.SetSQL(QStringLiteral("insert into TERM (termid, termtext) values (:termid, :termtext)"));
                db.Params().ParamByName(QStringLiteral("termid")).Value = term->TermID;
                db.Params().ParamByName(QStringLiteral("termtext")).Value = text;
                db.ExecSQL();
            }
            if (term->TermID < 0)
                throw InvalidOperationException(QStringLiteral("Идентификатор термина не определён!"));
            for (int k = 0; k < term->PositionCount(); ++k) {
                TDocumentTermPosition* pos = term->Position(k);
                const auto field = std::find(docFields.begin(), docFields.end(), pos->Field);
                if (field == docFields.end())
                    throw InvalidOperationException(
                        QStringLiteral("Индентификатор поля документа не определён!"));
                places.push_back(
                    {size_t(field - docFields.begin()), term->TermID, qint64(pos->Start), int(pos->Ordinal)});
            }
        }
        // The document, its fields and its first positions in one statement (its identifiers taken
        // inside it from the identifier procedures); positions beyond those in groups after it.
        const size_t inBlock = std::min(places.size(), BlockPositions);
        db.SetSQL(DocumentBlockText(docFields.size(), inBlock));
        // The shell's entries follow the markers' order: w, db, di, then six for each field and
        // four for each position.
        auto& p = db.Params();
        p[0].Value = FWorkspace->WorkspaceID;
        p[1].Value = double(doc->Boost());
        p[2].Value = doc->DocumentID < 0 ? QVariant() : QVariant(doc->DocumentID);
        for (size_t k = 0; k < docFields.size(); ++k) {
            const TDocumentFieldDB* field = docFields[k];
            const int first = 3 + int(6 * k);
            p[first].Value = field->DocumentFieldID < 0 ? QVariant() : QVariant(field->DocumentFieldID);
            p[first + 1].Value = field->Name().toLower();
            // The connection is UTF-8 whatever the field's value encoding says.
            p[first + 2].Value =
                field->HasFlag(TDocumentFieldFlag::Stored) ? QVariant(field->Value()) : QVariant();
            p[first + 3].Value = double(field->Boost());
            p[first + 4].Value = int(field->FlagValue());
            p[first + 5].Value = field->IsPrimary() ? QStringLiteral("y") : QStringLiteral("n");
        }
        for (size_t k = 0; k < inBlock; ++k) {
            const int first = 3 + int(6 * docFields.size() + 4 * k);
            p[first].Value = int(places[k].Field);
            p[first + 1].Value = places[k].Term;
            p[first + 2].Value = places[k].Start;
            p[first + 3].Value = places[k].Ordinal;
        }
        db.Open();
        if (db.Eof())
            throw InvalidOperationException(QStringLiteral("Идентификатор документа не определён!"));
        doc->DocumentID = db.FieldAsInteger(QStringLiteral("documentid"));
        for (size_t k = 0; k < docFields.size(); ++k)
            docFields[k]->DocumentFieldID = db.FieldByIndex(int(k) + 1).toInt();
        db.Close();
        if (doc->DocumentID < 0)
            throw InvalidOperationException(QStringLiteral("Идентификатор документа не определён!"));
        std::vector<TPositionRow> rest;
        for (size_t k = inBlock; k < places.size(); ++k)
            rest.push_back({docFields[places[k].Field]->DocumentFieldID, places[k].Term, places[k].Start,
                            places[k].Ordinal});
        WritePositions(rest);
        if (FPrimaryDocuments)
            for (const TDocumentFieldDB* field : docFields)
                if (field->IsPrimary())
                    FPrimaryDocuments->insert(field->Value(), doc->DocumentID);
    };
    if (db.InExplicitTransaction())
        write();
    else
        RunInTransaction(db, write);
}

void TIndexWriterDB::LoadPrimaryDocuments() {
    auto map = std::make_unique<QHash<QString, int32_t>>();
    FShell->SetSQL(
        QStringLiteral("select df.documentfieldvalue, df.documentid from documentfield df, document d where "
                       "df.documentfieldpimary = 'y' and df.documentid = d.documentid and "
                       "d.workspaceid = :workspaceid"));
    FShell->Params().ParamByName(QStringLiteral("workspaceid")).Value = FWorkspace->WorkspaceID;
    FShell->Open();
    while (!FShell->Eof()) {
        const QString value = FShell->FieldAsString(QStringLiteral("documentfieldvalue"));
        const int32_t id = FShell->FieldAsInteger(QStringLiteral("documentid"));
        // A value held by more than one document is left to the lookup, which reports it.
        auto it = map->find(value);
        if (it == map->end())
            map->insert(value, id);
        else
            it.value() = AmbiguousDocument;
        FShell->Next();
    }
    FShell->Close();
    FPrimaryDocuments = std::move(map);
}

void TIndexWriterDB::ForgetPrimaryDocuments() {
    FPrimaryDocuments.reset();
}

int32_t TIndexWriterDB::FindDocumentByPrimaryValue(const QString& Value) {
    if (FPrimaryDocuments) {
        const int32_t known = FPrimaryDocuments->value(Value, -1);
        if (known != AmbiguousDocument)
            return known;
    }
    // The first condition is the expression of the look-up index DOCUMENTFIELD_PRIMARYVALUE (it
    // holds only for primary fields); without that index the statement still gives the same rows.
    // The select reads one table and checks each row's document by its primary key: a join would
    // leave the engine a choice of order, made once when the statement is prepared (on a kept
    // connection, often while the tables are nearly empty), and starting from the documents
    // would read every document of the workspace on each look-up.
    FShell->SetSQL(QStringLiteral(
        " select df.documentid  from documentfield df  where "
        "iif(df.documentfieldpimary = 'y', substring(df.documentfieldvalue from 1 for 40), null) = "
        "substring(cast(:fieldValue as varchar(2048)) from 1 for 40)  and df.documentfieldvalue = "
        ":fieldValue  and exists (select 1 from document d where d.documentid = df.documentid and "
        "d.workspaceid + 0 = :worlSpaceId) "));
    FShell->Params().ParamByName(QStringLiteral("fieldValue")).Value = Value;
    FShell->Params().ParamByName(QStringLiteral("worlSpaceId")).Value = FWorkspace->WorkspaceID;
    FShell->Open();
    const int rows = FShell->RecordCount();
    const int32_t id = rows == 1 ? FShell->FieldAsInteger(QStringLiteral("documentid")) : -1;
    FShell->Close();
    if (rows > 1)
        throw InvalidOperationException(QStringLiteral("Дубляж ключевого значения!"));
    return id;
}

void TIndexWriterDB::ForgetPrimaryValue(const QString& Value) {
    if (FPrimaryDocuments)
        FPrimaryDocuments->remove(Value);
}

void TIndexWriterDB::DeleteDocument(int32_t DocumentID) {
    FShell->SetSQL(QStringLiteral("delete from document where documentId = :documentId"));
    FShell->Params().ParamByName(QStringLiteral("documentId")).Value = DocumentID;
    FShell->ExecSQL();
}

void TIndexWriterDB::ClearWorkspace() {
    FShell->SetSQL(QStringLiteral("delete from document where workspaceId = :workSpaceId"));
    FShell->Params().ParamByName(QStringLiteral("workSpaceId")).Value = FWorkspace->WorkspaceID;
    FShell->ExecSQL();
}

void TIndexWriterDB::DeleteWorkspace() {
    FShell->SetSQL(QStringLiteral("delete from workspace where (workspaceid = :workspaceid)"));
    FShell->Params().ParamByName(QStringLiteral("workspaceid")).Value = FWorkspace->WorkspaceID;
    FShell->ExecSQL();
}
