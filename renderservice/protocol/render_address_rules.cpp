#include "renderservice/protocol/render_address_rules.h"

#include <QUrl>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace RenderAddress {

namespace {

enum class TKind { Other, Loopback, LinkLocal };

TKind KindOfIPv4(quint32 hostOrder) {
    const quint32 first = hostOrder >> 24;
    if (first == 127 || first == 0)
        return TKind::Loopback;
    if ((hostOrder >> 16) == ((169u << 8) | 254u))
        return TKind::LinkLocal;
    return TKind::Other;
}

TKind KindOfIPv6(const in6_addr& a) {
    static const unsigned char zero[16] = {};
    const unsigned char* b = a.s6_addr;
    // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (compatible) are IPv4 addresses.
    const bool mapped = std::memcmp(b, zero, 10) == 0 && b[10] == 0xff && b[11] == 0xff;
    const bool compatible = std::memcmp(b, zero, 12) == 0;
    if (mapped || compatible) {
        const quint32 v4 = (quint32(b[12]) << 24) | (quint32(b[13]) << 16) | (quint32(b[14]) << 8) | b[15];
        if (compatible && v4 <= 1)
            return TKind::Loopback; // :: and ::1
        return KindOfIPv4(v4);
    }
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80)
        return TKind::LinkLocal;
    return TKind::Other;
}

TKind KindOfHost(QString host) {
    host = host.trimmed().toLower();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const qsizetype zone = host.indexOf(QLatin1Char('%'));
    if (zone >= 0)
        host.truncate(zone);
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.isEmpty())
        return TKind::Other;
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return TKind::Loopback;
    const QByteArray latin = host.toLatin1();
    if (host.contains(QLatin1Char(':'))) {
        in6_addr a6{};
        if (::inet_pton(AF_INET6, latin.constData(), &a6) == 1)
            return KindOfIPv6(a6);
        return TKind::Other;
    }
    // inet_aton reads every IPv4 spelling browsers accept: 127.1, 2130706433, 0x7f.0.0.1, 0177.1.
    in_addr a4{};
    for (QChar c : host)
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('x') ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return TKind::Other;
    if (::inet_aton(latin.constData(), &a4) == 1)
        return KindOfIPv4(ntohl(a4.s_addr));
    return TKind::Other;
}

TKind KindOfAddress(const sockaddr* address) {
    if (!address)
        return TKind::Other;
    if (address->sa_family == AF_INET)
        return KindOfIPv4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
    if (address->sa_family == AF_INET6)
        return KindOfIPv6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return TKind::Other;
}

} // namespace

QList<int> ManagerPorts() {
    QList<int> ports{DefaultManagerPort};
    bool ok = false;
    const int port = qEnvironmentVariable("QUARN_LOCAL_SERVER_PORT").toInt(&ok);
    if (ok && port > 0 && port < 65536 && port != DefaultManagerPort)
        ports.append(port);
    return ports;
}

int ManagerPort() {
    return ManagerPorts().constLast();
}

bool IsLoopbackHost(const QString& host) {
    return KindOfHost(host) == TKind::Loopback;
}

bool IsLinkLocalHost(const QString& host) {
    return KindOfHost(host) == TKind::LinkLocal;
}

bool IsLoopbackAddress(const sockaddr* address) {
    return KindOfAddress(address) == TKind::Loopback;
}

bool IsLinkLocalAddress(const sockaddr* address) {
    return KindOfAddress(address) == TKind::LinkLocal;
}

int AddressPort(const sockaddr* address) {
    if (!address)
        return 0;
    if (address->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    if (address->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    return 0;
}

namespace {

struct TParsed {
    bool Web = false;
    QString Host;
    int Port = 0;
};

TParsed Parse(const QString& url) {
    TParsed p;
    const QUrl u(url.trimmed());
    const QString scheme = u.scheme().toLower();
    int defaultPort = 0;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        defaultPort = 80;
    else if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        defaultPort = 443;
    if (!u.isValid() || defaultPort == 0 || u.host().isEmpty())
        return p;
    p.Web = true;
    p.Host = u.host();
    p.Port = u.port(defaultPort);
    return p;
}

} // namespace

bool IsManagerServerAddress(const QString& url, const QList<int>& ports) {
    const TParsed p = Parse(url);
    return p.Web && ports.contains(p.Port) && IsLoopbackHost(p.Host);
}

QString RefusalFor(const QString& url, const QList<int>& managerPorts) {
    const TParsed p = Parse(url);
    if (!p.Web)
        return {};
    const TKind kind = KindOfHost(p.Host);
    if (kind == TKind::LinkLocal)
        return QStringLiteral("a link-local address");
    if (kind == TKind::Loopback && managerPorts.contains(p.Port))
        return QStringLiteral("the manager's own local server");
    return {};
}

} // namespace RenderAddress
