#pragma once
// CRC-64 of a string: the password digest ("PasswdCRC") the online service compares.
//
// Reflected ECMA-182 polynomial (0xC96C5795D7870F42, the table of the xz format), start value 1,
// no final exclusive-or, taken over bytes 1 to 2n of the UTF-16LE buffer of an n-unit string
// including its terminating NUL: the low byte of the first unit is left out and the low byte of
// the NUL (always 0) is taken. The service relies on exactly this byte range. Empty string: 1.
#include <QString>
#include <cstdint>

void InitializeCRC64Table(); // idempotent; also runs on first use
uint64_t WideStringCRC64(const QString& S);

// Continues a CRC-64 over bytes with the same table (no start value or final xor applied).
uint64_t Crc64Update(uint64_t crc, const uint8_t* data, size_t len);
