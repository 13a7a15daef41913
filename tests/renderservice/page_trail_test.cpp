// What a page did that decides whether its render slot may be cleared for the next page, read
// from the events of its tab.
#include "renderservice/page_context_pool.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

TCdpEvent Sent(const char* id, const char* url) {
    return {"Network.requestWillBeSent", {{"requestId", id}, {"request", QJsonObject{{"url", url}}}}};
}

TCdpEvent Answered(const char* id, int status = 200, QJsonObject headers = {}) {
    return {"Network.responseReceived",
            {{"requestId", id}, {"response", QJsonObject{{"status", status}, {"headers", headers}}}}};
}

TCdpEvent Event(const char* method, const char* id = "") {
    return {method, {{"requestId", id}}};
}

TCdpEvent Navigated(const char* origin, bool subframe = false) {
    QJsonObject frame{{"id", "F"}, {"securityOrigin", origin}};
    if (subframe)
        frame.insert("parentId", "M");
    return {"Page.frameNavigated", {{"frame", frame}}};
}

} // namespace

TEST(PageTrail, ASlotIsClearableOnlyWhenEveryRequestIsAnsweredAndNothingUnusualHappened) {
    const struct {
        const char* Case;
        std::vector<TCdpEvent> Events;
        int OpenRequests;
        bool Unusual;
    } cases[] = {
        {"answered and finished",
         {Sent("1", "http://a/"), Answered("1"), Event("Network.loadingFinished", "1")},
         0,
         false},
        // Once its headers are in, a request whose body is still coming can set no cookie.
        {"answered, body still coming", {Sent("1", "http://a/"), Answered("1")}, 0, false},
        {"failed", {Sent("1", "http://a/"), Event("Network.loadingFailed", "1")}, 0, false},
        // A keep-alive request goes on in the browser after the page's side cancelled it.
        {"cancelled by the page's side",
         {Sent("1", "http://a/"), {"Network.loadingFailed", {{"requestId", "1"}, {"canceled", true}}}},
         1,
         false},
        {"never answered", {Sent("1", "http://a/"), Sent("2", "http://a/late"), Answered("1")}, 1, false},
        {"redirected, then not answered", {Sent("1", "http://a/"), Sent("1", "http://b/")}, 1, false},
        {"asks for credentials", {Sent("1", "http://a/"), Answered("1", 401)}, 0, true},
        {"asks for proxy credentials", {Sent("1", "http://a/"), Answered("1", 407)}, 0, true},
        {"secure-only host", {Answered("1", 200, {{"Strict-Transport-Security", "max-age=60"}})}, 0, true},
        {"reporting policy", {Answered("1", 200, {{"NEL", "{}"}})}, 0, true},
        {"reporting endpoints", {Answered("1", 200, {{"reporting-endpoints", "a=\"/r\""}})}, 0, true},
        {"plain headers",
         {Answered("1", 200, {{"Set-Cookie", "a=1"}, {"Cache-Control", "max-age=9"}})},
         0,
         false},
        {"socket", {Event("Network.webSocketCreated")}, 0, true},
        {"frame", {Event("Page.frameAttached")}, 0, true},
        {"frame navigated", {Navigated("http://a", true)}, 0, true},
        {"window", {Event("Page.windowOpen")}, 0, true},
        {"crashed renderer", {Event("Inspector.targetCrashed")}, 0, true},
    };
    for (const auto& c : cases) {
        TPageTrail trail;
        for (const TCdpEvent& e : c.Events)
            trail.Note(e);
        EXPECT_EQ(int(trail.OpenRequests.size()), c.OpenRequests) << c.Case;
        EXPECT_EQ(!trail.Unusual.isEmpty(), c.Unusual) << c.Case;
        trail.Reset();
        EXPECT_TRUE(trail.OpenRequests.empty() && trail.Unusual.isEmpty()) << c.Case;
    }
}

TEST(PageTrail, TheOriginsOfTheTabsDocumentsAreKeptAndOnlyNetworkEventsAreLeftOutOfTheQueue) {
    TPageTrail trail;
    EXPECT_TRUE(trail.Note(Navigated("http://a.test:81")));
    EXPECT_TRUE(trail.Note(Navigated("https://b.test")));
    EXPECT_TRUE(trail.Note(Event("Page.lifecycleEvent")));
    EXPECT_FALSE(trail.Note(Sent("1", "http://a.test:81/")));
    EXPECT_FALSE(trail.Note(Event("Network.dataReceived", "1")));
    EXPECT_EQ(trail.Origins, (std::set<QString>{"http://a.test:81", "https://b.test"}));
}
