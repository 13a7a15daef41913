#pragma once
// Helpers of the history tests: browsers' profiles in a temporary HOME, a private temporary
// folder, and lists as text.
#include "common/bookmarks/history_readers.h"
#include "support/bookmark_test_util.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace histtest {

inline QString Fixture(const QString& name) {
    return QStringLiteral(QUARN_FIXTURES_DIR "/history/") + name;
}

// "url=weight" for each record, in order.
inline QStringList Dump(const THistoryList& list) {
    QStringList out;
    for (const THistoryRec& r : list)
        out << r.URL + "=" + QString::number(r.Weight, 'g', 10);
    return out;
}

// Points the temporary folder (TMPDIR) at a fresh folder for the life of the object, so a test
// can see what a reader leaves behind.
class TempFolder {
public:
    TempFolder() : FOld(qgetenv("TMPDIR")), FHad(qEnvironmentVariableIsSet("TMPDIR")) {
        qputenv("TMPDIR", FDir.path().toUtf8());
    }
    ~TempFolder() {
        if (FHad)
            qputenv("TMPDIR", FOld);
        else
            qunsetenv("TMPDIR");
    }
    QStringList Entries() const {
        return QDir(FDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private:
    QTemporaryDir FDir;
    QByteArray FOld;
    bool FHad;
};

// A Firefox profile below ~/.mozilla/firefox that profiles.ini names, with the given files
// copied into it (name in the profile -> source); returns the profile folder.
inline QString MakeFirefoxProfile(const TempHome& home,
                                  const std::vector<std::pair<QString, QString>>& files) {
    const QString base = home.path() + "/.mozilla/firefox";
    const QString profile = base + "/hist.default-esr";
    QDir().mkpath(profile);
    bmtest::WriteBytes(base + "/profiles.ini",
                       "[Profile0]\nName=default-esr\nIsRelative=1\nPath=hist.default-esr\n");
    for (const auto& [name, source] : files) {
        QFile::copy(source, profile + "/" + name);
        QFile::setPermissions(profile + "/" + name, QFile::ReadOwner | QFile::WriteOwner);
    }
    return profile;
}

} // namespace histtest
