// The private runtime folder of the user's programs when the session gives none: a folder with a
// random name that no other user can have made first, shared by the user's programs.
#include "platform/file_utils.h"
#include "platform/paths.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct RuntimeFolder : ::testing::Test {
    void SetUp() override {
        if (Private(QStringLiteral("/run/user/%1").arg(::getuid())))
            GTEST_SKIP()
                << "the system gives this user /run/user/<uid>, which is used before any other folder";
        tmp = home.file("tmp");
        ASSERT_TRUE(QDir().mkpath(tmp));
        ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
        savedTmp = qgetenv("TMPDIR");
        hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
        qunsetenv("XDG_RUNTIME_DIR"); // TempHome puts it back
    }
    void TearDown() override {
        if (hadTmp)
            qputenv("TMPDIR", savedTmp);
        else
            qunsetenv("TMPDIR");
    }
    static bool Private(const QString& folder) {
        struct stat st {};
        return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
               st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700;
    }

    TempHome home;
    QString tmp;
    QByteArray savedTmp;
    bool hadTmp = false;
};

TEST_F(RuntimeFolder, IsARandomPrivateFolderSharedByTheUsersPrograms) {
    const QString first = UserRuntimeDir();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.startsWith(tmp + "/quarn-runtime-")) << first.toStdString();
    EXPECT_NE(first, tmp + QStringLiteral("/quarn-runtime-%1").arg(::getuid()))
        << "no name another user can guess";
    EXPECT_TRUE(Private(first));
    EXPECT_EQ(UserRuntimeDir(), first) << "every program of the user finds the same folder";

    // Gone (a cleaned temporary folder) or opened to others: a new one is made.
    ASSERT_TRUE(QDir(first).removeRecursively());
    const QString second = UserRuntimeDir();
    EXPECT_NE(second, first);
    EXPECT_TRUE(Private(second));
    ASSERT_EQ(::chmod(QFile::encodeName(second).constData(), 0755), 0);
    const QString third = UserRuntimeDir();
    EXPECT_NE(third, second);
    EXPECT_TRUE(Private(third));

    // $XDG_RUNTIME_DIR, when the session gives it, is used as it is.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.file(".run")));
    EXPECT_EQ(UserRuntimeDir(), home.file(".run"));
}

TEST_F(RuntimeFolder, AFolderAnotherUserMadeIsNeverUsed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder that belongs to another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user 'nobody' to own the planted folder";
    // The name the folder used to have, and the name recorded for the user's programs: both made
    // by another user.
    const QByteArray fixed = QFile::encodeName(tmp + QStringLiteral("/quarn-runtime-%1").arg(::getuid()));
    ASSERT_EQ(::mkdir(fixed.constData(), 0700), 0);
    ASSERT_EQ(::chown(fixed.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    const QString planted = tmp + "/quarn-runtime-planted";
    ASSERT_EQ(::mkdir(QFile::encodeName(planted).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_TRUE(QDir().mkpath(home.file(".cache/quarn")));
    ASSERT_TRUE(
        WriteFileAtomically(home.file(".cache/quarn/runtime-folder"), QFile::encodeName(planted) + "\n"));

    const QString folder = UserRuntimeDir();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_NE(folder, QFile::decodeName(fixed));
    EXPECT_NE(folder, planted);
    EXPECT_TRUE(Private(folder));
}

} // namespace
