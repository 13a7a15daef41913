#include "platform/ini_file.h"

#include "platform/file_utils.h"
#include "platform/locked_file.h"

#include <QFile>
#include <QMutex>
#include <QStringDecoder>
#include <QStringEncoder>
#include <optional>

namespace {

enum class TIniEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };

bool sameIniName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "[name]" -> name; nullopt for other lines.
std::optional<QString> sectionName(const QString& line) {
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

bool isComment(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(u';');
}

// Key name of a "key=value" line; nullopt for lines that are no key.
std::optional<QString> keyName(const QString& line) {
    if (isComment(line) || sectionName(line))
        return std::nullopt;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    const QString k = line.left(eq).trimmed();
    if (k.isEmpty())
        return std::nullopt;
    return k;
}

QString valueOf(const QString& line) {
    QString v = line.mid(line.indexOf(u'=') + 1).trimmed();
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

} // namespace

struct TIniFile::TData {
    QString fileName;
    mutable QMutex lock;
    mutable TFileStamp stamp;
    mutable bool loaded = false;
    mutable QStringList lines;
    mutable TIniEncoding encoding = TIniEncoding::Utf8;
    mutable QString lineEnd = QStringLiteral("\r\n");
    mutable bool finalLineEnd = true;

    void refresh() const {
        const TFileStamp now = FileStampOf(fileName);
        if (loaded && now == stamp)
            return;
        stamp = now;
        loaded = true;
        lines.clear();
        encoding = TIniEncoding::Utf8;
        lineEnd = QStringLiteral("\r\n");
        finalLineEnd = true;
        if (!now.exists)
            return;
        const std::optional<QByteArray> raw = ReadWholeFile(fileName);
        if (!raw)
            return;
        parse(*raw);
    }

    void parse(const QByteArray& raw) const {
        QString text;
        if (raw.startsWith("\xFF\xFE")) {
            encoding = TIniEncoding::Utf16LE;
            text = QStringDecoder(QStringDecoder::Utf16LE).decode(raw.mid(2));
        } else if (raw.startsWith("\xFE\xFF")) {
            encoding = TIniEncoding::Utf16BE;
            text = QStringDecoder(QStringDecoder::Utf16BE).decode(raw.mid(2));
        } else {
            QByteArray body = raw;
            if (raw.startsWith("\xEF\xBB\xBF")) {
                encoding = TIniEncoding::Utf8Bom;
                body = raw.mid(3);
            }
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text = utf8.decode(body);
            if (utf8.hasError())
                text = QString::fromLatin1(body);
        }
        if (text.isEmpty())
            return;
        const qsizetype lf = text.indexOf(u'\n');
        lineEnd =
            (lf > 0 && text.at(lf - 1) == u'\r') || lf < 0 ? QStringLiteral("\r\n") : QStringLiteral("\n");
        finalLineEnd = text.endsWith(u'\n');
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
        lines = text.split(u'\n');
        if (finalLineEnd)
            lines.removeLast();
    }

    bool save() const {
        QString text = lines.join(lineEnd);
        if (finalLineEnd && !lines.isEmpty())
            text += lineEnd;
        QByteArray bytes;
        switch (encoding) {
        case TIniEncoding::Utf16LE:
            bytes = QByteArray("\xFF\xFE", 2) + QStringEncoder(QStringEncoder::Utf16LE).encode(text);
            break;
        case TIniEncoding::Utf16BE:
            bytes = QByteArray("\xFE\xFF", 2) + QStringEncoder(QStringEncoder::Utf16BE).encode(text);
            break;
        case TIniEncoding::Utf8Bom:
            bytes = QByteArray("\xEF\xBB\xBF", 3) + text.toUtf8();
            break;
        case TIniEncoding::Utf8:
            bytes = text.toUtf8();
            break;
        }
        if (!WriteFileAtomically(fileName, bytes)) {
            loaded = false; // read the file again: the change did not reach it
            return false;
        }
        stamp = FileStampOf(fileName);
        return true;
    }

    // Index of the header line of the first section of that name, or -1.
    qsizetype findSection(const QString& section) const {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const auto name = sectionName(lines[i]);
            if (name && sameIniName(*name, section))
                return i;
        }
        return -1;
    }

    // One past the last line of the section whose header is at index header.
    qsizetype sectionEnd(qsizetype header) const {
        qsizetype i = header + 1;
        while (i < lines.size() && !sectionName(lines[i]))
            ++i;
        return i;
    }

    qsizetype findKey(qsizetype header, const QString& ident) const {
        const qsizetype end = sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i) {
            const auto key = keyName(lines[i]);
            if (key && sameIniName(*key, ident))
                return i;
        }
        return -1;
    }
};

TIniFile::TIniFile(const QString& FileName) : FData(std::make_unique<TData>()) {
    FData->fileName = FileName;
}

TIniFile::~TIniFile() = default;

QString TIniFile::FileName() const {
    return FData->fileName;
}

QString TIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) const {
    QMutexLocker guard(&FData->lock);
    FData->refresh();
    const qsizetype header = FData->findSection(Section);
    if (header < 0)
        return Default;
    const qsizetype line = FData->findKey(header, Ident);
    if (line < 0)
        return Default;
    return valueOf(FData->lines[line]);
}

int TIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default) const {
    const QString text = ReadString(Section, Ident, QString());
    if (text.isEmpty())
        return Default;
    bool ok = false;
    int value;
    if (text.startsWith(u'$'))
        value = int(text.mid(1).toUInt(&ok, 16));
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = int(text.mid(2).toUInt(&ok, 16));
    else
        value = text.toInt(&ok, 10);
    return ok ? value : Default;
}

bool TIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default) const {
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value) {
    QMutexLocker guard(&FData->lock);
    FData->refresh();
    // A value with line breaks would add lines of its own; keep it on one line.
    QString value = Value;
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString line = Ident + u'=' + value;
    qsizetype header = FData->findSection(Section);
    if (header < 0) {
        if (!FData->lines.isEmpty() && !FData->lines.last().trimmed().isEmpty())
            FData->lines.append(QString());
        FData->lines.append(u'[' + Section + u']');
        FData->lines.append(line);
        FData->finalLineEnd = true;
        return FData->save();
    }
    const qsizetype existing = FData->findKey(header, Ident);
    if (existing >= 0) {
        const QString old = FData->lines[existing];
        FData->lines[existing] = old.left(old.indexOf(u'=')).trimmed() + u'=' + value;
        return FData->save();
    }
    // After the last non-blank line of the section.
    qsizetype at = FData->sectionEnd(header);
    while (at > header + 1 && FData->lines[at - 1].trimmed().isEmpty())
        --at;
    FData->lines.insert(at, line);
    if (at == FData->lines.size() - 1)
        FData->finalLineEnd = true;
    return FData->save();
}

bool TIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value) {
    return WriteString(Section, Ident, QString::number(Value));
}

bool TIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value) {
    return WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString& Section) const {
    QMutexLocker guard(&FData->lock);
    FData->refresh();
    return FData->findSection(Section) >= 0;
}

bool TIniFile::ValueExists(const QString& Section, const QString& Ident) const {
    QMutexLocker guard(&FData->lock);
    FData->refresh();
    const qsizetype header = FData->findSection(Section);
    return header >= 0 && FData->findKey(header, Ident) >= 0;
}

QStringList TIniFile::ReadSections() const {
    QMutexLocker guard(&FData->lock);
    FData->refresh();
    QStringList result;
    for (const QString& line : FData->lines) {
        const auto name = sectionName(line);
        if (!name)
            continue;
        bool known = false;
        for (const QString& s : result)
            known = known || sameIniName(s, *name);
        if (!known)
            result.append(*name);
    }
    return result;
}

QStringList TIniFile::ReadSection(const QString& Section) const {
    QMutexLocker guard(&FData->lock);
    FData->refresh();
    QStringList result;
    const qsizetype header = FData->findSection(Section);
    if (header < 0)
        return result;
    const qsizetype end = FData->sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const auto key = keyName(FData->lines[i]);
        if (!key)
            continue;
        bool known = false;
        for (const QString& k : result)
            known = known || sameIniName(k, *key);
        if (!known)
            result.append(*key);
    }
    return result;
}

QStringList TIniFile::ReadSectionValues(const QString& Section) const {
    QStringList result;
    for (const QString& key : ReadSection(Section))
        result.append(key + u'=' + ReadString(Section, key, QString()));
    return result;
}

bool TIniFile::DeleteKey(const QString& Section, const QString& Ident) {
    QMutexLocker guard(&FData->lock);
    FData->refresh();
    const qsizetype header = FData->findSection(Section);
    if (header < 0)
        return true;
    const qsizetype line = FData->findKey(header, Ident);
    if (line < 0)
        return true;
    FData->lines.removeAt(line);
    return FData->save();
}

bool TIniFile::EraseSection(const QString& Section) {
    QMutexLocker guard(&FData->lock);
    FData->refresh();
    const qsizetype header = FData->findSection(Section);
    if (header < 0)
        return true;
    const qsizetype end = FData->sectionEnd(header);
    FData->lines.remove(header, end - header);
    return FData->save();
}
