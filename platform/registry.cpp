#include "platform/registry.h"

#include "platform/file_utils.h"
#include "platform/locked_file.h"
#include "platform/paths.h"
#include "platform/platform_log.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TRegValue {
    QString name;
    TRegDataType type = rdUnknown;
    QVariant data; // QString, QStringList, quint32 or QByteArray
};

struct TRegKey {
    QString name;
    std::vector<TRegValue> values;
    std::vector<TRegKey> keys; // kept in case-insensitive order
};

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Windows orders sub-keys by their upper-case names, code unit by code unit.
bool keyLess(const QString& a, const QString& b) {
    const QString ua = a.toUpper(), ub = b.toUpper();
    return ua != ub ? ua < ub : a < b;
}

TRegKey* child(TRegKey& key, const QString& name) {
    for (TRegKey& k : key.keys)
        if (sameName(k.name, name))
            return &k;
    return nullptr;
}

TRegKey& addChild(TRegKey& key, const QString& name) {
    auto at = std::find_if(key.keys.begin(), key.keys.end(),
                           [&](const TRegKey& k) { return keyLess(name, k.name); });
    TRegKey k;
    k.name = name;
    return *key.keys.insert(at, std::move(k));
}

TRegValue* findValue(TRegKey& key, const QString& name) {
    for (TRegValue& v : key.values)
        if (sameName(v.name, name))
            return &v;
    return nullptr;
}

QStringList splitPath(const QString& path) {
    return path.split(u'\\', Qt::SkipEmptyParts);
}

// The key at path, or nullptr; with create, missing keys are made.
TRegKey* walk(TRegKey& root, const QString& path, bool create) {
    TRegKey* k = &root;
    for (const QString& part : splitPath(path)) {
        TRegKey* next = child(*k, part);
        if (!next) {
            if (!create)
                return nullptr;
            next = &addChild(*k, part);
        }
        k = next;
    }
    return k;
}

const char* typeName(TRegDataType t) {
    switch (t) {
    case rdString:
        return "REG_SZ";
    case rdExpandString:
        return "REG_EXPAND_SZ";
    case rdInteger:
        return "REG_DWORD";
    case rdBinary:
        return "REG_BINARY";
    case rdMultiString:
        return "REG_MULTI_SZ";
    case rdUnknown:
        break;
    }
    return "REG_NONE";
}

TRegDataType typeOf(const QString& s) {
    for (TRegDataType t : {rdString, rdExpandString, rdInteger, rdBinary, rdMultiString})
        if (s == QLatin1String(typeName(t)))
            return t;
    return rdUnknown;
}

QJsonObject toJson(const TRegKey& key) {
    QJsonObject o;
    o["name"] = key.name;
    QJsonArray values;
    for (const TRegValue& v : key.values) {
        QJsonObject jv;
        jv["name"] = v.name;
        jv["type"] = QLatin1String(typeName(v.type));
        switch (v.type) {
        case rdString:
        case rdExpandString:
            jv["data"] = v.data.toString();
            break;
        case rdMultiString:
            jv["data"] = QJsonArray::fromStringList(v.data.toStringList());
            break;
        case rdInteger:
            jv["data"] = double(v.data.toUInt());
            break;
        case rdBinary:
        case rdUnknown:
            jv["data"] = QString::fromLatin1(v.data.toByteArray().toBase64());
            break;
        }
        values.append(jv);
    }
    o["values"] = values;
    QJsonArray keys;
    for (const TRegKey& k : key.keys)
        keys.append(toJson(k));
    o["keys"] = keys;
    return o;
}

bool fromJson(const QJsonObject& o, TRegKey& key, int depth) {
    if (depth > 512)
        return false;
    key.name = o.value("name").toString();
    for (const QJsonValue& jv : o.value("values").toArray()) {
        const QJsonObject vo = jv.toObject();
        TRegValue v;
        v.name = vo.value("name").toString();
        v.type = typeOf(vo.value("type").toString());
        const QJsonValue d = vo.value("data");
        switch (v.type) {
        case rdString:
        case rdExpandString:
            v.data = d.toString();
            break;
        case rdMultiString: {
            QStringList list;
            for (const QJsonValue& s : d.toArray())
                list.append(s.toString());
            v.data = list;
            break;
        }
        case rdInteger:
            v.data = quint32(qint64(d.toDouble()) & 0xFFFFFFFF);
            break;
        case rdBinary:
        case rdUnknown:
            v.data = QByteArray::fromBase64(d.toString().toLatin1());
            break;
        }
        if (!findValue(key, v.name))
            key.values.push_back(std::move(v));
    }
    for (const QJsonValue& jk : o.value("keys").toArray()) {
        TRegKey k;
        if (!fromJson(jk.toObject(), k, depth + 1))
            return false;
        if (k.name.isEmpty() || child(key, k.name))
            continue;
        addChild(key, k.name) = std::move(k);
    }
    return true;
}

struct THive {
    TLockedFile file;
    TRegKey root;
};

std::mutex g_hivesLock;
std::map<QString, THive>& hives() {
    static std::map<QString, THive> h;
    return h;
}

// Brings the cached hive up to the file on disk (caller holds g_hivesLock).
THive& LoadHive(const QString& file) {
    THive& hive = hives()[file];
    if (hive.file.FileName() != file)
        hive.file.SetFileName(file);
    if (!hive.file.Changed())
        return hive;
    const TFileStamp now = hive.file.CurrentStamp();
    hive.root = TRegKey();
    if (!now.exists) {
        hive.file.MarkRead(now, false);
        return hive;
    }
    const std::optional<QByteArray> data = ReadWholeFile(file);
    if (!data) {
        hive.file.MarkRead(now, true);
        PlatformErrorLog("LoadHive", "cannot read " + file);
        return hive;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    const bool corrupt = data->isEmpty() || !doc.isObject() || !fromJson(doc.object(), hive.root, 0);
    if (corrupt) {
        hive.root = TRegKey();
        PlatformErrorLog("LoadHive", "not a registry file: " + file);
    }
    hive.file.MarkRead(now, corrupt);
    return hive;
}

bool makePrivateFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return true;
}

template <typename F> auto readHive(HKEY root, F&& f) {
    const QString file = TRegistry::HiveFileName(root);
    std::lock_guard guard(g_hivesLock);
    return f(LoadHive(file).root);
}

// The folders the registry makes for a hive's file, deepest first: its own folders below the
// user's configuration folder or below the common folder. A folder named by QUARN_REGISTRY_DIR
// is the caller's and is not among them.
QStringList ownFolders(HKEY root) {
    if (!qEnvironmentVariable("QUARN_REGISTRY_DIR").isEmpty())
        return {};
    if (root == HKEY_CURRENT_USER)
        return {XdgConfigHome() + "/quarn/registry", XdgConfigHome() + "/quarn"};
    return {GetSpecialFolderPath(CSIDL_COMMON_APPDATA) + "/registry"};
}

// After a hive's file went (or was never written): its own folders go when nothing else is in
// them (rmdir removes only an empty folder; a lock file of another program keeps it), and so does
// the program's own common folder.
void removeOwnFolders(HKEY root) {
    const QStringList folders = ownFolders(root);
    for (const QString& folder : folders)
        if (!QDir().rmdir(folder))
            return;
    if (!folders.isEmpty() && root != HKEY_CURRENT_USER)
        RemoveOwnCommonFolderIfEmpty();
}

// Stores the hive: its file, or no file at all when nothing is left in it, so that a hive whose
// keys were all deleted is as if it had never been written. A file that could not be read is not
// removed (Write keeps a copy of it first). False when the hive could not be stored.
bool storeHive(THive& hive) {
    if (hive.root.keys.empty() && hive.root.values.empty() && !hive.file.Corrupt()) {
        const QByteArray name = QFile::encodeName(hive.file.FileName());
        if (::unlink(name.constData()) != 0 && errno != ENOENT)
            return false;
        hive.file.MarkRead(hive.file.CurrentStamp(), false);
        return true;
    }
    return hive.file.Write(QJsonDocument(toJson(hive.root)).toJson(QJsonDocument::Indented));
}

// Runs change on the latest hive under the cross-process lock and stores the result. change
// returns false when it changed nothing. False when the change could not be stored.
bool WriteHive(HKEY root, const std::function<bool(TRegKey&)>& change) {
    const QString file = TRegistry::HiveFileName(root);
    if (file.isEmpty())
        return false;
    std::lock_guard guard(g_hivesLock);
    const QString folder = QFileInfo(file).absolutePath();
    bool stored = false, exists = false;
    {
        // Another program may remove the folder of a hive it emptied between our making it and
        // our lock file's creation: then it is made again.
        std::optional<TFileLock> lock;
        for (int attempt = 0; attempt < 3 && !(lock && lock->Locked()); ++attempt) {
            if (!makePrivateFolder(folder))
                return false;
            lock.emplace(file);
            if (!lock->Locked() && QFileInfo(folder).isDir())
                break;
        }
        if (!lock->Locked()) {
            PlatformErrorLog("WriteHive", "cannot lock " + file);
            return false;
        }
        THive& hive = LoadHive(file);
        TRegKey backup = hive.root;
        stored = !change(hive.root) || storeHive(hive);
        if (!stored) {
            PlatformErrorLog("WriteHive", "cannot write " + file);
            hive.root = std::move(backup);
            hive.file.Forget();
        }
        exists = hive.file.CurrentStamp().exists;
    }
    // The lock file is gone now: the folders made for a hive without a file go with it.
    if (!exists)
        removeOwnFolders(root);
    return stored;
}

} // namespace

QString TRegistry::HiveFileName(HKEY rootKey) {
    const char* name = nullptr;
    switch (rootKey) {
    case HKEY_CURRENT_USER:
        name = "HKEY_CURRENT_USER.json";
        break;
    case HKEY_LOCAL_MACHINE:
        name = "HKEY_LOCAL_MACHINE.json";
        break;
    case HKEY_CLASSES_ROOT:
        name = "HKEY_CLASSES_ROOT.json";
        break;
    default:
        return QString();
    }
    const QString overrideDir = qEnvironmentVariable("QUARN_REGISTRY_DIR");
    if (!overrideDir.isEmpty())
        return IncludeTrailingPathDelimiter(overrideDir) + name;
    if (rootKey == HKEY_CURRENT_USER)
        return XdgConfigHome() + "/quarn/registry/" + name;
    return GetSpecialFolderPath(CSIDL_COMMON_APPDATA) + "/registry/" + name;
}

TRegistry::TRegistry(HKEY rootKey) : FRootKey(rootKey) {}

void TRegistry::SetRootKey(HKEY rootKey) {
    CloseKey();
    FRootKey = rootKey;
}

QString TRegistry::Resolve(const QString& key) const {
    QStringList parts;
    if (!key.startsWith(u'\\') && FOpen)
        parts = splitPath(FCurrentPath);
    parts += splitPath(key);
    return parts.join(u'\\');
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    const QString path = Resolve(key);
    bool ok;
    if (canCreate)
        ok = WriteHive(FRootKey, [&](TRegKey& root) {
            const bool existed = walk(root, path, false) != nullptr;
            walk(root, path, true);
            return !existed;
        });
    else
        ok = readHive(FRootKey, [&](TRegKey& root) { return walk(root, path, false) != nullptr; });
    if (!ok)
        return false;
    FCurrentPath = path;
    FOpen = true;
    FReadOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key) {
    if (!OpenKey(key, false))
        return false;
    FReadOnly = true;
    return true;
}

void TRegistry::CloseKey() {
    FOpen = false;
    FReadOnly = false;
    FCurrentPath.clear();
}

bool TRegistry::CreateKey(const QString& key) {
    const QString path = Resolve(key);
    return WriteHive(FRootKey, [&](TRegKey& root) {
        const bool existed = walk(root, path, false) != nullptr;
        walk(root, path, true);
        return !existed;
    });
}

bool TRegistry::KeyExists(const QString& key) const {
    const QString path = Resolve(key);
    return readHive(FRootKey, [&](TRegKey& root) { return walk(root, path, false) != nullptr; });
}

bool TRegistry::DeleteKey(const QString& key) {
    const QString path = Resolve(key);
    QStringList parts = splitPath(path);
    if (parts.isEmpty())
        return false;
    const QString last = parts.takeLast();
    bool deleted = false;
    const bool stored = WriteHive(FRootKey, [&](TRegKey& root) {
        TRegKey* parent = walk(root, parts.join(u'\\'), false);
        if (!parent)
            return false;
        const auto before = parent->keys.size();
        std::erase_if(parent->keys, [&](const TRegKey& k) { return sameName(k.name, last); });
        deleted = parent->keys.size() != before;
        return deleted;
    });
    return stored && deleted;
}

bool TRegistry::ValueExists(const QString& name) const {
    if (!FOpen)
        return false;
    return readHive(FRootKey, [&](TRegKey& root) {
        TRegKey* k = walk(root, FCurrentPath, false);
        return k && findValue(*k, name);
    });
}

bool TRegistry::DeleteValue(const QString& name) {
    if (!FOpen || FReadOnly)
        return false;
    bool deleted = false;
    const bool stored = WriteHive(FRootKey, [&](TRegKey& root) {
        TRegKey* k = walk(root, FCurrentPath, false);
        if (!k)
            return false;
        const auto before = k->values.size();
        std::erase_if(k->values, [&](const TRegValue& v) { return sameName(v.name, name); });
        deleted = k->values.size() != before;
        return deleted;
    });
    return stored && deleted;
}

QStringList TRegistry::GetKeyNames() const {
    if (!FOpen)
        return {};
    return readHive(FRootKey, [&](TRegKey& root) {
        QStringList names;
        if (TRegKey* k = walk(root, FCurrentPath, false))
            for (const TRegKey& c : k->keys)
                names.append(c.name);
        return names;
    });
}

QStringList TRegistry::GetValueNames() const {
    if (!FOpen)
        return {};
    return readHive(FRootKey, [&](TRegKey& root) {
        QStringList names;
        if (TRegKey* k = walk(root, FCurrentPath, false))
            for (const TRegValue& v : k->values)
                names.append(v.name);
        return names;
    });
}

namespace {
std::optional<TRegValue> readValue(HKEY rootKey, bool open, const QString& path, const QString& name) {
    if (!open)
        return std::nullopt;
    return readHive(rootKey, [&](TRegKey& root) -> std::optional<TRegValue> {
        TRegKey* k = walk(root, path, false);
        if (!k)
            return std::nullopt;
        if (TRegValue* v = findValue(*k, name))
            return *v;
        return std::nullopt;
    });
}

[[noreturn]] void invalidType(const QString& name) {
    throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
}
[[noreturn]] void getFailed(const QString& name) {
    throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
}
} // namespace

TRegDataType TRegistry::GetDataType(const QString& name) const {
    const auto v = readValue(FRootKey, FOpen, FCurrentPath, name);
    return v ? v->type : rdUnknown;
}

QString TRegistry::ReadString(const QString& name) const {
    const auto v = readValue(FRootKey, FOpen, FCurrentPath, name);
    if (!v)
        return QString();
    if (v->type != rdString && v->type != rdExpandString)
        invalidType(name);
    return v->data.toString();
}

int TRegistry::ReadInteger(const QString& name) const {
    const auto v = readValue(FRootKey, FOpen, FCurrentPath, name);
    if (!v)
        getFailed(name);
    if (v->type != rdInteger)
        invalidType(name);
    return int(v->data.toUInt());
}

bool TRegistry::ReadBool(const QString& name) const {
    return ReadInteger(name) != 0;
}

double TRegistry::ReadFloat(const QString& name) const {
    const QByteArray bytes = ReadBinaryData(name);
    if (bytes.size() != qsizetype(sizeof(double)))
        invalidType(name);
    double value;
    std::memcpy(&value, bytes.constData(), sizeof value);
    return value;
}

QByteArray TRegistry::ReadBinaryData(const QString& name) const {
    const auto v = readValue(FRootKey, FOpen, FCurrentPath, name);
    if (!v)
        getFailed(name);
    if (v->type != rdBinary)
        invalidType(name);
    return v->data.toByteArray();
}

QStringList TRegistry::ReadMultiString(const QString& name) const {
    const auto v = readValue(FRootKey, FOpen, FCurrentPath, name);
    if (!v)
        getFailed(name);
    if (v->type != rdMultiString)
        invalidType(name);
    return v->data.toStringList();
}

void TRegistry::WriteValue(const QString& name, TRegDataType type, const QVariant& data) {
    const bool ok = FOpen && !FReadOnly && WriteHive(FRootKey, [&](TRegKey& root) {
                        // A key that another process deleted since it was opened is made again.
                        TRegKey* k = walk(root, FCurrentPath, true);
                        if (TRegValue* v = findValue(*k, name)) {
                            v->type = type;
                            v->data = data;
                        } else {
                            k->values.push_back(TRegValue{name, type, data});
                        }
                        return true;
                    });
    if (!ok)
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
}

void TRegistry::WriteString(const QString& name, const QString& value) {
    WriteValue(name, rdString, value);
}

void TRegistry::WriteExpandString(const QString& name, const QString& value) {
    WriteValue(name, rdExpandString, value);
}

void TRegistry::WriteInteger(const QString& name, int value) {
    WriteValue(name, rdInteger, quint32(value));
}

void TRegistry::WriteBool(const QString& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteFloat(const QString& name, double value) {
    QByteArray bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    WriteValue(name, rdBinary, bytes);
}

void TRegistry::WriteBinaryData(const QString& name, const QByteArray& value) {
    WriteValue(name, rdBinary, value);
}

void TRegistry::WriteMultiString(const QString& name, const QStringList& value) {
    WriteValue(name, rdMultiString, value);
}
