// Which addresses the renderer refuses: the manager's own server in every loopback spelling and
// link-local addresses; everything else on the web, the local network and other loopback ports
// stays allowed.
#include "renderservice/protocol/render_address_rules.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace RenderAddress;

TEST(RenderAddressRules, TheManagersServerAndLinkLocalAddressesAreRefusedInEverySpelling) {
    const QList<int> ports{8998, 41234};
    const struct {
        const char* Url;
        bool Refused;
    } cases[] = {
        // The manager's server, however the host is written.
        {"http://127.0.0.1:8998/index.html?add=http://x/", true},
        {"http://127.1:8998/", true},
        {"http://127.0.0.2:8998/", true},
        {"http://127.255.255.254:8998/", true},
        {"http://2130706433:8998/", true},
        {"http://0x7f000001:8998/", true},
        {"http://0x7f.0.0.1:8998/", true},
        {"http://0177.0.0.1:8998/", true},
        {"http://localhost:8998/", true},
        {"http://LOCALHOST.:8998/", true},
        {"http://app.localhost:8998/", true},
        {"http://[::1]:8998/", true},
        {"http://[0:0:0:0:0:0:0:1]:8998/", true},
        {"http://[::ffff:127.0.0.1]:8998/", true},
        {"http://[::ffff:7f00:1]:8998/", true},
        {"http://0.0.0.0:8998/", true},
        {"http://0:8998/", true},
        {"http://[::]:8998/", true},
        {"https://127.0.0.1:8998/", true},
        {"ws://127.0.0.1:8998/", true},
        {"http://127.0.0.1:41234/", true}, // the port the environment names
        // Link-local addresses, on any port.
        {"http://169.254.169.254/latest/meta-data/", true},
        {"http://169.254.1.1:8080/", true},
        {"http://2852039166/", true}, // 169.254.169.254
        {"http://[fe80::1]/", true},
        {"http://[febf::1]:81/", true},
        {"http://[::ffff:169.254.169.254]/", true},
        // Everything else stays allowed: other loopback ports, the local network, the web.
        {"http://127.0.0.1:8999/", false},
        {"http://127.0.0.1/", false},
        {"http://localhost:3000/", false},
        {"http://[::1]:8080/", false},
        {"http://192.168.1.1/", false},
        {"http://10.0.0.1:8998/", false},
        {"http://[fec0::1]/", false},
        {"http://[2001:db8::1]:8998/", false},
        {"https://example.org:8998/", false},
        {"https://localhost.example.org:8998/", false},
        {"http://169.253.1.1/", false},
        {"http://cafe.example/", false},
        // Not web addresses: left to the caller.
        {"file:///etc/passwd", false},
        {"not an address", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!RefusalFor(QString::fromLatin1(c.Url), ports).isEmpty(), c.Refused) << c.Url;
}

TEST(RenderAddressRules, TheManagersOwnPagesAreKnownByHostAndPort) {
    const QList<int> ports{8998};
    EXPECT_TRUE(IsManagerServerAddress("http://127.0.0.1:8998/index.html?add=x", ports));
    EXPECT_TRUE(IsManagerServerAddress("HTTP://LOCALHOST:8998/", ports));
    EXPECT_TRUE(IsManagerServerAddress("http://[::1]:8998", ports));
    EXPECT_TRUE(IsManagerServerAddress("http://127.1:8998/", ports));
    EXPECT_FALSE(IsManagerServerAddress("http://127.0.0.1:89980/", ports));
    EXPECT_FALSE(IsManagerServerAddress("http://example.org/?u=http://127.0.0.1:8998", ports));
    EXPECT_FALSE(IsManagerServerAddress("http://127.0.0.1.example.org:8998/", ports));
    EXPECT_FALSE(IsManagerServerAddress("file://127.0.0.1:8998/", ports));
}

TEST(RenderAddressRules, ConnectedAddressesAreJudgedLikeWrittenOnes) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(8998);
    ::inet_pton(AF_INET, "127.3.2.1", &v4.sin_addr);
    EXPECT_TRUE(IsLoopbackAddress(reinterpret_cast<sockaddr*>(&v4)));
    EXPECT_EQ(AddressPort(reinterpret_cast<sockaddr*>(&v4)), 8998);
    ::inet_pton(AF_INET, "169.254.0.9", &v4.sin_addr);
    EXPECT_TRUE(IsLinkLocalAddress(reinterpret_cast<sockaddr*>(&v4)));
    ::inet_pton(AF_INET, "192.168.0.9", &v4.sin_addr);
    EXPECT_FALSE(IsLoopbackAddress(reinterpret_cast<sockaddr*>(&v4)));
    EXPECT_FALSE(IsLinkLocalAddress(reinterpret_cast<sockaddr*>(&v4)));

    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &v6.sin6_addr);
    EXPECT_TRUE(IsLoopbackAddress(reinterpret_cast<sockaddr*>(&v6)));
    ::inet_pton(AF_INET6, "fe80::abcd", &v6.sin6_addr);
    EXPECT_TRUE(IsLinkLocalAddress(reinterpret_cast<sockaddr*>(&v6)));
    ::inet_pton(AF_INET6, "2001:db8::1", &v6.sin6_addr);
    EXPECT_FALSE(IsLoopbackAddress(reinterpret_cast<sockaddr*>(&v6)));
}
