#pragma once
// Checks a stemmer against a reference vocabulary of Debian's snowball-data package (voc.txt and
// output.txt, one word a line, UTF-8). Every word whose stem differs must be listed in a reviewed
// file of expected differences (tests/fixtures/search/<name>_differences.txt: lines
// "word<TAB>reference stem<TAB>our stem"; '#' starts a comment), and every listed line must still
// occur, so the list stays exact.
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>

#include <gtest/gtest.h>

struct TVocabularyResult {
    int Checked = 0;
    QStringList Unexpected; // differences not in the list
    QStringList Missing;    // listed differences that no longer occur
    int Accepted = 0;
};

inline QStringList ReadLines(const QString& path, bool* ok) {
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

inline TVocabularyResult CheckVocabulary(const QString& language, const QString& fixture,
                                         const std::function<QString(const QString&)>& stem) {
    TVocabularyResult r;
    const QString dir = QStringLiteral("/usr/share/snowball/data/") + language;
    bool ok1 = false, ok2 = false, ok3 = false;
    const QStringList words = ReadLines(dir + "/voc.txt", &ok1);
    const QStringList stems = ReadLines(dir + "/output.txt", &ok2);
    EXPECT_TRUE(ok1 && ok2) << "snowball-data vocabulary missing: " << dir.toStdString();
    EXPECT_EQ(words.size(), stems.size());
    QSet<QString> expected;
    for (const QString& line : ReadLines(QStringLiteral(QUARN_FIXTURES_DIR "/search/") + fixture, &ok3)) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        expected.insert(line);
    }
    EXPECT_TRUE(ok3) << "fixture missing: " << fixture.toStdString();
    QSet<QString> seen;
    const qsizetype n = std::min(words.size(), stems.size());
    for (qsizetype i = 0; i < n; ++i) {
        ++r.Checked;
        const QString ours = stem(words[i]);
        if (ours == stems[i])
            continue;
        const QString line = words[i] + '\t' + stems[i] + '\t' + ours;
        if (expected.contains(line)) {
            seen.insert(line);
            ++r.Accepted;
        } else {
            r.Unexpected << line;
        }
    }
    for (const QString& line : expected)
        if (!seen.contains(line))
            r.Missing << line;
    return r;
}

inline void ExpectVocabulary(const QString& language, const QString& fixture,
                             const std::function<QString(const QString&)>& stem) {
    const TVocabularyResult r = CheckVocabulary(language, fixture, stem);
    EXPECT_GT(r.Checked, 1000);
    EXPECT_TRUE(r.Unexpected.isEmpty()) << r.Unexpected.size() << " unexpected differences, first ones:\n"
                                        << r.Unexpected.mid(0, 40).join('\n').toStdString();
    EXPECT_TRUE(r.Missing.isEmpty()) << r.Missing.size() << " listed differences no longer occur:\n"
                                     << r.Missing.mid(0, 40).join('\n').toStdString();
    std::printf("[ vocabulary ] %s: %d words checked, %d accepted differences\n", qPrintable(language),
                r.Checked, r.Accepted);
    if (qEnvironmentVariableIsSet("QUARN_DUMP_DIFFERENCES")) {
        QFile out(QStringLiteral("/tmp/") + fixture + ".new");
        if (out.open(QIODevice::WriteOnly))
            out.write(r.Unexpected.join('\n').toUtf8() + "\n");
    }
}
