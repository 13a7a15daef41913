#include "search/index_favorites_writer.h"

#include "search/search_errors.h"

#include <algorithm>
#include <atomic>

const QString TQRNIndexWriter::WorkspaceKey = QStringLiteral("QNR v1-{CA74-4C79-9404-D628ACC16EFE}");
const TGUID TQRNIndexWriter::AllRowsID =
    TGUID::FromString(QStringLiteral("{44FFA347-C16C-4104-AD4E-48C9625D59CE}"));

QString CutWithoutSplitting(const QString& Text, int MaxLength) {
    if (Text.size() <= MaxLength)
        return Text;
    int n = MaxLength;
    if (n > 0 && Text[n - 1].isHighSurrogate())
        --n;
    return Text.left(n);
}

TQRNIndexWriter::TQRNIndexWriter(const QString& DBPath, std::unique_ptr<TAnalyzer> Analyzer,
                                 const QString& ConnectParams)
    : FIndexWriter(
          std::make_unique<TIndexWriterDB>(DBPath, std::move(Analyzer), WorkspaceKey, ConnectParams)),
      FShell(&FIndexWriter->Shell()) {}

TQRNIndexWriter::TQRNIndexWriter(std::unique_ptr<TFIBDatabaseShell> Shell,
                                 std::unique_ptr<TAnalyzer> Analyzer)
    : FIndexWriter(std::make_unique<TIndexWriterDB>(std::move(Shell), std::move(Analyzer), WorkspaceKey)),
      FShell(&FIndexWriter->Shell()) {}

TQRNIndexWriter::~TQRNIndexWriter() = default;

int TQRNIndexWriter::IndexFavorites(const TGUID& ID, bool ClearFirst, const TIndexProgressEvent& OnProgress) {
    const bool allRows = ID == AllRowsID;
    auto report = [&](uint8_t p) {
        if (OnProgress)
            OnProgress(this, p);
    };
    // In a run of the caller's (ApplyChanges) everything stays in its transaction. One favorite
    // outside a run is removed and written again in one transaction of its own (one commit; a
    // failure keeps its old document). For every row, the select starts a transaction and every
    // document commits its own, so a failing favorite keeps the documents written before it.
    const bool inRun = FShell->InExplicitTransaction();
    if (!inRun && !allRows)
        FShell->StartTransaction();
    bool selected = false; // the select ran: a failure after it still reports 101
    try {
        if (!allRows)
            RemoveDocument(ID);
        else if (ClearFirst)
            ClearWorkspace();
        report(0);
        // One statement per case, so that a single favorite is read through its primary key.
        if (allRows) {
            FShell->SetSQL(
                QStringLiteral("select id, name, description, link, modified from favorities_documents "
                               "where deleted is null and link is not null"));
        } else {
            FShell->SetSQL(QStringLiteral(
                "select id, name, description, link, modified from favorities_documents where ID = :ID"));
            TShellParam& idParam = FShell->Params().ParamByName(QStringLiteral("ID"));
            idParam.Type = TShellParamType::ptGUID;
            idParam.Value = ID.ToString();
        }
        FShell->Open();
        selected = true;
        int count = 0;
        const int n = FShell->RecordCount();
        if (n > 0) {
            // The rows are fetched: the shell's statement is free for the writes.
            struct TRow {
                TGUID ID;
                QString Name, Description, Link;
                TDateTime Modified;
            };
            std::vector<TRow> rows;
            rows.reserve(size_t(n));
            while (!FShell->Eof()) {
                // Columns are read as Unicode text: nothing passes through a code page.
                rows.push_back({FShell->FieldAsGUID(QStringLiteral("id")),
                                FShell->FieldAsString(QStringLiteral("name")),
                                FShell->FieldAsString(QStringLiteral("description")),
                                FShell->FieldAsString(QStringLiteral("link")),
                                FShell->FieldAsDateTime(QStringLiteral("modified"))});
                FShell->Next();
            }
            FShell->Close();
            const float step = 100.0f / float(n);
            float sum = 0;
            for (const TRow& row : rows) {
                AddFavoriteDocument(row.ID, row.Name, row.Modified, row.Link, row.Description);
                sum += step;
                report(uint8_t(DelphiRound(double(sum))));
            }
            count = n;
        } else {
            FShell->Close();
        }
        report(101);
        if (!inRun && FShell->InTransaction())
            FShell->Commit();
        return count;
    } catch (...) {
        if (selected) {
            FShell->Close();
            report(101);
        }
        if (!inRun) {
            try {
                FShell->Rollback();
            } catch (...) {
            }
        }
        throw;
    }
}

QHash<TGUID, TQRNIndexWriter::TFavoriteRow> TQRNIndexWriter::ReadFavorites(const std::vector<TGUID>& IDs) {
    QHash<TGUID, TFavoriteRow> rows;
    constexpr size_t Group = 32;
    static const QString select = [] {
        QStringList markers;
        for (size_t k = 0; k < Group; ++k)
            markers << QStringLiteral(":ID%1").arg(k);
        return QStringLiteral(
                   "select id, name, description, link, modified from favorities_documents where ID "
                   "in (") +
               markers.join(u',') + u')';
    }();
    for (size_t from = 0; from < IDs.size(); from += Group) {
        const size_t to = std::min(IDs.size(), from + Group);
        FShell->SetSQL(select);
        // The markers beyond the IDs repeat the last one.
        for (size_t k = 0; k < Group; ++k) {
            TShellParam& param = FShell->Params().ParamByName(QStringLiteral("ID%1").arg(k));
            param.Type = TShellParamType::ptGUID;
            param.Value = IDs[std::min(from + k, to - 1)].ToString();
        }
        FShell->Open();
        while (!FShell->Eof()) {
            // Columns are read as Unicode text: nothing passes through a code page.
            TFavoriteRow row{FShell->FieldAsGUID(QStringLiteral("id")),
                             FShell->FieldAsString(QStringLiteral("name")),
                             FShell->FieldAsString(QStringLiteral("description")),
                             FShell->FieldAsString(QStringLiteral("link")),
                             FShell->FieldAsDateTime(QStringLiteral("modified"))};
            rows.insert(row.ID, std::move(row));
            FShell->Next();
        }
        FShell->Close();
    }
    return rows;
}

std::vector<TGUID> TQRNIndexWriter::ApplyChanges(const std::vector<TChange>& Changes) {
    return *ApplyChanges(Changes, {});
}

std::optional<std::vector<TGUID>> TQRNIndexWriter::ApplyChanges(const std::vector<TChange>& Changes,
                                                                const std::function<bool()>& Stop) {
    std::vector<TGUID> missing;
    if (Changes.empty())
        return missing;
    FShell->StartTransaction();
    try {
        // A stop is looked for before each write and between the reads below, which take long on
        // a large index.
        const auto stopped = [&] {
            if (!Stop || !Stop())
                return false;
            FIndexWriter->ForgetPrimaryDocuments();
            FShell->Rollback();
            return true;
        };
        if (stopped())
            return std::nullopt;
        // A long run reads every primary value of the workspace once; a short one (such as the
        // background worker's few favorites) looks each document up by its indexed primary value
        // instead of reading the whole workspace for a handful of documents.
        if (Changes.size() >= LongRun)
            FIndexWriter->LoadPrimaryDocuments();
        // The rows of every favorite to re-index, read before the first write, many per statement.
        // A favorite stored by another connection after this read is re-indexed by that store once
        // this run has ended (the controller runs one index operation at a time).
        std::vector<TGUID> ids;
        for (const TChange& change : Changes)
            if (!change.Remove)
                ids.push_back(change.ID);
        if (stopped())
            return std::nullopt;
        const QHash<TGUID, TFavoriteRow> rows = ReadFavorites(ids);
        for (const TChange& change : Changes) {
            if (stopped())
                return std::nullopt;
            RemoveDocument(change.ID);
            if (change.Remove)
                continue;
            const auto row = rows.constFind(change.ID);
            if (row == rows.constEnd())
                missing.push_back(change.ID);
            else
                AddFavoriteDocument(row->ID, row->Name, row->Modified, row->Link, row->Description);
        }
        FIndexWriter->ForgetPrimaryDocuments();
        FShell->Commit();
    } catch (...) {
        FIndexWriter->ForgetPrimaryDocuments();
        try {
            FShell->Rollback();
        } catch (...) {
        }
        throw;
    }
    return missing;
}

void TQRNIndexWriter::BeginRun() {
    FShell->StartTransaction();
    FRunWritten = 0;
}

void TQRNIndexWriter::WriteRunDocument(const TFavoriteRow& Row) {
    // As in ApplyChanges: the first documents are looked up by primary value one by one, a long run
    // reads the workspace's primary values once.
    if (++FRunWritten == LongRun)
        FIndexWriter->LoadPrimaryDocuments();
    RemoveDocument(Row.ID);
    AddFavoriteDocument(Row.ID, Row.Name, Row.Modified, Row.Link, Row.Description);
}

void TQRNIndexWriter::EndRun(bool Keep) {
    FIndexWriter->ForgetPrimaryDocuments();
    FRunWritten = 0;
    if (Keep) {
        FShell->Commit();
        return;
    }
    try {
        FShell->Rollback();
    } catch (...) {
    }
}

namespace {
std::atomic<bool> g_slowLookForTests{false};
} // namespace

void TQRNIndexWriter::SetSlowLookForTests(bool On) {
    g_slowLookForTests = On;
}

std::vector<TGUID> TQRNIndexWriter::UnindexedFavorites() {
    // The primary value of a favorite's document is its braced ID in upper case, the first three
    // groups written from the stored bytes in reverse order; each row looks its value up through
    // DOCUMENTFIELD_PRIMARYVALUE (the same expression).
    static const QString text = QStringLiteral(
        "'{' || substring(U from 7 for 2) || substring(U from 5 for 2) || substring(U from 3 for 2) || "
        "substring(U from 1 for 2) || '-' || substring(U from 12 for 2) || substring(U from 10 for 2) || "
        "'-' || substring(U from 17 for 2) || substring(U from 15 for 2) || '-' || substring(U from 20 for "
        "4) || '-' || substring(U from 25 for 12) || '}'");
    FShell->SetSQL(
        QStringLiteral(
            "select F.ID from (select ID, uuid_to_char(cast(ID as char(16) character set octets)) "
            "as U from FAVORITIES_DOCUMENTS where DELETED + 0 is null and LINK is not null) F "
            "where not exists (select 1 from DOCUMENTFIELD DF join DOCUMENT D on D.DOCUMENTID = "
            "DF.DOCUMENTID where iif(DF.DOCUMENTFIELDPIMARY = 'y', substring(DF.DOCUMENTFIELDVALUE "
            "from 1 for 40), null) = ") +
        QString(text).replace(QStringLiteral("U "), QStringLiteral("F.U ")) +
        QStringLiteral(" and D.WORKSPACEID = :WORKSPACEID)") +
        // Tests only: a count over a large product of a system table for each favorite, tied to
        // the row so that the engine cannot compute it once.
        (g_slowLookForTests ? QStringLiteral(" and (select count(*) from RDB$TYPES A, RDB$TYPES B, RDB$TYPES "
                                             "C where A.RDB$TYPE <> char_length(F.U)) >= 0")
                            : QString()));
    FShell->Params().ParamByName(QStringLiteral("WORKSPACEID")).Value =
        FIndexWriter->Workspace()->WorkspaceID;
    FShell->Open();
    std::vector<TGUID> ids;
    while (!FShell->Eof()) {
        ids.push_back(FShell->FieldAsGUID(QStringLiteral("id")));
        FShell->Next();
    }
    FShell->Close();
    if (!FShell->InExplicitTransaction() && FShell->InTransaction())
        FShell->Commit();
    return ids;
}

int TQRNIndexWriter::RebuildAll(bool ClearFirst, const TIndexProgressEvent& OnProgress) {
    return IndexFavorites(AllRowsID, ClearFirst, OnProgress);
}

void TQRNIndexWriter::ReindexDocument(const TGUID& ID) {
    if (IndexFavorites(ID, true, nullptr) == 0)
        throw ESearchError(MissingFavoriteText(ID));
}

void TQRNIndexWriter::RemoveDocument(const TGUID& ID) {
    const QString value = ID.ToString();
    const int32_t doc = FIndexWriter->FindDocumentByPrimaryValue(value);
    if (doc >= 0) {
        FIndexWriter->DeleteDocument(doc);
        FIndexWriter->ForgetPrimaryValue(value);
    }
    // The look-up's transaction does not stay open on a kept connection.
    if (!FShell->InExplicitTransaction() && FShell->InTransaction())
        FShell->Commit();
}

void TQRNIndexWriter::ClearWorkspace() {
    FIndexWriter->ClearWorkspace();
}

void TQRNIndexWriter::RefreshIndexStatistics() {
    FShell->SetSQL(QStringLiteral("EXECUTE PROCEDURE SP_REFRESHINDEXES"));
    FShell->ExecSQL();
}

void TQRNIndexWriter::AddFavoriteDocument(const TGUID& ID, const QString& Name, TDateTime Modified,
                                          const QString& Link, const QString& Description) {
    using F = TDocumentFieldFlag;
    auto doc = std::make_unique<TDocumentDB>();
    doc->AddField(std::make_unique<TGUIDDocumentFieldDB>(QStringLiteral("ID"), ID, F::Stored, true));
    doc->AddField(std::make_unique<TDocumentFieldDB>(
        QStringLiteral("Name"), CutWithoutSplitting(Name, MaxStoredValueLength),
        F::Stored | F::Indexed | F::Tokenized, false, ValueEncodingUTF8));
    doc->AddField(std::make_unique<TDocumentFieldDB>(QStringLiteral("Description"), Description,
                                                     F::Indexed | F::Tokenized, false, ValueEncodingUTF8));
    // A link longer than the index column is cut, so it never blocks indexing.
    doc->AddField(std::make_unique<TDocumentFieldDB>(QStringLiteral("Link"),
                                                     CutWithoutSplitting(Link, MaxStoredValueLength),
                                                     F::Stored | F::Indexed, false, ValueEncodingUTF8));
    doc->AddField(
        std::make_unique<TDateTimeDocumentFieldDB>(QStringLiteral("Modified"), Modified, F::Stored, false));
    FIndexWriter->AddDocument(doc.get());
}

QString MissingFavoriteText(const TGUID& ID) {
    return QStringLiteral("No favorite with the ID \"%1\" was found to index").arg(ID.ToString());
}
