#include "renderservice/render_service_registration.h"

#include "common/base/logger.h"
#include "platform/registry.h"

namespace {

struct TClassEntry {
    const char* Id;
    const char* Name;
};

const TClassEntry Classes[] = {{RenderClassId, "QRNHTMLRender Class"},
                               {ShutdownClassId, "QRNShutdown Class"}};

} // namespace

bool RegisterRenderServiceClasses(const QString& programPath) {
    try {
        for (const TClassEntry& c : Classes) {
            TRegistry reg(HKEY_CLASSES_ROOT);
            const QString key = QStringLiteral("\\CLSID\\") + QLatin1String(c.Id);
            if (!reg.OpenKey(key, true))
                return false;
            reg.WriteString(QString(), QLatin1String(c.Name));
            if (!reg.OpenKey(key + QStringLiteral("\\LocalServer32"), true))
                return false;
            reg.WriteString(QString(), programPath);
        }
        return true;
    } catch (const ERegistryException& e) {
        ErrorLog(QStringLiteral("RegisterRenderServiceClasses"), e.Message());
        return false;
    }
}

bool UnregisterRenderServiceClasses() {
    bool ok = true;
    for (const TClassEntry& c : Classes) {
        TRegistry reg(HKEY_CLASSES_ROOT);
        const QString key = QStringLiteral("\\CLSID\\") + QLatin1String(c.Id);
        if (reg.KeyExists(key))
            ok = reg.DeleteKey(key) && ok;
    }
    return ok;
}
