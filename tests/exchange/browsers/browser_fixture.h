#pragma once
// Small helpers for browser fixtures: files below a temporary HOME, registry values and a PATH of
// the test's own.
#include "platform/registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>
#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

inline void WriteFixtureFile(const QString& path, const QByteArray& content, bool executable = false) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(content), content.size());
    f.close();
    if (executable) {
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser));
    }
}

inline void MakeFolder(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(path));
}

// Writes a string value (an empty name is the key's default value).
inline void WriteRegistryString(HKEY root, const QString& key, const QString& name, const QString& value) {
    TRegistry reg(root);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString(name, value);
}

// Replaces PATH for the lifetime of the object.
class ScopedPath {
public:
    explicit ScopedPath(const QString& path)
        : FSaved(qgetenv("PATH")), FHad(qEnvironmentVariableIsSet("PATH")) {
        qputenv("PATH", path.toLocal8Bit());
    }
    ~ScopedPath() {
        if (FHad)
            qputenv("PATH", FSaved);
        else
            qunsetenv("PATH");
    }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    QByteArray FSaved;
    bool FHad;
};
