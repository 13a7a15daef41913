#include "support/http_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::string TTestResponse::Header(const std::string& name) const {
    for (const auto& [key, value] : Headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TTestResponse HttpGet(const std::string& host, int port, const std::string& target, int timeoutMs) {
    auto future = std::async(std::launch::async, [=] {
        httplib::Client client(host, port);
        client.set_connection_timeout(5);
        client.set_read_timeout(timeoutMs / 1000 + 1);
        TTestResponse out;
        if (auto res = client.Get(target.c_str())) {
            out.Status = res->status;
            out.Body = res->body;
            for (const auto& [k, v] : res->headers)
                out.Headers.emplace(k, v);
        }
        return out;
    });
    QElapsedTimer timer;
    timer.start();
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.get();
}

std::string QueryTarget(const QString& name, const QString& value) {
    return "/index.html?" + name.toStdString() + "=" + QUrl::toPercentEncoding(value).toStdString();
}

QStringList NonLoopbackAddresses() {
    QStringList out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
                continue;
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
            if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) || IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr))
                continue;
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        } else {
            continue;
        }
        out << QString::fromLatin1(text);
    }
    ::freeifaddrs(list);
    return out;
}

bool CanConnect(const QString& address, int port) {
    const bool v6 = address.contains(u':');
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    int rc;
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(uint16_t(port));
        ::inet_pton(AF_INET6, address.toLatin1().constData(), &a.sin6_addr);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ::close(fd);
    return rc == 0;
}

sockaddr_storage LoopbackAddress(bool v6, int port, socklen_t& length) {
    sockaddr_storage a{};
    if (v6) {
        auto& s = reinterpret_cast<sockaddr_in6&>(a);
        s.sin6_family = AF_INET6;
        s.sin6_addr = in6addr_loopback;
        s.sin6_port = htons(uint16_t(port));
        length = sizeof s;
    } else {
        auto& s = reinterpret_cast<sockaddr_in&>(a);
        s.sin_family = AF_INET;
        s.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        s.sin_port = htons(uint16_t(port));
        length = sizeof s;
    }
    return a;
}

std::string RawExchange(bool v6, int port, const std::string& request, int limitMs) {
    socklen_t length = 0;
    const sockaddr_storage address = LoopbackAddress(v6, port, length);
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, size_t(n));
        }
    }
    ::close(fd);
    return answer;
}
