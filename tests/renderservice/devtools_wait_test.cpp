// How long a command of the browser is waited for: a browser that keeps sending while it works on
// the command is slow, not hung; one that sends nothing is given up after the silence limit, and
// one that sends but never answers after the cap. The browser is a stand-in that speaks the
// DevTools pipe.
#include "renderservice/devtools_browser.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Answers every command at once, except Test.slow (events every 100 ms for two and a half
// seconds, then the answer), Test.silent (nothing, ever) and Test.chatty (events, never an answer).
const char* const StandInBrowser = R"PY(#!/usr/bin/env python3
import json, os, threading, time
lock = threading.Lock()
def send(o):
    data = json.dumps(o).encode() + b'\0'
    with lock:
        os.write(4, data)
def events(seconds):
    end = time.time() + seconds
    while time.time() < end:
        send({'method': 'Test.working', 'params': {}})
        time.sleep(0.1)
def slow(i):
    events(2.5)
    send({'id': i, 'result': {'slow': True}})
buf = b''
while True:
    chunk = os.read(3, 65536)
    if not chunk:
        break
    buf += chunk
    while b'\0' in buf:
        msg, buf = buf.split(b'\0', 1)
        c = json.loads(msg)
        m = c.get('method')
        if m == 'Test.slow':
            threading.Thread(target=slow, args=(c['id'],), daemon=True).start()
        elif m == 'Test.chatty':
            threading.Thread(target=events, args=(30,), daemon=True).start()
        elif m != 'Test.silent':
            send({'id': c['id'], 'result': {}})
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
        EXPECT_FALSE(a.Ok) << c.method;
        EXPECT_GE(waited.elapsed(), c.atLeastMs) << c.method;
        EXPECT_LT(waited.elapsed(), c.belowMs) << c.method;
    }
    EXPECT_TRUE(FBrowser->Alive());
}
