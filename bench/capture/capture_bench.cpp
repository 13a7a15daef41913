// Captures local pages through the page capture pool, the page-render service and headless
// Chromium, with 1 and with 7 render threads, and prints pages per second and the speed-up.
//   capture_bench [pages=20]
// Each thread count gets a fresh service: a cold round (the service and its browsers start
// during it) and a warm round of as many other pages. Everything runs in a temporary HOME.
#include <QMutex> // db_session.h uses it without including it

#include "core/db_schema.h"
#include "core/db_upgrade.h"
#include "core/fav_entity_controller.h"
#include "exchange/capture/html_render.h"
#include "renderservice/protocol/render_service_protocol.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

bool ServiceRunning() {
    const QString lock = RenderProtocol::ServiceFolder() + "/render.lock";
    const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// A page with a title, a description, an icon link and some blocks to paint.
std::string Page(int n) {
    std::string body;
    for (int i = 0; i < 12; ++i)
        body += "<div style=\"height:60px;margin:8px;background:hsl(" +
                std::to_string((n * 37 + i * 23) % 360) + ",60%,50%)\">Block " + std::to_string(i) +
                " of page " + std::to_string(n) + "</div>";
    return "<!DOCTYPE html><html><head><title>Page " + std::to_string(n) +
           "</title><meta name=\"description\" content=\"Bench page " + std::to_string(n) +
           "\"><link rel=\"icon\" href=\"/icon.png\"></head><body>" + body + "</body></html>";
}

// Stores `count` bookmarks to the site's pages and captures them; seconds taken.
double CaptureRound(THTMLRenderingPool& pool, TFavEntityController& controller, int port, int first,
                    int count, int& failed) {
    std::vector<TGUID> ids;
    for (int i = 0; i < count; ++i) {
        TFavDoc doc(CreateEntityGUID());
        doc.SetParentID(DBSchema::RootFolderID());
        doc.SetName(QStringLiteral("Not yet captured"));
        doc.SetLink(QStringLiteral("http://127.0.0.1:%1/page/%2").arg(port).arg(first + i));
        doc.SetRefreshSite(true);
        controller.StoreFavorite(doc);
        ids.push_back(doc.ID());
    }
    QElapsedTimer timer;
    timer.start();
    for (const TGUID& id : ids)
        pool.Render({hraRefreshFavDoc, id});
    for (bool busy = true; busy;) {
        busy = false;
        for (const TGUID& id : ids)
            busy = busy || pool.IsRendering(id);
        if (busy)
            QThread::msleep(5);
    }
    const double seconds = timer.elapsed() / 1000.0;
    failed = 0;
    for (const TGUID& id : ids) {
        std::unique_ptr<TAbstractEntity> e = controller.FindById(id, false, false);
        auto* doc = dynamic_cast<TFavDoc*>(e.get());
        failed += !doc || doc->Name() == QLatin1String("Not yet captured");
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir home;
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(var, (home.path() + "/" + var).toUtf8());
    ::mkdir((home.path() + "/XDG_RUNTIME_DIR").toUtf8().constData(), 0700);
    QGuiApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    httplib::Server site;
    site.Get(R"(/page/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(Page(std::atoi(req.matches[1].str().c_str())), "text/html; charset=utf-8");
    });
    QImage iconImage(16, 16, QImage::Format_ARGB32);
    iconImage.fill(qRgb(40, 160, 90));
    QByteArray icon;
    QBuffer iconBuffer(&icon);
    iconBuffer.open(QIODevice::WriteOnly);
    iconImage.save(&iconBuffer, "PNG");
    site.Get("/icon.png", [icon](const httplib::Request&, httplib::Response& res) {
        res.set_content(icon.toStdString(), "image/png");
    });
    const int port = site.bind_to_any_port("127.0.0.1");
    std::thread server([&] { site.listen_after_bind(); });
    while (!site.is_running())
        QThread::msleep(1);

    double warmRate[2] = {0, 0};
    const int threadCounts[2] = {1, 7};
    for (int k = 0; k < 2; ++k) {
        const int threads = threadCounts[k];
        const QString path = home.path() + QStringLiteral("/bench%1.fdb").arg(threads);
        TDBInitializationContext ctx;
        DBInitialization(path, ctx);
        TConnectionManager manager;
        manager.SetDBPath(path);
        TFavEntityController controller(&manager, nullptr);
        int coldFailed = 0, warmFailed = 0;
        double cold = 0, warm = 0;
        {
            THTMLRenderingPool pool(&controller, threads);
            cold = CaptureRound(pool, controller, port, 0, pages, coldFailed);
            warm = CaptureRound(pool, controller, port, pages, pages, warmFailed);
        }
        warmRate[k] = pages / warm;
        std::printf("%d render thread%s: cold %d pages in %.2f s (%.2f pages/s), warm %d pages in %.2f s "
                    "(%.2f pages/s), not captured: %d\n",
                    threads, threads == 1 ? "" : "s", pages, cold, pages / cold, pages, warm, pages / warm,
                    coldFailed + warmFailed);
        std::fflush(stdout);
        for (int i = 0; i < 400 && ServiceRunning(); ++i)
            QThread::msleep(50);
    }
    std::printf("speed-up with 7 threads (warm): %.2f\n", warmRate[1] / warmRate[0]);
    // What went wrong, as the service logged it.
    QFile log(home.path() + "/XDG_DATA_HOME/Quarn Favorites/render_service_error.log");
    if (log.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = log.readAll();
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        std::printf("service error log:\n%s\n", qPrintable(text));
    }
    site.stop();
    server.join();
    return 0;
}
