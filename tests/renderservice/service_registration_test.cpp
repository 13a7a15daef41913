// The service program's class registration: "/regserver" writes both classes with the program as
// their local server, "/unregserver" removes them again.
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

TEST(ServiceRegistration, RegserverWritesBothClassesAndUnregserverRemovesThem) {
    TempHome home;
    const QString program = ProgramFolder() + "QUARNFavoritiesService";
    const char* const classes[] = {"{7AAA6702-3057-465A-8765-C7D72C4A959F}",
                                   "{DCC313A4-67D6-4FBA-B9E1-2F320345FDE8}"};

    ASSERT_EQ(RunProgramAndWait(program, {"/regserver"}, 30000), 0);
    for (const char* id : classes) {
        TRegistry reg(HKEY_CLASSES_ROOT);
        ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\CLSID\\%1\\LocalServer32").arg(id))) << id;
        EXPECT_EQ(reg.ReadString(QString()), program) << id;
    }
    ASSERT_EQ(RunProgramAndWait(program, {"/unregserver"}, 30000), 0);
    for (const char* id : classes)
        EXPECT_FALSE(TRegistry(HKEY_CLASSES_ROOT).KeyExists(QStringLiteral("\\CLSID\\%1").arg(id))) << id;
}
