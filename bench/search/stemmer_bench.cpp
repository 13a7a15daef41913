// Stemming throughput of our stemmers against Debian's libstemmer on the snowball-data
// vocabularies, in one run. Both sides stem single-byte words prepared beforehand (ISO-8859-1 for
// the Western languages, our letter-index form against KOI8-R for Russian); the English stemmer
// works on UTF-16 code units against libstemmer's porter on ISO-8859-1.
//
// Usage: search_stemmer_bench [seconds-per-measurement]
#include "search/french_stemmer.h"
#include "search/german_stemmer.h"
#include "search/italian_stemmer.h"
#include "search/porter_stemmer.h"
#include "search/russian_stemmer.h"
#include "search/spanish_stemmer.h"

#include <libstemmer.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iconv.h>
#include <memory>
#include <string>
#include <vector>

namespace {
QStringList Vocabulary(const char* language) {
    QFile f(QStringLiteral("/usr/share/snowball/data/%1/voc.txt").arg(QLatin1String(language)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList words = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    return words;
}

std::string Iconv(const QString& word, const char* to) {
    const QByteArray in = word.toUtf8();
    iconv_t cd = iconv_open(to, "UTF-8");
    std::string out(size_t(in.size()) * 2 + 4, '\0');
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = size_t(in.size());
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == size_t(-1))
        return {};
    out.resize(out.size() - dstLeft);
    return out;
}

// Words per second of one pass function over the word list, repeated for about `seconds`.
double Throughput(size_t words, double seconds, const std::function<void()>& pass) {
    using clock = std::chrono::steady_clock;
    pass(); // warm up
    size_t done = 0;
    const auto start = clock::now();
    double elapsed = 0;
    do {
        pass();
        done += words;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    return double(done) / elapsed;
}

size_t gSink = 0; // printed at the end so the work is not optimised away

struct Row {
    const char* name;
    double ours;
    double reference;
    size_t words;
};

Row Snowball(const char* language, const char* charset, const char* iconvName,
             const TSnowballProgramClass& make, double seconds, bool russian = false) {
    const QStringList voc = Vocabulary(language);
    std::vector<std::string> ours, theirs;
    for (const QString& w : voc) {
        std::string mine;
        if (russian) {
            QString folded = w;
            folded.replace(QChar(0x0451), QChar(0x0435));
            const auto idx = TRus_UNICODE::ToLetterIndex(folded);
            if (!idx)
                continue;
            mine = *idx;
        } else {
            bool latin = true;
            for (QChar c : w)
                latin = latin && c.unicode() <= 0xFF;
            if (!latin)
                continue;
            const QByteArray b = w.toLatin1();
            mine.assign(b.constData(), size_t(b.size()));
        }
        const std::string ref =
            Iconv(russian ? QString(w).replace(QChar(0x0451), QChar(0x0435)) : w, iconvName);
        if (ref.empty())
            continue;
        ours.push_back(std::move(mine));
        theirs.push_back(ref);
    }
    std::unique_ptr<TSnowballProgram> stemmer = make();
    sb_stemmer* sb = sb_stemmer_new(language, charset);
    Row row{language, 0, 0, ours.size()};
    row.ours = Throughput(ours.size(), seconds, [&] {
        for (const std::string& w : ours) {
            stemmer->SetCurrent(w);
            stemmer->Stem();
            gSink += stemmer->Current().size();
        }
    });
    row.reference = Throughput(theirs.size(), seconds, [&] {
        for (const std::string& w : theirs) {
            sb_stemmer_stem(sb, reinterpret_cast<const sb_symbol*>(w.data()), int(w.size()));
            gSink += size_t(sb_stemmer_length(sb));
        }
    });
    sb_stemmer_delete(sb);
    return row;
}

Row English(double seconds) {
    const QStringList voc = Vocabulary("porter");
    std::vector<std::vector<char16_t>> ours;
    std::vector<std::string> theirs;
    for (const QString& w : voc) {
        ours.emplace_back(reinterpret_cast<const char16_t*>(w.utf16()),
                          reinterpret_cast<const char16_t*>(w.utf16()) + w.size());
        const QByteArray b = w.toLatin1();
        theirs.emplace_back(b.constData(), size_t(b.size()));
    }
    TPorterStemmer stemmer;
    sb_stemmer* sb = sb_stemmer_new("porter", "ISO_8859_1");
    Row row{"english (porter)", 0, 0, ours.size()};
    row.ours = Throughput(ours.size(), seconds, [&] {
        for (const auto& w : ours) {
            stemmer.Stem(w.data(), int(w.size()));
            gSink += size_t(stemmer.GetResultLength());
        }
    });
    row.reference = Throughput(theirs.size(), seconds, [&] {
        for (const std::string& w : theirs) {
            sb_stemmer_stem(sb, reinterpret_cast<const sb_symbol*>(w.data()), int(w.size()));
            gSink += size_t(sb_stemmer_length(sb));
        }
    });
    sb_stemmer_delete(sb);
    return row;
}
} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    std::vector<Row> rows;
    rows.push_back(English(seconds));
    rows.push_back(
        Snowball("russian", "KOI8_R", "KOI8-R", SnowballProgramClass<TRus_UNICODE>(), seconds, true));
    rows.push_back(
        Snowball("german", "ISO_8859_1", "ISO-8859-1", SnowballProgramClass<TGermanStemmer>(), seconds));
    rows.push_back(
        Snowball("french", "ISO_8859_1", "ISO-8859-1", SnowballProgramClass<TFrenchStemmer>(), seconds));
    rows.push_back(
        Snowball("italian", "ISO_8859_1", "ISO-8859-1", SnowballProgramClass<TItalianStemmer>(), seconds));
    rows.push_back(
        Snowball("spanish", "ISO_8859_1", "ISO-8859-1", SnowballProgramClass<TSpanishStemmer>(), seconds));
    std::printf("%-18s %8s %16s %16s %7s\n", "language", "words", "ours (words/s)", "libstemmer", "ratio");
    for (const Row& r : rows)
        std::printf("%-18s %8zu %16.0f %16.0f %7.2f\n", r.name, r.words, r.ours, r.reference,
                    r.ours / r.reference);
    std::printf("(checksum %zu)\n", gSink);
    return 0;
}
