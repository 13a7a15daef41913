#include "common/bookmarks/history_mork.h"
#include "history_test_util.h"
#include "support/bookmark_test_util.h"
#include "support/temp_home.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace histtest;
using bmtest::LogCapture;
using bmtest::ReadBytes;
using bmtest::WriteBytes;

namespace {

// The first lines of a history with the two columns the reader uses.
const QByteArray kHeader = "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> // (f=iso-8859-1)\n"
                           "  (82=URL)(84=LastVisitDate)(86=VisitCount)>\n";

TEST(MorkHistory, RealLayoutReadHeaviestFirstFromTheProfile) {
    TempHome home;
    LogCapture log;
    MakeFirefoxProfile(home, {{"history.dat", Fixture("firefox2_history.dat")}});
    const QStringList all = {"file:///home/user/notes.html=9",
                             "http://www.example.org/page)1=7",
                             "http://www.debian.org/News/=6",
                             "http://www.gnu.org/software/emacs/=5",
                             "!!!! ERROR !!!!=4",
                             "http://www.debian.org/=3",
                             "HTTP://WWW.DEBIAN.ORG/=2",
                             "http://www.kernel.org/=1"};
    for (const auto& [count, expected] :
         std::vector<std::pair<int, QStringList>>{{-1, all}, {3, all.mid(0, 3)}}) {
        TFirefoxHistoryTree reader; // finds history.dat through profiles.ini
        THistoryList list;
        reader.GetHistoryList(count, list);
        EXPECT_EQ(Dump(list), expected) << count;
        EXPECT_TRUE(reader.FileName().endsWith("/hist.default-esr/history.dat"));
    }
    EXPECT_EQ(log.ErrorText(), "");
}

TEST(MorkHistory, ReadingStopsAtBadInputKeepingTheRowsBefore) {
    struct Case {
        const char* name;
        QByteArray text;
        QStringList expected;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"no marker", "// a text file\n\n(82=URL)>[1(^82=http://a/)(^86=2)]", {}, false},
        {"marker only", "<!-- <mdb:mork:z v=\"1.4\"/>", {}, true},
        {"row of one cell is no record",
         kHeader + "[1(^82=http://a/)][2(^82=http://b/)(^84=1)]",
         {"http://b/=1"},
         true},
        {"cells of unknown columns count", kHeader + "[1(^82=http://a/)(^99=x)]", {"http://a/=1"}, true},
        {"values reset per row",
         kHeader + "[1(^82=http://a/)(^86=4)][2(^84=1)(^84=2)]",
         {"http://a/=4", "=1"},
         true},
        {"visit count not a number",
         kHeader + "[1(^82=http://a/)(^86=2)][2(^82=http://b/)(^86=x)][3(^82=http://c/)(^86=1)]",
         {"http://a/=2"},
         false},
        {"visit count too large", kHeader + "[1(^82=http://a/)(^86=99999999999999999999)]", {}, false},
        {"cell without a column mark",
         kHeader + "[1(^82=http://a/)(^86=2)][2(82=http://b/)(^86=1)]",
         {"http://a/=2"},
         false},
        {"junk in the column dictionary",
         "<!-- <mdb:mork:z v=\"1.4\"/>\n\nX(82=URL)>[1(^82=http://a/)(^86=2)]",
         {},
         false},
        {"escape at the very end", kHeader + "[1(^82=http://a/\\", {}, true},
        {"atom text with an escaped bracket",
         kHeader + "<(A1=http://a/\\)>)>[1(^82^A1)(^86=3)]",
         {"http://a/)>=3"},
         true},
        {"unknown atom as the visit count", kHeader + "[1(^82=http://a/)(^86^A2)]", {}, false},
    };
    for (const Case& c : cases) {
        THistoryList list;
        QString error;
        EXPECT_EQ(ParseMorkHistory(c.text, list, error), c.ok) << c.name << " " << error.toStdString();
        EXPECT_EQ(Dump(list), c.expected) << c.name;
        EXPECT_EQ(error.isEmpty(), c.ok) << c.name;
    }
}

TEST(MorkHistory, HostileFilesEndWithinTheLimits) {
    const QByteArray real = ReadBytes(Fixture("firefox2_history.dat"));
    ASSERT_FALSE(real.isEmpty());
    // Cut anywhere: never more records than the whole file has, never a crash.
    for (qsizetype n = 0; n <= real.size(); ++n) {
        THistoryList list;
        QString error;
        ParseMorkHistory(real.left(n), list, error);
        ASSERT_LE(list.size(), 8u) << n;
    }
    // Random bytes after the header, with many of the format's own characters.
    QRandomGenerator random(32);
    const char alphabet[] = "()[]<>{}^=\\-@$:0123456789ABCDEF82 86\n";
    for (int round = 0; round < 200; ++round) {
        QByteArray text = kHeader;
        const int size = random.bounded(1, 2000);
        for (int i = 0; i < size; ++i)
            text += alphabet[random.bounded(int(sizeof alphabet - 1))];
        THistoryList list;
        QString error;
        ParseMorkHistory(text, list, error);
    }
    struct Case {
        const char* name;
        QByteArray text;
        size_t records;
        const char* error;
    };
    const QByteArray row = "[1(^82=http://a/)(^86=2)]";
    QByteArray manyValues = kHeader + "<";
    manyValues.reserve(manyValues.size() + qsizetype(MaxMorkValues) * 9 + 100);
    char pair[16];
    for (int i = 0; i <= MaxMorkValues; ++i)
        manyValues.append(pair, qsnprintf(pair, sizeof pair, "(%x=)", i));
    manyValues += ">" + row;
    QByteArray manyRows = kHeader;
    for (int i = 0; i <= MaxMorkRows; ++i)
        manyRows += row;
    const std::vector<Case> cases = {
        {"deep groups and tables", kHeader + QByteArray(500000, '{') + row + QByteArray(500000, '}'), 1, ""},
        {"nested dictionaries", kHeader + QByteArray(500000, '<') + ">" + row, 1, ""},
        {"rows opened in a row", kHeader + QByteArray(200000, '[') + row, 1, ""},
        {"unterminated value", kHeader + "[1(^82=" + QByteArray(1000000, 'x'), 0, ""},
        {"zero bytes", kHeader + "[1(^82=http://a/" + QByteArray(10, '\0') + ")(^86=2)]", 1, ""},
        {"too many values", manyValues, 0, "dictionary values"},
        {"too many rows", manyRows, size_t(MaxMorkRows), "rows"},
    };
    for (const Case& c : cases) {
        THistoryList list;
        QString error;
        ParseMorkHistory(c.text, list, error);
        EXPECT_EQ(list.size(), c.records) << c.name;
        EXPECT_TRUE(error.contains(c.error)) << c.name << " " << error.toStdString();
    }
}

TEST(MorkHistory, OversizedFileIsRefusedWithALogLine) {
    TempHome home;
    LogCapture log;
    const QString file = home.path() + "/history.dat";
    ASSERT_TRUE(WriteBytes(file, kHeader + "[1(^82=http://a/)(^86=2)]\n"));
    QFile f(file);
    ASSERT_TRUE(f.resize(MaxHistoryTextFileSize + 1)); // sparse: no real disk space
    TFirefoxHistoryTree reader(file);
    THistoryList list;
    reader.GetHistoryList(10, list);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(log.ErrorText().contains("TFirefoxHistoryTree.GetHistoryList"))
        << log.ErrorText().toStdString();
    EXPECT_TRUE(log.ErrorText().contains("larger than"));
}

} // namespace
