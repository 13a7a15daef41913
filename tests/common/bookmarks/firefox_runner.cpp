#include "firefox_runner.h"

#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kStartLimitMs = 90000;
constexpr int kCommandLimitMs = 90000;

// Preferences that keep a test browser quiet and local.
const char* kUserPrefs = "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                         "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                         "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                         "user_pref(\"app.update.enabled\", false);\n"
                         "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                         "user_pref(\"network.dns.disableIPv6\", true);\n"
                         "user_pref(\"marionette.port\", 0);\n";
} // namespace

QString FirefoxProgram() {
    for (const char* name : {"firefox-esr", "firefox"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

TFirefoxRun::~TFirefoxRun() {
    Kill();
}

bool TFirefoxRun::Start(const QString& AProfile, bool ARemote) {
    FProfile = AProfile;
    const QString program = FirefoxProgram();
    if (program.isEmpty()) {
        FError = "firefox-esr is not installed";
        return false;
    }
    QFile prefs(QDir(AProfile).filePath("user.js"));
    if (!prefs.open(QIODevice::WriteOnly) || prefs.write(kUserPrefs) < 0) {
        FError = "cannot write user.js";
        return false;
    }
    prefs.close();
    QFile::remove(QDir(AProfile).filePath("MarionetteActivePort"));
    // The launcher finds the rest of the browser beside itself.
    const QFileInfo real(QFileInfo(program).canonicalFilePath());
    FProgramDir = std::make_unique<QTemporaryDir>();
    const QString launcher = FProgramDir->filePath("quarn-test-browser");
    for (const QFileInfo& entry :
         QDir(real.absolutePath()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry.fileName() != real.fileName() && entry.fileName() != "firefox-bin" &&
            !QFile::link(entry.absoluteFilePath(), FProgramDir->filePath(entry.fileName()))) {
            FError = "cannot prepare the browser's folder";
            return false;
        }
    }
    if (!QFile::copy(real.absoluteFilePath(), launcher) ||
        !QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        FError = "cannot prepare the browser's launcher";
        return false;
    }
    FProcess = std::make_unique<QProcess>();
    FProcess->setProgram(launcher);
    QStringList args{"--headless", "--no-remote", "--profile", AProfile};
    if (ARemote)
        args << "--marionette"
             << "-remote-allow-system-access";
    args << "about:blank";
    FProcess->setArguments(args);
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess->setStandardOutputFile(QProcess::nullDevice());
    // Its own process group, so the browser's helper processes go with it.
    FProcess->setChildProcessModifier([] { ::setpgid(0, 0); });
    FProcess->start();
    if (!FProcess->waitForStarted(30000)) {
        FError = "firefox-esr did not start";
        return false;
    }
    return !ARemote || Connect();
}

bool TFirefoxRun::Connect() {
    const QString portFile = QDir(FProfile).filePath("MarionetteActivePort");
    int port = 0;
    WaitFor(
        [&] {
            QFile f(portFile);
            if (f.open(QIODevice::ReadOnly))
                port = f.readAll().trimmed().toInt();
            return port > 0 || FProcess->state() == QProcess::NotRunning;
        },
        kStartLimitMs);
    if (port <= 0) {
        FError = "firefox-esr named no remote port";
        return false;
    }
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (FSocket < 0 || ::connect(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        FError = "cannot connect to firefox-esr";
        return false;
    }
    if (ReadMessage().isEmpty()) // the greeting
        return false;
    Command("WebDriver:NewSession", QJsonObject{{"capabilities", QJsonObject{}}});
    Command("Marionette:SetContext", QJsonObject{{"value", "chrome"}});
    return FError.isEmpty();
}

QByteArray TFirefoxRun::ReadMessage() {
    // Messages are "length:json".
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCommandLimitMs);
    for (;;) {
        const qsizetype colon = FBuffer.indexOf(':');
        if (colon > 0) {
            const qsizetype length = FBuffer.left(colon).toLongLong();
            if (FBuffer.size() >= colon + 1 + length) {
                const QByteArray message = FBuffer.mid(colon + 1, length);
                FBuffer.remove(0, colon + 1 + length);
                return message;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{FSocket, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
            FError = "firefox-esr did not answer in time";
            return QByteArray();
        }
        char buf[65536];
        const ssize_t n = ::read(FSocket, buf, sizeof buf);
        if (n <= 0) {
            FError = "firefox-esr closed the connection";
            return QByteArray();
        }
        FBuffer.append(buf, n);
    }
}

QJsonValue TFirefoxRun::Command(const QString& AName, const QJsonValue& AParams) {
    if (FSocket < 0)
        return QJsonValue();
    const int id = FNextId++;
    const QByteArray body = QJsonDocument(QJsonArray{0, id, AName, AParams}).toJson(QJsonDocument::Compact);
    const QByteArray message = QByteArray::number(body.size()) + ":" + body;
    if (::write(FSocket, message.constData(), size_t(message.size())) != message.size()) {
        FError = "cannot write to firefox-esr";
        return QJsonValue();
    }
    for (;;) {
        const QByteArray reply = ReadMessage();
        if (reply.isEmpty())
            return QJsonValue();
        const QJsonArray a = QJsonDocument::fromJson(reply).array();
        if (a.size() != 4 || a[1].toInt() != id)
            continue;
        if (!a[2].isNull()) {
            FError = AName + ": " + QString::fromUtf8(QJsonDocument(a[2].toObject()).toJson());
            return QJsonValue();
        }
        return a[3];
    }
}

QJsonValue TFirefoxRun::RunScript(const QString& ABody) {
    const QString script = "const done = arguments[arguments.length - 1];\n"
                           "(async () => {\n" +
                           ABody + "\n})().then(done, e => done('ERROR: ' + e));";
    return Command(
               "WebDriver:ExecuteAsyncScript",
               QJsonObject{{"script", script}, {"args", QJsonArray{}}, {"scriptTimeout", kCommandLimitMs}})
        .toObject()
        .value("value");
}

bool TFirefoxRun::Quit() {
    if (!FProcess)
        return true;
    if (FSocket >= 0)
        Command("Marionette:Quit", QJsonObject{{"flags", QJsonArray{"eAttemptQuit"}}});
    else
        FProcess->terminate();
    const bool ended = FProcess->waitForFinished(60000);
    Kill();
    return ended;
}

void TFirefoxRun::Kill() {
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
    if (FProcess) {
        const qint64 pid = FProcess->processId();
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        if (FProcess->state() != QProcess::NotRunning) {
            FProcess->kill();
            FProcess->waitForFinished(30000);
        }
        FProcess.reset();
    }
    if (FProgramDir) {
        // The links go one by one (never followed), then the folder.
        for (const QFileInfo& entry :
             QDir(FProgramDir->path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            QFile::remove(entry.absoluteFilePath());
        FProgramDir.reset();
    }
}
