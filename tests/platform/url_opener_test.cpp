#include "platform/url_opener.h"

#include <gtest/gtest.h>

TEST(URLOpener, OnlyWebAndFtpAddressesReachTheOpener) {
    QStringList opened;
    SetURLOpenerHookForTests([&](const QString& address) {
        opened.append(address);
        return true;
    });
    const struct {
        const char* address;
        bool opens;
    } cases[] = {
        {"http://127.0.0.1:8998/", true},
        {"HTTPS://example.org/a?b=c&d=e", true},
        {"ftp://ftp.example.org/pub/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.org", false},
        {"-remote http://x/", false},
        {"http://a b/", false},
        {"http://x/\n--new-window", false},
        {"http:///nohost", false},
        {"", false},
        {"example.org", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsOpenableURL(c.address), c.opens) << c.address;
        EXPECT_EQ(OpenURL(c.address), c.opens) << c.address;
    }
    EXPECT_EQ(opened, QStringList({"http://127.0.0.1:8998/", "https://example.org/a?b=c&d=e",
                                   "ftp://ftp.example.org/pub/"}));
    // Non-Latin addresses go out encoded, as one argument.
    opened.clear();
    EXPECT_TRUE(OpenURL(QString::fromUtf8("http://пример.рф/путь?q=a b").remove(' ')));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_FALSE(opened[0].contains(QChar(u'п')));
    SetURLOpenerHookForTests(nullptr);
}
