#include "installer/installer_helpers.h"

#include "common/base/logger.h"
#include "platform/com_objects.h"
#include "platform/paths.h"

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <zip.h>

#include <dlfcn.h>

bool RunComServerSwitch(const QString& exe, bool doRegister, int timeoutMs) {
    const QString sw = doRegister ? QStringLiteral("/regserver") : QStringLiteral("/unregserver");
    QProcess process;
    process.setProgram(exe);
    process.setArguments({sw});
    process.setWorkingDirectory(QFileInfo(exe).absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(30000)) {
        ErrorLog(QStringLiteral("RunComServerSwitch"),
                 QStringLiteral("%1 %2 could not be started: %3").arg(exe, sw, process.errorString()));
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        ErrorLog(
            QStringLiteral("RunComServerSwitch"),
            QStringLiteral("%1 %2 did not end within %3 s and was ended").arg(exe, sw).arg(timeoutMs / 1000));
        process.kill();
        process.waitForFinished(10000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ErrorLog(QStringLiteral("RunComServerSwitch"),
                 QStringLiteral("%1 %2 failed (exit code %3)").arg(exe, sw).arg(process.exitCode()));
        return false;
    }
    return true;
}

bool RegisterComLibrary(const QString& library, bool doRegister) {
    const char* const name = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
    void* handle = ::dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        ErrorLog(
            QStringLiteral("RegisterComLibrary"),
            QStringLiteral("%1 cannot be loaded: %2").arg(library, QString::fromLocal8Bit(why ? why : "")));
        return false;
    }
    bool ok = false;
    if (auto entry = reinterpret_cast<TDllRegisterServer>(::dlsym(handle, name))) {
        const HRESULT hr = entry();
        ok = hr == S_OK;
        if (!ok)
            ErrorLog(QStringLiteral("RegisterComLibrary"), QStringLiteral("%1 of %2 failed (0x%3)")
                                                               .arg(QLatin1String(name), library)
                                                               .arg(quint32(hr), 8, 16, QLatin1Char('0')));
    } else {
        ErrorLog(QStringLiteral("RegisterComLibrary"),
                 QStringLiteral("%1 has no %2").arg(library, QLatin1String(name)));
    }
    ::dlclose(handle);
    return ok;
}

void DeleteEmptyKeys(HKEY root, const QString& key) {
    QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    try {
        while (!parts.isEmpty()) {
            const QString path = QLatin1Char('\\') + parts.join(QLatin1Char('\\'));
            TRegistry reg(root);
            if (reg.OpenKeyReadOnly(path)) {
                if (!reg.GetKeyNames().isEmpty() || !reg.GetValueNames().isEmpty())
                    return;
                reg.CloseKey();
                if (!reg.DeleteKey(path))
                    return;
            }
            parts.removeLast();
        }
    } catch (const ERegistryException& e) {
        ErrorLog(QStringLiteral("DeleteEmptyKeys"), e.Message());
    }
}

QString GetProgramFolder() {
    return ProgramFolder();
}

QString OpenPageAddress() {
    return QStringLiteral("http://127.0.0.1:8998/");
}

bool AddZipEntry(zip_t* Archive, const char* Name, const QByteArray& Data) {
    // libzip reads the data when the archive is written; the copy must live until then.
    void* copy = ::malloc(size_t(std::max<qsizetype>(Data.size(), 1)));
    if (!copy)
        return false;
    memcpy(copy, Data.constData(), size_t(Data.size()));
    zip_source_t* source = zip_source_buffer(Archive, copy, zip_uint64_t(Data.size()), 1);
    if (!source) {
        ::free(copy);
        return false;
    }
    if (zip_file_add(Archive, Name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        return false;
    }
    return true;
}
