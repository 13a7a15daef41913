#pragma once
// Character and string helpers of the full-text index. Public API: stable.
//
// Letters and case follow Unicode rules: a UTF-16 code unit is a letter when its Unicode general
// category is one of the letter categories (Lu, Ll, Lt, Lm, Lo). Each code unit is tested alone,
// so the halves of a surrogate pair are never letters.
#include <QString>
#include <vector>

std::vector<char16_t> WideStrToCharArray(const QString& Text);
// Case-sensitive comparison by the user's locale: negative, 0 or positive.
int WideCompare(const QString& A, const QString& B);
// The code unit lower-cased by Unicode's simple case mapping (unchanged when it has none).
char16_t WideLowerChar(char16_t C);
bool IsWideLetter(char16_t C);
// Count characters of Chars from StartIndex (0-based) as a string.
QString CharArrayToWideStr(const char16_t* Chars, int StartIndex, int Count);
inline QString CharArrayToWideStr(const std::vector<char16_t>& Chars, int StartIndex, int Count) {
    return CharArrayToWideStr(Chars.data(), StartIndex, Count);
}
inline QString IfThenWide(bool Condition, const QString& A, const QString& B) {
    return Condition ? A : B;
}
