// A running Chromium blocks the synchronization only for the user-data folder it runs on (the
// folder it holds by its "SingletonLock" link): a headless Chromium on another folder, as the
// page-render service or another program runs one, leaves the user's profile free. The browsers
// run in a network namespace of their own (unshare -rn) and reach nothing.
#include "browsersync_test_support.h"
#include "support/wait_for.h"

#include <QFileInfo>
#include <QProcess>

using namespace bstest;

namespace {

constexpr auto kBrowserLimit = std::chrono::seconds(120);

QString ChromiumProgram() {
    for (const char* path : {"/usr/lib/chromium/chromium", "/usr/bin/chromium"})
        if (QFileInfo(path).isExecutable())
            return path;
    return QString();
}

// One headless Chromium on a user-data folder, ended (and waited for) when the object goes.
class TChromiumRun {
public:
    TChromiumRun(const QString& program, const QString& userData) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        FProcess.setProcessEnvironment(env);
        FProcess.setStandardOutputFile(QProcess::nullDevice());
        FProcess.setStandardErrorFile(QProcess::nullDevice());
        // unshare runs the browser in its own place (same process id): the id in the lock is its.
        // As root in the namespace Chromium needs --no-sandbox.
        FProcess.start("unshare",
                       {"-rn", program, "--headless=new", "--no-sandbox", "--user-data-dir=" + userData,
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--no-first-run", "--no-default-browser-check", "about:blank"});
        FProcess.waitForStarted(30000);
    }
    ~TChromiumRun() { Stop(); }
    qint64 Pid() const { return FProcess.processId(); }
    // Asks the browser to end and waits; kills it when it hangs.
    void Stop() {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.terminate();
        if (!FProcess.waitForFinished(60000)) {
            FProcess.kill();
            FProcess.waitForFinished(30000);
        }
    }

private:
    QProcess FProcess;
};

class ChromiumProfileLock : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        program = ChromiumProgram();
        if (program.isEmpty())
            GTEST_SKIP() << "chromium is not installed: a running Chromium cannot be tried";
        QProcess probe;
        probe.start("unshare", {"-rn", "true"});
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            GTEST_SKIP() << "unshare -rn does not work here: the browser is not run";
        LoadLinksOnlyMode = true; // a real browser profile: no page is fetched
        bookmarks = InstallChrome();
        userData = home.path() + "/.config/chromium";
        AddDoc(root, "Q", "http://q.example/");
    }
    // A two-way run with the real store (the real check of a running browser).
    TBrowserOutcome SyncChrome(std::vector<TBookmarkTree*>* busy = nullptr) {
        TBrowsersList list(4);
        list[Chrome].LoadFrom = list[Chrome].SaveTo = true;
        const TExchangeResult r = SynchronizeWithBrowsers(list, false, nullptr, *controller,
                                                          [&](void*, TBookmarkTree* tree) {
                                                              if (busy)
                                                                  busy->push_back(tree);
                                                          },
                                                          nullptr, {});
        EXPECT_EQ(r, exrDone);
        return list[Chrome].Outcome;
    }
    bool FileHas(const char* url) const { return bmtest::ReadBytes(bookmarks).contains(url); }

    QString program, bookmarks, userData;
};

} // namespace

TEST_F(ChromiumProfileLock, ARunningChromiumBlocksOnlyTheUserDataFolderItRuns) {
    // A headless Chromium on a folder of its own, as the page-render service runs one.
    {
        const QString elsewhere = home.path() + "/render-profile";
        TChromiumRun other(program, elsewhere);
        ASSERT_TRUE(WaitFor([&] { return TChromeBookmarkTree::UserDataLockHolder(elsewhere) == other.Pid(); },
                            kBrowserLimit));
        TChromeBookmarkTree probe;
        EXPECT_TRUE(probe.CanSave());
        EXPECT_EQ(SyncChrome(), boSaved);
        EXPECT_TRUE(FileHas("http://q.example/"));
    }

    // A Chromium on the user's own folder blocks it, and the store names that browser.
    AddDoc(root, "R", "http://r.example/");
    {
        TChromiumRun own(program, userData);
        ASSERT_TRUE(WaitFor([&] { return TChromeBookmarkTree::UserDataLockHolder(userData) == own.Pid(); },
                            kBrowserLimit));
        TChromeBookmarkTree probe;
        EXPECT_FALSE(probe.CanSave());
        EXPECT_EQ(probe.GetProcessThatLocksSaving(), own.Pid());
        std::vector<TBookmarkTree*> busy;
        EXPECT_EQ(SyncChrome(&busy), boBusy);
        EXPECT_EQ(busy.size(), 1u);
        EXPECT_FALSE(FileHas("http://r.example/"));
        own.Stop();
    }

    // Once it has ended, the folder is written again.
    ASSERT_TRUE(
        WaitFor([&] { return TChromeBookmarkTree::UserDataLockHolder(userData) == 0; }, kBrowserLimit));
    EXPECT_EQ(SyncChrome(), boSaved);
    EXPECT_TRUE(FileHas("http://r.example/"));
}
