#include "common/base/check_sum.h"
#include "common/base/qwide_strings.h"

#include <gtest/gtest.h>

// Expected values were computed outside the code under test: CRC-32 with Python's zlib.crc32 over
// the UTF-16LE bytes, CRC-64 with a bit-by-bit Python loop over bytes 1..2n of the buffer.
struct CrcCase {
    const char16_t* text;
    uint32_t crc32;      // case kept
    uint32_t crc32Upper; // of the upper-cased text
    uint64_t crc64;
};

class CrcTable : public ::testing::TestWithParam<CrcCase> {};

TEST_P(CrcTable, MatchesIndependentValues) {
    const CrcCase& c = GetParam();
    const QString s = QString::fromUtf16(c.text);
    EXPECT_EQ(QWideStringCRC32(s, false), c.crc32);
    EXPECT_EQ(QWideStringCRC32(s, true), c.crc32Upper);
    EXPECT_EQ(QWideTextCRC32(s), c.crc32Upper);
    EXPECT_EQ(WideStringCRC64(s), c.crc64);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, CrcTable,
    ::testing::Values(CrcCase{u"a", 0x3d3f4819u, 0xa8bb6cbbu, 0x54e979925cd0f10dull},
                      CrcCase{u"ab", 0xf515465fu, 0xc0a3cdc3u, 0x2ab307b242741c59ull},
                      CrcCase{u"Hello, World", 0x75cb8b07u, 0x66bd667eu, 0x0d6f5c10db5cf046ull},
                      CrcCase{u"Привет", 0x6d5db4a0u, 0x87af1329u, 0x2e569653aae9a3fdull},
                      CrcCase{u"Ελλάδα", 0x3e5bcb97u, 0x1bf107ddu, 0x8c2016e2198665afull},
                      CrcCase{u"\U0001F600x", 0xd0526a8cu, 0x45d64e2eu, 0x865d9f6e9a1a61ddull},
                      CrcCase{u"password123", 0xce3a5f35u, 0x755e9c16u, 0xfe702af6b8bdc3acull}));

TEST(Checksum, EmptyStrings) {
    EXPECT_EQ(QWideStringCRC32(QString(), false), 0u);
    EXPECT_EQ(QWideStringCRC32(QString(), true), 0u);
    EXPECT_EQ(WideStringCRC64(QString()), 1u);
}

TEST(Checksum, Crc64TableIsTheXzTable) {
    // The published check value of CRC-64/XZ: all-ones start and final xor over "123456789".
    const char* check = "123456789";
    const uint64_t crc = Crc64Update(~0ull, reinterpret_cast<const uint8_t*>(check), 9) ^ ~0ull;
    EXPECT_EQ(crc, 0x995DC9BBDF1939FAull);
}

TEST(Checksum, Crc64SkipsTheFirstByteAndTakesTheNulByte) {
    // "a" processes exactly 00 00 from the start value 1.
    const uint8_t zeros[2] = {0, 0};
    EXPECT_EQ(WideStringCRC64(QStringLiteral("a")), Crc64Update(1, zeros, 2));
    const uint8_t ab[4] = {0x00, 0x62, 0x00, 0x00};
    EXPECT_EQ(WideStringCRC64(QStringLiteral("ab")), Crc64Update(1, ab, 4));
    // Strings that differ only in the low byte of their first unit share a digest.
    EXPECT_EQ(WideStringCRC64(QStringLiteral("axyz")), WideStringCRC64(QStringLiteral("bxyz")));
    EXPECT_NE(WideStringCRC64(QStringLiteral("xa")), WideStringCRC64(QStringLiteral("xb")));
}
