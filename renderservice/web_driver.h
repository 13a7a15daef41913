#pragma once
// Headless Chromium through chromedriver: the driver process on a loopback port, browser
// sessions (one Chromium each, with a throw-away profile) and a small pool that lends sessions to
// render jobs and closes them when they sit idle.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/types.h>

struct TBrowserSettings {
    QString DriverPath;  // chromedriver
    QString BrowserPath; // chromium (empty: chromedriver's own choice)
    int MaxSessions = 7;
    int PageLoadTimeoutMs = 30000;
    // Taken from QUARN_CHROMEDRIVER, QUARN_CHROMIUM and QUARN_RENDER_SESSIONS when set.
    static TBrowserSettings FromEnvironment();
};

// The chromedriver process. Started and stopped on the service's main thread; its base address
// may be read from any thread. It runs in its own process group, so stopping it also ends every
// browser it started, and it is killed by the system should the service die first.
class TChromeDriver {
public:
    explicit TChromeDriver(QString driverPath) : FDriverPath(std::move(driverPath)) {}
    ~TChromeDriver() { Stop(); }
    TChromeDriver(const TChromeDriver&) = delete;
    TChromeDriver& operator=(const TChromeDriver&) = delete;

    bool Start(QString& error);
    void Stop();
    // False once the process has ended (reaps it).
    bool IsRunning();
    // "http://127.0.0.1:<port>", or empty while not running.
    QString BaseUrl() const;
    // Grows by one at every start; sessions of an older start are dead.
    int Generation() const { return FGeneration.load(); }

private:
    bool StartOnce(QString& error);

    QString FDriverPath;
    pid_t FPid = 0;
    mutable std::mutex FLock;
    QString FBaseUrl;
    std::atomic<int> FGeneration{0};
};

// The answer of a WebDriver command: the "value" member, or the error it reported.
struct TDriverAnswer {
    bool Ok = false;
    QJsonValue Value;
    QString Error;
    bool TimedOut = false; // the driver reported a time-out (page load or script)
};

TDriverAnswer DriverCommand(const QString& baseUrl, const QString& method, const QString& path,
                            const QJsonObject& body, int timeoutMs, qint64 maxBytes = 1024 * 1024);

// One browser: a WebDriver session with its own temporary profile folder, used by one job at a
// time. Closing ends the browser and removes the profile.
class TBrowserSession {
public:
    ~TBrowserSession() { Close(); }

    static std::unique_ptr<TBrowserSession> Create(const QString& baseUrl, int generation,
                                                   const TBrowserSettings& settings, bool noSandbox,
                                                   QString& error);
    void Close();

    // A command on this session ("/url", "/screenshot", ...).
    TDriverAnswer Command(const QString& method, const QString& path, const QJsonObject& body, int timeoutMs,
                          qint64 maxBytes = 1024 * 1024);

    int Generation() const { return FGeneration; }
    qint64 IdleSinceMs = 0;

private:
    TBrowserSession() = default;
    QString FBaseUrl;
    QString FId;
    QString FProfileDir;
    int FGeneration = 0;
};

class TBrowserSessionPool {
public:
    TBrowserSessionPool(TBrowserSettings settings, TChromeDriver& driver);
    ~TBrowserSessionPool() { CloseAll(); }

    // A session for one job: an idle one, a new one while fewer than MaxSessions exist, else
    // the next one released. Null when cancelled, when the pool is closing or when no browser
    // starts (error says why).
    std::unique_ptr<TBrowserSession> Acquire(const std::atomic<bool>& cancelled, QString& error);
    // Gives a session back; an unhealthy one is closed instead.
    void Release(std::unique_ptr<TBrowserSession> session, bool healthy);
    // Closes the sessions idle for longer than idleMs.
    void CloseIdle(qint64 idleMs);
    // Refuses further sessions and closes the idle ones; sessions still lent out are closed when
    // they come back.
    void CloseAll();
    int SessionCount() const;

private:
    std::unique_ptr<TBrowserSession> CreateSession(QString& error);

    TBrowserSettings FSettings;
    TChromeDriver& FDriver;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::unique_ptr<TBrowserSession>> FIdle;
    int FCount = 0; // idle + lent out + being created
    bool FClosing = false;
    std::atomic<bool> FNoSandbox{false};
    std::once_flag FSandboxNotice;
};

// Monotonic milliseconds.
qint64 MonotonicMs();
