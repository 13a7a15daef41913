// A running Chromium blocks the synchronization only for the user-data folder it runs on (the
// folder it holds by its "SingletonLock" link): a headless Chromium on another folder, as the
// page-render service or another program runs one, leaves the user's profile free. The browsers
// run in a network namespace of their own (unshare -rn) and reach nothing.
#include "browsersync_test_support.h"
#include "support/browser_run.h"
#include "support/wait_for.h"

using namespace bstest;

namespace {

constexpr auto kBrowserLimit = std::chrono::seconds(120);

class ChromiumProfileLock : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        program = ChromiumProgram();
        if (program.isEmpty())
            GTEST_SKIP() << "chromium is not installed: a running Chromium cannot be tried";
        if (const QString why = NamespaceMissing(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        LoadLinksOnlyMode = true; // a real browser profile: no page is fetched
        bookmarks = InstallChrome();
        userData = home.path() + "/.config/chromium";
        AddDoc(root, "Q", "http://q.example/");
    }
    bool FileHas(const char* url) const { return bmtest::ReadBytes(bookmarks).contains(url); }

    QString program, bookmarks, userData;
};

} // namespace

TEST_F(ChromiumProfileLock, ARunningChromiumBlocksOnlyTheUserDataFolderItRuns) {
    // A headless Chromium on a folder of its own, as the page-render service runs one.
    {
        const QString elsewhere = home.path() + "/render-profile";
        TBrowserRun other(program, ChromiumArgs(elsewhere));
        ASSERT_TRUE(WaitFor([&] { return TChromeBookmarkTree::UserDataLockHolder(elsewhere) == other.Pid(); },
                            kBrowserLimit));
        TChromeBookmarkTree probe;
        EXPECT_TRUE(probe.CanSave());
        EXPECT_EQ(SyncWithRealStore(Chrome), boSaved);
        EXPECT_TRUE(FileHas("http://q.example/"));
    }

    // A Chromium on the user's own folder blocks it, and the store names that browser.
    AddDoc(root, "R", "http://r.example/");
    {
        TBrowserRun own(program, ChromiumArgs(userData));
        ASSERT_TRUE(WaitFor([&] { return TChromeBookmarkTree::UserDataLockHolder(userData) == own.Pid(); },
                            kBrowserLimit));
        TChromeBookmarkTree probe;
        EXPECT_FALSE(probe.CanSave());
        EXPECT_EQ(probe.GetProcessThatLocksSaving(), own.Pid());
        std::vector<TBookmarkTree*> busy;
        EXPECT_EQ(SyncWithRealStore(Chrome, &busy), boBusy);
        EXPECT_EQ(busy.size(), 1u);
        EXPECT_FALSE(FileHas("http://r.example/"));
        own.Stop();
    }

    // Once it has ended, the folder is written again.
    ASSERT_TRUE(
        WaitFor([&] { return TChromeBookmarkTree::UserDataLockHolder(userData) == 0; }, kBrowserLimit));
    EXPECT_EQ(SyncWithRealStore(Chrome), boSaved);
    EXPECT_TRUE(FileHas("http://r.example/"));
}
