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

// Damage done to a copy of a favorites database, page by page (Firebird's on-disk layout: the page
// size at byte 16 of the header page and its on-disk structure at byte 18; page 1 is the first page
// inventory page; each page starts with its type, 5 for a data page, 7 for an index page; a data
// page holds its place in its table's chain of data pages at byte 16 (0 for the first), names its
// table at byte 20, counts its records at byte 22 and holds their places from byte 24 on (a record
// starts with the number of the transaction that wrote it); an index page names its table at byte 28, its
// used length at byte 30 and its level at byte 33).
enum class TFavDbDamage {
    fdDataPage,               // the first data page of the table that holds records claims another place in
                              // the table's chain of data pages: the engine's validation reports it as a
                              // data page error whatever its records hold
    fdRecord,                 // the stored length of one record's text (the row named DamagedRecordName)
    fdIndexLeafPage,          // 16 bytes in the middle of the fullest leaf page of an index of the table (of
                              // the index Index when one is given: its RDB$INDEX_ID)
    fdTruncated,              // the file cut to half its pages
    fdZeroedHeader,           // the header page all zeros
    fdRecordTransaction,      // the transaction that wrote the first record of the table's first data
                              // page made far larger than any the file has seen: the engine's
                              // validation ends in its own consistency check ("cannot find tip
                              // page"), whose code is not the first of its failure
    fdZeroedPageInventory,    // the first page inventory page all zeros: the engine's validation
                              // does not end by itself, and the file grows while it runs
    fdWrongPageSize,          // the header names another valid page size than the file's
    fdNewerStructure,         // the header names the on-disk structure of a newer engine (13)
    fdBackupLockWithoutDelta, // the header's flags (byte 42) say that the database is locked for a
                              // backup (nbackup -L), with no file of its changes beside it
};

// The NAME of the row whose stored length fdRecord changes: no byte repeats three times in a row,
// so the engine stores it literally right after its two length bytes.
inline const QByteArray DamagedRecordName = QByteArrayLiteral("Favorite kept for the record damage");

// Damages the database file at Path as Damage says, in the table whose relation ID is Table; false,
// with the reason in Error, when the file does not hold what the damage needs.
inline bool DamageFavoritesDatabase(const QString& Path, TFavDbDamage Damage, int Table, QString* Error,
                                    int Index = 0) {
    const auto fail = [Error](const QString& why) {
        if (Error)
            *Error = why;
        return false;
    };
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + Path);
    QByteArray bytes = file.readAll();
    file.close();
    const auto u16 = [&](qsizetype at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
    const auto put16 = [&](qsizetype at, int value) {
        bytes[at] = char(value & 0xFF);
        bytes[at + 1] = char(value >> 8);
    };
    if (bytes.size() < 1024)
        return fail(QStringLiteral("the file is too small"));
    const int pageSize = u16(16);
    if (pageSize < 1024 || bytes.size() % pageSize != 0)
        return fail(QStringLiteral("page size %1 does not fit the file").arg(pageSize));
    const qsizetype pages = bytes.size() / pageSize;
    switch (Damage) {
    case TFavDbDamage::fdDataPage:
    case TFavDbDamage::fdRecord: {
        for (qsizetype p = 1; p < pages; ++p) {
            const qsizetype page = p * pageSize;
            if (bytes[page] != 5 || u16(page + 20) != Table || u16(page + 22) == 0)
                continue;
            if (Damage == TFavDbDamage::fdDataPage) {
                bytes[page + 17] = char(bytes[page + 17] ^ 0x40); // a place no page of the table holds
                break;
            }
            const qsizetype at = bytes.mid(page, pageSize).indexOf(DamagedRecordName);
            if (at < 2)
                continue;
            if (u16(page + at - 2) != DamagedRecordName.size())
                return fail(QStringLiteral("the record's text is not stored right after its length"));
            put16(page + at - 2, 1023); // more than the column's 1,020 bytes
            break;
        }
        break;
    }
    case TFavDbDamage::fdIndexLeafPage: {
        qsizetype fullest = -1;
        for (qsizetype p = 1; p < pages; ++p) {
            const qsizetype page = p * pageSize;
            // An index page holds its index's number less one (the engine counts from 0).
            if (bytes[page] == 7 && u16(page + 28) == Table && bytes[page + 33] == 0 &&
                (Index <= 0 || uchar(bytes[page + 32]) == Index - 1) &&
                (fullest < 0 || u16(page + 30) > u16(fullest + 30)))
                fullest = page;
        }
        if (fullest < 0)
            return fail(QStringLiteral("no leaf page of an index of the table"));
        for (qsizetype i = 0; i < 16; ++i)
            bytes[fullest + u16(fullest + 30) / 2 + i] ^= char(0x5A);
        break;
    }
    case TFavDbDamage::fdRecordTransaction: {
        for (qsizetype p = 1; p < pages; ++p) {
            const qsizetype page = p * pageSize;
            if (bytes[page] != 5 || u16(page + 20) != Table || u16(page + 22) == 0 || u16(page + 24) == 0)
                continue;
            // The record's header starts with the number of the transaction that wrote it.
            bytes[page + u16(page + 24) + 3] = char(0x40);
            break;
        }
        break;
    }
    case TFavDbDamage::fdZeroedPageInventory:
        // Page 1 is the first page inventory page.
        bytes.replace(pageSize, pageSize, QByteArray(pageSize, '\0'));
        break;
    case TFavDbDamage::fdWrongPageSize:
        put16(16, pageSize == 8192 ? 16384 : 8192);
        break;
    case TFavDbDamage::fdBackupLockWithoutDelta:
        put16(42, u16(42) | 0x0400);
        break;
    case TFavDbDamage::fdNewerStructure:
        put16(18, 0x8000 | 13); // the engine's flag, and the major version
        break;
    case TFavDbDamage::fdTruncated:
        bytes.truncate(pages / 2 * pageSize);
        break;
    case TFavDbDamage::fdZeroedHeader:
        bytes.replace(0, pageSize, QByteArray(pageSize, '\0'));
        break;
    }
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + Path);
    const bool changed = file.readAll() != bytes;
    file.close();
    if (!changed)
        return fail(QStringLiteral("nothing in the file fits the damage"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return fail(QStringLiteral("cannot write ") + Path);
    return true;
}
