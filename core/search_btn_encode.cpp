#include "core/search_btn_encode.h"

QByteArray URLEncode(const QByteArray& Bytes) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(Bytes.size() * 3);
    for (char ch : Bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '!' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' ||
                          c == '_' || c == '~';
        if (kept) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

QString SearchButtonAddress(const QString& Link, const QString& Words) {
    QString result = Link;
    const int at = int(result.indexOf(QStringLiteral("<search>")));
    if (at >= 0)
        result.replace(at, 8, QString::fromLatin1(URLEncode(Words.toUtf8())));
    return result;
}
