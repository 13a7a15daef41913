#include "platform/url_opener.h"

#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Each address as a favorite may hold it, and what the opener gets: the address encoded as
// browsers encode it, or nothing (refused).
TEST(URLOpener, WebAddressesReachTheOpenerEncodedAsBrowsersTakeThem) {
    QStringList opened;
    SetURLOpenerHookForTests([&](const QString& address) {
        opened.append(address);
        return true;
    });
    const struct {
        const char* address;
        const char* handed; // nullptr: refused
    } cases[] = {
        {"http://127.0.0.1:8998/", "http://127.0.0.1:8998/"},
        {"HTTPS://example.org/a?b=c&d=e", "https://example.org/a?b=c&d=e"},
        {"ftp://ftp.example.org/pub/", "ftp://ftp.example.org/pub/"},
        // What browsers accept and encode.
        {"http://example.org/a|b c", "http://example.org/a%7Cb%20c"},
        {"http://example.org/{x}\"^<y>`\\", "http://example.org/%7Bx%7D%22%5E%3Cy%3E%60%5C"},
        {"http://example.org/?q=a b&r=100%&s=%zz#f|g", "http://example.org/?q=a%20b&r=100%25&s=%25zz#f%7Cg"},
        {"http://example.org/50%25/%e4%b8%ad%", "http://example.org/50%25/%E4%B8%AD%25"},
        {"  http://example.org/x  ", "http://example.org/x"},
        {"http://[::1]:8080/a b", "http://[::1]:8080/a%20b"},
        // Refused: other schemes, what could become an option, no host, a host a browser would
        // not reach, line breaks and control characters.
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"mailto:someone@example.org", nullptr},
        {"-remote http://x/", nullptr},
        {"--new-window http://x/", nullptr},
        {"http://a b/", nullptr},
        {"http://a|b/", nullptr},
        {"http://x/\n--new-window", nullptr},
        {"http://x/\ta", nullptr},
        {"http:///nohost", nullptr},
        {"", nullptr},
        {"example.org", nullptr},
    };
    for (const auto& c : cases) {
        opened.clear();
        const QString address = QString::fromUtf8(c.address);
        const bool opens = c.handed != nullptr;
        EXPECT_EQ(IsOpenableURL(address), opens) << c.address;
        EXPECT_EQ(BrowserAddress(address), opens ? QString::fromUtf8(c.handed) : QString()) << c.address;
        EXPECT_EQ(OpenURL(address), opens) << c.address;
        EXPECT_EQ(opened, opens ? QStringList{QString::fromUtf8(c.handed)} : QStringList()) << c.address;
    }
    // Non-Latin addresses go out in ASCII, as one argument.
    opened.clear();
    EXPECT_TRUE(OpenURL(QString::fromUtf8("http://пример.рф/путь?q=a b")));
    EXPECT_EQ(opened, QStringList{"http://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C?q=a%20b"});
    SetURLOpenerHookForTests(nullptr);
}

// The opener program gets the encoded address as its one argument (no shell in between).
TEST(URLOpener, TheOpenerProgramGetsTheEncodedAddressAsItsOnlyArgument) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath("opener.sh");
    const QString record = dir.filePath("arguments");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\n"
                               "mv '%1.tmp' '%1'\n")
                    .arg(record)
                    .toUtf8());
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray before = qgetenv("QUARN_URL_OPENER");
    qputenv("QUARN_URL_OPENER", script.toUtf8());
    const bool opened = OpenURL(QStringLiteral("http://example.org/a|b c;$(touch x)"));
    qputenv("QUARN_URL_OPENER", before);
    ASSERT_TRUE(opened);
    QFile out(record);
    ASSERT_TRUE(WaitFor([&] { return out.exists(); })); // the opener runs detached
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()),
              QStringLiteral("http://example.org/a%7Cb%20c;$(touch%20x)\n"));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("x")));
}
