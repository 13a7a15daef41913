#pragma once
// The project's GUID: the 16 bytes in Windows memory order (Data1, Data2, Data3 little-endian,
// then Data4 as stored), text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
#include <QByteArray>
#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <array>
#include <cstdint>
#include <optional>

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    std::array<uint8_t, 8> D4{};

    static TGUID Null() { return {}; }
    static TGUID Create(); // a new random (version 4) GUID
    bool IsNull() const;

    // 16 bytes in Windows memory order; FromBytes needs exactly 16 bytes (else the null GUID).
    QByteArray ToBytes() const;
    std::array<uint8_t, 16> Bytes() const; // the same, without an allocation
    static TGUID FromBytes(const QByteArray& bytes);
    static TGUID FromBytes(const char* bytes16);

    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
    QString ToString() const;
    // Accepts the braced form, with or without braces, any letter case; nullopt when malformed.
    static std::optional<TGUID> TryParse(const QString& text);
    // As TryParse, the null GUID when malformed.
    static TGUID FromString(const QString& text);

    // QUuid keeps the same fields (data1..data4), so conversion is field by field.
    QUuid ToQUuid() const;
    static TGUID FromQUuid(const QUuid& uuid);

    friend bool operator==(const TGUID&, const TGUID&) = default;
    // The order of the byte forms (ordered sets and maps hold many GUIDs: no allocation here).
    friend bool operator<(const TGUID& a, const TGUID& b) { return a.Bytes() < b.Bytes(); }
};

size_t qHash(const TGUID& g, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(TGUID)
