#include "core/options_manager.h"

#include "common/base/logger.h"

#include <stdexcept>

namespace {

[[noreturn]] void notDefined(const char* operation) {
    throw std::logic_error(std::string(operation) +
                           " in TAbstractOptionsManager must be defined in child classes");
}

} // namespace

// ---- TAbstractOptionsManager --------------------------------------------------------------------

QString TAbstractOptionsManager::ReadWideString(const QString&, const QString&) {
    notDefined("ReadWideString");
}
bool TAbstractOptionsManager::WriteWideString(const QString&, const QString&) {
    notDefined("WriteWideString");
}
bool TAbstractOptionsManager::ReadBoolean(const QString&, bool) {
    notDefined("ReadBoolean");
}
bool TAbstractOptionsManager::WriteBoolean(const QString&, bool) {
    notDefined("WriteBoolean");
}
int TAbstractOptionsManager::ReadInteger(const QString&, int) {
    notDefined("ReadInteger");
}
bool TAbstractOptionsManager::WriteInteger(const QString&, int) {
    notDefined("WriteInteger");
}
double TAbstractOptionsManager::ReadDouble(const QString&, double) {
    notDefined("ReadDouble");
}
bool TAbstractOptionsManager::WriteDouble(const QString&, double) {
    notDefined("WriteDouble");
}
TDateTime TAbstractOptionsManager::ReadDateTime(const QString&, TDateTime) {
    notDefined("ReadDateTime");
}
bool TAbstractOptionsManager::WriteDateTime(const QString&, TDateTime) {
    notDefined("WriteDateTime");
}
TGUID TAbstractOptionsManager::ReadGUID(const QString&, const TGUID&) {
    notDefined("ReadGUID");
}
bool TAbstractOptionsManager::WriteGUID(const QString&, const TGUID&) {
    notDefined("WriteGUID");
}
QStringList TAbstractOptionsManager::GetKeyNames(const QString&) {
    notDefined("GetKeyNames");
}
QStringList TAbstractOptionsManager::GetValueNames(const QString&) {
    notDefined("GetValueNames");
}
bool TAbstractOptionsManager::DeleteNode(const QString&) {
    notDefined("DeleteNode");
}

// ---- TRegistryOptionsManager --------------------------------------------------------------------

TRegistryOptionsManager::TRegistryOptionsManager() : FRegistry(HKEY_CURRENT_USER) {}

HKEY TRegistryOptionsManager::RootKey() {
    QMutexLocker guard(&FLock);
    return FRootKey;
}

void TRegistryOptionsManager::SetRootKey(HKEY RootKey) {
    QMutexLocker guard(&FLock);
    FRootKey = RootKey;
    FRegistry.SetRootKey(RootKey);
}

QString TRegistryOptionsManager::RootPath() {
    QMutexLocker guard(&FLock);
    return FRootPath;
}

void TRegistryOptionsManager::SetRootPath(const QString& RootPath) {
    QMutexLocker guard(&FLock);
    FRootPath = RootPath;
}

namespace {
// "\" + root + "\" + path with every pair of backslashes made one (one pass, left to right).
QString fullPath(const QString& root, const QString& path) {
    QString s = u'\\' + root + u'\\' + path;
    return s.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
}
} // namespace

bool TRegistryOptionsManager::OpenValueKey(const QString& Path, bool Create, QString& ValueName) {
    const QString s = fullPath(FRootPath, Path);
    const qsizetype at = std::max(s.lastIndexOf(u'\\'), s.lastIndexOf(u':'));
    ValueName = s.mid(at + 1);
    const QString key = u'\\' + s.left(at);
    FRegistry.CloseKey();
    if (Create && ValueName.isEmpty())
        return false; // a write without a value name writes nothing, not even the key
    return FRegistry.OpenKey(key, Create);
}

bool TRegistryOptionsManager::OpenPathKey(const QString& Path) {
    QString s = fullPath(FRootPath, Path);
    if (s.endsWith(u'\\'))
        s.chop(1);
    FRegistry.CloseKey();
    return FRegistry.OpenKeyReadOnly(u'\\' + s);
}

namespace {
// Runs a read of the registry store: Default when the value does not exist, Default and a log line
// when reading fails.
template <typename T, typename F>
T registryRead(TRegistry& reg, const char* operation, const QString& path, const T& def, bool opened,
               const QString& name, F&& read) {
    try {
        if (opened && reg.ValueExists(name)) {
            T value = read(name);
            reg.CloseKey();
            return value;
        }
    } catch (const std::exception& e) {
        ErrorLog(QLatin1String(operation) + u' ' + path, e);
    }
    reg.CloseKey();
    return def;
}
} // namespace

#define REGISTRY_READ(Operation, Type, Expr)                                                                 \
    QMutexLocker guard(&FLock);                                                                              \
    QString name;                                                                                            \
    bool opened = false;                                                                                     \
    try {                                                                                                    \
        opened = OpenValueKey(Path, false, name);                                                            \
    } catch (const std::exception& e) {                                                                      \
        ErrorLog(QStringLiteral(Operation " ") + Path, e);                                                   \
        return Default;                                                                                      \
    }                                                                                                        \
    return registryRead<Type>(FRegistry, Operation, Path, Default, opened, name,                             \
                              [&](const QString& n) -> Type { Expr; })

QString TRegistryOptionsManager::ReadWideString(const QString& Path, const QString& Default) {
    REGISTRY_READ("ReadWideString", QString, return FRegistry.ReadString(n));
}

bool TRegistryOptionsManager::ReadBoolean(const QString& Path, bool Default) {
    REGISTRY_READ("ReadBoolean", bool, return FRegistry.ReadInteger(n) != 0);
}

int TRegistryOptionsManager::ReadInteger(const QString& Path, int Default) {
    REGISTRY_READ("ReadInteger", int, return FRegistry.ReadInteger(n));
}

double TRegistryOptionsManager::ReadDouble(const QString& Path, double Default) {
    REGISTRY_READ("ReadDouble", double, return FRegistry.ReadFloat(n));
}

TDateTime TRegistryOptionsManager::ReadDateTime(const QString& Path, TDateTime Default) {
    REGISTRY_READ("ReadDateTime", TDateTime, return FRegistry.ReadFloat(n));
}

TGUID TRegistryOptionsManager::ReadGUID(const QString& Path, const TGUID& Default) {
    REGISTRY_READ("ReadGUID", TGUID, {
        const QString text = FRegistry.ReadString(n);
        const std::optional<TGUID> guid = TGUID::TryParse(text);
        if (!guid || !text.startsWith(u'{'))
            throw std::runtime_error("'" + text.toStdString() + "' is not a valid GUID value");
        return *guid;
    });
}

#undef REGISTRY_READ

namespace {
template <typename F>
bool registryWrite(TRegistry& reg, const char* operation, const QString& path,
                   const std::function<bool(const QString&, bool, QString&)>& open, F&& write) {
    try {
        QString name;
        if (!open(path, true, name) || name.isEmpty()) {
            reg.CloseKey();
            return false;
        }
        write(name);
        reg.CloseKey();
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QLatin1String(operation) + u' ' + path, e);
    }
    reg.CloseKey();
    return false;
}
} // namespace

#define REGISTRY_WRITE(Operation, Stmt)                                                                      \
    QMutexLocker guard(&FLock);                                                                              \
    return registryWrite(                                                                                    \
        FRegistry, Operation, Path,                                                                          \
        [this](const QString& p, bool c, QString& n) { return OpenValueKey(p, c, n); },                      \
        [&](const QString& n) { Stmt; })

bool TRegistryOptionsManager::WriteWideString(const QString& Path, const QString& Value) {
    REGISTRY_WRITE("WriteWideString", FRegistry.WriteString(n, Value));
}

bool TRegistryOptionsManager::WriteBoolean(const QString& Path, bool Value) {
    REGISTRY_WRITE("WriteBoolean", FRegistry.WriteInteger(n, Value ? 1 : 0));
}

bool TRegistryOptionsManager::WriteInteger(const QString& Path, int Value) {
    REGISTRY_WRITE("WriteInteger", FRegistry.WriteInteger(n, Value));
}

bool TRegistryOptionsManager::WriteDouble(const QString& Path, double Value) {
    REGISTRY_WRITE("WriteDouble", FRegistry.WriteFloat(n, Value));
}

bool TRegistryOptionsManager::WriteDateTime(const QString& Path, TDateTime Value) {
    REGISTRY_WRITE("WriteDateTime", FRegistry.WriteFloat(n, Value));
}

bool TRegistryOptionsManager::WriteGUID(const QString& Path, const TGUID& Value) {
    REGISTRY_WRITE("WriteGUID", FRegistry.WriteString(n, Value.ToString()));
}

#undef REGISTRY_WRITE

QStringList TRegistryOptionsManager::GetKeyNames(const QString& Path) {
    QMutexLocker guard(&FLock);
    QStringList names;
    if (OpenPathKey(Path))
        names = FRegistry.GetKeyNames();
    FRegistry.CloseKey();
    return names;
}

QStringList TRegistryOptionsManager::GetValueNames(const QString& Path) {
    QMutexLocker guard(&FLock);
    QStringList names;
    if (OpenPathKey(Path))
        names = FRegistry.GetValueNames();
    FRegistry.CloseKey();
    return names;
}

bool TRegistryOptionsManager::DeleteNode(const QString& Path) {
    QMutexLocker guard(&FLock);
    bool deleted = false;
    try {
        QString name;
        if (OpenValueKey(Path, false, name)) {
            if (!name.isEmpty()) {
                deleted = FRegistry.DeleteValue(name);
            } else if (Path.endsWith(u'\\')) {
                const QString key = u'\\' + FRegistry.CurrentPath();
                FRegistry.CloseKey();
                deleted = FRegistry.DeleteKey(key);
            }
        }
    } catch (const std::exception& e) {
        ErrorLog("DeleteNod " + Path, e);
        deleted = false;
    }
    FRegistry.CloseKey();
    return deleted;
}
