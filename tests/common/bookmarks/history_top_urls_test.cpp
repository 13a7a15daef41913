#include "common/bookmarks/history_top_urls.h"
#include "history_test_util.h"
#include "support/bookmark_test_util.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace histtest;
using bmtest::LogCapture;
using bmtest::WriteBytes;

namespace {

QStringList items(const THistoryUrlList& list) {
    QStringList out;
    for (int i = 0; i < list.Size(); ++i)
        out << list.Item(i).URL + "=" + QString::number(list.Item(i).Weight);
    return out;
}

TEST(HistoryUrlList, MergesAddressesIgnoringCaseAndSkipsThoseWithoutRootDocument) {
    THistoryUrlList list(10);
    list.AddHistoryList({{"http://A.example/X", 2},
                         {"file:///home/user/a.html", 9},
                         {"about:blank", 9},
                         {"https://b.example/", 1},
                         {"http://a.example/x", 3},
                         {"javascript:void(0)", 9}},
                        1);
    list.AddHistoryList({{"HTTP://A.EXAMPLE/X", 1}, {"ftp://c.example/f", 4}}, 0.5);
    // Kept at the place of its first occurrence, with its first spelling and the summed weight.
    EXPECT_EQ(items(list),
              QStringList({"http://A.example/X=5.5", "https://b.example/=1", "ftp://c.example/f=2"}));
    EXPECT_EQ(list.IndexOfUrl("http://a.EXAMPLE/x"), 0);
    EXPECT_EQ(list.IndexOfUrl("http://a.example/x/"), -1);
    EXPECT_EQ(list.IndexOfUrl("FTP://C.example/F"), 2);
}

const QString kSite = "http://127.0.0.1:18731/";

TEST(TopHistoryUrls, EachBrowserKindReadsItsOwnHistory) {
    struct Case {
        const char* name;
        int kind;
        int count;
        std::function<void(const TempHome&)> setup;
        QStringList expected;
    };
    auto firefox = [](const TempHome& home) {
        MakeFirefoxProfile(home, {{"places.sqlite", Fixture("firefox_places.sqlite")},
                                  {"history.dat", Fixture("firefox2_history.dat")}});
    };
    auto chromeIn = [](const char* folder) {
        return [folder](const TempHome& home) {
            const QString dir = home.path() + "/.config/" + folder + "/Default";
            QDir().mkpath(dir);
            QFile::copy(Fixture("chromium_History"), dir + "/History");
        };
    };
    auto opera = [](const TempHome& home) {
        QDir().mkpath(home.path() + "/.opera");
        QFile::copy(Fixture("opera_global_history.dat"), home.path() + "/.opera/global_history.dat");
    };
    auto favorites = [](const TempHome& home) {
        const QString root = home.path() + "/.local/share/Favorites";
        WriteBytes(root + "/Debian.url", "[InternetShortcut]\r\nURL=https://www.debian.org/\r\n");
        WriteBytes(root + "/Local.url", "[InternetShortcut]\r\nURL=file:///home/user/a.html\r\n");
        WriteBytes(root + "/Links/Kernel.url", "[InternetShortcut]\r\nURL=https://www.kernel.org/\r\n");
    };
    auto everything = [=](const TempHome& home) {
        firefox(home);
        chromeIn("chromium")(home);
        chromeIn("google-chrome")(home);
        opera(home);
        favorites(home);
    };
    const QStringList chromium = {kSite + "alpha", kSite + "beta", kSite + "done", kSite + "delta",
                                  kSite + "Gamma"};
    const std::vector<Case> cases = {
        // Firefox's four single visits tie; "gamma" and "Gamma" are one address.
        {"firefox 3",
         hbkFirefox3,
         17,
         firefox,
         {kSite + "alpha", kSite + "beta", kSite + "gamma", kSite + "delta", kSite + "done",
          "https://support.mozilla.org/products/firefox",
          "https://support.mozilla.org/kb/"
          "customize-firefox-controls-buttons-and-toolbars?utm_source=firefox-browser&"
          "utm_medium=default-bookmarks&utm_campaign=customize",
          "https://www.mozilla.org/contribute/", "https://www.mozilla.org/about/"}},
        {"firefox 3, count 2", hbkFirefox3, 2, firefox, {kSite + "alpha", kSite + "beta"}},
        // The reader cuts before the merge drops addresses without a root document.
        {"firefox 2",
         hbkFirefox2,
         4,
         firefox,
         {"http://www.example.org/page)1", "http://www.debian.org/News/",
          "http://www.gnu.org/software/emacs/"}},
        {"firefox 2, all",
         hbkFirefox2,
         17,
         firefox,
         {"http://www.example.org/page)1", "http://www.debian.org/News/",
          "http://www.gnu.org/software/emacs/", "http://www.debian.org/", "http://www.kernel.org/"}},
        {"chromium", hbkChromium, 17, chromeIn("chromium"), chromium},
        {"google chrome", hbkGoogleChrome, 17, chromeIn("google-chrome"), chromium},
        {"google chrome without a profile", hbkGoogleChrome, 17, chromeIn("chromium"), {}},
        {"opera",
         hbkOpera,
         17,
         opera,
         {"http://www.example.org/", "http://www.debian.org/", "http://www.kernel.org/",
          "http://www.never.example/"}},
        {"favorites",
         hbkInternetExplorer,
         17,
         favorites,
         {"https://www.debian.org/", "https://www.kernel.org/"}},
        {"unknown kind", 0, 17, everything, {}},
        {"another unknown kind", 7, 17, everything, {}},
        {"count 0", hbkChromium, 0, everything, {}},
        {"negative count", hbkChromium, -1, everything, {}},
        {"no history at all", hbkFirefox3, 17, [](const TempHome&) {}, {}},
    };
    for (const Case& c : cases) {
        TempHome home;
        LogCapture log;
        c.setup(home);
        QStringList urls{"stale"};
        GetTopHistoryUrls(c.count, urls, c.kind);
        EXPECT_EQ(urls, c.expected) << c.name;
        EXPECT_EQ(log.ErrorText(), "") << c.name;
    }
}

} // namespace
