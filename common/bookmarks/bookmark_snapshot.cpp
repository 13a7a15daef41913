#include "common/bookmarks/bookmark_snapshot.h"

#include "common/base/logger.h"
#include "platform/file_utils.h"

#include <QFileInfo>
#include <QThread>
#include <QtEndian>
#include <atomic>

namespace {
std::atomic<int> g_retryAttempts{200};
std::atomic<int> g_retryDelayMs{100};

void appendInt32(QByteArray& s, int32_t v) {
    char b[4];
    qToLittleEndian<int32_t>(v, b);
    s.append(b, 4);
}

void appendText(QByteArray& s, const QString& t) {
    appendInt32(s, int32_t(t.size()));
    for (const QChar c : t) {
        const char16_t u = c.unicode();
        s.append(char(u & 0xFF));
        s.append(char(u >> 8));
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TSnapshotReader

uint8_t TSnapshotReader::ReadByte() {
    if (Remaining() < 1)
        throw EBookmarkStreamError("The snapshot ends inside a record.");
    return uint8_t(FData[FPos++]);
}

int32_t TSnapshotReader::ReadInt32() {
    if (Remaining() < 4)
        throw EBookmarkStreamError("The snapshot ends inside a record.");
    const int32_t v = qFromLittleEndian<int32_t>(FData.constData() + FPos);
    FPos += 4;
    return v;
}

QString TSnapshotReader::ReadUtf16(int32_t ALength) {
    if (ALength < 0)
        throw EBookmarkStreamError("The snapshot holds a negative text length.");
    if (qsizetype(ALength) * 2 > Remaining())
        throw EBookmarkStreamError("The snapshot holds a text longer than the bytes that remain.");
    QString r(ALength, Qt::Uninitialized);
    const uchar* p = reinterpret_cast<const uchar*>(FData.constData() + FPos);
    for (int32_t i = 0; i < ALength; ++i)
        r[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    FPos += qsizetype(ALength) * 2;
    return r;
}

QByteArray TSnapshotReader::ReadBytes(qsizetype ACount) {
    if (ACount < 0 || ACount > Remaining())
        throw EBookmarkStreamError("The snapshot ends inside a record.");
    QByteArray r = FData.mid(FPos, ACount);
    FPos += ACount;
    return r;
}

// ---------------------------------------------------------------------------------------------
// Item records

void TBookmarkItem::WriteRecord(QByteArray& AStream) const {
    AStream.append(char(FKind));
    appendText(AStream, FTitle);
    appendText(AStream, FUrl);
    AStream.append(FID.ToBytes());
    AStream.append(char(FFolderType));
    appendInt32(AStream, int32_t(FItems.size()));
}

void TBookmarkItem::SaveToStream(QByteArray& AStream) const {
    WriteRecord(AStream);
    for (const TBookmarkItem* child : FItems)
        child->SaveToStream(AStream);
}

qint64 TBookmarkItem::GetStreamSize() const {
    qint64 n = BookmarkRecordFixedSize + 2 * qint64(FTitle.size()) + 2 * qint64(FUrl.size());
    for (const TBookmarkItem* child : FItems)
        n += child->GetStreamSize();
    return n;
}

int32_t TBookmarkItem::ReadRecord(TSnapshotReader& AStream) {
    try {
        const uint8_t kind = AStream.ReadByte();
        if (kind > bkSeparator)
            throw EBookmarkStreamError("The snapshot holds an unknown item kind.");
        FKind = TBookmarkKind(kind);
        const QString title = AStream.ReadUtf16(AStream.ReadInt32());
        FUrl = AStream.ReadUtf16(AStream.ReadInt32());
        FID = TGUID::FromBytes(AStream.ReadBytes(16));
        const uint8_t folderType = AStream.ReadByte();
        if (folderType > ftOther)
            throw EBookmarkStreamError("The snapshot holds an unknown folder type.");
        FFolderType = TFolderType(folderType);
        const int32_t count = AStream.ReadInt32();
        SetTitle(title);
        if (count < 0)
            throw EBookmarkStreamError("The snapshot holds a negative child count.");
        // Every child needs at least one record of the fixed size.
        const qsizetype minChild = BookmarkRecordFixedSize + StreamPrefixSize();
        if (qsizetype(count) * minChild > AStream.Remaining())
            throw EBookmarkStreamError("The snapshot holds more children than the bytes that remain.");
        return count;
    } catch (const EBookmarkStreamError& e) {
        throw EBookmarkStreamError(std::string(e.what()) + " TBookmarkItem.LoadFromStream  Title: " +
                                   FTitle.toStdString() + " Url: " + FUrl.toStdString());
    }
}

void TBookmarkItem::LoadFromStream(TSnapshotReader& AStream) {
    if (AStream.Size() == 0)
        return;
    if (AStream.Depth > MaxSnapshotDepth)
        throw EBookmarkStreamError("The snapshot nests items deeper than " +
                                   std::to_string(MaxSnapshotDepth) + " levels.");
    const int32_t count = ReadRecord(AStream);
    ++AStream.Depth;
    for (int32_t i = 0; i < count; ++i) {
        TBookmarkItem* child = CreateSameClass(this);
        child->LoadFromStream(AStream);
    }
    --AStream.Depth;
}

// ---------------------------------------------------------------------------------------------
// Tree streams and files

void TBookmarkTree::SaveToStream(QByteArray& AStream) const {
    AStream.reserve(AStream.size() + qsizetype(FRootItem->GetStreamSize()));
    FRootItem->SaveToStream(AStream);
}

void TBookmarkTree::LoadFromStream(const QByteArray& AStream, qsizetype APos) {
    TSnapshotReader reader(AStream, APos);
    FRootItem->LoadFromStream(reader);
}

void TBookmarkTree::SetFileRetryPolicy(int Attempts, int DelayMs) {
    g_retryAttempts = std::max(1, Attempts);
    g_retryDelayMs = std::max(0, DelayMs);
}

bool TBookmarkTree::SaveToFile(const QString& FileName) const {
    try {
        QByteArray data;
        SaveToStream(data);
        const int attempts = g_retryAttempts;
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            if (WriteFileAtomically(FileName, data))
                return true;
            // A folder that does not exist will not appear by waiting.
            if (!QFileInfo(FileName).absoluteDir().exists())
                break;
            if (attempt < attempts)
                QThread::msleep(ulong(g_retryDelayMs.load()));
        }
        ErrorLog("TBookmarkTree.SaveToFile", "Cannot write the snapshot file " + FileName);
    } catch (const std::exception& e) {
        ErrorLog("TBookmarkTree.SaveToFile", QString::fromStdString(e.what()) + " " + FileName);
    }
    return false;
}

bool TBookmarkTree::LoadFromFile(const QString& FileName) {
    Clear();
    try {
        std::optional<QByteArray> data;
        const int attempts = g_retryAttempts;
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            if (!QFileInfo(FileName).isFile()) {
                ErrorLog("TBookmarkTree.LoadFromFile", "The snapshot file does not exist: " + FileName);
                return false;
            }
            data = ReadWholeFile(FileName);
            if (data)
                break;
            if (attempt < attempts)
                QThread::msleep(ulong(g_retryDelayMs.load()));
        }
        if (!data) {
            ErrorLog("TBookmarkTree.LoadFromFile", "Cannot read the snapshot file " + FileName);
            return false;
        }
        LoadFromStream(*data);
        return true;
    } catch (const std::exception& e) {
        Clear();
        ErrorLog("TBookmarkTree.LoadFromFile", QString::fromStdString(e.what()) + " (" + FileName + ")");
    }
    return false;
}
