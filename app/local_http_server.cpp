#include "app/local_http_server.h"

#include "common/base/logger.h"
#include "core/fav_entity.h"
#include "core/stack_controller.h"
#include "platform/host_window.h"
#include "platform/url_opener.h"

#include <QFile>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <httplib.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

const char* const TLocalHttpServer::ServerName = "Quarn Favorites Server";

namespace {

using TClock = std::chrono::steady_clock;

// A request line and its headers are small; nothing the page or the buttons send comes near.
constexpr size_t MaxRequestBytes = 64 * 1024;
constexpr int WriteTimeoutMs = 5000;

// The value of the first parameter whose name equals Name ignoring case.
bool FindParam(const httplib::Request& request, const char* name, QString& value) {
    for (const auto& [key, text] : request.params)
        if (QString::fromStdString(key).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            value = QString::fromStdString(text);
            return true;
        }
    return false;
}

bool HasControlCharacters(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() <= 0x9F))
            return true;
    return false;
}

// For the log: the start of a text, its control characters shown as "?".
QString Printable(const QString& text) {
    QString result = text.left(200);
    for (QChar& c : result)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    return result;
}

bool IsLoopbackIPv4(in_addr_t networkOrder) {
    const uint32_t a = ntohl(networkOrder);
    return (a >> 24) == 127 || a == 0;
}

// Every name of this machine's loopback that a browser would connect to.
bool IsLoopbackHost(QString host) {
    host = host.toLower();
    while (host.endsWith(u'.'))
        host.chop(1);
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    const QByteArray bytes = host.toLatin1();
    in6_addr v6{};
    if (::inet_pton(AF_INET6, bytes.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6) || IN6_IS_ADDR_V4COMPAT(&v6)) {
            in_addr_t v4;
            std::memcpy(&v4, v6.s6_addr + 12, 4);
            return IsLoopbackIPv4(v4);
        }
        return false;
    }
    // inet_aton takes the short and numeric forms browsers take as well (127.1, 2130706433,
    // 0x7f.0.0.1, 0177.0.0.1).
    in_addr v4{};
    return ::inet_aton(bytes.constData(), &v4) != 0 && IsLoopbackIPv4(v4.s_addr);
}

// Formats an address the way /proc/net/tcp and /proc/net/tcp6 print it.
std::string ProcAddress(const sockaddr_storage& address) {
    char text[64];
    if (address.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(address);
        std::snprintf(text, sizeof text, "%08X:%04X", unsigned(a.sin_addr.s_addr),
                      unsigned(ntohs(a.sin_port)));
    } else {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
        uint32_t words[4];
        std::memcpy(words, a.sin6_addr.s6_addr, 16);
        std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", unsigned(words[0]), unsigned(words[1]),
                      unsigned(words[2]), unsigned(words[3]), unsigned(ntohs(a.sin6_port)));
    }
    return text;
}

// The owner (uid) of the first socket of a kernel socket table (/proc/net/tcp or tcp6) whose
// local address, remote address and state (hexadecimal, as the table writes them) Match accepts;
// -1 when none does.
long SocketTableUid(const std::string& File,
                    const std::function<bool(const std::string& From, const std::string& To,
                                             const std::string& State)>& Match) {
    std::ifstream table(File);
    std::string line;
    std::getline(table, line); // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, from, to, state, queues, timer, retransmits;
        long uid = -1;
        if (!(fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid))
            continue;
        if (Match(from, to, state))
            return uid;
    }
    return -1;
}

// The owner of the socket at the other end, looked up in the kernel's socket table as a whole
// (every line of /proc/net/tcp: its cost grows with every connection of the machine, those
// waiting out their close included).
long PeerUidFromTable(const sockaddr_storage& peer, const sockaddr_storage& local) {
    const std::string peerText = ProcAddress(peer);
    const std::string localText = ProcAddress(local);
    return SocketTableUid(peer.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6",
                          [&](const std::string& from, const std::string& to, const std::string&) {
                              return from == peerText && to == localText;
                          });
}

// The same by one exact query to the kernel's socket diagnostics (the peer's socket is the one
// whose own address is the peer's and whose remote address is ours); -1 when it cannot be asked.
long PeerUidFromDiagnostics(const sockaddr_storage& peer, const sockaddr_storage& local) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    struct {
        nlmsghdr Header;
        inet_diag_req_v2 Request;
    } message{};
    message.Header.nlmsg_len = sizeof message;
    message.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.Header.nlmsg_flags = NLM_F_REQUEST;
    message.Request.sdiag_family = uint8_t(peer.ss_family);
    message.Request.sdiag_protocol = IPPROTO_TCP;
    message.Request.idiag_states = ~0u;
    inet_diag_sockid& id = message.Request.id;
    if (peer.ss_family == AF_INET) {
        const auto& from = reinterpret_cast<const sockaddr_in&>(peer);
        const auto& to = reinterpret_cast<const sockaddr_in&>(local);
        id.idiag_sport = from.sin_port;
        id.idiag_dport = to.sin_port;
        std::memcpy(id.idiag_src, &from.sin_addr, 4);
        std::memcpy(id.idiag_dst, &to.sin_addr, 4);
    } else {
        const auto& from = reinterpret_cast<const sockaddr_in6&>(peer);
        const auto& to = reinterpret_cast<const sockaddr_in6&>(local);
        id.idiag_sport = from.sin6_port;
        id.idiag_dport = to.sin6_port;
        std::memcpy(id.idiag_src, &from.sin6_addr, 16);
        std::memcpy(id.idiag_dst, &to.sin6_addr, 16);
    }
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    long uid = -1;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        ssize_t(sizeof message)) {
        alignas(nlmsghdr) char answer[8192];
        ssize_t n;
        do {
            n = ::recv(fd, answer, sizeof answer, 0);
        } while (n < 0 && errno == EINTR);
        for (auto* h = reinterpret_cast<nlmsghdr*>(answer); n > 0 && NLMSG_OK(h, size_t(n));
             h = NLMSG_NEXT(h, n)) {
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                break;
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            if (found->id.idiag_sport == id.idiag_sport && found->id.idiag_dport == id.idiag_dport) {
                uid = long(found->idiag_uid);
                break;
            }
        }
    }
    ::close(fd);
    return uid;
}

// The local user that owns the other end of a loopback connection, or -1 when it cannot be
// told. Every peer of a loopback server has a loopback address, so the address says nothing
// about who is calling; the kernel's socket table does.
long PeerUid(int sock) {
    sockaddr_storage peer{}, local{};
    socklen_t peerLength = sizeof peer, localLength = sizeof local;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        (peer.ss_family != AF_INET && peer.ss_family != AF_INET6))
        return -1;
    const long uid = PeerUidFromDiagnostics(peer, local);
    return uid >= 0 ? uid : PeerUidFromTable(peer, local);
}

// One request's connection: every read before the deadline and within the size limit, however
// slowly the bytes come; each write within the write timeout.
class TDeadlineStream : public httplib::Stream {
public:
    TDeadlineStream(int sock, TClock::time_point deadline) : FSock(sock), FDeadline(deadline) {}

    bool is_readable() const override { return FStart < FEnd || WaitFor(POLLIN, RemainingMs()); }
    bool is_writable() const override { return WaitFor(POLLOUT, WriteTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override {
        if (FStart == FEnd) {
            if (FTotal >= MaxRequestBytes || !WaitFor(POLLIN, RemainingMs()))
                return -1;
            ssize_t n;
            do {
                n = ::recv(FSock, FBuffer, std::min(sizeof FBuffer, MaxRequestBytes - FTotal), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            FTotal += size_t(n);
            FStart = 0;
            FEnd = size_t(n);
        }
        const size_t n = std::min(size, FEnd - FStart);
        std::memcpy(ptr, FBuffer + FStart, n);
        FStart += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!WaitFor(POLLOUT, WriteTimeoutMs))
            return -1;
        ssize_t n;
        do {
            n = ::send(FSock, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Describe(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Describe(::getsockname, ip, port);
    }
    socket_t socket() const override { return FSock; }

private:
    int RemainingMs() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - TClock::now()).count();
        return left > 0 ? int(left) : 0;
    }
    bool WaitFor(short events, int timeoutMs) const {
        pollfd p{FSock, events, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        return rc > 0;
    }
    void Describe(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ip.clear();
        port = -1;
        if (query(FSock, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            const auto& a = reinterpret_cast<const sockaddr_in&>(address);
            ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
            port = ntohs(a.sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
            ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
            port = ntohs(a.sin6_port);
        }
        ip = text;
    }

    int FSock;
    TClock::time_point FDeadline;
    char FBuffer[4096];
    size_t FStart = 0;
    size_t FEnd = 0;
    size_t FTotal = 0;
};

// The local user at the other end of the connection being served on this thread (-1: unknown).
thread_local long tPeerUid = -1;

// The kernel's socket table of an address's family and the address with Port as that table
// prints it.
std::pair<const char*, std::string> TableAddress(int family, const char* text, int port) {
    sockaddr_storage a{};
    a.ss_family = sa_family_t(family);
    if (family == AF_INET) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(a);
        ::inet_pton(AF_INET, text, &v4.sin_addr);
        v4.sin_port = htons(uint16_t(port));
    } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
        ::inet_pton(AF_INET6, text, &v6.sin6_addr);
        v6.sin6_port = htons(uint16_t(port));
    }
    return {family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6", ProcAddress(a)};
}

int FamilyOf(const char* address) {
    return std::strchr(address, ':') ? AF_INET6 : AF_INET;
}

// The address with the port as a browser writes it: "127.0.0.1:8998", "[::1]:8998".
QString Shown(const char* address, int port) {
    return (FamilyOf(address) == AF_INET6 ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2"))
        .arg(QString::fromLatin1(address))
        .arg(port);
}

// Who listens on Address (127.0.0.1 or ::1) and Port, found in the kernel's socket tables: a
// listener on that address or on the family's wildcard, and for 127.0.0.1 also an IPv6 wildcard
// listener that takes IPv4 as well. -1 when none is found.
long ListenerUid(const char* address, int port) {
    std::vector<std::pair<const char*, std::string>> wanted; // table, local address as printed
    if (FamilyOf(address) == AF_INET6) {
        wanted.push_back(TableAddress(AF_INET6, address, port));
        wanted.push_back(TableAddress(AF_INET6, "::", port));
    } else {
        wanted.push_back(TableAddress(AF_INET, address, port));
        wanted.push_back(TableAddress(AF_INET, "0.0.0.0", port));
        wanted.push_back(TableAddress(AF_INET6, "::", port));
        wanted.push_back(TableAddress(AF_INET6, (std::string("::ffff:") + address).c_str(), port));
    }
    for (const auto& [file, local] : wanted) {
        const long uid =
            SocketTableUid(file, [&](const std::string& from, const std::string&, const std::string& state) {
                return state == "0A" && from == local; // listening
            });
        if (uid >= 0)
            return uid;
    }
    return -1;
}

// Whether a connection (open, or closed and waiting out its time) still has Address and Port as
// its own end: it keeps the address from being bound by a socket that does not share it.
bool HasConnectionOn(const char* address, int port) {
    const auto [file, local] = TableAddress(FamilyOf(address), address, port);
    bool found = false;
    SocketTableUid(file, [&](const std::string& from, const std::string&, const std::string& state) {
        found = found || (state != "0A" && from == local);
        return found;
    });
    return found;
}

QString UserName(long uid) {
    if (const passwd* user = ::getpwuid(uid_t(uid)))
        return QStringLiteral("\"%1\" (user id %2)").arg(QString::fromLocal8Bit(user->pw_name)).arg(uid);
    return QStringLiteral("user id %1").arg(uid);
}

// Whether the system has the IPv6 loopback address at all.
bool HasIPv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = 0;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Only SO_REUSEADDR: with SO_REUSEPORT (the library's default) a second process of the user
// could bind the same port beside the manager and receive some of its requests.
void ListeningSocketOptions(socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void CloseConnection(int sock) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

} // namespace

// The library's server with this server's connection handling: one request per connection, read
// against a deadline, and the per-peer cap.
class TLocalHttpServer::TServer : public httplib::Server {
public:
    explicit TServer(TLocalHttpServer& Owner) : FOwner(Owner) {}

    // The library listens with a queue of five; a second listen() on the bound socket sets the
    // real length.
    bool ApplyBacklog(int Backlog) { return ::listen(svr_sock_, Backlog) == 0; }

    // Ends the connections being served and refuses the ones still queued, so that stopping does
    // not wait for slow clients.
    void AbortConnections() {
        std::lock_guard<std::mutex> lock(FActiveLock);
        FStopping = true;
        for (const int sock : FActive)
            ::shutdown(sock, SHUT_RDWR);
    }

private:
    bool process_and_close_socket(socket_t sock) override {
        const long uid = PeerUid(sock);
        tPeerUid = uid;
        {
            std::lock_guard<std::mutex> lock(FActiveLock);
            if (FStopping) {
                CloseConnection(sock);
                return false;
            }
            FActive.insert(sock);
        }
        const auto leave = [&] {
            std::lock_guard<std::mutex> lock(FActiveLock);
            FActive.erase(sock);
        };
        if (!FOwner.EnterConnection(uid)) {
            static const char busy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                                       "Connection: close\r\n\r\n";
            [[maybe_unused]] const ssize_t n =
                ::send(sock, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            leave();
            CloseConnection(sock);
            return false;
        }
        bool ok = false;
        {
            TDeadlineStream stream(sock, TClock::now() +
                                             std::chrono::milliseconds(FOwner.FLimits.RequestDeadlineMs));
            bool closed = false;
            ok = process_request(stream, true, closed, nullptr);
        }
        FOwner.LeaveConnection(uid);
        leave();
        CloseConnection(sock);
        return ok;
    }

    TLocalHttpServer& FOwner;
    std::mutex FActiveLock;
    std::set<int> FActive;
    bool FStopping = false;
};

TLocalHttpServer::TLocalHttpServer(ILocalServerHost& Host, const QString& ProgramFolder,
                                   const TLocalServerLimits& Limits)
    : FHost(Host), FProgramFolder(ProgramFolder), FLimits(Limits) {}

TLocalHttpServer::~TLocalHttpServer() {
    Stop();
}

QString TLocalHttpServer::PageAddress(int Port) {
    return QStringLiteral("http://127.0.0.1:%1/").arg(Port);
}

bool TLocalHttpServer::IsOwnPage(const QString& Address, int Port) {
    const QUrl url(Address, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return url.port(defaultPort) == Port && IsLoopbackHost(url.host());
}

bool TLocalHttpServer::IsOwnHost(const std::string& HostHeader, int Port) {
    const QString host = QString::fromStdString(HostHeader).toLower();
    const QString port = QStringLiteral(":%1").arg(Port);
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"})
        if (host == QLatin1String(name) + port)
            return true;
    return false;
}

int TLocalHttpServer::ConnectionsOf(long PeerUid) const {
    std::lock_guard<std::mutex> lock(FPeersLock);
    const auto it = FPeerConnections.find(PeerUid);
    return it == FPeerConnections.end() ? 0 : it->second;
}

bool TLocalHttpServer::EnterConnection(long PeerUid) {
    std::lock_guard<std::mutex> lock(FPeersLock);
    int& count = FPeerConnections[PeerUid];
    if (count >= FLimits.ConnectionsPerPeer && PeerUid != long(::geteuid())) {
        // Another user can reach the cap again and again (one connection ended, another made):
        // at most a line a minute for each user, with the count of refusals left out meanwhile.
        if (int omitted = 0; FRefusals.Take(QStringLiteral("connections of user %1").arg(PeerUid), omitted))
            ErrorLog(QStringLiteral("TMainForm.HttpServerConnect"),
                     QStringLiteral("Too many connections of user %1; further ones are refused (logged at "
                                    "most once a minute%2)")
                         .arg(PeerUid)
                         .arg(TRefusalLog::LeftOutText(omitted)));
        return false;
    }
    ++count;
    return true;
}

void TLocalHttpServer::LeaveConnection(long PeerUid) {
    std::lock_guard<std::mutex> lock(FPeersLock);
    const auto it = FPeerConnections.find(PeerUid);
    if (it == FPeerConnections.end())
        return;
    if (--it->second <= 0)
        FPeerConnections.erase(it);
}

void TLocalHttpServer::RefuseOtherUser(long PeerUid) {
    std::lock_guard<std::mutex> lock(FPeersLock);
    // One line per user, not one per request.
    if (FRefusedUsers.insert(PeerUid).second)
        ErrorLog(QStringLiteral("TMainForm.HttpServerCommandGet"),
                 PeerUid < 0 ? QStringLiteral("Refused requests of a caller whose user cannot be told")
                             : QStringLiteral("Refused requests of another user of this computer, %1")
                                   .arg(UserName(PeerUid)));
}

bool TLocalHttpServer::Listen(const char* Address, QString& AProblem, bool& ACauseKnown) {
    auto server = std::make_unique<TServer>(*this);
    const size_t threads = size_t(std::max(1, FLimits.ConnectionThreads));
    server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server->set_socket_options(ListeningSocketOptions);
    server->set_default_headers({{"Server", ServerName}});
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Only the processes of the user the manager runs as are served: another local user
        // neither adds nor shows anything, nor learns the pending address.
        if (tPeerUid != long(::geteuid())) {
            RefuseOtherUser(tPeerUid);
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (IsOwnHost(req.get_header_value("Host"), FPort))
            return httplib::Server::HandlerResponse::Unhandled;
        // Any web page can send these (a name of its own that leads here): at most a line a minute.
        if (int omitted = 0; FRefusals.Take(QStringLiteral("another host"), omitted))
            ErrorLog(QStringLiteral("TMainForm.HttpServerCommandGet"),
                     QStringLiteral("Refused a request for another host: ") +
                         Printable(QString::fromStdString(req.get_header_value("Host"))) +
                         TRefusalLog::LeftOutText(omitted));
        res.status = 403;
        return httplib::Server::HandlerResponse::Handled;
    });
    server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { HandleGet(req, res); });
    server->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) { res.status = 500; });
    if (!server->bind_to_port(Address, FPort)) {
        const bool v6 = FamilyOf(Address) == AF_INET6;
        const QString shown = Shown(Address, FPort);
        const int seconds = std::max(1, (FLimits.RebindIntervalMs + 999) / 1000);
        const QString retry =
            seconds == 1 ? QStringLiteral(" Quarn Favorites tries it again every second while it runs.")
                         : QStringLiteral(" Quarn Favorites tries it again every %1 seconds while it runs.")
                               .arg(seconds);
        const long holder = ListenerUid(Address, FPort);
        ACauseKnown = true;
        if (holder >= 0) {
            AProblem = holder == long(::geteuid())
                           ? QStringLiteral("The address %1 is held by another program of yours").arg(shown)
                           : QStringLiteral("The address %1 is held by another user of this computer, %2")
                                 .arg(shown, UserName(holder));
            AProblem += v6 ? QStringLiteral("; pages that ask for localhost may reach that program "
                                            "instead of Quarn Favorites.")
                           : QStringLiteral("; Quarn Favorites cannot show its page.");
        } else if (HasConnectionOn(Address, FPort)) {
            // No program listens there: the system keeps the address a while after a connection
            // to a program that has ended, and lets nobody bind it meanwhile.
            AProblem = QStringLiteral("The address %1 is not free yet: a connection made to it earlier is "
                                      "still being closed by the system; no program listens there.")
                           .arg(shown);
        } else {
            ACauseKnown = false;
            AProblem = QStringLiteral("The address %1 cannot be used by Quarn Favorites.").arg(shown);
        }
        AProblem += retry;
        return false;
    }
    if (!server->ApplyBacklog(FLimits.ListenBacklog))
        ErrorLog(QStringLiteral("TMainForm.StartHttpServer"),
                 QStringLiteral("Cannot set the queue of pending connections on %1").arg(Address));
    TServer* raw = server.get();
    // The server's stop() does nothing until its loop runs: wait for it, or a Stop() right after
    // would leave the thread in accept() for ever.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([raw, ended] {
        raw->listen_after_bind();
        *ended = true;
    });
    while (!raw->is_running() && !*ended)
        std::this_thread::yield();
    std::lock_guard<std::mutex> lock(FServersLock);
    FServers.push_back(std::move(server));
    FThreads.push_back(std::move(thread));
    FListening.emplace_back(Address);
    FUnbound.erase(std::remove(FUnbound.begin(), FUnbound.end(), Address), FUnbound.end());
    FProblems.erase(Address);
    return true;
}

bool TLocalHttpServer::Start(int Port) {
    Stop();
    FPort = Port;
    {
        std::lock_guard<std::mutex> lock(FServersLock);
        FStopping = false;
        FUnbound.clear();
        FProblems.clear();
    }
    for (const char* address : {"127.0.0.1", "::1"}) {
        QString problem;
        bool causeKnown = false;
        if (Listen(address, problem, causeKnown))
            continue;
        if (FamilyOf(address) == AF_INET6 && !HasIPv6Loopback())
            continue; // no IPv6 loopback: IPv4 alone serves every caller
        ErrorLog(QStringLiteral("TMainForm.StartHttpServer"), problem);
        std::lock_guard<std::mutex> lock(FServersLock);
        FUnbound.emplace_back(address);
        FProblems[address] = {problem, causeKnown};
    }
    std::lock_guard<std::mutex> lock(FServersLock);
    if (!FUnbound.empty())
        FRebindThread = std::thread([this] { RebindLoop(); });
    return std::find(FListening.begin(), FListening.end(), "127.0.0.1") != FListening.end();
}

void TLocalHttpServer::RebindLoop() {
    std::unique_lock<std::mutex> lock(FServersLock);
    while (!FStopping && !FUnbound.empty()) {
        FRebindWake.wait_for(lock, std::chrono::milliseconds(std::max(1, FLimits.RebindIntervalMs)),
                             [this] { return FStopping; });
        if (FStopping)
            break;
        const std::vector<std::string> addresses = FUnbound;
        lock.unlock();
        std::map<std::string, std::pair<QString, bool>> problems; // why the others are still not bound
        for (const std::string& address : addresses) {
            QString problem;
            bool causeKnown = false;
            if (Listen(address.c_str(), problem, causeKnown))
                DebugLog(QStringLiteral("TMainForm"), QStringLiteral("StartHttpServer"),
                         QStringLiteral("The address %1 is free now: Quarn Favorites listens on it.")
                             .arg(Shown(address.c_str(), FPort)));
            else
                problems[address] = {problem, causeKnown};
        }
        lock.lock();
        for (auto& [address, problem] : problems)
            FProblems[address] = std::move(problem);
    }
}

void TLocalHttpServer::Stop() {
    std::thread rebind;
    std::vector<std::unique_ptr<TServer>> servers;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(FServersLock);
        FStopping = true;
        rebind = std::move(FRebindThread);
    }
    FRebindWake.notify_all();
    if (rebind.joinable())
        rebind.join();
    {
        std::lock_guard<std::mutex> lock(FServersLock);
        servers = std::move(FServers);
        threads = std::move(FThreads);
        FServers.clear();
        FThreads.clear();
        FListening.clear();
        FUnbound.clear();
        FProblems.clear();
    }
    for (auto& server : servers) {
        server->stop();
        server->AbortConnections();
    }
    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();
}

QString TLocalHttpServer::BindProblem() const {
    std::lock_guard<std::mutex> lock(FServersLock);
    QStringList lines;
    for (const std::string& address : FUnbound)
        lines << FProblems.at(address).first;
    return lines.join(QLatin1Char('\n'));
}

bool TLocalHttpServer::BindHolderKnown() const {
    std::lock_guard<std::mutex> lock(FServersLock);
    if (FUnbound.empty())
        return false;
    for (const std::string& address : FUnbound)
        if (!FProblems.at(address).second)
            return false;
    return true;
}

bool TLocalHttpServer::ListensOn(const char* Address) const {
    std::lock_guard<std::mutex> lock(FServersLock);
    return std::find(FListening.begin(), FListening.end(), Address) != FListening.end();
}

bool TLocalHttpServer::Active() const {
    std::lock_guard<std::mutex> lock(FServersLock);
    return !FListening.empty();
}

bool TLocalHttpServer::ListensOnIPv4() const {
    return ListensOn("127.0.0.1");
}

bool TLocalHttpServer::ListensOnIPv6() const {
    return ListensOn("::1");
}

void TLocalHttpServer::HandleGet(const httplib::Request& Request, httplib::Response& Response) {
    try {
        QString value;
        if (FindParam(Request, "add", value)) {
            HandleAdd(value, Response);
        } else if (FindParam(Request, "addh", value)) {
            FHost.ShowAddMessage(value); // answered at once; the box stays on the main thread
        } else if (FindParam(Request, "sh", value)) {
            // nothing: the default answer
        } else if (FindParam(Request, "ol", value)) {
            HandleOpenLink(Response);
        } else if (FindParam(Request, "pa", value)) {
            HandlePageArea(Request, Response);
        } else {
            HandleFile(Request.path, Response);
        }
    } catch (const std::exception& e) {
        // Any page can send the request again and again: at most a line a minute.
        if (int omitted = 0; FRefusals.Take(QStringLiteral("a request that failed"), omitted))
            ErrorLog(QStringLiteral("TMainForm.HttpServerCommandGet"),
                     ExceptionMessage(e) + TRefusalLog::LeftOutText(omitted));
        Response.status = 500;
        Response.body.clear();
    }
}

void TLocalHttpServer::HandleAdd(const QString& Address, httplib::Response& Response) {
    // Any web page can ask for an add: at most a line a minute for each reason.
    const auto refuse = [&](const QString& why) {
        if (int omitted = 0; FRefusals.Take(QStringLiteral("an address ") + why, omitted))
            ErrorLog(QStringLiteral("TMainForm.HttpServerCommandGet"),
                     QStringLiteral("Refused to add an address %1: ").arg(why) + Printable(Address) +
                         TRefusalLog::LeftOutText(omitted));
        Response.status = 400;
    };
    Response.status = 204;
    if (!Address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !Address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return refuse(QStringLiteral("that is not http or https"));
    if (HasControlCharacters(Address))
        return refuse(QStringLiteral("with control characters"));
    TFavDoc doc(CreateEntityGUID());
    const auto* linkField =
        dynamic_cast<const TEntityWideStringField*>(doc.FieldByName(QStringLiteral("LINK")));
    if (linkField && Address.size() > linkField->MaxSize())
        return refuse(QStringLiteral("longer than %1 characters").arg(linkField->MaxSize()));
    // Exactly what a click on the favorite opens later (the browser gets it percent-encoded).
    if (!IsOpenableURL(Address))
        return refuse(QStringLiteral("that cannot be read"));
    // The product's own page is never added.
    if (IsOwnPage(Address, FPort))
        return;
    TStackController* stack = StackController();
    // A store that fails is answered 500 with its cause in plain words as the body, which the
    // browsers' add buttons show.
    const auto notStored = [&](const QString& why) {
        Response.status = 500;
        Response.set_content(why.toStdString(), "text/plain; charset=utf-8");
    };
    if (!stack) {
        if (int omitted = 0; FRefusals.Take(QStringLiteral("no stack"), omitted))
            ErrorLog(QStringLiteral("TMainForm.HttpServerCommandGet"),
                     QStringLiteral("No stack to add to") + TRefusalLog::LeftOutText(omitted));
        return notStored(QStringLiteral("the manager has no stack to add to yet"));
    }
    const bool linksOnly = FHost.LinksOnlyMode();
    doc.SetName(QString());
    doc.SetLink(Address);
    if (!linksOnly)
        doc.SetRefreshSite(true);
    if (QString why; !stack->PushDoc(doc, &why))
        return notStored(why.isEmpty() ? QStringLiteral("the database could not store it; error.log says why")
                                       : why);
    if (!linksOnly)
        FHost.QueueCapture(doc.ID());
}

void TLocalHttpServer::HandlePageArea(const httplib::Request& Request, httplib::Response& Response) {
    Response.status = 204;
    // Only the page itself: a browser marks a request of another site's page as such. Any page
    // can send these, so they are logged at most once a minute.
    const std::string site = Request.get_header_value("Sec-Fetch-Site");
    if (!site.empty() && site != "same-origin") {
        if (int omitted = 0; FRefusals.Take(QStringLiteral("another site"), omitted))
            ErrorLog(QStringLiteral("TMainForm.HttpServerCommandGet"),
                     QStringLiteral("Refused a page area reported by another site (%1); more of these are "
                                    "logged at most once a minute")
                             .arg(QString::fromStdString(site)) +
                         TRefusalLog::LeftOutText(omitted));
        Response.status = 403;
        return;
    }
    std::map<QString, QString> params;
    for (const auto& [key, text] : Request.params)
        params.emplace(QString::fromStdString(key).toLower(), QString::fromStdString(text));
    TPageAreaReport report;
    QString why;
    bool empty = false;
    if (!ParsePageAreaReport(params, report, why, &empty)) {
        // At most once a minute per reason: the page sends the same report again every 2 seconds,
        // and any page can send one. The window's size as the page gives it is told, never part of
        // the reason (each odd size would be a reason of its own).
        const QString window =
            params[QStringLiteral("ow")].left(16) + u'x' + params[QStringLiteral("oh")].left(16);
        int omitted = 0;
        if (FRefusals.Take(QStringLiteral("page area: ") + why, omitted)) {
            const QString text =
                QStringLiteral("Refused a page area: %1 (a window of %2; the same again is logged at most "
                               "once a minute%3)")
                    .arg(why, window, TRefusalLog::LeftOutText(omitted));
            // A browser window that is still being made (Firefox starting) shows the page in a
            // window of 0x0 for a moment: routine, not an error.
            if (empty)
                DebugLog(QStringLiteral("TMainForm"), QStringLiteral("HttpServerCommandGet"), text);
            else
                ErrorLog(QStringLiteral("TMainForm.HttpServerCommandGet"), text);
        }
        Response.status = 400;
        return;
    }
    FHost.PageAreaReported(report);
}

void TLocalHttpServer::HandleOpenLink(httplib::Response& Response) {
    QString address = FHost.TakePendingAddress();
    if (address.isEmpty())
        return;
    if (!address.startsWith(QLatin1String("http")))
        address.prepend(QStringLiteral("http://"));
    Response.status = 302;
    Response.set_header("Location", address.toStdString());
}

void TLocalHttpServer::HandleFile(const std::string& Document, httplib::Response& Response) {
    QString name = QStringLiteral("index.html");
    std::string type = "text/html";
    if (Document == "/favicon.ico" || Document == "favicon.ico") {
        name = QStringLiteral("quarn.ico");
        type = "image/x-icon";
    } else if (Document == "/test.html" || Document == "test.html") {
        name = QStringLiteral("test.html");
    }
    Response.set_header("Cache-Control", "no-cache, no-store, must-revalidate");
    Response.set_header("Pragma", "no-cache");
    Response.status = 200;
    QFile file(FProgramFolder + name);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        Response.set_content(bytes.constData(), size_t(bytes.size()), type.c_str());
    } else if (name == QLatin1String("quarn.ico")) {
        ErrorLog(QStringLiteral("TMainForm.HttpServerCommandGet"),
                 QStringLiteral("Missing file ") + file.fileName());
        Response.status = 500;
        return;
    }
    FHost.PageRequested();
}
