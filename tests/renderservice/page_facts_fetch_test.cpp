// Where a page's icon comes from, and the capped, web-only fetch the service uses for it.
#include "renderservice/http_fetch.h"
#include "renderservice/page_render_job.h"
#include "support/test_site.h"

#include <QJsonObject>

#include <gtest/gtest.h>
#include <httplib.h>

TEST(PageFacts, IconAddressComesFromTheLinkElseFromTheSiteRoot) {
    const struct {
        const char* Page;
        const char* Link;
        const char* Expected;
    } cases[] = {
        {"https://example.org/a/b.html?x=1", "https://cdn.example.org/i.png",
         "https://cdn.example.org/i.png"},
        {"https://example.org/a/b.html?x=1", "", "https://example.org/favicon.ico"},
        {"http://example.org:8080/a/", "data:image/png;base64,AAAA", "http://example.org:8080/favicon.ico"},
        {"http://example.org/", "javascript:alert(1)", "http://example.org/favicon.ico"},
        {"http://example.org/", "file:///etc/passwd", "http://example.org/favicon.ico"},
        {"chrome-error://chromewebdata/", "", ""},
        {"about:blank", "http://example.org/i.png", ""},
    };
    for (const auto& c : cases) {
        const TPageFacts facts = PageFactsFromScript(
            QJsonObject{{"title", "T"}, {"description", "D"}, {"icon", c.Link}, {"url", c.Page}});
        EXPECT_EQ(IconAddressFor(facts), QString::fromLatin1(c.Expected)) << c.Page << " " << c.Link;
    }
    // Members of the wrong kind read as empty.
    const TPageFacts odd = PageFactsFromScript(QJsonObject{{"title", 5}, {"description", QJsonValue()}});
    EXPECT_TRUE(odd.Title.isEmpty());
    EXPECT_TRUE(odd.Description.isEmpty());
    EXPECT_TRUE(IconAddressFor(odd).isEmpty());
}

TEST(HttpFetch, BodiesAreCappedAndOnlyWebAddressesAreSpoken) {
    TTestSite site;
    site.Server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(2 * 1024 * 1024, 'x'), "application/octet-stream");
    });
    site.Server().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/hostname");
    });
    site.Server().Get("/to-icon", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/favicon.ico");
    });
    const struct {
        QString Url;
        bool Ok;
        QByteArray Body;
    } cases[] = {
        {site.Url("/favicon.ico"), true, TTestSite::FavIcon()},
        {site.Url("/to-icon"), true, TTestSite::FavIcon()},
        {site.Url("/big"), false, {}},
        {site.Url("/to-file"), false, {}},
        {"file:///etc/hostname", false, {}},
        {"ftp://127.0.0.1/x", false, {}},
    };
    for (const auto& c : cases) {
        THttpRequest request;
        request.Url = c.Url;
        request.MaxBodyBytes = 1024 * 1024;
        request.FollowRedirects = true;
        const THttpResult r = HttpRequest(request);
        EXPECT_EQ(r.Ok, c.Ok) << c.Url.toStdString() << " " << r.Error.toStdString();
        EXPECT_EQ(r.Body, c.Body) << c.Url.toStdString();
        if (r.Ok) {
            EXPECT_EQ(r.Status, 200);
        }
    }
}
