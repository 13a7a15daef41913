#include "renderservice/web_driver.h"

#include "common/base/logger.h"
#include "renderservice/http_fetch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

qint64 MonotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

TBrowserSettings TBrowserSettings::FromEnvironment() {
    TBrowserSettings s;
    s.DriverPath = qEnvironmentVariable("QUARN_CHROMEDRIVER", QStringLiteral("/usr/bin/chromedriver"));
    s.BrowserPath = qEnvironmentVariable("QUARN_CHROMIUM", QStringLiteral("/usr/bin/chromium"));
    if (!QFile::exists(s.BrowserPath))
        s.BrowserPath.clear();
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QUARN_RENDER_SESSIONS", &ok);
    if (ok && n >= 1 && n <= 16)
        s.MaxSessions = n;
    return s;
}

// ---------------------------------------------------------------------------------------------
// chromedriver process

namespace {

// A free loopback port, found by binding port 0.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

} // namespace

bool TChromeDriver::Start(QString& error) {
    Stop();
    // A port taken between the probe and the driver's bind makes the driver end; one more try.
    return StartOnce(error) || StartOnce(error);
}

bool TChromeDriver::StartOnce(QString& error) {
    const int port = FreeLoopbackPort();
    if (port == 0) {
        error = QStringLiteral("no free loopback port");
        return false;
    }
    // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
    const QByteArray program = QFile::encodeName(FDriverPath);
    const QByteArray portArg = "--port=" + QByteArray::number(port);
    const QByteArray silent = "--silent";
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(portArg.constData()),
                    const_cast<char*>(silent.constData()), nullptr};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = QStringLiteral("fork failed: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::setpgid(pid, pid); // also from here, so the group exists before anyone signals it
    FPid = pid;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        if (!IsRunning()) {
            error = QStringLiteral("%1 ended at start").arg(FDriverPath);
            return false;
        }
        const TDriverAnswer a =
            DriverCommand(base, QStringLiteral("GET"), QStringLiteral("/status"), {}, 2000);
        if (a.Ok && a.Value.toObject().value(QStringLiteral("ready")).toBool()) {
            std::lock_guard<std::mutex> g(FLock);
            FBaseUrl = base;
            ++FGeneration;
            return true;
        }
        QThread::msleep(50);
    }
    error = QStringLiteral("%1 did not become ready").arg(FDriverPath);
    Stop();
    return false;
}

void TChromeDriver::Stop() {
    {
        std::lock_guard<std::mutex> g(FLock);
        FBaseUrl.clear();
    }
    if (FPid <= 0)
        return;
    // The whole group: the driver and every browser it started.
    ::kill(-FPid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(FPid, nullptr, WNOHANG) != 0)
            break;
        QThread::msleep(20);
        if (i == 99) {
            ::kill(-FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    ::kill(-FPid, SIGKILL); // browsers that outlived the driver
    FPid = 0;
}

bool TChromeDriver::IsRunning() {
    if (FPid <= 0)
        return false;
    if (::waitpid(FPid, nullptr, WNOHANG) == 0)
        return true;
    ::kill(-FPid, SIGKILL);
    FPid = 0;
    std::lock_guard<std::mutex> g(FLock);
    FBaseUrl.clear();
    return false;
}

QString TChromeDriver::BaseUrl() const {
    std::lock_guard<std::mutex> g(FLock);
    return FBaseUrl;
}

// ---------------------------------------------------------------------------------------------
// WebDriver commands

TDriverAnswer DriverCommand(const QString& baseUrl, const QString& method, const QString& path,
                            const QJsonObject& body, int timeoutMs, qint64 maxBytes) {
    TDriverAnswer answer;
    if (baseUrl.isEmpty()) {
        answer.Error = QStringLiteral("the browser driver is not running");
        return answer;
    }
    THttpRequest request;
    request.Method = method;
    request.Url = baseUrl + path;
    if (method == QLatin1String("POST"))
        request.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.TimeoutMs = timeoutMs;
    request.MaxBodyBytes = maxBytes;
    const THttpResult r = HttpRequest(request);
    if (!r.Ok) {
        answer.Error = r.Error;
        return answer;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.Body, &parseError);
    if (!doc.isObject()) {
        answer.Error = QStringLiteral("the browser driver answered %1 without JSON").arg(r.Status);
        return answer;
    }
    answer.Value = doc.object().value(QStringLiteral("value"));
    const QJsonObject v = answer.Value.toObject();
    if (r.Status != 200 || v.contains(QStringLiteral("error"))) {
        const QString code = v.value(QStringLiteral("error")).toString();
        answer.TimedOut = code == QLatin1String("timeout") || code == QLatin1String("script timeout");
        answer.Error = code + QStringLiteral(": ") +
                       v.value(QStringLiteral("message")).toString().section(QLatin1Char('\n'), 0, 0);
        answer.Value = QJsonValue();
        return answer;
    }
    answer.Ok = true;
    return answer;
}

// ---------------------------------------------------------------------------------------------
// sessions

std::unique_ptr<TBrowserSession> TBrowserSession::Create(const QString& baseUrl, int generation,
                                                         const TBrowserSettings& settings, bool noSandbox,
                                                         QString& error) {
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/quarn-render-profile-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        error =
            QStringLiteral("no temporary profile folder: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    std::unique_ptr<TBrowserSession> s(new TBrowserSession);
    s->FBaseUrl = baseUrl;
    s->FGeneration = generation;
    s->FProfileDir = QFile::decodeName(pattern);

    QJsonArray args{
        QStringLiteral("--headless=new"),          QStringLiteral("--user-data-dir=") + s->FProfileDir,
        QStringLiteral("--window-size=1024,1024"), QStringLiteral("--force-device-scale-factor=1"),
        QStringLiteral("--hide-scrollbars"),       QStringLiteral("--mute-audio"),
        QStringLiteral("--disable-extensions"),    QStringLiteral("--disable-dev-shm-usage"),
        QStringLiteral("--no-first-run"),          QStringLiteral("--no-default-browser-check")};
    if (noSandbox)
        args.append(QStringLiteral("--no-sandbox"));
    QJsonObject chrome{{QStringLiteral("args"), args}};
    if (!settings.BrowserPath.isEmpty())
        chrome.insert(QStringLiteral("binary"), settings.BrowserPath);
    const QJsonObject timeouts{{QStringLiteral("pageLoad"), settings.PageLoadTimeoutMs},
                               {QStringLiteral("script"), 10000},
                               {QStringLiteral("implicit"), 0}};
    const QJsonObject match{{QStringLiteral("browserName"), QStringLiteral("chrome")},
                            {QStringLiteral("pageLoadStrategy"), QStringLiteral("normal")},
                            {QStringLiteral("acceptInsecureCerts"), false},
                            {QStringLiteral("unhandledPromptBehavior"), QStringLiteral("dismiss")},
                            {QStringLiteral("timeouts"), timeouts},
                            {QStringLiteral("goog:chromeOptions"), chrome}};
    const QJsonObject body{
        {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("alwaysMatch"), match}}}};
    const TDriverAnswer a =
        DriverCommand(baseUrl, QStringLiteral("POST"), QStringLiteral("/session"), body, 90000);
    const QString id = a.Value.toObject().value(QStringLiteral("sessionId")).toString();
    if (!a.Ok || id.isEmpty()) {
        error = a.Ok ? QStringLiteral("the browser driver gave no session") : a.Error;
        return nullptr; // the destructor removes the profile
    }
    s->FId = id;
    return s;
}

TDriverAnswer TBrowserSession::Command(const QString& method, const QString& path, const QJsonObject& body,
                                       int timeoutMs, qint64 maxBytes) {
    return DriverCommand(FBaseUrl, method, QStringLiteral("/session/") + FId + path, body, timeoutMs,
                         maxBytes);
}

void TBrowserSession::Close() {
    if (!FId.isEmpty()) {
        // Ends the browser; a driver that is gone took the browser with it.
        DriverCommand(FBaseUrl, QStringLiteral("DELETE"), QStringLiteral("/session/") + FId, {}, 10000);
        FId.clear();
    }
    if (!FProfileDir.isEmpty()) {
        QDir(FProfileDir).removeRecursively();
        FProfileDir.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// pool

TBrowserSessionPool::TBrowserSessionPool(TBrowserSettings settings, TChromeDriver& driver)
    : FSettings(std::move(settings)), FDriver(driver) {
    if (::geteuid() == 0) {
        FNoSandbox = true;
        std::call_once(FSandboxNotice, [] {
            ErrorLog(QStringLiteral("TBrowserSessionPool.Create"),
                     QStringLiteral("Running as root: Chromium starts without its sandbox"));
        });
    }
}

std::unique_ptr<TBrowserSession> TBrowserSessionPool::Acquire(const std::atomic<bool>& cancelled,
                                                              QString& error) {
    {
        std::unique_lock<std::mutex> g(FLock);
        for (;;) {
            if (FClosing || cancelled) {
                error = QStringLiteral("cancelled");
                return nullptr;
            }
            // Sessions of a driver that has since restarted are dead.
            while (!FIdle.empty() && FIdle.back()->Generation() != FDriver.Generation()) {
                auto dead = std::move(FIdle.back());
                FIdle.pop_back();
                --FCount;
                g.unlock();
                dead.reset();
                g.lock();
            }
            if (!FIdle.empty()) {
                auto s = std::move(FIdle.back());
                FIdle.pop_back();
                return s;
            }
            if (FCount < FSettings.MaxSessions) {
                ++FCount;
                break;
            }
            FChanged.wait_for(g, std::chrono::milliseconds(100));
        }
    }
    auto s = CreateSession(error);
    if (!s) {
        std::lock_guard<std::mutex> g(FLock);
        --FCount;
        FChanged.notify_all();
    }
    return s;
}

std::unique_ptr<TBrowserSession> TBrowserSessionPool::CreateSession(QString& error) {
    const QString base = FDriver.BaseUrl();
    const int generation = FDriver.Generation();
    if (base.isEmpty()) {
        error = QStringLiteral("the browser driver is not running");
        return nullptr;
    }
    auto s = TBrowserSession::Create(base, generation, FSettings, FNoSandbox, error);
    if (s || FNoSandbox)
        return s;
    // Chromium's sandbox needs user namespaces; where the machine has none, run without it.
    QString retryError;
    s = TBrowserSession::Create(base, generation, FSettings, true, retryError);
    if (s) {
        FNoSandbox = true;
        std::call_once(FSandboxNotice, [&] {
            ErrorLog(QStringLiteral("TBrowserSessionPool.CreateSession"),
                     QStringLiteral("Chromium does not start with its sandbox (%1); it runs without it")
                         .arg(error));
        });
    }
    return s;
}

void TBrowserSessionPool::Release(std::unique_ptr<TBrowserSession> session, bool healthy) {
    if (!session)
        return;
    std::unique_lock<std::mutex> g(FLock);
    if (healthy && !FClosing && session->Generation() == FDriver.Generation()) {
        session->IdleSinceMs = MonotonicMs();
        FIdle.push_back(std::move(session));
    } else {
        --FCount;
        g.unlock();
        session.reset();
        g.lock();
    }
    FChanged.notify_all();
}

void TBrowserSessionPool::CloseIdle(qint64 idleMs) {
    std::vector<std::unique_ptr<TBrowserSession>> closing;
    {
        std::lock_guard<std::mutex> g(FLock);
        const qint64 now = MonotonicMs();
        for (auto it = FIdle.begin(); it != FIdle.end();) {
            if (now - (*it)->IdleSinceMs > idleMs) {
                closing.push_back(std::move(*it));
                it = FIdle.erase(it);
                --FCount;
            } else {
                ++it;
            }
        }
        FChanged.notify_all();
    }
    closing.clear();
}

void TBrowserSessionPool::CloseAll() {
    std::vector<std::unique_ptr<TBrowserSession>> closing;
    {
        std::lock_guard<std::mutex> g(FLock);
        FClosing = true;
        closing.swap(FIdle);
        FCount -= int(closing.size());
        FChanged.notify_all();
    }
    closing.clear();
}

int TBrowserSessionPool::SessionCount() const {
    std::lock_guard<std::mutex> g(FLock);
    return FCount;
}
