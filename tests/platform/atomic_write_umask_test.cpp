// Atomic writes and the process's file-mode creation mask: a write never changes the mask, not
// even for a moment, so files that other threads create meanwhile get their usual mode.
#include "platform/file_utils.h"
#include "support/temp_home.h"

#include <QDir>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

TEST(AtomicWrite, NewFilesFollowTheMaskWhichIsNeverCleared) {
    TempHome home;
    QDir().mkpath(home.file("written"));
    QDir().mkpath(home.file("created"));
    const mode_t saved = ::umask(027);
    std::atomic<bool> done{false};
    int wrongModes = 0;
    // Another thread creates files with open(): each must get 0666 less the mask.
    std::thread creator([&] {
        for (int i = 0; !done.load() || i < 200; ++i) {
            const QByteArray name = QFile::encodeName(home.file("created/f" + QString::number(i)));
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            struct stat st {};
            if (::fstat(fd, &st) == 0 && (st.st_mode & 0777) != 0640)
                ++wrongModes;
            ::close(fd);
            ::unlink(name.constData());
        }
    });
    bool allWritten = true;
    for (int i = 0; i < 400; ++i)
        allWritten =
            WriteFileAtomically(home.file("written/w" + QString::number(i % 50)), "data") && allWritten;
    done = true;
    creator.join();
    const mode_t during = ::umask(saved);
    EXPECT_TRUE(allWritten);
    EXPECT_EQ(during, mode_t(027));
    EXPECT_EQ(wrongModes, 0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(home.file("written/w0")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode_t(0640)); // a new file: 0666 less the mask
}
