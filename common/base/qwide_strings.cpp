#include "common/base/qwide_strings.h"

#include <QChar>
#include <array>
#include <mutex>

namespace {
std::array<char16_t, 65536> g_upper;
std::once_flag g_upperOnce;

const std::array<char16_t, 65536>& upperTable() {
    std::call_once(g_upperOnce, [] {
        for (uint32_t c = 0; c < 65536; ++c) {
            const char16_t u = char16_t(c);
            g_upper[c] = QChar::isSurrogate(u) ? u : char16_t(QChar::toUpper(char32_t(u)));
        }
    });
    return g_upper;
}

constexpr std::array<uint32_t, 256> makeCrc32Table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrc32Table = makeCrc32Table();
} // namespace

void InitializeUpperCaseTable() {
    upperTable();
}

char16_t QWideUpperChar(char16_t c) {
    return upperTable()[c];
}

QString QWideUpperCase(const QString& S) {
    const auto& t = upperTable();
    QString r(S.size(), Qt::Uninitialized);
    const QChar* src = S.constData();
    QChar* dst = r.data();
    for (qsizetype i = 0; i < S.size(); ++i)
        dst[i] = QChar(t[src[i].unicode()]);
    return r;
}

bool QWideSameText(const QString& A, const QString& B) {
    if (A.size() != B.size())
        return false;
    const auto& t = upperTable();
    const QChar* a = A.constData();
    const QChar* b = B.constData();
    for (qsizetype i = 0; i < A.size(); ++i)
        if (t[a[i].unicode()] != t[b[i].unicode()])
            return false;
    return true;
}

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t len) {
    for (size_t i = 0; i < len; ++i)
        crc = kCrc32Table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t QWideStringCRC32(const QString& S, bool IgnoreCase) {
    if (S.isEmpty())
        return 0;
    const auto& t = upperTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (const QChar ch : S) {
        const char16_t u = IgnoreCase ? t[ch.unicode()] : ch.unicode();
        const uint8_t bytes[2] = {uint8_t(u & 0xFF), uint8_t(u >> 8)};
        crc = Crc32Update(crc, bytes, 2);
    }
    return crc ^ 0xFFFFFFFFu;
}
