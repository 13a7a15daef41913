#include "temp_home.h"

#include <QDir>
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

TempHome::~TempHome() {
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
