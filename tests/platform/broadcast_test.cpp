#include "platform/broadcast.h"

#include "platform/file_utils.h"
#include "platform/single_instance.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool PumpUntil(const std::function<bool()>& pred, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

// Runs the helper's broadcast; the number of programs it reached.
int BroadcastFromAnotherProcess(UINT msg) {
    QProcess helper;
    helper.start(SETTINGS_HELPER, {"broadcast", QString::number(msg)});
    if (!helper.waitForFinished(30000))
        return -1;
    return helper.readAllStandardOutput().trimmed().toInt();
}

struct Listener {
    Listener() : window(AllocateHWnd([this](TMessage& m) { received.push_back(m); }, true)) {
        EXPECT_TRUE(StartBroadcastListener());
    }
    ~Listener() {
        StopBroadcastListener();
        DeallocateHWnd(window);
    }
    HWND window;
    std::vector<TMessage> received;
};

int ListeningSocket(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
}

} // namespace

TEST(Broadcast, ReachesTheTopLevelWindowsOfAnotherProgram) {
    TempHome home;
    Listener listener;
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(BroadcastFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(BroadcastFromAnotherProcess(0xC123), 1);
    ASSERT_TRUE(PumpUntil([&] { return !listener.received.empty(); }));
    EXPECT_EQ(listener.received[0].Msg, 0xC123u);
    EXPECT_EQ(listener.received[0].WParam, 7u);
    EXPECT_EQ(listener.received[0].LParam, -9);

    // Only registered messages travel; a stale socket of an ended program is cleared away.
    EXPECT_EQ(BroadcastFromAnotherProcess(0x0010), 0);
    const QByteArray stale = QFile::encodeName(BroadcastFolder() + "/999999999.sock");
    ::close(ListeningSocket(stale));
    EXPECT_EQ(BroadcastFromAnotherProcess(0xC124), 1);
    EXPECT_FALSE(QFile::exists(QFile::decodeName(stale)));
    ASSERT_TRUE(PumpUntil([&] { return listener.received.size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(listener.received.size(), 2u);
}

TEST(Broadcast, PlantedFilesAndOtherUsersAreNotTalkedTo) {
    TempHome home;
    Listener listener;
    const QString folder = BroadcastFolder();
    ASSERT_TRUE(WriteFileAtomically(folder + "/planted.sock", "not a socket"));
    const bool root = ::getuid() == 0;
    int foreign = -1;
    if (root) {
        // A socket that belongs to another user.
        const QByteArray path = QFile::encodeName(folder + "/foreign.sock");
        foreign = ListeningSocket(path);
        ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    }
    EXPECT_EQ(BroadcastFromAnotherProcess(0xC200), 1); // only this test's own listener
    if (root) {
        EXPECT_LT(::accept(foreign, nullptr, nullptr), 0); // nobody connected to it
        ::close(foreign);
    }
    ASSERT_TRUE(PumpUntil([&] { return !listener.received.empty(); }));

    if (!root)
        GTEST_SKIP() << "connecting as another user needs root";
    // A process of another user that reaches the socket is not listened to.
    const QString own = BroadcastListenerPath();
    ::chmod(QFile::encodeName(home.path()).constData(), 0711);
    ::chmod(QFile::encodeName(home.file(".run")).constData(), 0711);
    ::chmod(QFile::encodeName(folder).constData(), 0711);
    ::chmod(QFile::encodeName(own).constData(), 0777);
    QProcess intruder;
    intruder.start(SETTINGS_HELPER, {"send-as", "65534", own, QString::number(0xC201)});
    ASSERT_TRUE(intruder.waitForFinished(30000));
    EXPECT_EQ(intruder.exitCode(), 0); // it did connect and send
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    ::chmod(QFile::encodeName(home.file(".run")).constData(), 0700);
    ::chmod(QFile::encodeName(home.path()).constData(), 0700);
    PumpUntil([] { return false; }, 500);
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_EQ(listener.received[0].Msg, 0xC200u);
}

TEST(Broadcast, AFolderOthersCanEnterIsRefused) {
    TempHome home;
    const QString folder = BroadcastFolder();
    ASSERT_FALSE(folder.isEmpty());
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    EXPECT_TRUE(BroadcastFolder().isEmpty());
    EXPECT_FALSE(StartBroadcastListener());
    EXPECT_EQ(SendBroadcastToOtherPrograms(0xC300, 0, 0), 0);
}

TEST(SingleInstance, OneHolderPerNameAndUser) {
    TempHome home;
    EXPECT_EQ(CreateInstanceLock("Quarnhive"), TInstanceLockResult::Acquired);
    EXPECT_EQ(CreateInstanceLock("Quarnhive"), TInstanceLockResult::AlreadyExists);
    EXPECT_EQ(CreateInstanceLock("Quarnhive.bin"), TInstanceLockResult::Acquired); // another name
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(InstanceLockPath("Quarnhive")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ReleaseInstanceLock("Quarnhive");
    EXPECT_EQ(CreateInstanceLock("Quarnhive"), TInstanceLockResult::Acquired);
    ReleaseInstanceLock("Quarnhive");
    ReleaseInstanceLock("Quarnhive.bin");
}
