#include "common/proptree/skin_archiver.h"

#include "common/base/logger.h"
#include "platform/file_utils.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <zip.h>

namespace {

QString ZipErrorText(zip_error_t* e) {
    return QString::fromUtf8(zip_error_strerror(e));
}

// Reads at most max bytes plus one from the device's position, so a caller can tell "too large".
QByteArray ReadRest(QIODevice* Stream, qint64 max, bool& tooLarge) {
    QByteArray out;
    tooLarge = false;
    if (!Stream->isSequential()) {
        const qint64 left = Stream->size() - Stream->pos();
        if (left > max) {
            tooLarge = true;
            return {};
        }
    }
    char buf[65536];
    while (true) {
        const qint64 n = Stream->read(buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
        if (out.size() > max) {
            tooLarge = true;
            return {};
        }
    }
    return out;
}

} // namespace

QString TSkinArchiver::NormalizeName(const QString& InternalName) {
    QString n = InternalName;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.size() >= 2 && n[1] == QLatin1Char(':') && n[0].isLetter())
        n = n.mid(2);
    while (n.startsWith(QLatin1Char('/')))
        n = n.mid(1);
    return n;
}

int TSkinArchiver::IndexOf(const QString& NormalizedName) const {
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].Name.compare(NormalizedName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void TSkinArchiver::CleanArchive() {
    FEntries.clear();
}

bool TSkinArchiver::FileExist(const QString& InternalName) const {
    return IndexOf(NormalizeName(InternalName)) >= 0;
}

QStringList TSkinArchiver::EntryNames() const {
    QStringList names;
    for (const auto& e : FEntries)
        names << e.Name;
    return names;
}

bool TSkinArchiver::GetBytes(const QString& InternalName, QByteArray& Bytes) const {
    const int i = IndexOf(NormalizeName(InternalName));
    if (i < 0)
        return false;
    Bytes = FEntries[size_t(i)].Data;
    return true;
}

bool TSkinArchiver::PutBytes(const QString& InternalName, const QByteArray& Bytes) {
    const QString name = NormalizeName(InternalName);
    if (name.trimmed().isEmpty())
        return false;
    const int i = IndexOf(name);
    if (i >= 0)
        FEntries[size_t(i)].Data = Bytes;
    else
        FEntries.push_back({name, Bytes});
    return true;
}

bool TSkinArchiver::GetStreamByInternalName(const QString& InternalName, QIODevice* Stream) {
    try {
        if (!Stream || InternalName.trimmed().isEmpty() || Stream->size() != 0)
            return false;
        QByteArray data;
        if (!GetBytes(InternalName, data))
            return false;
        Stream->seek(0);
        if (Stream->write(data) != data.size())
            throw std::runtime_error("the entry could not be written to the stream");
        Stream->seek(0);
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinArchiver.GetStreamByInternalName"), e);
        return false;
    }
}

bool TSkinArchiver::PutStreamToInternalName(const QString& InternalName, QIODevice* Stream) {
    try {
        if (!Stream || InternalName.trimmed().isEmpty())
            return false;
        Stream->seek(0);
        bool tooLarge = false;
        const QByteArray data = ReadRest(Stream, FLimits.MaxEntryBytes, tooLarge);
        if (tooLarge)
            throw std::runtime_error("the stream is larger than an archive entry may be");
        return PutBytes(InternalName, data);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinArchiver.PutStreamToInternalName"), e);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------

QString TSkinArchiver::ReadZip(const QByteArray& Bytes) {
    FEntries.clear();
    if (Bytes.size() > FLimits.MaxArchiveBytes)
        return QStringLiteral("the archive is larger than %1 bytes").arg(FLimits.MaxArchiveBytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(Bytes.constData(), zip_uint64_t(Bytes.size()), 0, &error);
    if (!src) {
        const QString t = ZipErrorText(&error);
        zip_error_fini(&error);
        return t;
    }
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) {
        zip_source_free(src);
        const QString t = QStringLiteral("not a valid zip archive: ") + ZipErrorText(&error);
        zip_error_fini(&error);
        return t;
    }
    zip_error_fini(&error);
    QString failure;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    qint64 total = 0;
    if (count < 0 || count > FLimits.MaxEntries)
        failure = QStringLiteral("the archive has too many entries (%1)").arg(count);
    for (zip_int64_t i = 0; failure.isEmpty() && i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE)) {
            failure =
                QStringLiteral("entry %1 cannot be read: %2").arg(i).arg(QString::fromUtf8(zip_strerror(za)));
            break;
        }
        const QString name = NormalizeName(QString::fromUtf8(st.name));
        if (name.endsWith(QLatin1Char('/')) && st.size == 0)
            continue; // a folder entry
        if (st.size > zip_uint64_t(FLimits.MaxEntryBytes) ||
            total + qint64(st.size) > FLimits.MaxTotalBytes) {
            failure = QStringLiteral("entry %1 is too large (%2 bytes)").arg(name).arg(st.size);
            break;
        }
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!f) {
            failure = QStringLiteral("entry %1 cannot be opened: %2")
                          .arg(name, QString::fromUtf8(zip_strerror(za)));
            break;
        }
        QByteArray data;
        data.resize(qsizetype(st.size));
        qint64 got = 0;
        while (got < qint64(st.size)) {
            const zip_int64_t n = zip_fread(f, data.data() + got, zip_uint64_t(qint64(st.size) - got));
            if (n <= 0)
                break;
            got += n;
        }
        char extra;
        const zip_int64_t more = got == qint64(st.size) ? zip_fread(f, &extra, 1) : -1;
        if (got != qint64(st.size) || more != 0) {
            failure = QStringLiteral("entry %1 is damaged or its data does not match its size: %2")
                          .arg(name, QString::fromUtf8(zip_file_strerror(f)));
            zip_fclose(f);
            break;
        }
        zip_fclose(f);
        total += got;
        if (IndexOf(name) >= 0) // a repeated name: the first entry stays
            continue;
        FEntries.push_back({name, data});
    }
    zip_discard(za); // frees the source too
    if (!failure.isEmpty())
        FEntries.clear();
    return failure;
}

QString TSkinArchiver::WriteZip(QByteArray& Bytes) const {
    if (FEntries.empty()) { // libzip writes nothing for an empty archive: the end record alone
        Bytes = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
        return {};
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!src) {
        const QString t = ZipErrorText(&error);
        zip_error_fini(&error);
        return t;
    }
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &error);
    if (!za) {
        zip_source_free(src);
        const QString t = ZipErrorText(&error);
        zip_error_fini(&error);
        return t;
    }
    zip_error_fini(&error);
    zip_source_keep(src); // keep the buffer after zip_close
    QString failure;
    for (const auto& e : FEntries) {
        const QByteArray name = e.Name.toUtf8();
        zip_source_t* data = zip_source_buffer(za, e.Data.constData(), zip_uint64_t(e.Data.size()), 0);
        if (!data) {
            failure = QString::fromUtf8(zip_strerror(za));
            break;
        }
        const zip_int64_t idx = zip_file_add(za, name.constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(data);
            failure = QString::fromUtf8(zip_strerror(za));
            break;
        }
        zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 0);
    }
    if (!failure.isEmpty()) {
        zip_discard(za);
        zip_source_free(src);
        return failure;
    }
    if (zip_close(za) != 0) {
        failure = QString::fromUtf8(zip_strerror(za));
        zip_discard(za);
        zip_source_free(src);
        return failure;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(src, &st) != 0 || zip_source_open(src) != 0) {
        zip_source_free(src);
        return QStringLiteral("the written archive cannot be read back");
    }
    Bytes.resize(qsizetype(st.size));
    const zip_int64_t n = st.size ? zip_source_read(src, Bytes.data(), st.size) : 0;
    zip_source_close(src);
    zip_source_free(src);
    if (n != zip_int64_t(st.size))
        return QStringLiteral("the written archive cannot be read back");
    return {};
}

// ---------------------------------------------------------------------------------------------

bool TSkinArchiver::LoadFromBytes(const QByteArray& Bytes) {
    const QString failure = ReadZip(Bytes);
    if (failure.isEmpty())
        return true;
    ErrorLog(QStringLiteral("TSkinArchiver.LoadFromStream"), failure);
    CleanArchive();
    return false;
}

bool TSkinArchiver::SaveToBytes(QByteArray& Bytes) {
    const QString failure = WriteZip(Bytes);
    if (failure.isEmpty())
        return true;
    ErrorLog(QStringLiteral("TSkinArchiver.SaveToStream"), failure);
    CleanArchive();
    return false;
}

bool TSkinArchiver::LoadFromStream(QIODevice* Stream, bool PosToZero) {
    if (!Stream)
        return false;
    CleanArchive();
    if (PosToZero)
        Stream->seek(0);
    bool tooLarge = false;
    const QByteArray bytes = ReadRest(Stream, FLimits.MaxArchiveBytes, tooLarge);
    if (tooLarge) {
        ErrorLog(QStringLiteral("TSkinArchiver.LoadFromStream"),
                 QStringLiteral("the archive is larger than %1 bytes").arg(FLimits.MaxArchiveBytes));
        return false;
    }
    return LoadFromBytes(bytes);
}

bool TSkinArchiver::SaveToStream(QIODevice* Stream, bool PosToZero) {
    if (!Stream)
        return false;
    QByteArray bytes;
    if (!SaveToBytes(bytes))
        return false;
    if (PosToZero)
        Stream->seek(0);
    if (Stream->write(bytes) != bytes.size()) {
        ErrorLog(QStringLiteral("TSkinArchiver.SaveToStream"),
                 QStringLiteral("the stream could not be written"));
        CleanArchive();
        return false;
    }
    return true;
}

bool TSkinArchiver::LoadFromFile(const QString& FileName) {
    if (!QFileInfo::exists(FileName))
        return false;
    CleanArchive();
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        ErrorLog(QStringLiteral("TSkinArchiver.LoadFromFile"), f.errorString());
        return false;
    }
    if (f.size() > FLimits.MaxArchiveBytes) {
        ErrorLog(QStringLiteral("TSkinArchiver.LoadFromFile"),
                 QStringLiteral("%1 is larger than %2 bytes").arg(FileName).arg(FLimits.MaxArchiveBytes));
        return false;
    }
    const QString failure = ReadZip(f.readAll());
    if (failure.isEmpty())
        return true;
    ErrorLog(QStringLiteral("TSkinArchiver.LoadFromFile"), failure);
    CleanArchive();
    return false;
}

bool TSkinArchiver::SaveToFile(const QString& FileName) {
    if (FileName.trimmed().isEmpty())
        return false;
    if (DeleteExistingFile(FileName))
        return false;
    QByteArray bytes;
    QString failure = WriteZip(bytes);
    if (failure.isEmpty() && !WriteFileAtomically(FileName, bytes))
        failure = QStringLiteral("%1 could not be written").arg(FileName);
    if (failure.isEmpty())
        return true;
    ErrorLog(QStringLiteral("TSkinArchiver.SaveToFile"), failure);
    CleanArchive();
    return false;
}

bool TSkinArchiver::DeleteExistingFile(const QString& FileName) {
    if (!QFileInfo::exists(FileName))
        return false;
    QFile::setPermissions(FileName, QFile::permissions(FileName) | QFileDevice::WriteOwner);
    QFile::remove(FileName);
    return QFileInfo::exists(FileName);
}
