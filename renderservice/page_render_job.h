#pragma once
// One page render: what a render object of the service does after `Render`. The job runs on a
// worker thread in a clean render slot borrowed from the pool: it loads the page (30 s limit),
// then asks at once for the page's facts (title, meta description, icon address) and for a
// screenshot of the viewport, and fetches the icon while the screenshot is drawn. The connection
// thread reads its state and, once done, its results.
#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>

class TPageContextPool;
struct TPageContext;
struct TBrowserSettings;

// What the page tells about itself, read by a script after the load.
struct TPageFacts {
    QString Title;
    QString Description;
    QString IconUrl;  // absolute, as the browser resolved the link's href; empty when none
    QString FinalUrl; // the address after redirects
};

// Parses the script's answer; missing or non-string members become empty.
TPageFacts PageFactsFromScript(const QJsonValue& value);
// The icon address to fetch: the page's own icon link when it is an http or https address, else
// /favicon.ico of the page's origin; empty when the page itself is not an http or https page.
QString IconAddressFor(const TPageFacts& facts);

class TPageRenderJob {
public:
    static constexpr int MaxIconBytes = 1024 * 1024;
    static constexpr int MaxImageBytes = 16 * 1024 * 1024;
    static constexpr int MaxTextChars = 65536;
    // The page-load and command limits are the service's (TBrowserSettings).

    TPageRenderJob(QString url, int width, int height);

    // Runs the whole render; sets the state to done or failed at its end.
    void Run(TPageContextPool& pool);
    // The job stops at its next step; it ends as failed.
    void Cancel() { FCancelled = true; }
    bool Cancelled() const { return FCancelled; }

    // 1 while working, 2 done, -1 failed.
    int State() const { return FState.load(std::memory_order_acquire); }
    // Failed through no fault of the page: no browser could be had, or the browser ended (or
    // stopped answering) while the page was in it. The page may well render later.
    bool ServiceFailed() const { return FServiceFailed.load(std::memory_order_acquire); }
    // Results, meaningful once State() is 2.
    QString Title() const;
    QString Description() const;
    bool HasIcon() const;
    QByteArray Icon() const;
    bool HasImage() const;
    QByteArray Image() const;

    // Marks the job failed without running it (an address that is not http or https).
    void Fail(const QString& reason);

private:
    // Loads the page and reads everything.
    bool Capture(TPageContext& context, const TBrowserSettings& settings, QString& error);
    // Milliseconds spent per step, for the timing log ($QUARN_RENDER_TIMINGS): waiting for a slot,
    // loading, the facts and the screenshot from the load on (they overlap), the icon fetch.
    struct TTimes {
        qint64 Context = 0, Load = 0, Facts = 0, Screenshot = 0, Icon = 0;
    } FTimes;

    bool FBrowserHung = false; // the browser did not answer a command of its own in time

    const QString FUrl;
    const int FWidth;
    const int FHeight;
    std::atomic<bool> FCancelled{false};
    std::atomic<int> FState{1};
    std::atomic<bool> FServiceFailed{false};
    mutable std::mutex FLock;
    TPageFacts FFacts;
    QByteArray FIcon;
    QByteArray FImage;
};
