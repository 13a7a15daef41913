#include "platform/guid.h"

#include <cstring>

TGUID TGUID::Create() {
    return FromQUuid(QUuid::createUuid());
}

bool TGUID::IsNull() const {
    return *this == TGUID{};
}

std::array<uint8_t, 16> TGUID::Bytes() const {
    std::array<uint8_t, 16> p;
    p[0] = uint8_t(D1);
    p[1] = uint8_t(D1 >> 8);
    p[2] = uint8_t(D1 >> 16);
    p[3] = uint8_t(D1 >> 24);
    p[4] = uint8_t(D2);
    p[5] = uint8_t(D2 >> 8);
    p[6] = uint8_t(D3);
    p[7] = uint8_t(D3 >> 8);
    std::memcpy(p.data() + 8, D4.data(), 8);
    return p;
}

QByteArray TGUID::ToBytes() const {
    const std::array<uint8_t, 16> p = Bytes();
    return QByteArray(reinterpret_cast<const char*>(p.data()), int(p.size()));
}

TGUID TGUID::FromBytes(const char* bytes16) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes16);
    TGUID g;
    g.D1 = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    g.D2 = uint16_t(p[4] | p[5] << 8);
    g.D3 = uint16_t(p[6] | p[7] << 8);
    std::memcpy(g.D4.data(), p + 8, 8);
    return g;
}

TGUID TGUID::FromBytes(const QByteArray& bytes) {
    if (bytes.size() != 16)
        return {};
    return FromBytes(bytes.constData());
}

QString TGUID::ToString() const {
    return QString::asprintf("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", D1, D2, D3, D4[0], D4[1],
                             D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
}

std::optional<TGUID> TGUID::TryParse(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith('{') && t.endsWith('}'))
        t = t.mid(1, t.size() - 2);
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
        return std::nullopt;
    const QString hex = QString(t).remove('-');
    if (hex.size() != 32)
        return std::nullopt;
    uint8_t b[16];
    for (int i = 0; i < 16; ++i) {
        bool ok = false;
        b[i] = uint8_t(hex.mid(i * 2, 2).toUInt(&ok, 16));
        if (!ok)
            return std::nullopt;
    }
    TGUID g;
    g.D1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    g.D2 = uint16_t(b[4] << 8 | b[5]);
    g.D3 = uint16_t(b[6] << 8 | b[7]);
    std::memcpy(g.D4.data(), b + 8, 8);
    return g;
}

TGUID TGUID::FromString(const QString& text) {
    return TryParse(text).value_or(TGUID{});
}

QUuid TGUID::ToQUuid() const {
    return QUuid(D1, D2, D3, D4[0], D4[1], D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
}

TGUID TGUID::FromQUuid(const QUuid& u) {
    TGUID g;
    g.D1 = u.data1;
    g.D2 = u.data2;
    g.D3 = u.data3;
    std::memcpy(g.D4.data(), u.data4, 8);
    return g;
}

size_t qHash(const TGUID& g, size_t seed) noexcept {
    // The hash of the byte form (as qHash of its QByteArray), without making one.
    const std::array<uint8_t, 16> p = g.Bytes();
    return qHashBits(p.data(), p.size(), seed);
}
