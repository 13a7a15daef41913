#pragma once
// The damaged database files of tests/fixtures/damaged-db (xz-compressed in the repository),
// decompressed into a test's own folder.
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// The fixtures: attaching the first crashes the engine; the second holds a text value whose
// stored length is far larger than its column.
inline QStringList DamagedDatabaseFixtures() {
    return {QStringLiteral("engine-crash-on-open"), QStringLiteral("text-length-overread")};
}

// Writes the named fixture, decompressed, to Target; false (with the reason in Error) when that
// fails.
inline bool ExtractDamagedDatabase(const QString& Name, const QString& Target, QString* Error = nullptr) {
    QProcess xz;
    xz.setStandardOutputFile(Target);
    xz.start(QStringLiteral("xz"),
             {QStringLiteral("-dc"), QStringLiteral(QUARN_FIXTURES_DIR "/damaged-db/") + Name + ".fdb.xz"});
    const bool ok =
        xz.waitForFinished(60000) && xz.exitStatus() == QProcess::NormalExit && xz.exitCode() == 0;
    if (!ok && Error)
        *Error =
            QStringLiteral("xz: ") + xz.errorString() + u' ' + QString::fromUtf8(xz.readAllStandardError());
    return ok && QFile(Target).size() > 0;
}
