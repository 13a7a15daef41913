#include "search/index_controller.h"

#include "search/index_favorites_writer.h"
#include "search/porter_stemmer.h"
#include "search/russian_stemmer.h"

#include "search/french_stemmer.h"
#include "search/german_stemmer.h"
#include "search/italian_stemmer.h"
#include "search/spanish_stemmer.h"

#include <QMutexLocker>
#include <atomic>

namespace {

std::unique_ptr<TSearchIndexController> gController;
std::atomic<uint16_t> gLanguageID{0x0409};
QMutex gTextsLock;
QString gPassword = QStringLiteral("plumtwine");
QString gBuildingText =
    QStringLiteral("Quarn Favorites database update is running. Search index building. Please wait...");

TIndexProgressFactory gProgressFactory;

} // namespace

TSearchIndexController* SearchIndexController() {
    return gController.get();
}
void SetSearchIndexController(std::unique_ptr<TSearchIndexController> Controller) {
    gController = std::move(Controller);
}

uint16_t StemmerLanguageID() {
    return gLanguageID;
}
void SetStemmerLanguageID(uint16_t LanguageID) {
    gLanguageID = LanguageID;
}

QString IndexAdministratorPassword() {
    QMutexLocker l(&gTextsLock);
    return gPassword;
}
void SetIndexAdministratorPassword(const QString& Password) {
    QMutexLocker l(&gTextsLock);
    gPassword = Password;
}
QString SearchIndexBuildingText() {
    QMutexLocker l(&gTextsLock);
    return gBuildingText;
}
void SetSearchIndexBuildingText(const QString& Text) {
    QMutexLocker l(&gTextsLock);
    gBuildingText = Text;
}

TStemFilterClass StemFilterClassForLanguage(uint16_t id) {
    switch (id) {
    case 1031:
    case 2055:
    case 3079:
    case 4103:
    case 5127:
        return StemFilterClass<TGermanUnicodeStemFilter>();
    case 1034:
    case 2058:
    case 3082:
        return StemFilterClass<TSpanishUnicodeStemFilter>();
    case 1036:
    case 2060:
    case 3084:
    case 4108:
    case 5132:
        return StemFilterClass<TFrenchUnicodeStemFilter>();
    case 1040:
    case 2064:
        return StemFilterClass<TItalianUnicodeStemFilter>();
    default:
        return StemFilterClass<TPorterStemFilter>();
    }
}

TSearchIndexController::TSearchIndexController(const QString& DBPath) : FDBPath(DBPath) {}

TSearchIndexController::~TSearchIndexController() = default;

TStemFilterClass TSearchIndexController::GetLanguageStemFilterClass() {
    return StemFilterClassForLanguage(StemmerLanguageID());
}

std::unique_ptr<TAnalyzer> TSearchIndexController::CreateAnalyzer() {
    return std::make_unique<TAnalyzer>(std::vector<TStemFilterClass>{
        GetLanguageStemFilterClass(), StemFilterClass<TRussianUnicodeStemFilter>()});
}

void SetIndexProgressFactory(TIndexProgressFactory Factory) {
    QMutexLocker l(&gTextsLock);
    gProgressFactory = std::move(Factory);
}

void TSearchIndexController::DoProgress(uint8_t Progress) {
    if (FProgress)
        FProgress->Progress(std::min<int>(Progress, 100));
}

void TSearchIndexController::RebuildIndex(bool ShowProgress) {
    TQRNIndexWriter writer(FDBPath, CreateAnalyzer(), IndexConnectParams(IndexAdministratorPassword()));
    if (ShowProgress) {
        TIndexProgressFactory factory;
        {
            QMutexLocker l(&gTextsLock);
            factory = gProgressFactory;
        }
        if (factory)
            FProgress = factory(SearchIndexBuildingText());
    }
    try {
        QMutexLocker lock(&FLock);
        writer.RebuildAll(true, [this](TQRNIndexWriter*, uint8_t p) { DoProgress(p); });
    } catch (...) {
        FProgress.reset();
        throw;
    }
    FProgress.reset();
}

void TSearchIndexController::ReindexDocument(const TGUID& ID) {
    TQRNIndexWriter writer(FDBPath, CreateAnalyzer(), IndexConnectParams(IndexAdministratorPassword()));
    QMutexLocker lock(&FLock);
    writer.ReindexDocument(ID);
}

void TSearchIndexController::RemoveDocument(const TGUID& ID) {
    TQRNIndexWriter writer(FDBPath, nullptr, IndexConnectParams(IndexAdministratorPassword()));
    QMutexLocker lock(&FLock);
    writer.RemoveDocument(ID);
}

void TSearchIndexController::RefreshStatistics() {
    TQRNIndexWriter writer(FDBPath, nullptr, IndexConnectParams(IndexAdministratorPassword()));
    QMutexLocker lock(&FLock);
    writer.RefreshIndexStatistics();
}
