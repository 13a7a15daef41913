#pragma once
// The zip archive of a property tree: "skin.xml" plus images/… and bin/… entries, deflate at
// zlib's default level. The archive is held in memory for one save or load.
//
// Entry names are given with "\" or "/" and stored with "/" (UTF-8), without a leading "/" or a
// drive prefix; lookups ignore letter case; adding an existing name replaces that entry in place.
// Archives read from outside are untrusted: the archive size, the entry count and each entry's
// size are limited, and an entry whose data does not match its recorded size or checksum fails
// the load.
#include <QByteArray>
#include <QString>
#include <vector>

class QIODevice;

struct TSkinArchiveLimits {
    qint64 MaxArchiveBytes = 256LL * 1024 * 1024;
    qint64 MaxEntryBytes = 128LL * 1024 * 1024;
    qint64 MaxTotalBytes = 512LL * 1024 * 1024; // all entries unpacked
    qint64 MaxEntries = 100000;
};

class TSkinArchiver {
public:
    TSkinArchiver() = default;

    void CleanArchive();
    bool LoadFromFile(const QString& FileName);
    bool SaveToFile(const QString& FileName);
    bool LoadFromStream(QIODevice* Stream, bool PosToZero);
    bool SaveToStream(QIODevice* Stream, bool PosToZero);
    bool LoadFromBytes(const QByteArray& Bytes);
    bool SaveToBytes(QByteArray& Bytes);

    // Copies the entry into an empty Stream (position 0 before and after).
    bool GetStreamByInternalName(const QString& InternalName, QIODevice* Stream);
    // Stores Stream's whole content under the name.
    bool PutStreamToInternalName(const QString& InternalName, QIODevice* Stream);
    bool GetBytes(const QString& InternalName, QByteArray& Bytes) const;
    bool PutBytes(const QString& InternalName, const QByteArray& Bytes);
    bool FileExist(const QString& InternalName) const;
    static bool DeleteExistingFile(const QString& FileName);

    // Stored names, in order.
    QStringList EntryNames() const;
    void SetLimits(const TSkinArchiveLimits& Limits) { FLimits = Limits; }

    static QString NormalizeName(const QString& InternalName);

private:
    struct Entry {
        QString Name;
        QByteArray Data;
    };
    int IndexOf(const QString& NormalizedName) const;
    QString ReadZip(const QByteArray& Bytes); // empty on success, else the reason
    QString WriteZip(QByteArray& Bytes) const;

    std::vector<Entry> FEntries;
    TSkinArchiveLimits FLimits;
};
