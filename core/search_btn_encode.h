#pragma once
// Percent-encoding of search words for a search button's address template: every byte outside
// A-Z, a-z, 0-9 and ! ' ( ) * - . _ ~ becomes "%" and two upper-case hexadecimal digits. The
// favorites window encodes the words as UTF-8 first and puts the result in place of the first
// "<search>" of the button's link.
#include <QByteArray>
#include <QString>

QByteArray URLEncode(const QByteArray& Bytes);
// The button's link with its first "<search>" replaced by the encoded words (UTF-8).
QString SearchButtonAddress(const QString& Link, const QString& Words);
