// A second process for the tests: writes many keys into a shared store at the same time as
// another copy of itself.
//   settings_helper registry <prefix> <count>
//   settings_helper options <options.xml> <prefix> <count>
#include "platform/registry.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/broadcast.h"

#include "core/xml_options_manager.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == "registry") {
        const int count = args[3].toInt();
        for (int i = 0; i < count; ++i) {
            TRegistry reg(HKEY_CURRENT_USER);
            if (!reg.OpenKey("Software\\Shared\\" + args[2] + QString::number(i), true))
                return 2;
            reg.WriteInteger("Value", i);
            reg.CloseKey();
            if (!reg.OpenKey("Software\\Shared", true))
                return 2;
            reg.WriteString(args[2] + QString::number(i), args[2]);
        }
        return 0;
    }
    if (args.size() >= 5 && args[1] == "options") {
        TXMLOptionsManager store;
        store.SetFileName(args[2]);
        const int count = args[4].toInt();
        for (int i = 0; i < count; ++i)
            if (!store.WriteInteger(args[3] + "\\Key" + QString::number(i), i))
                return 2;
        return 0;
    }
    if (args.size() >= 3 && args[1] == "broadcast") {
        // Prints how many programs were reached.
        std::printf("%d\n", SendBroadcastToOtherPrograms(UINT(args[2].toUInt(nullptr, 0)), 7, -9));
        return 0;
    }
    if (args.size() >= 5 && args[1] == "send-as") {
        // send-as <uid> <socket> <msg>: connects as another user and sends one well-formed packet.
        if (::setuid(uid_t(args[2].toUInt())) != 0)
            return 3;
        const QByteArray path = args[3].toLocal8Bit();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return 4;
        const uint32_t magic = 0x42524E51, msg = args[4].toUInt(nullptr, 0);
        const uint64_t w = 0;
        const int64_t l = 0;
        char packet[24];
        std::memcpy(packet, &magic, 4);
        std::memcpy(packet + 4, &msg, 4);
        std::memcpy(packet + 8, &w, 8);
        std::memcpy(packet + 16, &l, 8);
        (void)!::write(fd, packet, sizeof packet);
        ::sleep(1);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: settings_helper registry <prefix> <count> | options <file> <prefix> <count>\n");
    return 1;
}
