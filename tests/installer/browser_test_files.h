#pragma once
// Small file helpers for the browser steps' tests: reading, writing, copying fixture folders and
// taking a whole folder's content to compare before and after.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

namespace rigtest {

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below folder (relative path -> bytes) and every folder (relative path -> "<dir>").
inline QMap<QString, QByteArray> Snapshot(const QString& folder) {
    QMap<QString, QByteArray> result;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString rel = QDir(folder).relativeFilePath(it.filePath());
        result.insert(rel, it.fileInfo().isDir() ? QByteArray("<dir>") : ReadBytes(it.filePath()));
    }
    return result;
}

inline bool CopyFixture(const QString& source, const QString& target) {
    bool ok = QDir().mkpath(target);
    QDirIterator it(source, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ok = WriteBytes(target + "/" + QDir(source).relativeFilePath(it.filePath()),
                        ReadBytes(it.filePath())) &&
             ok;
    }
    return ok;
}

inline const QString FixtureDir = QStringLiteral(QUARN_FIXTURES_DIR "/installer");

} // namespace rigtest
