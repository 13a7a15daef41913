// QUARNFavoritiesService: the page-render service. Started by its clients when their socket does
// not answer; it takes no address or other input from its command line. "/regserver" and
// "/unregserver" write or remove the class registration and end.
#include "common/base/logger.h"
#include "platform/paths.h"
#include "platform/platform_log.h"
#include "renderservice/render_service_registration.h"
#include "renderservice/render_service_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(gSignalPipe[1], &c, 1);
}

// The log in the user's data folder. A registration run (the installer's) does not make the folder:
// an install and its removal leave nothing behind; its result is its exit code.
void StartLog(bool makeFolder) {
    const QString appData = GetSpecialFolderPath(CSIDL_APPDATA);
    QString folder = appData.isEmpty()
                         ? ProgramFolder()
                         : IncludeTrailingPathDelimiter(appData) + QStringLiteral("Quarn Favorites/");
    if (!makeFolder && !QFileInfo(folder).isDir())
        return;
    if (!QDir().mkpath(folder))
        folder = ProgramFolder();
    SetGlobalLogger(new TLogger(folder + QStringLiteral("render_service.log"),
                                folder + QStringLiteral("render_service_error.log")));
    SetPlatformLogSink([](const QString& source, const QString& text) { ErrorLog(source, text); });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    StartLog(!args.contains(QStringLiteral("/regserver"), Qt::CaseInsensitive) &&
             !args.contains(QStringLiteral("/unregserver"), Qt::CaseInsensitive));
    int rc = 0;
    if (args.contains(QStringLiteral("/regserver"), Qt::CaseInsensitive)) {
        rc = RegisterRenderServiceClasses(QCoreApplication::applicationFilePath()) ? 0 : 1;
    } else if (args.contains(QStringLiteral("/unregserver"), Qt::CaseInsensitive)) {
        rc = UnregisterRenderServiceClasses() ? 0 : 1;
    } else {
        ::signal(SIGPIPE, SIG_IGN);
        // Termination signals end the service in order (browsers closed, socket removed).
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe);
        QSocketNotifier notifier(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        struct sigaction sa {};
        sa.sa_handler = &OnSignal;
        ::sigemptyset(&sa.sa_mask);
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(sig, &sa, nullptr);

        TRenderServiceServer server(TBrowserSettings::FromEnvironment(),
                                    TRenderServiceOptions::FromEnvironment());
        QString error;
        switch (server.Start(error)) {
        case TRenderServiceServer::TStart::AlreadyRunning:
            break;
        case TRenderServiceServer::TStart::Failed:
            ErrorLog(QStringLiteral("QUARNFavoritiesService"), error);
            rc = 1;
            break;
        case TRenderServiceServer::TStart::Listening:
            QObject::connect(&server, &TRenderServiceServer::Finished, &app, &QCoreApplication::quit,
                             Qt::QueuedConnection);
            rc = app.exec();
            server.Stop();
            break;
        }
    }
    SetPlatformLogSink(nullptr);
    SetGlobalLogger(nullptr);
    return rc;
}
