#include "core/xml_options_manager.h"

#include "common/base/logger.h"
#include "platform/file_utils.h"
#include "platform/locked_file.h"
#include "platform/xml_lite.h"

#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRootName = QStringLiteral("MainRoot");
const QString kDefault = QStringLiteral("Default");
const QByteArray kComment = "<!--Don't Edit manualy!!! This Document generated automaticaly by software.-->";

// True when the store may be changed: it has no file, or this program holds the file's lock.
bool mayChange(const TFileLock& lock, const QString& fileName, const QString& source) {
    if (fileName.isEmpty() || lock.Locked())
        return true;
    ErrorLog(source, "cannot lock " + fileName);
    return false;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

TXmlNode* childNoCase(const TXmlNode* node, const QString& name) {
    for (const auto& c : node->Children)
        if (sameName(c->Name, name))
            return c.get();
    return nullptr;
}

bool isLeaf(const TXmlNode* node) {
    return node->Children.empty();
}

// Key components: split at "\", "/" and blanks, empty pieces dropped.
QStringList splitPath(const QString& keyPart) {
    static const QRegularExpression separators(QStringLiteral("[\\\\/ ]"));
    return keyPart.split(separators, Qt::SkipEmptyParts);
}

void splitValuePath(const QString& path, QString& keyPart, QString& valueName) {
    const qsizetype at = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u':'));
    keyPart = at < 0 ? QString() : path.left(at);
    valueName = path.mid(at + 1);
}

struct TFound {
    TXmlNode* parent = nullptr;
    TXmlNode* node = nullptr;
};

// Walks the key components from the root; each step goes into the component's "Default" child,
// which is made when missing only when writing (create). A read never changes the document: a
// component without its "Default" child (for example a value read as if it were a key) is not
// found.
TFound walkKey(TXmlNode* root, const QStringList& parts, bool create) {
    TFound at{nullptr, root};
    for (const QString& part : parts) {
        TXmlNode* key = childNoCase(at.node, part);
        if (!key) {
            if (!create)
                return {};
            key = at.node->AddChild(part);
        }
        TXmlNode* def = childNoCase(key, kDefault);
        if (!def) {
            if (!create)
                return {};
            def = key->AddChild(kDefault);
        }
        at = TFound{key, def};
    }
    return at;
}

TFound findNode(TXmlNode* root, const QString& path, bool create) {
    QString keyPart, valueName;
    splitValuePath(path, keyPart, valueName);
    TFound at = walkKey(root, splitPath(keyPart), create);
    if (!at.node || valueName.isEmpty())
        return at;
    TXmlNode* value = childNoCase(at.node, valueName);
    if (!value) {
        if (!create)
            return {};
        value = at.node->AddChild(valueName);
    }
    return TFound{at.node, value};
}

std::optional<bool> textToBool(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    switch (text.at(0).toUpper().unicode()) {
    case 'F':
    case 'N':
        return false;
    case 'T':
    case 'Y':
        return true;
    default:
        return std::nullopt;
    }
}

std::optional<int> textToInt(const QString& text) {
    bool ok = false;
    int value;
    const QString t = text.trimmed();
    if (t.startsWith(u'$'))
        value = int(t.mid(1).toUInt(&ok, 16));
    else if (t.startsWith(QLatin1String("-$")))
        value = -int(t.mid(2).toUInt(&ok, 16));
    else
        value = t.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<double> textToDouble(const QString& text) {
    QString t = text.trimmed();
    const qsizetype comma = t.indexOf(u',');
    if (comma >= 0)
        t[comma] = u'.';
    bool ok = false;
    const double value = t.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<TGUID> textToGuid(const QString& text) {
    const QString t = text.trimmed();
    if (!t.startsWith(u'{') || !t.endsWith(u'}'))
        return std::nullopt;
    return TGUID::TryParse(t);
}

} // namespace

struct TXMLOptionsManager::TState {
    QString fileName;
    TXmlDocument doc;
    TLockedFile file;   // its change stamp, and whether it could not be parsed (kept aside at the next save)
    bool dirty = false; // changes that no save has stored yet

    void createEmptyDocument() { doc.CreateRoot(kRootName); }

    // Reads the file into the document (caller holds the store's lock).
    void load() {
        if (file.FileName() != fileName)
            file.SetFileName(fileName);
        const TFileStamp stamp = file.CurrentStamp();
        file.MarkRead(stamp, false);
        if (!stamp.exists)
            return;
        const std::optional<QByteArray> bytes = ReadWholeFile(fileName);
        createEmptyDocument();
        if (!bytes) {
            ErrorLog("TXMLOptionsManager.SetFileName", "cannot read " + fileName);
            return;
        }
        if (bytes->isEmpty())
            return;
        TXmlDocument loaded;
        QString error;
        if (!loaded.Parse(*bytes, &error)) {
            ErrorLog("TXMLOptionsManager.SetFileName", error);
            file.MarkRead(stamp, true);
            return;
        }
        if (loaded.Root && sameName(loaded.Root->Name, kRootName))
            doc.Root = std::move(loaded.Root);
    }
};

TXMLOptionsManager::TXMLOptionsManager() : FState(std::make_unique<TState>()) {
    FState->createEmptyDocument();
}

TXMLOptionsManager::~TXMLOptionsManager() {
    QMutexLocker guard(&FLock);
    if (!FState->fileName.isEmpty() && FState->dirty)
        Save();
}

void TXMLOptionsManager::SetFileName(const QString& FileName) {
    QMutexLocker guard(&FLock);
    FState->fileName = FileName;
    if (FileStampOf(FileName).exists) {
        try {
            FState->load();
            FState->dirty = false;
        } catch (const std::exception& e) {
            ErrorLog("TXMLOptionsManager.SetFileName", e);
        }
    }
}

QString TXMLOptionsManager::FileName() {
    QMutexLocker guard(&FLock);
    return FState->fileName;
}

bool TXMLOptionsManager::Refresh() {
    // Another program (the installer) may have changed the file since it was read: read it again,
    // unless this store holds changes of its own that are not saved yet.
    if (FState->fileName.isEmpty() || FState->dirty)
        return false;
    if (FState->file.FileName() == FState->fileName && !FState->file.Changed())
        return false;
    if (!FileStampOf(FState->fileName).exists)
        return false;
    FState->load();
    return true;
}

bool TXMLOptionsManager::Save() {
    if (FState->fileName.isEmpty())
        return true;
    QByteArray bytes = FState->doc.Serialize();
    const qsizetype declarationEnd = bytes.indexOf("?>");
    bytes.insert(declarationEnd < 0 ? 0 : declarationEnd + 2, "\n" + kComment);
    if (FState->file.FileName() != FState->fileName)
        FState->file.SetFileName(FState->fileName);
    if (!FState->file.Write(bytes)) {
        ErrorLog("TXMLOptionsManager.UpdateFile", "cannot write " + FState->fileName);
        FState->dirty = true;
        return false;
    }
    FState->dirty = false;
    return true;
}

bool TXMLOptionsManager::UpdateFile() {
    QMutexLocker guard(&FLock);
    TFileLock lock(FState->fileName);
    if (!mayChange(lock, FState->fileName, QStringLiteral("TXMLOptionsManager.UpdateFile")))
        return false;
    return Save();
}

QString TXMLOptionsManager::ReadText(const QString& Path, bool& Found) {
    Found = false;
    Refresh();
    const TFound at = findNode(FState->doc.Root.get(), Path, false);
    if (!at.node || !isLeaf(at.node))
        return QString();
    Found = true;
    return at.node->Text;
}

bool TXMLOptionsManager::WriteText(const QString& Path, const QString& Text, const char* Operation) {
    try {
        QString keyPart, valueName;
        splitValuePath(Path, keyPart, valueName);
        if (valueName.isEmpty())
            return false; // a key path names no value
        TFileLock lock(FState->fileName);
        if (!mayChange(lock, FState->fileName, "TXMLOptionsManager." + QLatin1String(Operation)))
            return false;
        Refresh();
        const TFound at = findNode(FState->doc.Root.get(), Path, true);
        if (!at.node || !isLeaf(at.node))
            return false;
        at.node->Text = Text;
        FState->dirty = true;
        return Save();
    } catch (const std::exception& e) {
        ErrorLog(QLatin1String(Operation) + u' ' + Path, e);
        return false;
    }
}

QString TXMLOptionsManager::ReadWideString(const QString& Path, const QString& Default) {
    QMutexLocker guard(&FLock);
    bool found;
    const QString text = ReadText(Path, found);
    return found ? text : Default;
}

bool TXMLOptionsManager::WriteWideString(const QString& Path, const QString& Value) {
    QMutexLocker guard(&FLock);
    return WriteText(Path, Value, "WriteWideString");
}

bool TXMLOptionsManager::ReadBoolean(const QString& Path, bool Default) {
    QMutexLocker guard(&FLock);
    bool found;
    const QString text = ReadText(Path, found);
    return found ? textToBool(text).value_or(Default) : Default;
}

bool TXMLOptionsManager::WriteBoolean(const QString& Path, bool Value) {
    QMutexLocker guard(&FLock);
    return WriteText(Path, Value ? QStringLiteral("True") : QStringLiteral("False"), "WriteBoolean");
}

int TXMLOptionsManager::ReadInteger(const QString& Path, int Default) {
    QMutexLocker guard(&FLock);
    bool found;
    const QString text = ReadText(Path, found);
    return found ? textToInt(text).value_or(Default) : Default;
}

bool TXMLOptionsManager::WriteInteger(const QString& Path, int Value) {
    QMutexLocker guard(&FLock);
    return WriteText(Path, QString::number(Value), "WriteInteger");
}

double TXMLOptionsManager::ReadDouble(const QString& Path, double Default) {
    QMutexLocker guard(&FLock);
    bool found;
    const QString text = ReadText(Path, found);
    return found ? textToDouble(text).value_or(Default) : Default;
}

bool TXMLOptionsManager::WriteDouble(const QString& Path, double Value) {
    QMutexLocker guard(&FLock);
    return WriteText(Path, QString::number(Value, 'g', 17), "WriteDouble");
}

QString TXMLOptionsManager::DateTimeToText(TDateTime Value) {
    const QDateTime dt = QDateTimeFromDateTime(Value, Qt::UTC);
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString text = QString::asprintf("%.4d-%.2d-%.2d", d.year(), d.month(), d.day());
    if (t.msecsSinceStartOfDay() != 0)
        text += QString::asprintf("T%.2d:%.2d:%.2d.%.3dZ", t.hour(), t.minute(), t.second(), t.msec());
    return text;
}

std::optional<TDateTime> TXMLOptionsManager::TextToDateTime(const QString& Text) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,3}))?Z?)?$"));
    const QRegularExpressionMatch m = form.match(Text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
    const QString fraction = m.captured(7);
    const int msec = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    if (!date.isValid() || !QTime::isValid(hour, minute, second, msec))
        return std::nullopt;
    return EncodeDateTime(date.year(), date.month(), date.day(), hour, minute, second, msec);
}

TDateTime TXMLOptionsManager::ReadDateTime(const QString& Path, TDateTime Default) {
    QMutexLocker guard(&FLock);
    bool found;
    const QString text = ReadText(Path, found);
    return found ? TextToDateTime(text).value_or(Default) : Default;
}

bool TXMLOptionsManager::WriteDateTime(const QString& Path, TDateTime Value) {
    QMutexLocker guard(&FLock);
    return WriteText(Path, DateTimeToText(Value), "WriteDateTime");
}

TGUID TXMLOptionsManager::ReadGUID(const QString& Path, const TGUID& Default) {
    QMutexLocker guard(&FLock);
    bool found;
    const QString text = ReadText(Path, found);
    return found ? textToGuid(text).value_or(Default) : Default;
}

bool TXMLOptionsManager::WriteGUID(const QString& Path, const TGUID& Value) {
    QMutexLocker guard(&FLock);
    return WriteText(Path, Value.ToString(), "WriteGUID");
}

QStringList TXMLOptionsManager::GetKeyNames(const QString& Path) {
    QMutexLocker guard(&FLock);
    Refresh();
    QStringList names;
    const TFound at = walkKey(FState->doc.Root.get(), splitPath(Path), false);
    if (at.node)
        for (const auto& c : at.node->Children)
            if (!isLeaf(c.get()))
                names.append(c->Name);
    return names;
}

QStringList TXMLOptionsManager::GetValueNames(const QString& Path) {
    QMutexLocker guard(&FLock);
    Refresh();
    QStringList names;
    const TFound at = walkKey(FState->doc.Root.get(), splitPath(Path), false);
    if (at.node)
        for (const auto& c : at.node->Children)
            if (isLeaf(c.get()))
                names.append(c->Name);
    return names;
}

bool TXMLOptionsManager::DeleteNode(const QString& Path) {
    QMutexLocker guard(&FLock);
    try {
        TFileLock lock(FState->fileName);
        if (!mayChange(lock, FState->fileName, QStringLiteral("TXMLOptionsManager.DeleteNode")))
            return false;
        Refresh();
        const TFound at = findNode(FState->doc.Root.get(), Path, false);
        if (!at.node || !at.parent)
            return false; // nothing there, or the root itself
        std::erase_if(at.parent->Children,
                      [&](const std::unique_ptr<TXmlNode>& c) { return c.get() == at.node; });
        FState->dirty = true;
        return Save();
    } catch (const std::exception& e) {
        ErrorLog("DeleteNode " + Path, e);
        return false;
    }
}
