#include "common/base/check_sum.h"

#include <array>

namespace {
constexpr std::array<uint64_t, 256> makeTable() {
    std::array<uint64_t, 256> t{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xC96C5795D7870F42ull : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint64_t, 256> kTable = makeTable();
} // namespace

void InitializeCRC64Table() {}

uint64_t Crc64Update(uint64_t crc, const uint8_t* data, size_t len) {
    for (size_t i = 0; i < len; ++i)
        crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint64_t WideStringCRC64(const QString& S) {
    const qsizetype n = S.size();
    if (n == 0)
        return 1;
    uint64_t crc = 1;
    // Byte k of the buffer: unit k/2, low byte when k is even. Bytes 1 .. 2n.
    for (qsizetype k = 1; k <= 2 * n; ++k) {
        const qsizetype unit = k / 2;
        const char16_t u = unit < n ? S.at(unit).unicode() : char16_t(0);
        const uint8_t b = (k % 2 == 0) ? uint8_t(u & 0xFF) : uint8_t(u >> 8);
        crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}
