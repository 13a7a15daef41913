// A second process for the tests: writes many keys into a shared store at the same time as
// another copy of itself.
//   settings_helper registry <prefix> <count>
//   settings_helper options <options.xml> <prefix> <count>
#include "platform/registry.h"

#include <QCoreApplication>
#include <cstdio>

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
    std::fprintf(stderr, "usage: settings_helper registry <prefix> <count> | options <file> <prefix> <count>\n");
    return 1;
}
