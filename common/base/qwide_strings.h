#pragma once
// Case-insensitive names through a 65,536-entry upper-case table of UTF-16 code units, and a
// CRC-32 of a string used as an in-memory hash key of names.
//
// Each code unit maps on its own to its simple upper-case form; units without a single-unit upper
// case (and surrogates) map to themselves, so folding never changes a length.
#include <QString>
#include <cstdint>

void InitializeUpperCaseTable(); // idempotent; also runs on first use
char16_t QWideUpperChar(char16_t c);

QString QWideUpperCase(const QString& S);
bool QWideSameText(const QString& A, const QString& B);
uint32_t QWideStringCRC32(const QString& S, bool IgnoreCase);
inline uint32_t QWideTextCRC32(const QString& S) {
    return QWideStringCRC32(S, true);
}

// The standard reflected CRC-32 (polynomial 0xEDB88320, the one of zlib and PNG) continued over bytes.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t len);
