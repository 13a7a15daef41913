#include "search/index_favorites_writer.h"

#include "search/search_errors.h"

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
      FShell(std::make_unique<TFIBDatabaseShell>()) {
    ConfigureIndexShell(*FShell, DBPath, ConnectParams);
}

TQRNIndexWriter::~TQRNIndexWriter() = default;

int TQRNIndexWriter::IndexFavorites(const TGUID& ID, bool ClearFirst, const TIndexProgressEvent& OnProgress) {
    const bool allRows = ID == AllRowsID;
    auto report = [&](uint8_t p) {
        if (OnProgress)
            OnProgress(this, p);
    };
    bool opened = false;
    return RunInTransaction(*FShell, [&] {
        try {
            if (!allRows)
                RemoveDocument(ID);
            else if (ClearFirst)
                ClearWorkspace();
            report(0);
            FShell->SetSQL(QStringLiteral(
                "select id, name, description, link, modified from favorities_documents where   "
                "(:selectlAll > 0        and deleted is null    and link is not null) or (ID = :ID)"));
            FShell->Params().ParamByName(QStringLiteral("selectlAll")).Value = allRows ? 1 : 0;
            TShellParam& idParam = FShell->Params().ParamByName(QStringLiteral("ID"));
            idParam.Type = TShellParamType::ptGUID;
            idParam.Value = ID.ToString();
            FShell->Open();
            opened = true;
            int count = 0;
            const int n = FShell->RecordCount();
            if (n > 0) {
                const float step = 100.0f / float(n);
                float sum = 0;
                while (!FShell->Eof()) {
                    // Columns are read as Unicode text: nothing passes through a code page.
                    const QString name = FShell->FieldAsString(QStringLiteral("name"));
                    const QString description = FShell->FieldAsString(QStringLiteral("description"));
                    const QString link = FShell->FieldAsString(QStringLiteral("link"));
                    const TDateTime modified = FShell->FieldAsDateTime(QStringLiteral("modified"));
                    const TGUID id = FShell->FieldAsGUID(QStringLiteral("id"));
                    AddFavoriteDocument(id, name, modified, link, description);
                    FShell->Next();
                    sum += step;
                    report(uint8_t(DelphiRound(double(sum))));
                }
                count = n;
            }
            FShell->Close();
            report(101);
            return count;
        } catch (...) {
            if (opened) {
                FShell->Close();
                report(101);
            }
            throw;
        }
    });
}

int TQRNIndexWriter::RebuildAll(bool ClearFirst, const TIndexProgressEvent& OnProgress) {
    return IndexFavorites(AllRowsID, ClearFirst, OnProgress);
}

void TQRNIndexWriter::ReindexDocument(const TGUID& ID) {
    if (IndexFavorites(ID, true, nullptr) == 0)
        throw ESearchError(QStringLiteral("Не найден документ с идентификатором \"%1\"").arg(ID.ToString()));
}

void TQRNIndexWriter::RemoveDocument(const TGUID& ID) {
    const int32_t doc = FIndexWriter->FindDocumentByPrimaryValue(ID.ToString());
    if (doc >= 0)
        FIndexWriter->DeleteDocument(doc);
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
