#include "platform/date_time.h"
#include "platform/guid.h"

#include <gtest/gtest.h>

TEST(Guid, WindowsMemoryOrderAndText) {
    const TGUID g = TGUID::FromString("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EXPECT_EQ(g.ToBytes().toHex(), QByteArray("33221100554477668899aabbccddeeff"));
    EXPECT_EQ(g.ToString(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EXPECT_EQ(TGUID::FromBytes(g.ToBytes()), g);
    // QUuid keeps the same fields; its RFC 4122 bytes are big-endian and differ.
    EXPECT_EQ(g.ToQUuid(), QUuid("{00112233-4455-6677-8899-aabbccddeeff}"));
    EXPECT_EQ(TGUID::FromQUuid(g.ToQUuid()), g);
    EXPECT_NE(g.ToQUuid().toRfc4122(), g.ToBytes());
    EXPECT_EQ(TGUID::FromString("00112233-4455-6677-8899-aabbccddeeff"), g);
}

TEST(Guid, MalformedAndEdgeBytes) {
    for (const char* bad : {"", "{}", "{00112233-4455-6677-8899-AABBCCDDEEF}",
                            "{0011223G-4455-6677-8899-AABBCCDDEEFF}", "00112233+4455-6677-8899-AABBCCDDEEFF"})
        EXPECT_FALSE(TGUID::TryParse(bad).has_value()) << bad;
    EXPECT_TRUE(TGUID::FromString("junk").IsNull());
    EXPECT_TRUE(TGUID::FromBytes(QByteArray(15, 'x')).IsNull());
    // Trailing 0x00 and 0x20 bytes are data.
    QByteArray raw(16, '\x20');
    raw[15] = '\0';
    EXPECT_EQ(TGUID::FromBytes(raw).ToBytes(), raw);
    const TGUID a = TGUID::Create(), b = TGUID::Create();
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.IsNull());
}

TEST(DateTime, DelphiRoundingAndDays) {
    EXPECT_EQ(DelphiRound(2.5), 2);
    EXPECT_EQ(DelphiRound(3.5), 4);
    EXPECT_EQ(DelphiRound(-2.5), -2);
    EXPECT_EQ(DelphiRound(2.4999), 2);
    EXPECT_EQ(EncodeDateTime(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDateTime(1900, 1, 1, 12), 2.5);
    const QDateTime dt(QDate(2010, 3, 5), QTime(14, 7, 9, 42), Qt::UTC);
    EXPECT_EQ(QDateTimeFromDateTime(DateTimeFromQDateTime(dt)), dt);
    // 1601-01-01 is file time 0.
    EXPECT_EQ(DateTimeToFileTime(EncodeDateTime(1601, 1, 1)), 0u);
    EXPECT_EQ(DateTimeToFileTime(0.0), 109205ull * 864000000000ull);
}
