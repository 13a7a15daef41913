// How long a command of the browser is waited for: a browser that keeps sending while it works on
// the command is slow, not hung; one that sends nothing is given up after the silence limit, and
// one that sends but never answers after the cap. A page's command counts only what its own page
// sends. The browser is a stand-in that speaks the DevTools pipe.
#include "renderservice/devtools_browser.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Answers every command at once, except Test.slow (events every 100 ms for two and a half
// seconds, then the answer), Test.silent (nothing, ever), Test.chatty (events, never an answer)
// and Test.freeze (nothing, and from then on no command at all is answered: a hung browser).
// A command sent to a page's session is answered in that session and its events carry it.
const char* const StandInBrowser = R"PY(#!/usr/bin/env python3
import json, os, threading, time
lock = threading.Lock()
def send(o, sid=None):
    if sid:
        o['sessionId'] = sid
    data = json.dumps(o).encode() + b'\0'
    with lock:
        os.write(4, data)
def events(seconds, sid=None):
    end = time.time() + seconds
    while time.time() < end:
        send({'method': 'Test.working', 'params': {}}, sid)
        time.sleep(0.1)
def slow(i, sid):
    events(2.5, sid)
    send({'id': i, 'result': {'slow': True}}, sid)
buf = b''
frozen = False
while True:
    chunk = os.read(3, 65536)
    if not chunk:
        break
    buf += chunk
    while b'\0' in buf:
        msg, buf = buf.split(b'\0', 1)
        c = json.loads(msg)
        m = c.get('method')
        sid = c.get('sessionId')
        if frozen or m == 'Test.freeze':
            frozen = True
        elif m == 'Test.slow':
            threading.Thread(target=slow, args=(c['id'], sid), daemon=True).start()
        elif m == 'Test.chatty':
            threading.Thread(target=events, args=(30, sid), daemon=True).start()
        elif m != 'Test.silent':
            send({'id': c['id'], 'result': {}}, sid)
)PY";

class DevToolsWait : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        const QString script = FDir.filePath(QStringLiteral("browser.py"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(StandInBrowser);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TBrowserSettings settings;
        settings.BrowserPath = script;
        QString error;
        FBrowser = TDevToolsBrowser::Launch(settings, true, error);
        ASSERT_TRUE(FBrowser) << error.toStdString();
    }

    QTemporaryDir FDir;
    std::shared_ptr<TDevToolsBrowser> FBrowser;
};

} // namespace

TEST_F(DevToolsWait, ASlowBrowserThatKeepsSendingIsWaitedForAndASilentOneIsGivenUp) {
    // A plain wait gives the slow command up after its limit; the wait while the browser answers
    // gets its answer although it came long after the silence limit.
    EXPECT_TRUE(FBrowser->Await(FBrowser->Start(QStringLiteral("Test.slow")), 1000).TimedOut);
    const TCdpAnswer slow =
        FBrowser->AwaitWhileAnswering(FBrowser->Start(QStringLiteral("Test.slow")), 1000, 60000);
    EXPECT_TRUE(slow.Ok) << slow.Error.toStdString();
    EXPECT_TRUE(slow.Result.value(QStringLiteral("slow")).toBool());

    const struct {
        const char* method;
        int capMs;
        qint64 atLeastMs, belowMs;
    } cases[] = {
        {"Test.silent", 60000, 900, 30000}, // given up once silent for a second, long before the cap
        {"Test.chatty", 3000, 2900, 20000}, // sends but never answers: given up at the cap
    };
    // The slow commands' events ended before their answers: the stand-in is quiet now.
    for (const auto& c : cases) {
        QElapsedTimer waited;
        waited.start();
        const TCdpAnswer a =
            FBrowser->AwaitWhileAnswering(FBrowser->Start(QLatin1String(c.method)), 1000, c.capMs);
        EXPECT_TRUE(a.TimedOut) << c.method;
        EXPECT_FALSE(a.PageOnly) << c.method;
        EXPECT_FALSE(a.Ok) << c.method;
        EXPECT_GE(waited.elapsed(), c.atLeastMs) << c.method;
        EXPECT_LT(waited.elapsed(), c.belowMs) << c.method;
    }
    EXPECT_TRUE(FBrowser->Alive());
}

// A page's command waits while its own page keeps sending, not while other pages of the browser
// do: a hung page in a busy browser is given up after the silence limit, not at the cap.
TEST_F(DevToolsWait, APagesCommandIsWaitedForOnlyWhileItsOwnPageSends) {
    const QString busy = QStringLiteral("busy-page"), hung = QStringLiteral("hung-page"),
                  starting = QStringLiteral("starting-page");
    FBrowser->Subscribe(busy);
    FBrowser->Subscribe(hung);
    FBrowser->Subscribe(starting);
    // The hung page answered once before it hung; the starting page has not spoken yet.
    ASSERT_TRUE(FBrowser->Await(FBrowser->Start(QStringLiteral("Test.ping"), {}, hung)).Ok);
    // The busy page sends events for half a minute from here on (never an answer).
    const TDevToolsBrowser::TTicket chatty = FBrowser->Start(QStringLiteral("Test.chatty"), {}, busy);
    const struct {
        const char* name;
        QString session;
        int capMs;
        qint64 atLeastMs, belowMs;
    } cases[] = {
        // The other page's events do not count for the hung page: given up once it was silent.
        {"the hung page", hung, 60000, 900, 20000},
        // A page no longer subscribed sends nothing: given up at the silence limit too.
        {"a page that is gone", QStringLiteral("gone-page"), 60000, 900, 20000},
        // The browser's own command: the busy page is the browser sending, so it waits to the cap.
        {"the browser's command", QString(), 3000, 2900, 20000},
        // A page that has not spoken yet (its renderer still starting) waits while the browser sends.
        {"a page still starting", starting, 3000, 2900, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer waited;
        waited.start();
        const TCdpAnswer a = FBrowser->AwaitWhileAnswering(
            FBrowser->Start(QStringLiteral("Test.silent"), {}, c.session), 1000, c.capMs);
        EXPECT_TRUE(a.TimedOut);
        // The browser kept sending: a page's command hangs only its page, not the browser.
        EXPECT_EQ(a.PageOnly, !c.session.isEmpty());
        EXPECT_GE(waited.elapsed(), c.atLeastMs);
        EXPECT_LT(waited.elapsed(), c.belowMs);
    }
    // The busy page's own command, never answered while it sends, is given up at the cap, which
    // counts from when it was sent: the first one has used up its time while the others were
    // waited for.
    EXPECT_TRUE(FBrowser->AwaitWhileAnswering(chatty, 1000, 3000).TimedOut);
    QElapsedTimer waited;
    waited.start();
    const TCdpAnswer own =
        FBrowser->AwaitWhileAnswering(FBrowser->Start(QStringLiteral("Test.chatty"), {}, busy), 1000, 3000);
    EXPECT_TRUE(own.TimedOut);
    EXPECT_GE(waited.elapsed(), 2000) << "the page's own events did not keep its command waiting";
    EXPECT_TRUE(FBrowser->Alive());
}

// A page's command without answer in an otherwise idle browser: the browser is asked whether it
// still answers a command of its own. When it does, only the page hangs; when it does not, the
// browser does. Either is decided once the page was silent for the limit, not later.
TEST_F(DevToolsWait, AnIdleBrowserIsAskedWhetherItOrOnlyThePageHangs) {
    const QString page = QStringLiteral("page");
    FBrowser->Subscribe(page);
    ASSERT_TRUE(FBrowser->Await(FBrowser->Start(QStringLiteral("Test.ping"), {}, page)).Ok);
    const struct {
        const char* name;
        const char* before; // sent to the browser itself first
        bool pageOnly;
    } cases[] = {
        // Nothing else sends: the page spins alone, the browser still answers.
        {"a page that hangs alone in an idle browser", nullptr, true},
        // The browser itself answers nothing any more.
        {"a hung browser", "Test.freeze", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before)
            FBrowser->Send(QLatin1String(c.before));
        QElapsedTimer waited;
        waited.start();
        const TCdpAnswer a = FBrowser->AwaitWhileAnswering(
            FBrowser->Start(QStringLiteral("Test.silent"), {}, page), 1000, 60000);
        EXPECT_TRUE(a.TimedOut);
        EXPECT_EQ(a.PageOnly, c.pageOnly);
        EXPECT_GE(waited.elapsed(), 900);
        // The page's limit, then the question to the browser (at most as long again).
        EXPECT_LT(waited.elapsed(), 20000);
    }
    EXPECT_FALSE(FBrowser->BrowserAnswers(1000));
    // A hung browser is ended, not asked to close.
    ::kill(FBrowser->Pid(), SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return !FBrowser->Alive(); }, std::chrono::seconds(30)));
}

// Commands sent together have the same limit: once the first has been waited for in vain, the
// second, sent at the same moment, has used up its time as well and gets no fresh wait.
TEST_F(DevToolsWait, ACommandsLimitCountsFromWhenItWasSent) {
    const QString page = QStringLiteral("page");
    FBrowser->Subscribe(page);
    ASSERT_TRUE(FBrowser->Await(FBrowser->Start(QStringLiteral("Test.ping"), {}, page)).Ok);
    const TDevToolsBrowser::TTicket first = FBrowser->Start(QStringLiteral("Test.silent"), {}, page);
    const TDevToolsBrowser::TTicket second = FBrowser->Start(QStringLiteral("Test.silent"), {}, page);
    QElapsedTimer waited;
    waited.start();
    const TCdpAnswer a = FBrowser->AwaitWhileAnswering(first, 2000);
    EXPECT_TRUE(a.TimedOut);
    EXPECT_TRUE(a.PageOnly);
    EXPECT_GE(waited.elapsed(), 1900);
    waited.restart();
    const TCdpAnswer b = FBrowser->AwaitWhileAnswering(second, 2000);
    EXPECT_TRUE(b.TimedOut);
    EXPECT_TRUE(b.PageOnly);
    EXPECT_LT(waited.elapsed(), 1500) << "the second command waited its whole limit again";
}
