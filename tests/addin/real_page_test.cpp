// The add button on a real page: headless Chromium in the page-render service shows a loopback
// page, and the browser itself posts the page's picture, text and icon to the loopback HTTPS
// service, whose authority the user's certificate store trusts.
#include "addin/add_url_to_fav.h"
#include "addin/addin_settings.h"
#include "addin/page_capture.h"
#include "addin/quarnclip_server.h"
#include "addin/real_browser_page.h"
#include "platform/registry.h"
#include "renderservice/client/render_service.h"
#include "renderservice/protocol/render_service_protocol.h"
#include "service_peer.h"
#include "support/temp_home.h"
#include "support/test_site.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString ChromiumProgram() {
    const QString named = qEnvironmentVariable("QUARN_CHROMIUM");
    return named.isEmpty() ? QStringLiteral("/usr/lib/chromium/chromium") : named;
}

// Adds the authority to the user's certificate store, which Chromium on Linux reads
// ($HOME/.pki/nssdb).
bool TrustInUserStore(const QString& home, const QString& caFile, QString& error) {
    const QString db = home + QStringLiteral("/.pki/nssdb");
    QDir().mkpath(db);
    const QString certutil = QStandardPaths::findExecutable(QStringLiteral("certutil"));
    for (const QStringList& args : {QStringList{"-N", "-d", "sql:" + db, "--empty-password"},
                                    QStringList{"-A", "-d", "sql:" + db, "-t", "C,,", "-n",
                                                "Quarnclip test authority", "-i", caFile}}) {
        QProcess p;
        p.start(certutil, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            error = QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
    }
    return true;
}

class RealPageTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (RenderProtocol::ServiceRunning()) {
            if (auto shutdown = CoQRNShutdownCreate())
                shutdown->Shutdown();
            EXPECT_TRUE(WaitFor([] { return !RenderProtocol::ServiceRunning(); }, std::chrono::seconds(30)));
        }
    }
    TempHome Home;
    TTestSite Site;
};

} // namespace

TEST_F(RealPageTest, BrowserPostsThePagePictureTextAndIcon) {
    if (!QFileInfo(ChromiumProgram()).isExecutable())
        GTEST_SKIP() << "Chromium is not installed at " << ChromiumProgram().toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("certutil")).isEmpty())
        GTEST_SKIP() << "certutil (libnss3-tools) is needed to trust the test authority";
    TServicePeer peer(Home.path());
    QString error;
    ASSERT_TRUE(TrustInUserStore(Home.path(), peer.CAFile(), error)) << error.toStdString();
    {
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(QLatin1String(AddinSettingsKey), true));
        reg.WriteString(QStringLiteral("ServiceAddress"), peer.EntryAddress());
        reg.WriteString(QStringLiteral("ServiceCAFile"), peer.CAFile());
    }

    // A page longer than its crop line, with a title outside Latin-1 and a shortcut-icon link.
    const QString title = QStringLiteral("Grüße — Привет");
    const std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title.toStdString() +
        "</title><link REL=\"Shortcut Icon\" HREF=\"/img/site-icon.png\"></head>"
        "<body style=\"margin:0;background:#ffffff\">"
        "<div style=\"position:absolute;left:0;top:0;width:300px;height:200px;"
        "background:#204080\"></div><div style=\"height:3000px\"></div>"
        "<p style=\"position:absolute;left:20px;top:300px;margin:0\">Hello from the long page</p>"
        "</body></html>";
    Site.Server().Get("/long.html", [html](const httplib::Request&, httplib::Response& res) {
        res.set_content(html, "text/html; charset=utf-8");
    });
    const QString pageUrl = Site.Url(QStringLiteral("/long.html"));
    HRESULT hr = E_FAIL;
    IUnknown* site = CreateRealBrowserSite(pageUrl, hr);
    ASSERT_NE(site, nullptr) << "the page did not open in the page-render service: 0x" << std::hex << hr;

    TComPtr<IClassFactory> factory;
    ASSERT_EQ(QuarnclipGetClassObject(CLSID_AddUrlToFav, IID_IClassFactory, factory.Out()), S_OK);
    TComPtr<IOleCommandTarget> button;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOleCommandTarget, button.Out()), S_OK);
    TComPtr<IObjectWithSite> withSite = button.As<IObjectWithSite>(IID_IObjectWithSite);
    ASSERT_EQ(withSite->SetSite(site), S_OK);
    site->Release();

    ASSERT_EQ(button->Exec(nullptr, 0, 0, nullptr, nullptr), S_OK);

    const auto posts = peer.Posts();
    ASSERT_EQ(posts.size(), 1u);
    const TReceivedPost& post = posts[0];
    EXPECT_EQ(post.Headers.value(QStringLiteral("ImageURL")), pageUrl);
    EXPECT_EQ(post.Headers.value(QStringLiteral("BrowserType")), QStringLiteral("IE"));
    EXPECT_EQ(post.Headers.value(QStringLiteral("BtnVersion")), QStringLiteral("210"));
    EXPECT_EQ(post.Headers.value(QStringLiteral("PageTitle")), title);
    EXPECT_TRUE(
        post.ContentType.startsWith(QStringLiteral("multipart/form-data; charset=utf-8; boundary=--------")))
        << post.ContentType.toStdString();
    ASSERT_EQ(post.Fields.size(), 3u);
    EXPECT_EQ(post.Fields[0].first, QStringLiteral("ImageData"));
    EXPECT_EQ(post.Fields[1].first, QStringLiteral("PageText"));
    EXPECT_EQ(post.Fields[2].first, QStringLiteral("IconData"));

    // The page is 1024 x 3000: cut to 1024 x 1280 and scaled to 410 x 512, with the page's blue
    // block at its top left and white beyond it.
    const QImage picture = QImage::fromData(QByteArray::fromBase64(post.Fields[0].second), "PNG");
    ASSERT_EQ(picture.size(), QSize(410, 512));
    const QRgb block = picture.pixel(40, 40);
    EXPECT_LE(qAbs(qRed(block) - 0x20) + qAbs(qGreen(block) - 0x40) + qAbs(qBlue(block) - 0x80), 12);
    EXPECT_EQ(picture.pixel(300, 60) & 0xffffff, 0xffffffu);
    EXPECT_EQ(picture.pixel(300, 500) & 0xffffff, 0xffffffu);
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(post.Fields[1].second)).trimmed(),
              QStringLiteral("Hello from the long page"));
    // The page's shortcut-icon link (/img/site-icon.png) was fetched.
    EXPECT_EQ(QByteArray::fromBase64(post.Fields[2].second), TTestSite::LinkedIcon());

    // The browser shows the service's answer.
    TComPtr<IServiceProvider> provider;
    ASSERT_EQ(withSite->GetSite(IID_IServiceProvider, provider.Out()), S_OK);
    TComPtr<IWebBrowser2> browser;
    ASSERT_EQ(provider->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, browser.Out()), S_OK);
    TComPtr<IHTMLPage> shown;
    ASSERT_EQ(browser->GetDocument(reinterpret_cast<IHTMLPage**>(shown.Out())), S_OK);
    QString href, text;
    EXPECT_EQ(shown->GetHref(href), S_OK);
    EXPECT_EQ(href, peer.BaseAddress() + QStringLiteral("/AddToStack.func"));
    EXPECT_EQ(shown->GetBodyText(text), S_OK);
    EXPECT_EQ(text.trimmed(), QStringLiteral("Added"));
    ASSERT_EQ(withSite->SetSite(nullptr), S_OK);
}
