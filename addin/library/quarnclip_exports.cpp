// The exported entry points of the shared library Quarnclip (an in-process server).
#include "addin/quarnclip_server.h"
#include "common/base/logger.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <mutex>

#define QUARNCLIP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The full path of this library as the loader found it.
QString LibraryPath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LibraryPath), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

// The library's own error log in the user's data folder, made once when a host first uses it
// (a host that has a logger of its own keeps it).
void StartLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (GlobalLogger())
            return;
        const QString appData = GetSpecialFolderPath(CSIDL_APPDATA);
        if (appData.isEmpty())
            return;
        const QString folder = IncludeTrailingPathDelimiter(appData) + QStringLiteral("Quarn Favorites/");
        if (!QDir().mkpath(folder))
            return;
        SetGlobalLogger(new TLogger(folder + QStringLiteral("quarnclip.log"),
                                    folder + QStringLiteral("quarnclip_error.log")));
    });
}

} // namespace

QUARNCLIP_EXPORT HRESULT DllGetClassObject(const TGUID& clsid, const TGUID& iid, void** object) {
    StartLog();
    return QuarnclipGetClassObject(clsid, iid, object);
}

QUARNCLIP_EXPORT HRESULT DllCanUnloadNow() {
    return QuarnclipCanUnloadNow();
}

QUARNCLIP_EXPORT HRESULT DllRegisterServer() {
    StartLog();
    const QString path = LibraryPath();
    if (path.isEmpty())
        return SELFREG_E_CLASS;
    return QuarnclipRegisterServer(path);
}

QUARNCLIP_EXPORT HRESULT DllUnregisterServer() {
    StartLog();
    return QuarnclipUnregisterServer();
}
