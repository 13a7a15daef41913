#pragma once
// Ini files read and written the way the Windows profile functions do it.
//
// - Section and key names are compared ignoring letter case; the first section of a name and the
//   first key of a name within it win, as with GetPrivateProfileString.
// - A value is the text after the first "=", with blanks around it removed and one pair of matching
//   surrounding quotes (" or ') taken off. Lines starting with ";" are comments.
// - Files with a UTF-16 byte-order mark (little or big endian) are read as UTF-16, files with the
//   UTF-8 mark or without a mark as UTF-8 (bytes that are no valid UTF-8 are read as Latin-1).
// - Writing keeps every line the change does not touch (comments, unknown sections and keys, blank
//   lines, the line ends and the encoding of the file); a new key goes after the last key of its
//   section, a new section at the end. A new file is UTF-8 with CR LF line ends.
// - Every write goes to disk at once through a temporary file and a rename, so a crash never
//   leaves a half-written file; a failed write returns false and the file stays as it was.
// - Reads see the file as it is on disk: a file that another program changed is read again.
#include <QString>
#include <QStringList>
#include <memory>

class TIniFile {
public:
    explicit TIniFile(const QString& FileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    QString FileName() const;

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    // A decimal number, or hexadecimal after "$" or "0x"; anything else gives Default.
    int ReadInteger(const QString& Section, const QString& Ident, int Default) const;
    // The value read as an integer: non-zero is true.
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;

    bool WriteString(const QString& Section, const QString& Ident, const QString& Value);
    bool WriteInteger(const QString& Section, const QString& Ident, int Value);
    bool WriteBool(const QString& Section, const QString& Ident, bool Value); // "1" or "0"

    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Ident) const;
    QStringList ReadSections() const;                            // in file order
    QStringList ReadSection(const QString& Section) const;       // key names, in file order
    QStringList ReadSectionValues(const QString& Section) const; // "key=value" lines

    bool DeleteKey(const QString& Section, const QString& Ident);
    bool EraseSection(const QString& Section);

private:
    struct TData;
    std::unique_ptr<TData> FData;
};
