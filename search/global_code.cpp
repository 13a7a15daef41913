#include "search/global_code.h"

#include <QChar>

std::vector<char16_t> WideStrToCharArray(const QString& Text) {
    const auto* p = reinterpret_cast<const char16_t*>(Text.utf16());
    return std::vector<char16_t>(p, p + Text.size());
}

int WideCompare(const QString& A, const QString& B) {
    return QString::localeAwareCompare(A, B);
}

char16_t WideLowerChar(char16_t C) {
    if (C < 0x80)
        return (C >= u'A' && C <= u'Z') ? char16_t(C + 32) : C;
    const char32_t lower = QChar::toLower(char32_t(C));
    if (lower != C)
        return lower <= 0xFFFF ? char16_t(lower) : C;
    // Letters whose lower case is longer than one unit (U+0130): the first unit of the full mapping.
    const QChar::Category cat = QChar::category(char32_t(C));
    if (cat == QChar::Letter_Uppercase || cat == QChar::Letter_Titlecase) {
        const QString full = QString(QChar(C)).toLower();
        if (!full.isEmpty())
            return full.at(0).unicode();
    }
    return C;
}

bool IsWideLetter(char16_t C) {
    return QChar::isLetter(C);
}

QString CharArrayToWideStr(const char16_t* Chars, int StartIndex, int Count) {
    if (Count <= 0)
        return QString();
    return QString(reinterpret_cast<const QChar*>(Chars + StartIndex), Count);
}
