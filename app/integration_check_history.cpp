// The first-run folder's history reader, apart from the control layer: the bookmark trees' names
// and the control headers' do not mix in one file.
#include "app/integration_check.h"
#include "common/bookmarks/history_top_urls.h"
#include "exchange/browsers/browser_utils.h"
#include "exchange/browsers/linux_browsers.h"
#include "platform/registry.h"

QStringList DefaultBrowserTopHistory(int Count) {
    int kind = 0;
    if (TRegistry(HKEY_CLASSES_ROOT).KeyExists(QStringLiteral("http\\shell\\open\\command"))) {
        kind = FindDefaultBrowserKind();
    } else {
        // The desktop's default browser, asked once.
        const TLinuxBrowser browser = LinuxDefaultBrowser();
        kind = browser == TLinuxBrowser::Chromium       ? hbkChromium
               : browser == TLinuxBrowser::GoogleChrome ? hbkGoogleChrome
                                                        : LinuxBrowserKind(browser);
    }
    QStringList urls;
    GetTopHistoryUrls(Count, urls, kind);
    return urls;
}
