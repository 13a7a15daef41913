#include "platform/broadcast.h"

#include "platform/paths.h"
#include "platform/platform_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr uint32_t kMagic = 0x42524E51; // "QRNB"
constexpr int kPacketSize = 24;

QByteArray packet(UINT msg, WPARAM wParam, LPARAM lParam) {
    QByteArray p(kPacketSize, '\0');
    const uint32_t m = msg;
    const uint64_t w = wParam;
    const int64_t l = lParam;
    std::memcpy(p.data(), &kMagic, 4);
    std::memcpy(p.data() + 4, &m, 4);
    std::memcpy(p.data() + 8, &w, 8);
    std::memcpy(p.data() + 16, &l, 8);
    return p;
}

bool isRegisteredMessage(UINT msg) {
    return msg >= 0xC000 && msg <= 0xFFFF;
}

// A folder that belongs to this user, is no symbolic link and that nobody else can enter.
bool isPrivateFolder(const QByteArray& path, bool allowSticky) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 077) == 0 || (allowSticky && (st.st_mode & 022) == 0);
}

bool peerIsThisUser(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == ::getuid();
}

bool sendAll(int fd, const char* data, int size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        data += n;
        size -= int(n);
    }
    return true;
}

enum class TSendResult { Sent, Stale, Refused };

TSendResult sendTo(const QByteArray& socketPath, const QByteArray& data) {
    sockaddr_un addr{};
    if (socketPath.size() >= qsizetype(sizeof addr.sun_path))
        return TSendResult::Refused;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.constData(), size_t(socketPath.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return TSendResult::Refused;
    TSendResult result = TSendResult::Refused;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && (errno == EAGAIN || errno == EINPROGRESS)) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (::poll(&p, 1, 1000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            rc = 0;
    } else if (rc != 0 && errno == ECONNREFUSED) {
        result = TSendResult::Stale;
    }
    if (rc == 0) {
        if (!peerIsThisUser(fd))
            PlatformErrorLog("SendBroadcastToOtherPrograms",
                             "peer of another user refused: " + QFile::decodeName(socketPath));
        else if (sendAll(fd, data.constData(), int(data.size())))
            result = TSendResult::Sent;
    }
    ::close(fd);
    return result;
}

// ---- listener ----

class TBroadcastListener : public QObject {
public:
    bool Start(const QString& path) {
        QLocalServer::removeServer(path);
        FServer.setSocketOptions(QLocalServer::UserAccessOption);
        if (!FServer.listen(path)) {
            PlatformErrorLog("TBroadcastListener.Start", FServer.errorString());
            return false;
        }
        FPath = path;
        QObject::connect(&FServer, &QLocalServer::newConnection, this, [this] { Accept(); });
        return true;
    }
    ~TBroadcastListener() override {
        FServer.close();
        if (!FPath.isEmpty())
            QFile::remove(FPath);
    }
    QString Path() const { return FPath; }

private:
    void Accept() {
        while (QLocalSocket* socket = FServer.nextPendingConnection()) {
            if (!peerIsThisUser(int(socket->socketDescriptor()))) {
                PlatformErrorLog("TBroadcastListener.Accept", "connection of another user refused");
                socket->abort();
                socket->deleteLater();
                continue;
            }
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { Read(socket); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            Read(socket);
        }
    }
    static void Read(QLocalSocket* socket) {
        try {
            while (socket->bytesAvailable() >= kPacketSize) {
                const QByteArray p = socket->read(kPacketSize);
                uint32_t magic, msg;
                uint64_t w;
                int64_t l;
                std::memcpy(&magic, p.constData(), 4);
                std::memcpy(&msg, p.constData() + 4, 4);
                std::memcpy(&w, p.constData() + 8, 8);
                std::memcpy(&l, p.constData() + 16, 8);
                if (magic != kMagic || !isRegisteredMessage(msg)) {
                    socket->abort();
                    return;
                }
                PostToTopLevelWindows(msg, WPARAM(w), LPARAM(l));
            }
            if (socket->bytesAvailable() > 4 * kPacketSize)
                socket->abort();
        } catch (const std::exception& e) {
            PlatformErrorLog("TBroadcastListener.Read", QString::fromLocal8Bit(e.what()));
        }
    }

    QLocalServer FServer;
    QString FPath;
};

QPointer<TBroadcastListener> g_listener;

} // namespace

QString BroadcastFolder() {
    const QString runtime = UserRuntimeDir();
    // XDG_RUNTIME_DIR is 0700; the fallback under /tmp must be ours as well.
    if (!isPrivateFolder(QFile::encodeName(runtime), false)) {
        PlatformErrorLog("BroadcastFolder", "runtime folder is not private: " + runtime);
        return QString();
    }
    const QString folder = runtime + QStringLiteral("/quarn-broadcast");
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    if (!isPrivateFolder(name, false)) {
        PlatformErrorLog("BroadcastFolder", "broadcast folder is not private: " + folder);
        return QString();
    }
    return folder;
}

int SendBroadcastToOtherPrograms(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!isRegisteredMessage(msg))
        return 0;
    const QString folder = BroadcastFolder();
    if (folder.isEmpty())
        return 0;
    const QByteArray data = packet(msg, wParam, lParam);
    const QByteArray own = QByteArray::number(qint64(::getpid())) + ".sock";
    const QByteArray dirName = QFile::encodeName(folder);
    DIR* dir = ::opendir(dirName.constData());
    if (!dir)
        return 0;
    QList<QByteArray> entries;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray entry(e->d_name);
        if (entry.endsWith(".sock") && entry != own)
            entries.append(entry);
    }
    ::closedir(dir);
    int reached = 0;
    for (const QByteArray& entry : entries) {
        const QByteArray path = dirName + '/' + entry;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
            PlatformErrorLog("SendBroadcastToOtherPrograms",
                             "not a socket of this user, passed over: " + QFile::decodeName(path));
            continue;
        }
        switch (sendTo(path, data)) {
        case TSendResult::Sent:
            ++reached;
            break;
        case TSendResult::Stale:
            ::unlink(path.constData());
            break; // its program has ended
        case TSendResult::Refused:
            break;
        }
    }
    return reached;
}

void InstallBroadcastForwarder() {
    SetBroadcastForwarder(
        [](UINT msg, WPARAM wParam, LPARAM lParam) { SendBroadcastToOtherPrograms(msg, wParam, lParam); });
}

bool StartBroadcastListener() {
    if (g_listener)
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    const QString folder = BroadcastFolder();
    if (folder.isEmpty())
        return false;
    auto* listener = new TBroadcastListener;
    listener->setParent(app);
    if (!listener->Start(folder + u'/' + QString::number(qint64(::getpid())) + QStringLiteral(".sock"))) {
        delete listener;
        return false;
    }
    g_listener = listener;
    return true;
}

void StopBroadcastListener() {
    delete g_listener.data();
    g_listener = nullptr;
}

QString BroadcastListenerPath() {
    return g_listener ? g_listener->Path() : QString();
}
