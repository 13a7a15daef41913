#include "temp_home.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <cstdlib>

TempHome::TempHome() {
    const QByteArray root = m_dir.path().toUtf8();
    setVar("HOME", root);
    setVar("XDG_DATA_HOME", root + "/.local/share");
    setVar("XDG_CONFIG_HOME", root + "/.config");
    setVar("XDG_CACHE_HOME", root + "/.cache");
    setVar("XDG_STATE_HOME", root + "/.local/state");
    setVar("XDG_RUNTIME_DIR", root + "/.run");
    setVar("QUARN_COMMON_DIR", root + "/common");
    QDir().mkpath(m_dir.path() + "/.run");
    QFile::setPermissions(m_dir.path() + "/.run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

namespace {
// Homes kept until the test program ends, for the database engine's lock folder below.
struct KeptHomes {
    QMutex lock;
    QStringList paths;
    ~KeptHomes() {
        for (const QString& path : paths)
            QDir(path).removeRecursively();
    }
};
KeptHomes& keptHomes() {
    static KeptHomes kept;
    return kept;
}
} // namespace

TempHome::~TempHome() {
    // The database engine binds its lock folder (in the runtime folder) once per process: the
    // first home's one must outlive the home for the later tests of the program. Everything else
    // of the home goes now.
    const QString engineLocks = m_dir.path() + "/.run/quarn-firebird";
    if (QFileInfo(engineLocks).isDir()) {
        m_dir.setAutoRemove(false);
        for (const QFileInfo& entry :
             QDir(m_dir.path())
                 .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (entry.fileName() != ".run")
                entry.isDir() && !entry.isSymLink() ? (void)QDir(entry.filePath()).removeRecursively()
                                                    : (void)QFile::remove(entry.filePath());
        for (const QFileInfo& entry :
             QDir(m_dir.path() + "/.run")
                 .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (entry.fileName() != "quarn-firebird")
                entry.isDir() && !entry.isSymLink() ? (void)QDir(entry.filePath()).removeRecursively()
                                                    : (void)QFile::remove(entry.filePath());
        QMutexLocker guard(&keptHomes().lock);
        keptHomes().paths.append(m_dir.path());
    }
    for (auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->constData(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void TempHome::setVar(const char* name, const QByteArray& value) {
    if (!m_saved.count(name)) {
        const char* old = ::getenv(name);
        m_saved[name] = old ? std::optional<QByteArray>(QByteArray(old)) : std::nullopt;
    }
    ::setenv(name, value.constData(), 1);
}
