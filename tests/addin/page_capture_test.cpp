// The page capture and its post: picture geometry, base64, the page icon and what may never be
// fetched for it, the host lookup, the headers and the exact form the service receives.
#include "addin/add_url_to_fav.h"
#include "addin/addin_settings.h"
#include "addin/page_capture.h"
#include "addin/quarnclip_server.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "service_peer.h"
#include "sim_browser.h"
#include "support/http_test_support.h"
#include "support/temp_home.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <httplib.h>

#include <thread>

namespace {

QImage DecodePng(const QString& base64) {
    QImage image;
    image.loadFromData(QByteArray::fromBase64(base64.toLatin1()), "PNG");
    return image;
}

bool Near(QRgb a, QRgb b) {
    return qAbs(qRed(a) - qRed(b)) <= 3 && qAbs(qGreen(a) - qGreen(b)) <= 3 && qAbs(qBlue(a) - qBlue(b)) <= 3;
}

// A plain http site for page icons that notes every path requested.
class TIconSite {
public:
    TIconSite() {
        FServer.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> g(FLock);
                FPaths << QString::fromStdString(req.path);
            }
            if (req.path == "/favicon.ico")
                res.set_content(FavIcon().toStdString(), "image/x-icon");
            else if (req.path == "/Icons/Fav.ico" || req.path == "/x.ico")
                res.set_content(LinkIcon(req.path).toStdString(), "image/x-icon");
            else if (req.path == "/to-metadata")
                res.set_redirect("http://169.254.169.254/latest/meta-data");
            else if (req.path == "/big.ico")
                res.set_content(std::string(1024 * 1024 + 1, 'x'), "image/x-icon");
            else
                res.status = 404;
        });
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TIconSite() {
        FServer.stop();
        FThread.join();
    }
    QString Root() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }
    QStringList Paths() {
        std::lock_guard<std::mutex> g(FLock);
        return std::exchange(FPaths, {});
    }
    static QByteArray FavIcon() { return QByteArrayLiteral("favicon-bytes"); }
    static QByteArray LinkIcon(const std::string& path) { return QByteArray("link-icon:") + path.c_str(); }

private:
    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
    std::mutex FLock;
    QStringList FPaths;
};

void PointAddinAt(const QString& address, const QString& caFile) {
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(QLatin1String(AddinSettingsKey), true));
    reg.WriteString(QStringLiteral("ServiceAddress"), address);
    reg.WriteString(QStringLiteral("ServiceCAFile"), caFile);
}

// One button on a simulated browser showing page.
struct TButton {
    TComPtr<IObjectWithSite> Button;
    TSimBrowser* Browser = nullptr;

    // getClassObject: the class factory's entry (the linked add-in's by default; a host that
    // loads the shared library passes its export).
    explicit TButton(TSimPage* page, const QString& peerCAFile = {},
                     TDllGetClassObject getClassObject = QuarnclipGetClassObject) {
        TComPtr<IClassFactory> factory;
        EXPECT_EQ(getClassObject(CLSID_AddUrlToFav, IID_IClassFactory, factory.Out()), S_OK);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IObjectWithSite, Button.Out()), S_OK);
        Browser = new TSimBrowser(page);
        Browser->PeerCAFile = peerCAFile;
        auto* site = new TSimSite(Browser, true);
        EXPECT_EQ(Button->SetSite(site->Unknown()), S_OK);
        site->Release();
    }
    ~TButton() {
        Button.Reset();
        Browser->Release();
    }
    HRESULT Exec() {
        TComPtr<IOleCommandTarget> target = Button.As<IOleCommandTarget>(IID_IOleCommandTarget);
        return target->Exec(nullptr, 0, 0, nullptr, nullptr);
    }
};

class PageCaptureTest : public ::testing::Test {
protected:
    void TearDown() override { SetAddinMessageSink(nullptr); }
    TempHome Home;
};

} // namespace

TEST(PageCaptureGeometry, CropAndScaleOfAFixedPicture) {
    struct TCase {
        QSize Extent, Drawn, Thumbnail;
    };
    const TCase cases[] = {
        {{1000, 5000}, {1000, 1250}, {400, 500}}, // cropped to W * 5 / 4
        {{1000, 1200}, {1000, 1200}, {400, 480}}, // short enough: not cropped
        {{1002, 2000}, {1002, 1252}, {401, 501}}, // 1252.5: half to even
        {{1006, 2000}, {1006, 1258}, {402, 503}}, // 1257.5: half to even
        {{1003, 2000}, {1003, 1254}, {401, 502}}, // 1253.75
        {{3, 3}, {3, 3}, {1, 1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Extent.width() << "x" << c.Extent.height());
        auto* page = new TSimPage();
        const QImage thumbnail = DecodePng(RenderPageThumbnail(*page, c.Extent));
        EXPECT_EQ(page->DrawnSize, c.Drawn);
        EXPECT_EQ(page->DrawnBounds, QRect(QPoint(0, 0), c.Extent));
        ASSERT_EQ(thumbnail.size(), c.Thumbnail);
        if (c.Thumbnail.height() > 100) {
            // The top shows the page's top, the last row the page near the crop line.
            EXPECT_TRUE(Near(thumbnail.pixel(c.Thumbnail.width() / 2, 2), TSimPage::BandColour(5)));
            const int last = c.Thumbnail.height() - 3;
            const int pageRow = int(last / 0.4);
            if (pageRow % 10 >= 3 && pageRow % 10 <= 6) { // away from a band's edge
                EXPECT_TRUE(Near(thumbnail.pixel(0, last), TSimPage::BandColour(pageRow)));
            }
        }
        page->Release();
    }
}

TEST(PageCaptureGeometry, ExtentComesFromTheRootElement) {
    struct TCase {
        const char* Name;
        TPageRootMetrics Metrics;
        QSize Expected;
    };
    const TCase cases[] = {
        {"document element", {true, {10, 10, 20, 20}, true, {800, 600, 1200, 3000}}, {1200, 3000}},
        {"client larger than scroll", {true, {}, true, {800, 600, 700, 500}}, {800, 600}},
        {"document element without client height: the body",
         {true, {900, 700, 1000, 4000}, true, {800, 0, 1200, 3000}},
         {1000, 4000}},
        {"no document element: the body", {true, {900, 700, 1000, 4000}, false, {}}, {1000, 4000}},
        {"no body: left as it was", {false, {}, true, {800, 600, 1200, 3000}}, {7, 7}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto* page = new TSimPage();
        page->Metrics = c.Metrics;
        QSize size(7, 7);
        GetPageExtent(*page, size);
        EXPECT_EQ(size, c.Expected);
        page->Release();
    }
}

TEST(PageCaptureEncoding, Base64OfTheStandardVectors) {
    const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [in, out] : vectors)
        EXPECT_EQ(Base64EncodeString(QByteArray(in)), QLatin1String(out)) << in;
    const char bytes[] = {char(0xFB), char(0xFF), char(0xBF)};
    EXPECT_EQ(Base64EncodeBuffer(bytes, 3), QStringLiteral("+/+/"));
}

// Which address the icon comes from for each kind of link, and what is never requested: a file,
// a script, a link-local address (also when a redirect leads there), an answer over the cap.
TEST_F(PageCaptureTest, PageIconAddressesAndWhatIsNeverFetched) {
    TIconSite site;
    QTemporaryFile secret(Home.file(QStringLiteral("secret-XXXXXX")));
    ASSERT_TRUE(secret.open());
    secret.write("secret contents");
    secret.flush();
    const QString fileLink = QStringLiteral("file://") + secret.fileName() + QStringLiteral("?http");
    const QByteArray fav = TIconSite::FavIcon();
    struct TCase {
        const char* Name;
        QString Html;
        QStringList Requested;
        QByteArray Icon;
    };
    const TCase cases[] = {
        {"no link", "<head><title>t</title></head>", {"/favicon.ico"}, fav},
        {"link with capitals and a leading slash",
         R"(<head><LINK REL="Shortcut Icon" HREF="/Icons/Fav.ico"></head>)",
         {"/Icons/Fav.ico"},
         TIconSite::LinkIcon("/Icons/Fav.ico")},
        {"relative link",
         R"(<link href="x.ico" rel="shortcut icon">)",
         {"/x.ico"},
         TIconSite::LinkIcon("/x.ico")},
        {"single quotes: no link", R"(<link rel="shortcut icon" href='/x.ico'>)", {"/favicon.ico"}, fav},
        {"link starting with a point", R"(<link rel="shortcut icon" href="./x.ico">)", {"/favicon.ico"}, fav},
        {"missing link: the default",
         R"(<link rel="shortcut icon" href="/none.ico">)",
         {"/none.ico", "/favicon.ico"},
         fav},
        {"a local file is never read",
         R"(<link rel="shortcut icon" href=")" + fileLink + R"(">)",
         {"/favicon.ico"},
         fav},
        {"a script address",
         R"~(<link rel="shortcut icon" href="javascript:fetch('http://x')">)~",
         {"/favicon.ico"},
         fav},
        {"the link-local metadata address",
         R"(<link rel="shortcut icon" href="http://169.254.169.254/x">)",
         {"/favicon.ico"},
         fav},
        {"a redirect to the metadata address",
         R"(<link rel="shortcut icon" href="/to-metadata">)",
         {"/to-metadata", "/favicon.ico"},
         fav},
        {"an icon over the cap",
         R"(<link rel="shortcut icon" href="/big.ico">)",
         {"/big.ico", "/favicon.ico"},
         fav},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto* page = new TSimPage();
        page->Href = site.Root() + QStringLiteral("/dir/page.html?q=1");
        page->Elements = {QStringLiteral("<body>no icon here</body>"), c.Html, c.Html};
        const QString icon = GetFavIconData(*page);
        EXPECT_EQ(QByteArray::fromBase64(icon.toLatin1()), c.Icon);
        EXPECT_EQ(site.Paths(), c.Requested);
        page->Release();
    }
    // A page that is not a web page has no icon, and nothing is requested.
    for (const QString& href : {QStringLiteral("file:///tmp/page.html"), QStringLiteral("about:blank")}) {
        auto* page = new TSimPage();
        page->Href = href;
        page->Elements = {R"(<link rel="shortcut icon" href=")" + site.Root() + R"(/x.ico">)"};
        EXPECT_TRUE(GetFavIconData(*page).isEmpty());
        page->Release();
    }
    EXPECT_TRUE(site.Paths().isEmpty());
}

// The post as the service receives it: the exact multipart body, the headers (a title with line
// breaks cannot add header lines), and the fields that are left out when there is nothing to send.
TEST_F(PageCaptureTest, ServiceReceivesTheExactForm) {
    TServicePeer peer(Home.path());
    TIconSite icons;
    PointAddinAt(peer.EntryAddress(), peer.CAFile());
    QStringList messages;
    SetAddinMessageSink([&](const QString& text) { messages << text; });
    struct TCase {
        const char* Name;
        QString Title, Text;
        HRESULT Draw;
        bool Icon;
        QStringList Fields;
        QString Message; // told to the user
    };
    const TCase cases[] = {
        {"whole page",
         QStringLiteral("Plain title"),
         QStringLiteral("Grüße, мир"),
         S_OK,
         true,
         {"ImageData", "PageText", "IconData"},
         QString()},
        {"title with line breaks",
         QStringLiteral("Evil\r\nX-Injected: 1\nY: 2"),
         QStringLiteral("t"),
         S_OK,
         true,
         {"ImageData", "PageText", "IconData"},
         QString()},
        {"empty body, no icon, drawing fails",
         QStringLiteral("t"),
         QString(),
         OLE_E_BLANK,
         false,
         {"PageText"},
         QStringLiteral("No data to draw from.")},
        {"drawing fails otherwise",
         QStringLiteral("t"),
         QStringLiteral("x"),
         E_FAIL,
         true,
         {"PageText", "IconData"},
         QStringLiteral("The page could not be drawn (error 0x80004005).")},
    };
    int posts = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        messages.clear();
        auto* page = new TSimPage();
        // Without an icon the page lies on a port nothing answers on.
        page->Href = (c.Icon ? icons.Root() : QStringLiteral("http://127.0.0.1:%1").arg(FreeLoopbackPort())) +
                     QStringLiteral("/a/page.html");
        page->Title = c.Title;
        page->BodyText = c.Text;
        page->DrawResult = c.Draw;
        page->Elements = {c.Icon ? QStringLiteral(R"(<link rel="shortcut icon" href="/x.ico">)")
                                 : QStringLiteral(R"(<link rel="shortcut icon" href="/none.ico">)")};
        {
            TButton button(page, peer.CAFile());
            ASSERT_EQ(button.Exec(), S_OK);
            const auto navigations = button.Browser->Navigations();
            ASSERT_EQ(navigations.size(), 1u);
            const TNavigation& n = navigations[0];
            EXPECT_EQ(n.Url, peer.BaseAddress() + QStringLiteral("/AddToStack.func"));
            ASSERT_TRUE(n.Headers && n.PostData);
            // Header lines end with LF CR, the last one too; no blank after the add-in's own colons.
            const QRegularExpression shape(QStringLiteral(
                "^Content-Type: multipart/form-data; charset=utf-8; boundary=(--------\\d{15})\n\r"
                "ImageURL:([^\r\n]*)\n\rBrowserType:IE\n\rBtnVersion:210\n\rPageTitle:([^\r\n]*)\n\r$"));
            const QRegularExpressionMatch m = shape.match(*n.Headers);
            ASSERT_TRUE(m.hasMatch()) << n.Headers->toStdString();
            const QString boundary = m.captured(1);
            EXPECT_EQ(m.captured(2), page->Href);
            EXPECT_EQ(m.captured(3), QString(c.Title)
                                         .replace(QLatin1Char('\r'), QLatin1Char(' '))
                                         .replace(QLatin1Char('\n'), QLatin1Char(' ')));
            ++posts;
            ASSERT_EQ(int(peer.Posts().size()), posts);
            const TReceivedPost post = peer.Posts().back();
            EXPECT_EQ(button.Browser->PostStatus(), 200);
            EXPECT_FALSE(post.Headers.contains(QStringLiteral("X-Injected")));
            EXPECT_FALSE(post.Headers.contains(QStringLiteral("Y")));
            EXPECT_EQ(post.Headers.value(QStringLiteral("BrowserType")), QStringLiteral("IE"));
            EXPECT_EQ(post.Headers.value(QStringLiteral("BtnVersion")), QStringLiteral("210"));
            EXPECT_EQ(post.ContentType,
                      QStringLiteral("multipart/form-data; charset=utf-8; boundary=") + boundary);

            // The server's parser finds the fields in order, and the body sent is exactly their parts
            // and the closing boundary.
            const std::vector<std::pair<QString, QByteArray>> fields = post.Fields;
            QStringList names;
            QByteArray expected;
            for (const auto& [name, value] : fields) {
                names << name;
                expected += "--" + boundary.toLatin1() + "\r\nContent-Disposition: form-data; name=\"" +
                            name.toLatin1() + "\"\r\n\r\n" + value + "\r\n";
            }
            expected += "--" + boundary.toLatin1() + "--\r\n";
            EXPECT_EQ(names, c.Fields);
            EXPECT_EQ(*n.PostData, expected);
            for (const auto& [name, value] : fields) {
                if (name == QLatin1String("PageText")) {
                    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(value)), c.Text);
                } else if (name == QLatin1String("IconData")) {
                    EXPECT_EQ(QByteArray::fromBase64(value), TIconSite::LinkIcon("/x.ico"));
                } else if (name == QLatin1String("ImageData")) {
                    EXPECT_EQ(DecodePng(QString::fromLatin1(value)).size(), QSize(400, 480));
                }
            }
        }
        EXPECT_EQ(messages, c.Message.isEmpty() ? QStringList() : QStringList{c.Message});
        page->Release();
    }
    EXPECT_EQ(peer.LastHostRequestBody(), QByteArray("dummystr"));
}

// A host that loads the shared library sets the add-in's message hook through the library's export
// and gets the text of a drawing that failed; a null hook gives the texts back to the log.
TEST_F(PageCaptureTest, AHostOfTheLibraryGetsItsMessagesThroughTheExportedHook) {
    const QString library = ProgramFolder() + QStringLiteral("libQuarnclip.so");
    void* handle = ::dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    using TCallback = void (*)(void* context, const char16_t* text);
    auto setSink = reinterpret_cast<void (*)(TCallback, void*)>(::dlsym(handle, "SetAddinMessageSink"));
    auto getClass = reinterpret_cast<TDllGetClassObject>(::dlsym(handle, "DllGetClassObject"));
    ASSERT_TRUE(setSink && getClass);

    TServicePeer peer(Home.path());
    PointAddinAt(peer.EntryAddress(), peer.CAFile());
    QStringList linked; // the add-in linked into this test hears nothing of the library's
    SetAddinMessageSink([&](const QString& text) { linked << text; });
    QStringList received;
    setSink(
        [](void* context, const char16_t* text) {
            static_cast<QStringList*>(context)->append(QString::fromUtf16(text));
        },
        &received);
    for (const bool hooked : {true, false}) {
        SCOPED_TRACE(hooked ? "hooked" : "unhooked");
        if (!hooked)
            setSink(nullptr, nullptr);
        auto* page = new TSimPage();
        page->Href = QStringLiteral("http://127.0.0.1:%1/a/page.html").arg(FreeLoopbackPort());
        page->Title = QStringLiteral("t");
        page->BodyText = QStringLiteral("x");
        page->DrawResult = E_FAIL;
        {
            TButton button(page, peer.CAFile(), getClass);
            EXPECT_EQ(button.Exec(), S_OK);
        }
        page->Release();
    }
    EXPECT_EQ(received, QStringList{QStringLiteral("The page could not be drawn (error 0x80004005).")});
    EXPECT_TRUE(linked.isEmpty());
    ::dlclose(handle);
}

// The host lookup decides whether anything is posted: only over https with the configured
// authority, a redirect is needed, an error status or a refused step ends Exec with E_UNEXPECTED.
TEST_F(PageCaptureTest, HostLookupDecidesWhetherThePageIsPosted) {
    TServicePeer peer(Home.path());
    struct TCase {
        const char* Name;
        int Status;
        QString Location; // null: the base address
        QString Entry;    // null: the peer's https address
        bool TrustPeer;
        HRESULT Result;
        bool Posted;
        int HostRequests;
    };
    const QString plain = QStringLiteral("http://127.0.0.1:%1").arg(peer.Port());
    const TCase cases[] = {
        {"redirect to the base", 302, QString(), QString(), true, S_OK, true, 1},
        {"see-other redirect", 303, QString(), QString(), true, S_OK, true, 1},
        {"no redirect: nothing posted", 200, QStringLiteral(""), QString(), true, S_OK, false, 1},
        {"server error", 500, QStringLiteral(""), QString(), true, E_UNEXPECTED, false, 1},
        {"redirect to plain http", 302, plain + QStringLiteral("/base"), QString(), true, E_UNEXPECTED, false,
         1},
        {"redirect loop", 307, peer.EntryAddress() + QStringLiteral("/gethost"), QString(), true,
         E_UNEXPECTED, false, 6},
        {"entry over plain http", 302, QString(), plain, true, E_UNEXPECTED, false, 0},
        {"certificate of an unknown authority", 302, QString(), QString(), false, E_UNEXPECTED, false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        peer.SetHostAnswer(c.Status, c.Location);
        PointAddinAt(c.Entry.isNull() ? peer.EntryAddress() : c.Entry,
                     c.TrustPeer ? peer.CAFile() : QString());
        const int before = peer.HostRequests();
        auto* page = new TSimPage();
        {
            TButton button(page);
            EXPECT_EQ(button.Exec(), c.Result);
            EXPECT_EQ(button.Browser->Navigations().size(), c.Posted ? 1u : 0u);
        }
        EXPECT_EQ(peer.HostRequests() - before, c.HostRequests);
        page->Release();
    }
    // A browser that refuses the navigation ends Exec with E_UNEXPECTED.
    peer.SetHostAnswer(302, QString());
    PointAddinAt(peer.EntryAddress(), peer.CAFile());
    auto* page = new TSimPage();
    {
        TButton button(page);
        button.Browser->NavigateResult = E_FAIL;
        EXPECT_EQ(button.Exec(), E_UNEXPECTED);
    }
    page->Release();
}
