#include "common/bookmarks/history_mork.h"

#include "common/base/logger.h"
#include "common/bookmarks/exchange_services.h"
#include "platform/firefox_profiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

const QByteArray kMorkMarker = "<!-- <mdb:mork:z v=\"1.4\"/>";
const char* kUnknownAtom = "!!!! ERROR !!!!";
const QByteArray kUrlColumn = "82";
const QByteArray kVisitCountColumn = "86";

bool isBlank(char c) {
    return uchar(c) <= ' ';
}

QByteArray trimmed(const QByteArray& ALine) {
    qsizetype b = 0, e = ALine.size();
    while (b < e && isBlank(ALine[b]))
        ++b;
    while (e > b && isBlank(ALine[e - 1]))
        --e;
    return ALine.mid(b, e - b);
}

// The joined text of the lines after the first two (see the header).
QByteArray joinLines(const QByteArray& AText, bool& AMarked) {
    QByteArray buffer;
    int line = 0;
    qsizetype start = 0;
    const qsizetype size = AText.size();
    while (start <= size) {
        qsizetype end = start;
        while (end < size && AText[end] != '\n' && AText[end] != '\r')
            ++end;
        const QByteArray text = AText.mid(start, end - start);
        if (line == 0) {
            AMarked = text.contains(kMorkMarker);
            if (!AMarked)
                return QByteArray();
        } else if (line > 1) {
            buffer += trimmed(text);
            if (buffer.endsWith('\\'))
                buffer.chop(1);
        }
        ++line;
        if (end >= size)
            break;
        start = end + (AText[end] == '\r' && end + 1 < size && AText[end + 1] == '\n' ? 2 : 1);
    }
    return buffer;
}

class EMorkStop {
public:
    QString Why;
};

// A reading position over the joined text; every access is checked against its end.
class TMorkScanner {
public:
    explicit TMorkScanner(const QByteArray& AText) : FText(AText) {}
    bool AtEnd() const { return FPos >= FText.size(); }
    char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
    char Next() { return AtEnd() ? '\0' : FText[FPos++]; }
    // Text up to (not including) one of the stop characters; a backslash makes the next character
    // literal when AEscapes. Stops at the end of the text (AFound false).
    QByteArray Until(const char* AStops, bool AEscapes, bool& AFound) {
        QByteArray out;
        AFound = false;
        qsizetype run = FPos; // start of the characters not yet copied
        while (FPos < FText.size()) {
            const char c = FText[FPos];
            if (AEscapes && c == '\\') {
                out.append(FText.constData() + run, FPos - run);
                ++FPos;
                if (FPos < FText.size())
                    out += FText[FPos++];
                run = FPos;
                continue;
            }
            if (c != '\0' && strchr(AStops, c)) {
                AFound = true;
                break;
            }
            ++FPos;
        }
        out.append(FText.constData() + run, FPos - run);
        return out;
    }

private:
    const QByteArray& FText;
    qsizetype FPos = 0;
};

class TMorkReader {
public:
    TMorkReader(const QByteArray& AText, THistoryList& ARecords) : FScan(AText), FRecords(ARecords) {}

    void Read() {
        ReadColumns();
        while (!FScan.AtEnd()) {
            const char c = FScan.Next();
            if (c == '<')
                ReadValues();
            else if (c == '[')
                ReadRow();
        }
    }

private:
    void CountValue() {
        if (++FValues > MaxMorkValues)
            throw EMorkStop{"More than " + QString::number(MaxMorkValues) + " dictionary values"};
    }

    // "(" id "=" name ")" pairs up to ">"; any other character ends the reading.
    void ReadColumns() {
        bool found = false;
        while (!FScan.AtEnd()) {
            const char c = FScan.Next();
            if (c == '>')
                return;
            if (c != '(')
                throw EMorkStop{"The column dictionary holds an unexpected character"};
            const QByteArray id = FScan.Until("=)", false, found);
            QByteArray name;
            if (found && FScan.Next() == '=')
                name = FScan.Until(")", true, found);
            if (!found)
                throw EMorkStop{"The column dictionary ends inside a pair"};
            FScan.Next(); // ")"
            CountValue();
            FColumns.insert(id, QByteArray());
        }
    }

    // A value dictionary after its "<": atom pairs up to ">".
    void ReadValues() {
        bool found = false;
        while (!FScan.AtEnd()) {
            const char c = FScan.Next();
            if (c == '>')
                return;
            if (c != '(')
                continue;
            const QByteArray id = FScan.Until("=)", false, found);
            QByteArray text;
            if (found && FScan.Next() == '=')
                text = FScan.Until(")", true, found);
            if (!found)
                return;   // the text ends inside the pair
            FScan.Next(); // ")"
            CountValue();
            FAtoms.insert(id, text);
        }
    }

    // A row after its "[": its id, its cells, "]".
    void ReadRow() {
        bool found = false;
        FScan.Until("(]", false, found); // the row id is not used
        int cells = 0;
        while (found && !FScan.AtEnd()) {
            const char c = FScan.Next();
            if (c == ']') {
                EndRow(cells);
                return;
            }
            if (c != '(')
                continue;
            if (FScan.Next() != '^')
                throw EMorkStop{"A row cell does not name its column with \"^\""};
            const QByteArray column = FScan.Until("=^)", false, found);
            if (!found)
                break;
            QByteArray value;
            const char kind = FScan.Next();
            if (kind == '=') {
                value = FScan.Until(")", true, found);
            } else if (kind == '^') {
                const QByteArray atom = FScan.Until(")", true, found);
                const auto it = FAtoms.constFind(atom);
                value = it != FAtoms.cend() ? *it : QByteArray(kUnknownAtom);
            }
            if (!found)
                break;
            FScan.Next(); // ")"
            const auto col = FColumns.find(column);
            if (col != FColumns.end())
                *col = value;
            ++cells;
        }
        // The text ended inside the row: it is not a record.
    }

    void EndRow(int ACells) {
        if (ACells > 1) {
            if (FRecords.size() >= size_t(MaxMorkRows))
                throw EMorkStop{"More than " + QString::number(MaxMorkRows) + " rows"};
            const QByteArray count = trimmed(FColumns.value(kVisitCountColumn));
            double weight = 1;
            if (!count.isEmpty()) {
                bool ok = false;
                weight = double(count.toLongLong(&ok));
                if (!ok)
                    throw EMorkStop{"A visit count is not an integer: " + QString::fromUtf8(count.left(40))};
            }
            FRecords.push_back({QString::fromUtf8(FColumns.value(kUrlColumn)), weight});
        }
        for (QByteArray& value : FColumns)
            value.clear();
    }

    TMorkScanner FScan;
    THistoryList& FRecords;
    QHash<QByteArray, QByteArray> FColumns; // known column ids and the current row's values
    QHash<QByteArray, QByteArray> FAtoms;
    int FValues = 0;
};

} // namespace

bool ParseMorkHistory(const QByteArray& AText, THistoryList& ARecords, QString& AError) {
    bool marked = false;
    const QByteArray buffer = joinLines(AText, marked);
    if (!marked) {
        AError = "The file is not a Mork 1.4 file";
        return false;
    }
    try {
        TMorkReader(buffer, ARecords).Read();
    } catch (const EMorkStop& stop) {
        AError = stop.Why;
        return false;
    }
    return true;
}

namespace {
bool hasHistory(const QString& AFolder) {
    return !AFolder.isEmpty() && QFileInfo(QDir(AFolder).filePath("history.dat")).isFile();
}

QString defaultHistoryFile() {
    if (HasBookmarkStoreOptions()) {
        const QString option = ReadBookmarkStoreOption("ImportExportPaths\\Firefox");
        if (hasHistory(option))
            return QDir(option).filePath("history.dat");
    }
    for (const QString& dir : FirefoxProfileIniFolders()) {
        const QString profile = FirefoxProfileFromIni(dir + "/profiles.ini", hasHistory);
        if (hasHistory(profile))
            return QDir(profile).filePath("history.dat");
    }
    return QString();
}
} // namespace

TFirefoxHistoryTree::TFirefoxHistoryTree(const QString& AFileName) : FFileName(AFileName) {}

void TFirefoxHistoryTree::GetHistoryList(int ACount, THistoryList& AList) {
    AList.clear();
    try {
        if (FFileName.isEmpty())
            FFileName = defaultHistoryFile();
        if (FFileName.isEmpty() || !QFileInfo(FFileName).isFile())
            return;
        QFile file(FFileName);
        QString error;
        if (file.size() > MaxHistoryTextFileSize)
            error = "The file is larger than " + QString::number(MaxHistoryTextFileSize) + " bytes";
        else if (!file.open(QIODevice::ReadOnly))
            error = "Cannot read the file";
        else
            ParseMorkHistory(file.read(std::min(file.size(), MaxHistoryTextFileSize)), AList, error);
        if (!error.isEmpty())
            ErrorLog("TFirefoxHistoryTree.GetHistoryList", error + " (" + FFileName + ")");
        OrderHistoryList(AList, ACount);
    } catch (const std::exception& e) {
        ErrorLog("TFirefoxHistoryTree.GetHistoryList", QString::fromUtf8(e.what()) + " (" + FFileName + ")");
    }
}
