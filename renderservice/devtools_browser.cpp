#include "renderservice/devtools_browser.h"

#include "common/base/logger.h"
#include "renderservice/protocol/render_address_rules.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

bool SharedMemoryFolderUsable(const QString& folder, qint64 minBytes) {
    const QByteArray path = QFile::encodeName(folder);
    struct statvfs fs {};
    if (::access(path.constData(), W_OK | X_OK) != 0 || ::statvfs(path.constData(), &fs) != 0 ||
        (fs.f_flag & ST_RDONLY) != 0)
        return false;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize) >= minBytes;
}

TBrowserSettings TBrowserSettings::FromEnvironment() {
    TBrowserSettings s;
    s.BrowserPath = qEnvironmentVariable("QUARN_CHROMIUM");
    if (s.BrowserPath.isEmpty()) {
        // The headless shell first: it has no browser windows, so a browser context is made
        // without a window and the built-in pages each window loads in renderers of their own
        // (several times faster, and two processes fewer per context). Else the full program
        // itself rather than Debian's launcher script, which adds flags of its own.
        for (const char* program :
             {"/usr/lib/chromium/chromium-headless-shell", "/usr/lib/chromium/chromium"}) {
            if (QFile::exists(QLatin1String(program))) {
                s.BrowserPath = QLatin1String(program);
                break;
            }
        }
        if (s.BrowserPath.isEmpty())
            s.BrowserPath = QStringLiteral("/usr/bin/chromium");
    }
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QUARN_RENDER_SESSIONS", &ok);
    if (ok && n >= 1 && n <= 16)
        s.MaxSessions = n;
    const int browsers = qEnvironmentVariableIntValue("QUARN_RENDER_BROWSERS", &ok);
    if (ok && browsers >= 1 && browsers <= 8)
        s.Browsers = browsers;
    const int limit = qEnvironmentVariableIntValue("QUARN_RENDER_COMMAND_LIMIT_MS", &ok);
    if (ok && limit >= 1000 && limit <= 600000)
        s.CommandTimeoutMs = limit;
    s.ManagerPorts = RenderAddress::ManagerPorts();
    return s;
}

// ---------------------------------------------------------------------------------------------

void TCdpEventQueue::Push(TCdpEvent event) {
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FClosed || (FWatcher && !FWatcher(event)))
            return;
        FEvents.push_back(std::move(event));
    }
    FChanged.notify_all();
}

bool TCdpEventQueue::Next(TCdpEvent& event, int ms) {
    std::unique_lock<std::mutex> g(FLock);
    FChanged.wait_for(g, std::chrono::milliseconds(ms), [this] { return !FEvents.empty() || FClosed; });
    if (FEvents.empty())
        return false;
    event = std::move(FEvents.front());
    FEvents.pop_front();
    return true;
}

void TCdpEventQueue::Close() {
    {
        std::lock_guard<std::mutex> g(FLock);
        FClosed = true;
    }
    FChanged.notify_all();
}

void TCdpEventQueue::Discard() {
    std::lock_guard<std::mutex> g(FLock);
    FEvents.clear();
}

void TCdpEventQueue::Watch(std::function<bool(const TCdpEvent&)> watcher) {
    std::lock_guard<std::mutex> g(FLock);
    FWatcher = std::move(watcher);
}

bool TCdpEventQueue::Closed() const {
    std::lock_guard<std::mutex> g(FLock);
    return FClosed;
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr qsizetype MaxMessageBytes = 64 * 1024 * 1024;
// Free memory file system space below which the browser keeps its shared memory in files instead.
constexpr qint64 SharedMemoryMinBytes = 512LL * 1024 * 1024;

QString Errno() {
    return QString::fromLocal8Bit(strerror(errno));
}

// Connections to the manager's port on any loopback form, and to link-local addresses, fail in
// the browser's own network code as well; this also covers WebSockets, which request
// interception does not see.
QString HostRules(const QList<int>& managerPorts) {
    QStringList rules;
    for (int port : managerPorts) {
        const QString p = QString::number(port);
        for (const char* host : {"127.*", "0.0.0.0", "localhost", "*.localhost", "[::1]", "[::]",
                                 "[::ffff:7f*]", "[::ffff:0:0]", "[::7f*]"})
            rules << QStringLiteral("MAP %1:%2 ~NOTFOUND").arg(QLatin1String(host), p);
    }
    for (const char* host : {"169.254.*", "[::ffff:a9fe:*]", "[fe8?:*]", "[fe9?:*]", "[fea?:*]", "[feb?:*]"})
        rules << QStringLiteral("MAP %1 ~NOTFOUND").arg(QLatin1String(host));
    return rules.join(QStringLiteral(", "));
}

// A descriptor at 10 or above, so that placing the pipe ends at 3 and 4 in the child cannot
// overwrite one with the other.
int HighFd(int fd) {
    if (fd >= 10)
        return fd;
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

} // namespace

std::shared_ptr<TDevToolsBrowser> TDevToolsBrowser::Launch(const TBrowserSettings& settings, bool noSandbox,
                                                           QString& error) {
    std::shared_ptr<TDevToolsBrowser> browser(new TDevToolsBrowser);
    if (!browser->Start(settings, noSandbox, error))
        return nullptr; // the destructor ends what was started
    return browser;
}

bool TDevToolsBrowser::Start(const TBrowserSettings& settings, bool noSandbox, QString& error) {
    FManagerPorts = settings.ManagerPorts;
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/quarn-render-profile-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        error = QStringLiteral("no temporary profile folder: %1").arg(Errno());
        return false;
    }
    FProfileDir = QFile::decodeName(pattern);

    int commands[2] = {-1, -1}; // the browser reads [0]
    int events[2] = {-1, -1};   // the browser writes [1]
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(events, O_CLOEXEC) != 0) {
        error = QStringLiteral("no pipe: %1").arg(Errno());
        for (int fd : {commands[0], commands[1], events[0], events[1]})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    const int childIn = HighFd(commands[0]);
    const int childOut = HighFd(events[1]);
    FCommandFd = commands[1];
    FEventFd = events[0];

    // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
    QList<QByteArray> args{
        QFile::encodeName(settings.BrowserPath), "--headless", "--remote-debugging-pipe",
        "--user-data-dir=" + QFile::encodeName(FProfileDir), "--no-first-run", "--no-default-browser-check",
        "--hide-scrollbars", "--mute-audio", "--disable-extensions", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-default-apps", "--deny-permission-prompts",
        // A page left behind is ended, never kept alive for going back: a
        // render slot's next page must not share anything with it.
        // A render slot's tab goes to a blank page and on to the next page for every capture; with
        // a new document host for every navigation (RenderDocument) each of those steps builds
        // the frame's host, widget and compositor afresh, which costs the browser and the renderer
        // about a sixth of the processor time of a capture. What isolates the pages is the
        // clearing of the slot and the site's own renderer, which stay as they are.
        "--disable-features=BackForwardCache,RenderDocument",
        // The profile lives only as long as the browser: a shader cache on disk is never read
        // again, and keeping its index up to date took hundreds of small disk writes per captured page.
        "--disable-gpu-shader-disk-cache", "--force-device-scale-factor=1", "--window-size=1024,1024",
        "--host-rules=" + HostRules(FManagerPorts).toLatin1()};
    // Shared memory in files of the temporary folder (which may be on disk) only where the memory
    // file system is missing or too small (as in small containers): every page picture and frame
    // passes through it, and memory there costs the browser far less processor time.
    if (!SharedMemoryFolderUsable(QStringLiteral("/dev/shm"), SharedMemoryMinBytes))
        args.append("--disable-dev-shm-usage");
    if (noSandbox)
        args.append("--no-sandbox");
    args.append("about:blank");
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    ::signal(SIGPIPE, SIG_IGN); // a browser that died makes writes fail, not end the service
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = QStringLiteral("fork failed: %1").arg(Errno());
        ::close(childIn);
        ::close(childOut);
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
        if (::dup2(childIn, 3) != 3 || ::dup2(childOut, 4) != 4)
            ::_exit(127);
        ::close_range(5, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid); // also from here, so the group exists before anyone signals it
    FPid = pid;
    ::close(childIn);
    ::close(childOut);
    FAlive = true;
    FReader = std::thread([this] { ReadLoop(); });

    const TCdpAnswer version = Call(QStringLiteral("Browser.getVersion"), {}, {}, 60000);
    if (!version.Ok) {
        error = QStringLiteral("%1 did not answer: %2").arg(settings.BrowserPath, version.Error);
        return false;
    }
    // Every request of every page passes the address rules first.
    const QJsonArray patterns{QJsonObject{{QStringLiteral("urlPattern"), QStringLiteral("*")},
                                          {QStringLiteral("requestStage"), QStringLiteral("Request")}}};
    const TCdpAnswer fetch = Call(QStringLiteral("Fetch.enable"), {{QStringLiteral("patterns"), patterns}});
    if (!fetch.Ok) {
        error = QStringLiteral("request checks cannot be switched on: %1").arg(fetch.Error);
        return false;
    }
    Call(QStringLiteral("Browser.setDownloadBehavior"),
         {{QStringLiteral("behavior"), QStringLiteral("deny")}});
    return true;
}

TDevToolsBrowser::~TDevToolsBrowser() {
    Close();
}

void TDevToolsBrowser::Close() {
    std::call_once(FClosed, [this] {
        if (FPid > 0) {
            if (FAlive)
                Call(QStringLiteral("Browser.close"), {}, {}, 5000);
            bool ended = false;
            for (int i = 0; i < 100 && !ended; ++i) {
                ended = ::waitpid(FPid, nullptr, WNOHANG) != 0;
                if (!ended)
                    ::usleep(20000);
            }
            // The whole group: renderers and helpers that outlived the browser too.
            ::kill(-FPid, SIGKILL);
            if (!ended)
                ::waitpid(FPid, nullptr, 0);
            FPid = 0;
        }
        MarkDead();
        if (FCommandFd >= 0) {
            ::close(FCommandFd);
            FCommandFd = -1;
        }
        if (FReader.joinable())
            FReader.join();
        if (FEventFd >= 0) {
            ::close(FEventFd);
            FEventFd = -1;
        }
        if (!FProfileDir.isEmpty()) {
            QDir(FProfileDir).removeRecursively();
            FProfileDir.clear();
        }
    });
}

void TDevToolsBrowser::MarkDead() {
    FAlive = false;
    std::map<QString, std::shared_ptr<TCdpEventQueue>> sessions;
    {
        std::lock_guard<std::mutex> g(FLock);
        for (auto& [id, pending] : FPending) {
            if (!pending->Done) {
                pending->Done = true;
                pending->Answer.Error = QStringLiteral("the browser has ended");
            }
        }
        sessions.swap(FSessions);
        FSessionHeardMs.clear();
    }
    FAnswered.notify_all();
    for (auto& [id, queue] : sessions)
        queue->Close();
}

void TDevToolsBrowser::ReadLoop() {
    QByteArray buffer;
    std::vector<char> chunk(256 * 1024);
    for (;;) {
        pollfd p{FEventFd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR)
            break;
        if (!FAlive)
            break; // closing
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(FEventFd, chunk.data(), chunk.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break; // the browser closed its end: it has ended
        FLastHeardMs = MonotonicMs();
        buffer.append(chunk.data(), n);
        qsizetype start = 0;
        for (;;) {
            const qsizetype end = buffer.indexOf('\0', start);
            if (end < 0)
                break;
            Dispatch(buffer.mid(start, end - start));
            start = end + 1;
        }
        buffer.remove(0, start);
        if (buffer.size() > MaxMessageBytes) {
            ErrorLog(QStringLiteral("TDevToolsBrowser.ReadLoop"),
                     QStringLiteral("The browser sent a message larger than %1 bytes").arg(MaxMessageBytes));
            if (FPid > 0)
                ::kill(-FPid, SIGKILL);
            break;
        }
    }
    MarkDead();
}

void TDevToolsBrowser::Dispatch(const QByteArray& message) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(message, &parseError);
    if (!doc.isObject())
        return;
    const QJsonObject o = doc.object();
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QString sessionId = o.value(QStringLiteral("sessionId")).toString();
    // A page's session that sends anything (an answer or an event) is at work.
    const auto heard = [&] {
        if (sessionId.isEmpty())
            return;
        auto it = FSessionHeardMs.find(sessionId);
        if (it != FSessionHeardMs.end())
            it->second = MonotonicMs();
    };
    if (id.isDouble()) {
        std::lock_guard<std::mutex> g(FLock);
        heard();
        auto it = FPending.find(qint64(id.toDouble()));
        if (it == FPending.end())
            return; // nobody waits (any more)
        TCdpAnswer& a = it->second->Answer;
        if (o.contains(QStringLiteral("error"))) {
            const QJsonObject e = o.value(QStringLiteral("error")).toObject();
            a.Error = e.value(QStringLiteral("message")).toString();
            if (a.Error.isEmpty())
                a.Error = QStringLiteral("the browser refused the command");
        } else {
            a.Ok = true;
            a.Result = o.value(QStringLiteral("result")).toObject();
        }
        it->second->Done = true;
        FPending.erase(it);
        FAnswered.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> g(FLock);
        heard();
    }
    OnEvent(o.value(QStringLiteral("method")).toString(), o.value(QStringLiteral("params")).toObject(),
            sessionId);
}

void TDevToolsBrowser::OverrideNextRequest(const QString& frameId, TRequestOverride requestOverride) {
    std::lock_guard<std::mutex> g(FLock);
    FOverrides[frameId] = std::move(requestOverride);
}

void TDevToolsBrowser::ClearRequestOverride(const QString& frameId) {
    std::lock_guard<std::mutex> g(FLock);
    FOverrides.erase(frameId);
}

void TDevToolsBrowser::ApplyOverride(const QJsonObject& params, QJsonObject& next) {
    const QString frameId = params.value(QStringLiteral("frameId")).toString();
    const QJsonObject request = params.value(QStringLiteral("request")).toObject();
    TRequestOverride o;
    {
        std::lock_guard<std::mutex> g(FLock);
        auto it = FOverrides.find(frameId);
        if (it == FOverrides.end() ||
            params.value(QStringLiteral("resourceType")).toString() != QLatin1String("Document") ||
            request.value(QStringLiteral("url")).toString() != it->second.Url)
            return;
        o = std::move(it->second);
        FOverrides.erase(it);
    }
    // The request's own headers, with the override's replacing those of the same name.
    QJsonArray headers;
    const QJsonObject own = request.value(QStringLiteral("headers")).toObject();
    for (auto it = own.begin(); it != own.end(); ++it) {
        bool replaced = false;
        for (const auto& [name, value] : o.Headers)
            replaced = replaced || name.compare(it.key(), Qt::CaseInsensitive) == 0;
        if (!replaced)
            headers.append(
                QJsonObject{{QStringLiteral("name"), it.key()}, {QStringLiteral("value"), it.value()}});
    }
    for (const auto& [name, value] : o.Headers)
        headers.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}});
    next.insert(QStringLiteral("method"), o.Method);
    next.insert(QStringLiteral("postData"), QString::fromLatin1(o.PostData.toBase64()));
    next.insert(QStringLiteral("headers"), headers);
}

void TDevToolsBrowser::OnEvent(const QString& method, const QJsonObject& params, const QString& sessionId) {
    if (method == QLatin1String("Fetch.requestPaused")) {
        const QJsonValue requestId = params.value(QStringLiteral("requestId"));
        const QString url =
            params.value(QStringLiteral("request")).toObject().value(QStringLiteral("url")).toString();
        const QString refusal = RenderAddress::RefusalFor(url, FManagerPorts);
        if (refusal.isEmpty()) {
            QJsonObject next{{QStringLiteral("requestId"), requestId}};
            ApplyOverride(params, next);
            Send(QStringLiteral("Fetch.continueRequest"), next, sessionId);
            return;
        }
        ++FRefused;
        ErrorLog(QStringLiteral("TDevToolsBrowser.RequestPaused"),
                 QStringLiteral("A page's request to %1 was refused: %2").arg(url.left(300), refusal));
        Send(QStringLiteral("Fetch.failRequest"),
             {{QStringLiteral("requestId"), requestId},
              {QStringLiteral("errorReason"), QStringLiteral("BlockedByClient")}},
             sessionId);
        return;
    }
    if (method == QLatin1String("Page.javascriptDialogOpening")) {
        // Nobody is there to answer a page's alert or confirm box; it would stop the page. A
        // page that asks before it is left is left all the same.
        const bool leaving = params.value(QStringLiteral("type")).toString() == QLatin1String("beforeunload");
        Send(QStringLiteral("Page.handleJavaScriptDialog"), {{QStringLiteral("accept"), leaving}}, sessionId);
        return;
    }
    std::shared_ptr<TCdpEventQueue> queue;
    {
        std::lock_guard<std::mutex> g(FLock);
        QString target = sessionId;
        if (method == QLatin1String("Target.detachedFromTarget"))
            target = params.value(QStringLiteral("sessionId")).toString();
        auto it = FSessions.find(target);
        if (it == FSessions.end())
            return;
        queue = it->second;
        if (method == QLatin1String("Target.detachedFromTarget")) {
            FSessions.erase(it);
            FSessionHeardMs.erase(target);
        }
    }
    if (method == QLatin1String("Target.detachedFromTarget"))
        queue->Close();
    else
        queue->Push({method, params});
}

bool TDevToolsBrowser::Write(const QByteArray& message) {
    std::lock_guard<std::mutex> g(FWriteLock);
    if (FCommandFd < 0 || !FAlive)
        return false;
    qsizetype done = 0;
    while (done < message.size()) {
        const ssize_t n = ::write(FCommandFd, message.constData() + done, size_t(message.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

namespace {

QByteArray Message(qint64 id, const QString& method, const QJsonObject& params, const QString& sessionId) {
    QJsonObject o{{QStringLiteral("id"), double(id)},
                  {QStringLiteral("method"), method},
                  {QStringLiteral("params"), params}};
    if (!sessionId.isEmpty())
        o.insert(QStringLiteral("sessionId"), sessionId);
    QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    bytes.append('\0');
    return bytes;
}

} // namespace

TDevToolsBrowser::TTicket TDevToolsBrowser::Start(const QString& method, const QJsonObject& params,
                                                  const QString& sessionId) {
    auto pending = std::make_shared<TPending>();
    pending->Method = method;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (!FAlive) {
            pending->Done = true;
            pending->Answer.Error = QStringLiteral("the browser has ended");
            return pending;
        }
        pending->Id = FNextId++;
        pending->SessionId = sessionId;
        pending->SentMs = MonotonicMs();
        FPending.emplace(pending->Id, pending);
    }
    if (!Write(Message(pending->Id, method, params, sessionId))) {
        std::lock_guard<std::mutex> g(FLock);
        FPending.erase(pending->Id);
        pending->Done = true;
        pending->Answer.Error = QStringLiteral("the browser does not take commands any more");
    }
    return pending;
}

TCdpAnswer TDevToolsBrowser::Await(const TTicket& ticket, int timeoutMs) {
    std::unique_lock<std::mutex> g(FLock);
    if (!FAnswered.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return ticket->Done; })) {
        FPending.erase(ticket->Id);
        TCdpAnswer a;
        a.TimedOut = true;
        a.Error = QStringLiteral("%1 had no answer within %2 ms").arg(ticket->Method).arg(timeoutMs);
        return a;
    }
    return ticket->Answer;
}

TCdpAnswer TDevToolsBrowser::AwaitWhileAnswering(const TTicket& ticket, int silentMs, int capMs) {
    if (capMs <= 0)
        capMs = SlowAnswerFactor * silentMs;
    // The limits count from when the command was sent: a command sent together with another one
    // that was waited for first has used up that time already.
    const qint64 started = ticket->SentMs > 0 ? ticket->SentMs : MonotonicMs();
    std::unique_lock<std::mutex> g(FLock);
    for (;;) {
        if (ticket->Done)
            return ticket->Answer;
        const qint64 now = MonotonicMs();
        // What counts is what the command's sender sent: its own session for a page's command (a
        // session no longer subscribed sends nothing), the whole browser for the browser's. A page
        // that has not sent anything yet has no renderer of its own to speak for it (a busy machine
        // starts one slowly): until it first speaks, the browser's sending counts for it.
        qint64 lastHeard = FLastHeardMs.load();
        if (!ticket->SessionId.isEmpty()) {
            const auto it = FSessionHeardMs.find(ticket->SessionId);
            if (it == FSessionHeardMs.end())
                lastHeard = 0;
            else if (it->second != 0)
                lastHeard = it->second;
        }
        const qint64 silentUntil = std::max(started, lastHeard) + silentMs;
        const qint64 until = std::min(silentUntil, started + capMs);
        if (now >= until)
            break;
        FAnswered.wait_for(g, std::chrono::milliseconds(std::min<qint64>(until - now, 200)));
    }
    FPending.erase(ticket->Id);
    const bool capped = MonotonicMs() - started >= capMs;
    g.unlock();
    TCdpAnswer a;
    a.TimedOut = true;
    // A renderer that spins in a script answers nothing of its page, while the browser process
    // still answers its own commands: a page's silence is told from the browser's by asking the
    // browser, never by what the browser's other pages happen to be doing.
    a.PageOnly = !ticket->SessionId.isEmpty() && BrowserAnswers(std::min(silentMs, BrowserProbeMs));
    a.Error = capped ? QStringLiteral("%1 had no answer within %2 ms").arg(ticket->Method).arg(capMs)
                     : QStringLiteral("%1 had no answer, and %2 sent nothing for %3 ms")
                           .arg(ticket->Method, ticket->SessionId.isEmpty() ? QStringLiteral("the browser")
                                                                            : QStringLiteral("its page"))
                           .arg(silentMs);
    return a;
}

bool TDevToolsBrowser::BrowserAnswers(int ms) {
    return AwaitWhileAnswering(Start(QStringLiteral("Browser.getVersion")), ms).Ok;
}

TCdpAnswer TDevToolsBrowser::Call(const QString& method, const QJsonObject& params, const QString& sessionId,
                                  int timeoutMs) {
    return Await(Start(method, params, sessionId), timeoutMs);
}

void TDevToolsBrowser::Send(const QString& method, const QJsonObject& params, const QString& sessionId) {
    qint64 id = 0;
    {
        std::lock_guard<std::mutex> g(FLock);
        id = FNextId++;
    }
    Write(Message(id, method, params, sessionId));
}

std::shared_ptr<TCdpEventQueue> TDevToolsBrowser::Subscribe(const QString& sessionId) {
    auto queue = std::make_shared<TCdpEventQueue>();
    std::lock_guard<std::mutex> g(FLock);
    if (!FAlive) {
        queue->Close();
    } else {
        FSessions[sessionId] = queue;
        FSessionHeardMs[sessionId] = 0;
    }
    return queue;
}

void TDevToolsBrowser::Unsubscribe(const QString& sessionId) {
    std::shared_ptr<TCdpEventQueue> queue;
    {
        std::lock_guard<std::mutex> g(FLock);
        auto it = FSessions.find(sessionId);
        if (it == FSessions.end())
            return;
        queue = it->second;
        FSessions.erase(it);
        FSessionHeardMs.erase(sessionId);
    }
    queue->Close();
}
