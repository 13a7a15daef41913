#include "renderservice/protocol/render_service_protocol.h"

#include "platform/paths.h"
#include "platform/platform_log.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RenderProtocol {
namespace {

void Prepare(QDataStream& s) {
    s.setVersion(QDataStream::Qt_6_4);
    s.setByteOrder(QDataStream::BigEndian);
}

bool IsKnownOp(quint8 op) {
    return op >= quint8(TOp::Hello) && op <= quint8(TOp::PageNavigate);
}

// A stream is well formed when every read succeeded and nothing is left over.
bool ReadWhole(const QDataStream& s, const QBuffer& buffer) {
    return s.status() == QDataStream::Ok && buffer.atEnd();
}

} // namespace

QByteArray EncodeRequest(const TRequest& r) {
    QByteArray body;
    QDataStream s(&body, QIODevice::WriteOnly);
    Prepare(s);
    s << quint8(r.Op);
    switch (r.Op) {
    case TOp::Hello:
        s << r.MagicValue << quint8(r.Kind);
        break;
    case TOp::Render:
        s << r.Url << r.Width << r.Height << r.Flags;
        break;
    case TOp::PageOpen:
        s << r.Url << r.Width << r.Height;
        break;
    case TOp::PageScript:
        s << r.Text;
        break;
    case TOp::PageShot:
        s << r.Width << r.Height;
        break;
    case TOp::PageNavigate:
        s << r.Url << r.Body << r.Text;
        break;
    default:
        break;
    }
    return body;
}

std::optional<TRequest> DecodeRequest(const QByteArray& body) {
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QDataStream s(&buffer);
    Prepare(s);
    quint8 op = 0;
    s >> op;
    if (s.status() != QDataStream::Ok || !IsKnownOp(op))
        return std::nullopt;
    TRequest r;
    r.Op = TOp(op);
    if (r.Op == TOp::Hello) {
        quint8 kind = 0;
        s >> r.MagicValue >> kind;
        if (kind != quint8(TObjectKind::Render) && kind != quint8(TObjectKind::Shutdown) &&
            kind != quint8(TObjectKind::Page))
            return std::nullopt;
        r.Kind = TObjectKind(kind);
    } else if (r.Op == TOp::Render) {
        s >> r.Url >> r.Width >> r.Height >> r.Flags;
    } else if (r.Op == TOp::PageOpen) {
        s >> r.Url >> r.Width >> r.Height;
    } else if (r.Op == TOp::PageScript) {
        s >> r.Text;
    } else if (r.Op == TOp::PageShot) {
        s >> r.Width >> r.Height;
    } else if (r.Op == TOp::PageNavigate) {
        s >> r.Url >> r.Body >> r.Text;
    }
    if (!ReadWhole(s, buffer))
        return std::nullopt;
    return r;
}

QByteArray EncodeReply(TOp op, const TReply& r) {
    QByteArray body;
    QDataStream s(&body, QIODevice::WriteOnly);
    Prepare(s);
    s << qint32(r.Result);
    switch (op) {
    case TOp::GetState:
        s << r.State;
        break;
    case TOp::GetTitle:
    case TOp::GetDescription:
    case TOp::PageScript:
        s << r.Text;
        break;
    case TOp::GetIcon:
    case TOp::GetImage:
    case TOp::PageShot:
        s << quint8(r.IsNull ? 1 : 0) << r.Bytes;
        break;
    default:
        break;
    }
    return body;
}

std::optional<TReply> DecodeReply(TOp op, const QByteArray& body) {
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QDataStream s(&buffer);
    Prepare(s);
    TReply r;
    qint32 hr = 0;
    s >> hr;
    r.Result = hr;
    switch (op) {
    case TOp::GetState:
        s >> r.State;
        break;
    case TOp::GetTitle:
    case TOp::GetDescription:
    case TOp::PageScript:
        s >> r.Text;
        break;
    case TOp::GetIcon:
    case TOp::GetImage:
    case TOp::PageShot: {
        quint8 isNull = 1;
        s >> isNull >> r.Bytes;
        r.IsNull = isNull != 0;
        break;
    }
    default:
        break;
    }
    if (!ReadWhole(s, buffer))
        return std::nullopt;
    return r;
}

QByteArray Frame(const QByteArray& body) {
    QByteArray out;
    const quint32 n = quint32(body.size());
    out.reserve(4 + body.size());
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    out.append(body);
    return out;
}

void TFrameReader::Append(const QByteArray& bytes) {
    if (!FBroken)
        FBuffer.append(bytes);
}

std::optional<QByteArray> TFrameReader::Next() {
    if (FBroken || FBuffer.size() < 4)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(FBuffer.constData());
    const quint32 n = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    if (n > MaxFrameBody) {
        FBroken = true;
        FBuffer.clear();
        return std::nullopt;
    }
    if (quint64(FBuffer.size()) - 4 < n)
        return std::nullopt;
    QByteArray body = FBuffer.mid(4, qsizetype(n));
    FBuffer.remove(0, 4 + qsizetype(n));
    return body;
}

QString ServiceFolder() {
    const QString runtime = UserRuntimeDir();
    if (runtime.isEmpty()) {
        // Never a folder of a fixed name outside the user's own runtime folder.
        PlatformErrorLog(QStringLiteral("RenderProtocol.ServiceFolder"),
                         QStringLiteral("No private runtime folder; the page-render service is not used"));
        return {};
    }
    const QString dir = runtime + QStringLiteral("/quarn-render");
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        PlatformErrorLog(
            QStringLiteral("RenderProtocol.ServiceFolder"),
            QStringLiteral("Cannot create %1: %2").arg(dir, QString::fromLocal8Bit(strerror(errno))));
        return {};
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        PlatformErrorLog(
            QStringLiteral("RenderProtocol.ServiceFolder"),
            QStringLiteral("%1 is not a folder of this user; the page-render service is not used").arg(dir));
        return {};
    }
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        PlatformErrorLog(QStringLiteral("RenderProtocol.ServiceFolder"),
                         QStringLiteral("%1 is open to other users and cannot be closed").arg(dir));
        return {};
    }
    return dir;
}

QString ServiceSocketPath() {
    const QString dir = ServiceFolder();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/render.sock");
}

QString ServiceLockPath() {
    const QString dir = ServiceFolder();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/render.lock");
}

bool ServiceRunning() {
    const QString lock = ServiceLockPath();
    if (lock.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

QString ServiceProgramName() {
    return QStringLiteral("QUARNFavoritiesService");
}

} // namespace RenderProtocol
