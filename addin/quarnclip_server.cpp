#include "addin/quarnclip_server.h"

#include "addin/add_url_to_fav.h"
#include "common/base/logger.h"
#include "platform/registry.h"

#include <QFileInfo>

#include <atomic>

namespace {

std::atomic<int> gLocks{0};

// The one class factory of the module; it lives as long as the module.
class TAddUrlToFavFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(const TGUID& iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, const TGUID& iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* instance = new (std::nothrow) TAddUrlToFav();
        if (!instance)
            return E_OUTOFMEMORY;
        const HRESULT hr = instance->QueryInterface(iid, object);
        instance->Release(); // the caller's reference, if any, keeps it
        return hr;
    }
    HRESULT LockServer(bool lock) override {
        if (lock)
            ++gLocks;
        else if (gLocks.load() > 0)
            --gLocks;
        return S_OK;
    }
};

TAddUrlToFavFactory gFactory;

QString ClassKey() {
    return QStringLiteral("\\CLSID\\") + CLSID_AddUrlToFav.ToString();
}

QString TypeLibKey() {
    return QStringLiteral("\\TypeLib\\") + LIBID_Quarnclip.ToString();
}

void WriteDefault(const QString& key, const QString& value) {
    TRegistry reg(HKEY_CLASSES_ROOT);
    if (!reg.OpenKey(key, true))
        throw ERegistryException(QStringLiteral("cannot create %1").arg(key));
    reg.WriteString(QString(), value);
}

bool DeleteKeyIfPresent(const QString& key) {
    TRegistry reg(HKEY_CLASSES_ROOT);
    return !reg.KeyExists(key) || reg.DeleteKey(key);
}

// Removes a parent key that nothing is left in.
bool DeleteIfEmpty(const QString& key) {
    TRegistry reg(HKEY_CLASSES_ROOT);
    if (!reg.OpenKeyReadOnly(key))
        return true;
    const bool empty = reg.GetKeyNames().isEmpty() && reg.GetValueNames().isEmpty();
    reg.CloseKey();
    return !empty || reg.DeleteKey(key);
}

} // namespace

HRESULT QuarnclipGetClassObject(const TGUID& clsid, const TGUID& iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_AddUrlToFav)
        return CLASS_E_CLASSNOTAVAILABLE;
    return gFactory.QueryInterface(iid, object);
}

HRESULT QuarnclipCanUnloadNow() {
    return TAddUrlToFav::ObjectCount() == 0 && gLocks.load() == 0 ? S_OK : S_FALSE;
}

HRESULT QuarnclipRegisterServer(const QString& libraryPath) {
    const QString path = QFileInfo(libraryPath).absoluteFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    // The type library first, as the class refers to it.
    try {
        const QString lib = TypeLibKey() + QStringLiteral("\\1.0");
        WriteDefault(lib, QLatin1String(QuarnclipLibraryHelp));
        WriteDefault(lib + QStringLiteral("\\") + QString::number(QuarnclipLibraryLocale, 16) +
                         QStringLiteral("\\linux"),
                     path);
        WriteDefault(lib + QStringLiteral("\\FLAGS"), QStringLiteral("0"));
        WriteDefault(lib + QStringLiteral("\\HELPDIR"), folder);
    } catch (const ERegistryException& e) {
        ErrorLog(QStringLiteral("DllRegisterServer"), e.Message());
        return SELFREG_E_TYPELIB;
    }
    try {
        const QString cls = ClassKey();
        const QString progId = QLatin1String(AddUrlToFavProgId);
        WriteDefault(cls, QString());
        WriteDefault(cls + QStringLiteral("\\InprocServer32"), path);
        {
            TRegistry reg(HKEY_CLASSES_ROOT);
            if (!reg.OpenKey(cls + QStringLiteral("\\InprocServer32"), false))
                throw ERegistryException(QStringLiteral("cannot open the InprocServer32 key"));
            reg.WriteString(QStringLiteral("ThreadingModel"), QStringLiteral("Apartment"));
        }
        WriteDefault(cls + QStringLiteral("\\ProgID"), progId);
        WriteDefault(QStringLiteral("\\") + progId, QString());
        WriteDefault(QStringLiteral("\\") + progId + QStringLiteral("\\Clsid"), CLSID_AddUrlToFav.ToString());
    } catch (const ERegistryException& e) {
        ErrorLog(QStringLiteral("DllRegisterServer"), e.Message());
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT QuarnclipUnregisterServer() {
    bool ok = DeleteKeyIfPresent(ClassKey());
    ok = DeleteKeyIfPresent(QStringLiteral("\\") + QLatin1String(AddUrlToFavProgId)) && ok;
    ok = DeleteIfEmpty(QStringLiteral("\\CLSID")) && ok;
    const bool libOk = DeleteKeyIfPresent(TypeLibKey()) && DeleteIfEmpty(QStringLiteral("\\TypeLib"));
    if (!ok)
        return SELFREG_E_CLASS;
    return libOk ? S_OK : SELFREG_E_TYPELIB;
}
