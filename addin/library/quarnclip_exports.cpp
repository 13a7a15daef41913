// The exported entry points of the shared library Quarnclip (an in-process server).
#include "addin/page_capture.h"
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
// (a host that has a logger of its own keeps it). The registration entries, which the installer
// calls (and which report their failures as results the installer logs), do not make the folder:
// an install and its removal leave nothing behind.
void StartLog(bool makeFolder) {
    static std::mutex started;
    std::lock_guard<std::mutex> g(started);
    if (GlobalLogger())
        return;
    const QString appData = GetSpecialFolderPath(CSIDL_APPDATA);
    if (appData.isEmpty())
        return;
    const QString folder = IncludeTrailingPathDelimiter(appData) + QStringLiteral("Quarn Favorites/");
    if (!QFileInfo(folder).isDir() && (!makeFolder || !QDir().mkpath(folder)))
        return;
    SetGlobalLogger(new TLogger(folder + QStringLiteral("quarnclip.log"),
                                folder + QStringLiteral("quarnclip_error.log")));
}

} // namespace

QUARNCLIP_EXPORT HRESULT DllGetClassObject(const TGUID& clsid, const TGUID& iid, void** object) {
    StartLog(true);
    return QuarnclipGetClassObject(clsid, iid, object);
}

QUARNCLIP_EXPORT HRESULT DllCanUnloadNow() {
    return QuarnclipCanUnloadNow();
}

QUARNCLIP_EXPORT HRESULT DllRegisterServer() {
    StartLog(false);
    const QString path = LibraryPath();
    if (path.isEmpty())
        return SELFREG_E_CLASS;
    return QuarnclipRegisterServer(path);
}

QUARNCLIP_EXPORT HRESULT DllUnregisterServer() {
    StartLog(false);
    return QuarnclipUnregisterServer();
}

// The add-in's message hook for a host that loads the library: the add-in hands the texts it
// would show (a page that could not be drawn) to callback, as a NUL-terminated UTF-16 string with
// the host's context. A null callback restores the default (the texts go to the error log).
using TAddinMessageCallback = void (*)(void* context, const char16_t* text);

extern "C" __attribute__((visibility("default"))) void SetAddinMessageSink(TAddinMessageCallback callback,
                                                                           void* context) {
    if (!callback) {
        SetAddinMessageSink(TAddinMessageSink());
        return;
    }
    SetAddinMessageSink([callback, context](const QString& text) {
        const std::u16string wide = text.toStdU16String();
        callback(context, wide.c_str());
    });
}
