#include "common/db/db_file_lock.h"

#include "common/base/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ibase.h>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QByteArray kLockMagic = QByteArrayLiteral("Quarn Favorites database lock");

// Byte 0: the gate around the holder text; byte 1: the use of the database.
constexpr off_t kGateByte = 0;
constexpr off_t kUseByte = 1;
// How long a program waits for the gate, which others hold only while they read or write a few
// lines.
constexpr int kGateWaitMs = 5000;

QByteArray EscapeValue(const QString& value) {
    QByteArray out;
    for (const char c : value.toUtf8()) {
        if (c == '%' || c == '\n' || c == '\r')
            out += '%' + QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper();
        else
            out += c;
    }
    return out;
}

QString UnescapeValue(const QByteArray& value) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

QString HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QStringLiteral("?");
    return QString::fromLocal8Bit(name);
}

QString BootId() {
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll()).trimmed();
}

bool ProcessGone(qint64 pid) {
    return pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
}

} // namespace

TLockFolderIdentity ThisLockFolderIdentity() {
    PrepareFirebirdEnvironment();
    const QString folder = FirebirdLockFolder();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return {HostName(), BootId(), canonical.isEmpty() ? QDir::cleanPath(folder) : canonical};
}

QByteArray FormatDatabaseLockText(const TDatabaseLockText& Text) {
    QByteArray out = kLockMagic + '\n';
    out += "host=" + EscapeValue(Text.LockFolder.Host) + '\n';
    out += "boot=" + EscapeValue(Text.LockFolder.BootId) + '\n';
    out += "lock-folder=" + EscapeValue(Text.LockFolder.Folder) + '\n';
    for (const TDatabaseLockHolder& h : Text.Holders)
        out += "holder=" + QByteArray::number(h.Pid) + ' ' + EscapeValue(h.Program) + '\n';
    return out;
}

std::optional<TDatabaseLockText> ParseDatabaseLockText(const QByteArray& Bytes) {
    const QList<QByteArray> lines = Bytes.split('\n');
    if (lines.isEmpty() || lines.first() != kLockMagic)
        return std::nullopt;
    TDatabaseLockText text;
    bool host = false, folder = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "host") {
            text.LockFolder.Host = UnescapeValue(value);
            host = true;
        } else if (key == "boot") {
            text.LockFolder.BootId = UnescapeValue(value);
        } else if (key == "lock-folder") {
            text.LockFolder.Folder = UnescapeValue(value);
            folder = true;
        } else if (key == "holder") {
            const qsizetype space = value.indexOf(' ');
            bool ok = false;
            const qint64 pid = value.left(space < 0 ? value.size() : space).toLongLong(&ok);
            if (!ok || pid <= 0)
                continue;
            text.Holders.append({pid, space < 0 ? QString() : UnescapeValue(value.mid(space + 1))});
        }
    }
    // A text cut short before its lock folder says nothing about who may share the file.
    if (!host || !folder || !Bytes.endsWith('\n'))
        return std::nullopt;
    return text;
}

QString DatabaseLockPath(const QString& Path) {
    return Path + QStringLiteral(".lock");
}

// ---------------------------------------------------------------------------------------------

TDatabaseFileLock::TDatabaseFileLock(const QString& LockPath) : FPath(LockPath) {}

TDatabaseFileLock::~TDatabaseFileLock() {
    Release();
}

bool TDatabaseFileLock::Lock(short Type, off_t Start, bool Wait) {
    struct flock fl {};
    fl.l_type = Type;
    fl.l_whence = SEEK_SET;
    fl.l_start = Start;
    fl.l_len = 1;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int rc = ::fcntl(FFd, FClassic ? F_SETLK : F_OFD_SETLK, &fl);
        if (rc == 0)
            return true;
        const int code = errno;
        if (code == EINVAL && !FClassic) {
            FClassic = true; // no OFD locks on this file system or kernel
            continue;
        }
        if (code == EINTR)
            continue;
        if ((code == EAGAIN || code == EACCES) && Wait && waited.elapsed() < kGateWaitMs) {
            QThread::msleep(5);
            continue;
        }
        FError = code;
        return false;
    }
}

void TDatabaseFileLock::Unlock(off_t Start) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = Start;
    fl.l_len = 1;
    ::fcntl(FFd, FClassic ? F_SETLK : F_OFD_SETLK, &fl);
}

QByteArray TDatabaseFileLock::ReadText() const {
    QByteArray bytes;
    char buf[4096];
    for (off_t at = 0; bytes.size() < 1024 * 1024;) {
        const ssize_t n = ::pread(FFd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buf, n);
        at += n;
    }
    return bytes;
}

bool TDatabaseFileLock::WriteText(const QByteArray& Bytes) {
    if (::ftruncate(FFd, 0) != 0)
        return false;
    for (qsizetype at = 0; at < Bytes.size();) {
        const ssize_t n = ::pwrite(FFd, Bytes.constData() + at, size_t(Bytes.size() - at), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
    }
    return true;
}

TDatabaseFileLock::TResult TDatabaseFileLock::Acquire(const TLockFolderIdentity& Identity,
                                                      const TDatabaseLockHolder& Me) {
    if (FHeld)
        return TResult::Taken;
    FHolder = {};
    FError = 0;
    FFd = ::open(QFile::encodeName(FPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFd < 0) {
        FError = errno;
        return TResult::Failed;
    }
    const auto fail = [&] {
        ::close(FFd);
        FFd = -1;
        return TResult::Failed;
    };
    struct stat st {};
    if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        FError = EINVAL;
        return fail();
    }
    if (!Lock(F_WRLCK, kGateByte, true)) {
        // A holder that stopped in the middle of its few lines (a stopped process): the file is
        // in use, by whoever the text names.
        if (FError != EAGAIN && FError != EACCES)
            return fail();
        FHolder = ParseDatabaseLockText(ReadText()).value_or(TDatabaseLockText{});
        ::close(FFd);
        FFd = -1;
        return TResult::Refused;
    }
    TResult result;
    if (Lock(F_WRLCK, kUseByte, false)) {
        // Nobody uses the file (a holder that ended without a word left only its text behind).
        WriteText(FormatDatabaseLockText({Identity, {Me}}));
        Lock(F_RDLCK, kUseByte, false); // the exclusive lock becomes a shared one in one step
        result = TResult::Taken;
    } else if (FError != EAGAIN && FError != EACCES) {
        Unlock(kGateByte);
        return fail();
    } else {
        const std::optional<TDatabaseLockText> text = ParseDatabaseLockText(ReadText());
        if (!text || !(text->LockFolder == Identity)) {
            FHolder = text.value_or(TDatabaseLockText{});
            Unlock(kGateByte);
            ::close(FFd);
            FFd = -1;
            return TResult::Refused;
        }
        if (!Lock(F_RDLCK, kUseByte, false)) {
            Unlock(kGateByte);
            return fail();
        }
        // The same lock folder, so the same host: holders that have ended are dropped.
        TDatabaseLockText shared = *text;
        shared.Holders.removeIf([](const TDatabaseLockHolder& h) { return ProcessGone(h.Pid); });
        shared.Holders.append(Me);
        WriteText(FormatDatabaseLockText(shared));
        result = TResult::Shared;
    }
    Unlock(kGateByte);
    FHeld = true;
    FPid = Me.Pid;
    return result;
}

void TDatabaseFileLock::Release() {
    if (FFd < 0)
        return;
    if (FHeld && Lock(F_WRLCK, kGateByte, true)) {
        if (std::optional<TDatabaseLockText> text = ParseDatabaseLockText(ReadText())) {
            const qint64 pid = FPid;
            text->Holders.removeIf([pid](const TDatabaseLockHolder& h) { return h.Pid == pid; });
            WriteText(FormatDatabaseLockText(*text));
        }
    }
    ::close(FFd); // both locks go with the file description
    FFd = -1;
    FHeld = false;
}

bool TDatabaseFileLock::StillInPlace() const {
    struct stat held {
    }, named{};
    return FFd >= 0 && ::fstat(FFd, &held) == 0 &&
           ::lstat(QFile::encodeName(FPath).constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// ---------------------------------------------------------------------------------------------

EDBInUse::EDBInUse(const QString& Path, const TDatabaseLockText& Holder)
    : EFBError(QStringLiteral("The database \"%1\" is in use by %2 (process %3 on %4), whose database engine "
                              "keeps its locks in \"%5\"; it is not opened here as well")
                   .arg(Path, Holder.Holders.isEmpty() ? QStringLiteral("another program")
                                                       : Holder.Holders.first().Program)
                   .arg(Holder.Holders.isEmpty() ? QStringLiteral("?")
                                                 : QString::number(Holder.Holders.first().Pid))
                   .arg(Holder.LockFolder.Host.isEmpty() ? QStringLiteral("?") : Holder.LockFolder.Host,
                        Holder.LockFolder.Folder)),
      FPath(Path), FHolder(Holder) {}

QString EDBInUse::HolderProgram() const {
    return FHolder.Holders.isEmpty() ? QString() : FHolder.Holders.first().Program;
}

qint64 EDBInUse::HolderPid() const {
    return FHolder.Holders.isEmpty() ? 0 : FHolder.Holders.first().Pid;
}

QString EDBInUse::HolderHost() const {
    return FHolder.LockFolder.Host;
}

namespace {

QMutex gHeldLock;
QHash<QString, std::shared_ptr<TDatabaseFileLock>>& HeldLocks() {
    static QHash<QString, std::shared_ptr<TDatabaseFileLock>> held;
    return held;
}

// Beside the file itself: a database reached through a symbolic link is locked where it lies, so
// that programs that reach it by different names see one lock.
QString LockKey(const QString& Path) {
    const QString file = QFileInfo(Path).canonicalFilePath();
    return DatabaseLockPath(file.isEmpty() ? QDir::cleanPath(QFileInfo(Path).absoluteFilePath()) : file);
}

} // namespace

void AcquireDatabaseLock(const QString& Path, const QString& Program) {
    const QString key = LockKey(Path);
    const TLockFolderIdentity identity = ThisLockFolderIdentity();
    QMutexLocker guard(&gHeldLock);
    // A lock whose file has gone (a removed folder) keeps nothing out any more.
    HeldLocks().removeIf([](const auto& entry) { return !entry.value()->StillInPlace(); });
    if (HeldLocks().contains(key))
        return;
    auto lock = std::make_shared<TDatabaseFileLock>(key);
    const QString program = !Program.isEmpty()             ? Program
                            : QCoreApplication::instance() ? QCoreApplication::applicationName()
                                                           : QStringLiteral("?");
    switch (lock->Acquire(identity, {qint64(::getpid()), program})) {
    case TDatabaseFileLock::TResult::Taken:
    case TDatabaseFileLock::TResult::Shared:
        HeldLocks().insert(key, lock);
        return;
    case TDatabaseFileLock::TResult::Refused: {
        throw EDBInUse(Path, lock->Holder());
    }
    case TDatabaseFileLock::TResult::Failed:
        ErrorLog(
            QStringLiteral("TDatabaseFileLock.Acquire"),
            QStringLiteral("The lock file \"%1\" cannot be used (%2): the database is opened without it, "
                           "so a program on another machine or session is not kept out")
                .arg(key, QString::fromLocal8Bit(std::strerror(lock->Error()))));
        return;
    }
}

void ReleaseDatabaseLock(const QString& Path) {
    std::shared_ptr<TDatabaseFileLock> lock;
    {
        QMutexLocker guard(&gHeldLock);
        lock = HeldLocks().take(LockKey(Path));
    }
    if (lock)
        lock->Release();
}

// ---------------------------------------------------------------------------------------------
// Room for the engine's lock tables

EDBLockFolderFull::EDBLockFolderFull(const QString& Folder, qint64 RoomNeeded, const QString& Why)
    : EFBError(QStringLiteral("The folder \"%1\" of the database engine's lock tables has no room for them "
                              "(%2 bytes needed): %3")
                   .arg(Folder)
                   .arg(RoomNeeded)
                   .arg(Why)),
      FFolder(Folder), FRoomNeeded(RoomNeeded) {
    // As the engine says it of a full disk: a system error "no space left", the machine's reason.
    SetStatusCodes({isc_arg_unix, ENOSPC, isc_arg_end});
}

namespace {

// The engine's own files in its lock folder (fb_lock_*, fb_event_*, fb12_monitor_*, fb_trace*,
// fb_init, ...): everything but our configuration.
QStringList EngineTableFiles(const QString& Folder) {
    QStringList files;
    const QDir dir(Folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (entry.fileName().startsWith(QLatin1String("fb")) && !entry.isSymLink())
            files << entry.absoluteFilePath();
    return files;
}

} // namespace

qint64 LockTablesRoomNeeded(const QString& Folder) {
    qint64 backed = 0;
    for (const QString& file : EngineTableFiles(Folder)) {
        struct stat st {};
        if (::stat(QFile::encodeName(file).constData(), &st) == 0)
            backed += std::min<qint64>(qint64(st.st_blocks) * 512, st.st_size);
    }
    return std::max<qint64>(0, LockTablesRoom - backed);
}

void EnsureLockFolderRoom(const QString& Folder) {
    const qint64 needed = LockTablesRoomNeeded(Folder);
    if (needed == 0)
        return;
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(Folder).constData(), &disk) != 0)
        return; // not known: the attach tells
    const qint64 free = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    if (free < needed)
        throw EDBLockFolderFull(Folder, needed, QStringLiteral("%1 bytes are free").arg(free));
}

// The engine's locks on these files are flock locks of its own descriptors: another descriptor
// opened and closed here leaves them alone (a process-owned fcntl lock would go with it).
bool BackLockTables(const QString& Folder, QString* Why) {
    for (const QString& file : EngineTableFiles(Folder)) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue; // gone meanwhile, or not ours
        struct stat st {};
        int rc = 0;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && qint64(st.st_blocks) * 512 < st.st_size) {
            // Mode 0 over the file's own length: the size stays, holes get zeroed blocks, and the
            // blocks that are there keep what the engine wrote.
            while ((rc = ::fallocate(fd, 0, 0, st.st_size)) != 0 && errno == EINTR) {
            }
        }
        const int code = rc == 0 ? 0 : errno;
        ::close(fd);
        if (code == ENOSPC || code == EDQUOT) {
            if (Why)
                *Why = QStringLiteral("%1: %2").arg(file, QString::fromLocal8Bit(std::strerror(code)));
            return false;
        }
    }
    return true;
}
