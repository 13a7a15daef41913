// The lock, change stamp and corrupt-copy rules shared by the settings files.
#include "platform/file_utils.h"
#include "platform/locked_file.h"
#include "support/temp_home.h"

#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

TEST(LockedFile, ALockIsTakenOnceFreeAndRefusedWhenTheWaitRunsOut) {
    TempHome home;
    const QString file = home.file("settings.json");
    auto holder = std::make_unique<TFileLock>(file);
    ASSERT_TRUE(holder->Locked());
    EXPECT_FALSE(TFileLock(file, 50).Locked());
    // Released while another waits: the waiter gets it.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder.reset();
    });
    EXPECT_TRUE(TFileLock(file, 30000).Locked());
    release.join();
}

// The lock file lives only while held: many holders in turn never overlap (a waiter on a removed
// file takes the lock again on the new one), and none is left afterwards.
TEST(LockedFile, HoldersNeverOverlapAndNoLockFileStays) {
    TempHome home;
    const QString file = home.file("settings.json");
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 150; ++i) {
                TFileLock lock(file, 30000);
                if (!lock.Locked())
                    continue;
                ++taken;
                if (inside.fetch_add(1) != 0)
                    ++overlaps;
                std::this_thread::yield();
                inside.fetch_sub(1);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(taken.load(), 600);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_FALSE(QFile::exists(file + ".lock"));
}

TEST(LockedFile, StampsTellAChangedFileAndACorruptFileIsKeptBesideTheNewOne) {
    TempHome home;
    const QString file = home.file("settings.json");
    TLockedFile f(file);
    EXPECT_TRUE(f.Changed()); // nothing read yet
    f.MarkRead(f.CurrentStamp(), false);
    EXPECT_FALSE(f.Changed());
    ASSERT_TRUE(WriteFileAtomically(file, "{ broken"));
    EXPECT_TRUE(f.Changed());
    f.MarkRead(f.CurrentStamp(), true);

    ASSERT_TRUE(f.Write("{}"));
    EXPECT_EQ(*ReadWholeFile(file), QByteArray("{}"));
    EXPECT_EQ(*ReadWholeFile(file + ".corrupt"), QByteArray("{ broken"));
    EXPECT_FALSE(f.Corrupt());
    EXPECT_FALSE(f.Changed());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
