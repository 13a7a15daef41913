#pragma once
// The search index controller: the program's one entry into the full-text index. Every operation
// builds a fresh favorites index writer (its own connections), runs one writer operation under
// the controller's lock on the caller's thread and frees the writer. Failures are raised to the
// caller after the lock is released and the writer freed.
#include "platform/guid.h"
#include "search/analyzer.h"

#include <QMutex>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// What shows the progress of an index rebuild: made when the rebuild starts (with its title), told
// each percentage, freed when the rebuild ends or fails.
class IIndexProgress {
public:
    virtual ~IIndexProgress() = default;
    virtual void Progress(int Percent) = 0;
};
using TIndexProgressFactory = std::function<std::unique_ptr<IIndexProgress>(const QString& Title)>;
// The program with windows installs a factory that shows a progress window; without one a rebuild
// shows nothing.
void SetIndexProgressFactory(TIndexProgressFactory Factory);

class TSearchIndexController {
public:
    explicit TSearchIndexController(const QString& DBPath);
    ~TSearchIndexController();
    TSearchIndexController(const TSearchIndexController&) = delete;
    TSearchIndexController& operator=(const TSearchIndexController&) = delete;

    // Empties the favorites workspace and indexes every live favorite with a link; with
    // ShowProgress a progress window (when the program has windows) shows the running update.
    void RebuildIndex(bool ShowProgress);
    // Replaces the document of one favorite; raises when the favorite's row is missing.
    void ReindexDocument(const TGUID& ID);
    // Deletes the document of one favorite when there is one.
    void RemoveDocument(const TGUID& ID);
    // Recomputes the statistics of every user index ("EXECUTE PROCEDURE SP_REFRESHINDEXES").
    void RefreshStatistics();

    void DoProgress(uint8_t Progress);
    static TStemFilterClass GetLanguageStemFilterClass();
    // The chain [language filter, Russian filter].
    static std::unique_ptr<TAnalyzer> CreateAnalyzer();

    QString DBPath() const { return FDBPath; }

private:
    QString FDBPath;
    std::unique_ptr<IIndexProgress> FProgress;
    QMutex FLock;
};

// The global controller: none until the program creates it; freed at shutdown.
TSearchIndexController* SearchIndexController();
void SetSearchIndexController(std::unique_ptr<TSearchIndexController> Controller);

// The Windows language id that chooses the stemmer (the user's interface language; set at start).
uint16_t StemmerLanguageID();
void SetStemmerLanguageID(uint16_t LanguageID);
// The stem filter class for a language id: German, Spanish, French and Italian ids get their
// own filter, every other id the Porter filter.
TStemFilterClass StemFilterClassForLanguage(uint16_t LanguageID);

// The administrator password of index connections (a setting; the default is the one the
// database files are created with).
QString IndexAdministratorPassword();
void SetIndexAdministratorPassword(const QString& Password);

// The progress window's title ([Strings] 20); the program sets the translated text.
QString SearchIndexBuildingText();
void SetSearchIndexBuildingText(const QString& Text);
