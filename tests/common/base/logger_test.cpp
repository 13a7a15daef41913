#include "common/base/logger.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace {
QByteArray utf16le(const QString& s) {
    QByteArray out;
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TLogger::SetClockForTests([] { return QDateTime(QDate(2010, 3, 5), QTime(14, 7, 9, 42)); });
    }
    void TearDown() override {
        TLogger::SetClockForTests(nullptr);
        SetGlobalLogger(nullptr);
    }
    QString path(const char* name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};
} // namespace

TEST_F(LoggerTest, FirstLineIsBomAndExactUtf16Line) {
    TLogger log(path("debug.log"), path("error.log"));
    log.ErrorLog("TDBSession.Commit", QStringLiteral("Ошибка ✓ \U0001F600"));
    const QByteArray expected =
        QByteArray("\xFF\xFE", 2) +
        utf16le(QStringLiteral("05.03.2010 14:07:09:042|TDBSession.Commit|Ошибка ✓ \U0001F600\r\n"));
    EXPECT_EQ(readAll(path("error.log")), expected);
    EXPECT_FALSE(QFile::exists(path("debug.log")));
}

TEST_F(LoggerTest, WritersAndEmptyFields) {
    TLogger log(path("debug.log"), path("error.log"));
    log.ErrorLog("", "");
    log.DebugLog("uUnit", "Method", "text");
    log.EventLog("event");
    EXPECT_EQ(readAll(path("error.log")).mid(2), utf16le("05.03.2010 14:07:09:042||\r\n"));
    EXPECT_EQ(readAll(path("debug.log")).mid(2),
              utf16le("05.03.2010 14:07:09:042|uUnit|Method|text\r\n05.03.2010 14:07:09:042|event\r\n"));
}

// A full file is set aside as "<name>.1" (replacing the one before) and a new one begins: what it
// held stays readable however many lines come after it.
TEST_F(LoggerTest, AFileOfMoreThanOneMillionBytesIsSetAsideAndANewOneBegins) {
    TLogger log(path("debug.log"), path("error.log"));
    const QByteArray line = QByteArray("\xFF\xFE", 2) + utf16le("05.03.2010 14:07:09:042|m|e\r\n");
    for (qint64 size : {qint64(1000000), qint64(1000001)}) {
        QFile f(path("error.log"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(size, 'x'));
        f.close();
        log.ErrorLog("m", "e");
        if (size == 1000000) {
            EXPECT_EQ(QFileInfo(path("error.log")).size(), size + line.size() - 2);
            EXPECT_FALSE(QFile::exists(path("error.log.1")));
        } else {
            EXPECT_EQ(readAll(path("error.log")), line);
            EXPECT_EQ(readAll(path("error.log.1")), QByteArray(size, 'x'));
        }
    }
    // The debug log the same way; an older ".1" is replaced.
    for (char fill : {'a', 'b'}) {
        QFile f(path("debug.log"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(1000001, fill));
        f.close();
        log.DebugLog("u", "m", "t");
        EXPECT_EQ(readAll(path("debug.log.1")), QByteArray(1000001, fill));
        EXPECT_EQ(readAll(path("debug.log")),
                  QByteArray("\xFF\xFE", 2) + utf16le("05.03.2010 14:07:09:042|u|m|t\r\n"));
    }
    // EventLog without the size check appends to an oversized file.
    QFile f(path("debug.log"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1000001, 'x'));
    f.close();
    log.EventLog("e", false);
    EXPECT_GT(QFileInfo(path("debug.log")).size(), 1000001);
    EXPECT_EQ(readAll(path("debug.log.1")), QByteArray(1000001, 'b'));
}

TEST_F(LoggerTest, OversizedReadOnlyFileIsSetAsideAndMissingFolderIsSilent) {
    TLogger log(path("debug.log"), path("error.log"));
    QFile f(path("error.log"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1000001, 'x'));
    f.close();
    QFile::setPermissions(path("error.log"), QFile::ReadOwner);
    log.ErrorLog("m", "e");
    EXPECT_EQ(QFileInfo(path("error.log")).size(), 2 + utf16le("05.03.2010 14:07:09:042|m|e\r\n").size());
    EXPECT_EQ(QFileInfo(path("error.log.1")).size(), 1000001);

    TLogger nowhere(path("no/such/debug.log"), path("no/such/error.log"));
    nowhere.ErrorLog("m", "e"); // must neither throw nor create anything
    EXPECT_FALSE(QFile::exists(path("no/such/error.log")));
}

TEST_F(LoggerTest, GlobalLoggerAndNoLoggerNoLine) {
    ErrorLog("m", "before"); // no logger yet: nothing happens
    SetGlobalLogger(new TLogger(path("debug.log"), path("error.log")));
    ErrorLog("m", "during");
    SetGlobalLogger(nullptr);
    ErrorLog("m", "after");
    EXPECT_EQ(readAll(path("error.log")).mid(2), utf16le("05.03.2010 14:07:09:042|m|during\r\n"));
}

TEST_F(LoggerTest, CaughtExceptionsAreLoggedByTheirMessage) {
    SetGlobalLogger(new TLogger(path("debug.log"), path("error.log")));
    ErrorLog("TA.B", std::runtime_error("k\xc3\xb6nnen"));
    try {
        throw std::out_of_range("range");
    } catch (...) {
        ErrorLog("TA.C", std::current_exception());
    }
    try {
        throw 42;
    } catch (...) {
        ErrorLog("TA.D", std::current_exception());
    }
    SetGlobalLogger(nullptr);
    EXPECT_EQ(readAll(path("error.log")).mid(2),
              utf16le(QString::fromUtf8("05.03.2010 14:07:09:042|TA.B|k\xc3\xb6nnen\r\n"
                                        "05.03.2010 14:07:09:042|TA.C|range\r\n"
                                        "05.03.2010 14:07:09:042|TA.D|unknown exception\r\n")));
}

TEST_F(LoggerTest, ConcurrentWritersNeverInterleave) {
    TLogger log(path("debug.log"), path("error.log"));
    const QString a(200, QChar('A')), b(200, QChar('B'));
    std::thread t1([&] {
        for (int i = 0; i < 200; ++i)
            log.ErrorLog("t1", a);
    });
    std::thread t2([&] {
        for (int i = 0; i < 200; ++i)
            log.ErrorLog("t2", b);
    });
    t1.join();
    t2.join();
    const QByteArray all = readAll(path("error.log")).mid(2);
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(all.constData()), all.size() / 2);
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 400);
    for (const QString& l : lines)
        EXPECT_TRUE(l.endsWith("|t1|" + a) || l.endsWith("|t2|" + b));
}

// Two loggers on one file (as two programs would have): the file is opened for appending, so no
// line overwrites another's, although the loggers do not share a lock.
TEST_F(LoggerTest, TwoLoggersOnOneFileLoseNoLine) {
    TLogger first(path("debug.log"), path("error.log"));
    TLogger second(path("debug.log"), path("error.log"));
    const QString a(100, QChar('A')), b(100, QChar('B'));
    std::thread t1([&] {
        for (int i = 0; i < 400; ++i)
            first.ErrorLog("first", a);
    });
    std::thread t2([&] {
        for (int i = 0; i < 400; ++i)
            second.ErrorLog("second", b);
    });
    t1.join();
    t2.join();
    const QByteArray all = readAll(path("error.log"));
    ASSERT_TRUE(all.startsWith("\xFF\xFE"));
    const QByteArray body = all.mid(2);
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()), body.size() / 2);
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 800);
    EXPECT_EQ(lines.filter("|first|" + a).size(), 400);
    EXPECT_EQ(lines.filter("|second|" + b).size(), 400);
}

TEST_F(LoggerTest, LogsAreTheUsersAloneWhateverTheFileModeMask) {
    // Under a mask that lets everyone read, a new log is still the user's alone.
    const mode_t before = ::umask(0);
    {
        TLogger log(path("debug.log"), path("error.log"));
        log.ErrorLog("TMainForm.Create", "the address https://example.org/private");
        log.DebugLog("uUnit", "Method", "text");
    }
    ::umask(before);
    for (const char* name : {"error.log", "debug.log"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path(name)).constData(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    // A log an earlier version left readable to others is made the user's alone when opened.
    ASSERT_EQ(::chmod(QFile::encodeName(path("error.log")).constData(), 0644), 0);
    TLogger again(path("debug.log"), path("error.log"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path("error.log")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
