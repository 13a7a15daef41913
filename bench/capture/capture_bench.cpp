// Captures loopback pages through the page capture pool, the page-render service and headless
// Chromium, with 1 and with 7 render threads, on 20 and on 100 pages, and prints pages per
// second, the speed-up, the machine's load (`uptime`) beside each figure and where the time goes
// per page. A bare headless Chromium that loads and screenshots the same kind of pages in one tab
// kept running is the baseline, measured in the same run just before each page count.
//   capture_bench [pages...]      (default: 20 100)
// Each configuration gets a fresh service: a cold round (the service and its browser start during
// it) and a warm round of as many other pages. Everything runs in a temporary HOME. Beside the
// times it prints how many cores the service with its browser and this program used during each
// round, the CPU time per page of each kind of process (the service, its browsers, their renderers,
// GPU and network processes, this program), how many pages were waiting for a render slot,
// loading or being drawn at once on average, and at the end what the capture pool and the service
// logged as errors.
#include <QMutex> // db_session.h uses it without including it

#include "bench/load_average.h"
#include "common/base/logger.h"
#include "core/db_schema.h"
#include "core/db_upgrade.h"
#include "core/fav_entity_controller.h"
#include "exchange/capture/html_render.h"
#include "renderservice/devtools_browser.h"
#include "renderservice/protocol/render_service_protocol.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// What `uptime` prints: the machine's load over 1, 5 and 15 minutes beside each figure.
QString Uptime() {
    QByteArray out;
    if (FILE* p = ::popen("uptime", "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
    }
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("load average: ") + LoadAverage() : QString::fromLocal8Bit(out);
}

// CPU seconds (user and system, with those of ended children they waited for) of every process in
// the session whose leader is sid, or of this process alone when sid is 0.
double CpuSeconds(pid_t sid) {
    const double tick = double(::sysconf(_SC_CLK_TCK));
    const auto times = [&](const QString& pid, pid_t* session) {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return 0.0;
        const QByteArray stat = f.readAll();
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            return 0.0;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 15)
            return 0.0;
        if (session)
            *session = pid_t(fields[3].toInt());
        return (fields[11].toDouble() + fields[12].toDouble() + fields[13].toDouble() +
                fields[14].toDouble()) /
               tick;
    };
    if (sid == 0)
        return times(QStringLiteral("self"), nullptr);
    double sum = 0;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!name[0].isDigit())
            continue;
        pid_t session = 0;
        const double t = times(name, &session);
        if (session == sid)
            sum += t;
    }
    return sum;
}

// What kind of process of the service or a browser a process is, from its command line.
QString ProcessKind(const QString& pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QUARNFavorities"))
        return QStringLiteral("service");
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QStringLiteral("other");
    // Chromium's helpers rewrite their command line into one string: split on both.
    QByteArray text = cmdline.readAll();
    text.replace('\0', ' ');
    for (const QByteArray& arg : text.split(' ')) {
        if (!arg.startsWith("--type="))
            continue;
        const QByteArray type = arg.mid(7);
        if (type == "gpu-process")
            return QStringLiteral("gpu");
        if (type == "utility")
            return QStringLiteral("network");
        return QString::fromLatin1(type);
    }
    return text.contains("chromium") ? QStringLiteral("browser") : QStringLiteral("other");
}

// CPU seconds per kind of process (service, browser, renderer, gpu, network, zygote) of every
// process in the session sid, or in the process group pgid when sid is 0. What ended processes used
// counts once their parent has waited for them: renderers that ended are counted by the zygote
// that started them ("renderer, ended"), browsers that ended by the service.
std::map<QString, double> CpuByKind(pid_t sid, pid_t pgid = 0) {
    const double tick = double(::sysconf(_SC_CLK_TCK));
    std::map<QString, double> kinds;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!name[0].isDigit())
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 15)
            continue;
        if (sid ? pid_t(fields[3].toInt()) != sid : pid_t(fields[2].toInt()) != pgid)
            continue;
        const QString kind = ProcessKind(name);
        kinds[kind] += (fields[11].toDouble() + fields[12].toDouble()) / tick;
        const double ended = (fields[13].toDouble() + fields[14].toDouble()) / tick;
        if (ended > 0)
            kinds[kind == QLatin1String("zygote") ? QStringLiteral("renderer, ended")
                                                  : kind + QStringLiteral(", ended children")] += ended;
    }
    return kinds;
}

// CPU milliseconds per page and kind between two readings, as one line.
QString CpuPerPage(const std::map<QString, double>& before, const std::map<QString, double>& after, int pages,
                   double* totalMs = nullptr) {
    QStringList parts;
    double total = 0;
    for (const auto& [kind, seconds] : after) {
        auto it = before.find(kind);
        const double used = seconds - (it == before.end() ? 0.0 : it->second);
        total += used;
        if (used * 1000.0 / pages >= 0.5)
            parts << QStringLiteral("%1 %2").arg(kind).arg(used * 1000.0 / pages, 0, 'f', 0);
    }
    parts.prepend(QStringLiteral("total %1").arg(total * 1000.0 / pages, 0, 'f', 0));
    if (totalMs)
        *totalMs = total * 1000.0 / pages;
    return parts.join(QStringLiteral(", "));
}

// The session of this program's page-render service (it starts its own), 0 while none runs.
pid_t ServiceSession() {
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(name));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("QUARNFavorities"))
            continue;
        // Ours runs in this program's temporary HOME; services of other programs are not counted.
        QFile environ(QStringLiteral("/proc/%1/environ").arg(name));
        if (!environ.open(QIODevice::ReadOnly) ||
            !environ.readAll().split('\0').contains("HOME=" + qgetenv("HOME")))
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // A service that has ended but not been waited for yet is not the running one.
        if (fields.size() > 3 && fields[0] != "Z" && fields[0] != "X")
            return pid_t(fields[3].toInt());
    }
    return 0;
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

// The service's timing lines of one kind ("page timing|context=..|load=..|...", "slot
// timing|clear=..") in its log, in order.
std::vector<std::map<QString, double>> ServiceTimings(const QString& logPath,
                                                      const char* kind = "page timing") {
    std::vector<std::map<QString, double>> pages;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return pages;
    const QByteArray bytes = log.readAll();
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    for (const QString& line : text.split('\n')) {
        if (!line.contains(QLatin1String(kind)))
            continue;
        std::map<QString, double> page;
        for (const QString& field : line.trimmed().split('|')) {
            const qsizetype eq = field.indexOf('=');
            if (eq > 0)
                page[field.left(eq)] = field.mid(eq + 1).toDouble();
        }
        pages.push_back(page);
    }
    return pages;
}

struct TRound {
    double Seconds = 0;
    int Failed = 0;
    TCaptureStepTimes Steps;                // the pool's steps during the round
    std::map<QString, double> ServiceSteps; // mean ms per page of the service's steps
    double ClearMs = 0;                     // mean ms to clear or replace a render slot after a page
    int SlotsKept = 0, SlotsReplaced = 0;   // used slots cleared for the next page, or replaced
    QString LoadBefore, LoadAfter;
    double ServiceCores = 0; // cores the service and its browser used on average
    double BenchCores = 0;   // cores this program (the pool, conversion and store) used
    QString CpuPerPage;      // CPU ms per page of each kind of process, and of this program
    double CpuMsPerPage = 0; // their sum
    // Pages at once on average over the round: waiting for a render slot, loading, drawing.
    double WaitingAtOnce = 0, LoadingAtOnce = 0, DrawingAtOnce = 0;
};

// Stores `count` bookmarks to the site's pages and captures them.
TRound CaptureRound(THTMLRenderingPool& pool, TFavEntityController& controller, int port, int first,
                    int count, const QString& serviceLog) {
    TRound round;
    std::vector<TGUID> ids;
    for (int i = 0; i < count; ++i) {
        TFavDoc doc(CreateEntityGUID());
        doc.SetParentID(DBSchema::RootFolderID());
        doc.SetName(QStringLiteral("Not yet captured"));
        doc.SetLink(QStringLiteral("http://127.0.0.1:%1/page/%2").arg(port).arg(first + i));
        doc.SetRefreshSite(true);
        (void)controller.StoreFavorite(doc);
        ids.push_back(doc.ID());
    }
    const size_t timedBefore = ServiceTimings(serviceLog).size();
    const size_t clearedBefore = ServiceTimings(serviceLog, "slot timing").size();
    const TCaptureStepTimes before = CaptureStepTimes();
    round.LoadBefore = Uptime();
    pid_t service = ServiceSession();
    const double serviceCpuBefore = service ? CpuSeconds(service) : 0.0;
    const double benchCpuBefore = CpuSeconds(0);
    const std::map<QString, double> kindsBefore = service ? CpuByKind(service) : std::map<QString, double>{};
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
        // A cold round's service starts during the round: its time counts from its start.
        if (!service)
            service = ServiceSession();
    }
    round.Seconds = timer.elapsed() / 1000.0;
    if (service)
        round.ServiceCores = (CpuSeconds(service) - serviceCpuBefore) / std::max(0.001, round.Seconds);
    round.BenchCores = (CpuSeconds(0) - benchCpuBefore) / std::max(0.001, round.Seconds);
    if (service) {
        std::map<QString, double> kindsAfter = CpuByKind(service);
        kindsAfter[QStringLiteral("this program")] = CpuSeconds(0);
        std::map<QString, double> before = kindsBefore;
        before[QStringLiteral("this program")] = benchCpuBefore;
        round.CpuPerPage = CpuPerPage(before, kindsAfter, count, &round.CpuMsPerPage);
    }
    round.LoadAfter = Uptime();
    const TCaptureStepTimes after = CaptureStepTimes();
    round.Steps = {after.Pages - before.Pages, after.RenderMs - before.RenderMs,
                   after.ResultsMs - before.ResultsMs, after.ConversionMs - before.ConversionMs,
                   after.StoreMs - before.StoreMs};
    const auto timings = ServiceTimings(serviceLog);
    int timed = 0;
    for (size_t i = timedBefore; i < timings.size(); ++i, ++timed)
        for (const auto& [step, ms] : timings[i])
            round.ServiceSteps[step] += ms;
    // The steps' summed time over the round's time: how many pages were in each at once.
    const auto sum = [&](const char* key) {
        auto it = round.ServiceSteps.find(QString::fromLatin1(key));
        return it == round.ServiceSteps.end() ? 0.0 : it->second / 1000.0 / std::max(0.001, round.Seconds);
    };
    round.WaitingAtOnce = sum("context");
    round.LoadingAtOnce = sum("load");
    round.DrawingAtOnce = sum("screenshot");
    for (auto& [step, ms] : round.ServiceSteps)
        ms /= std::max(1, timed);
    // Slots are cleared in the background; those of the round's last pages may still be going on.
    const auto clears = ServiceTimings(serviceLog, "slot timing");
    for (size_t i = clearedBefore; i < clears.size(); ++i) {
        round.ClearMs += clears[i].count("clear") ? clears[i].at("clear") : 0.0;
        const bool kept = clears[i].count("kept") && clears[i].at("kept") == 1.0;
        round.SlotsKept += kept;
        round.SlotsReplaced += !kept;
    }
    round.ClearMs /= std::max<double>(1, double(clears.size()) - double(clearedBefore));
    for (const TGUID& id : ids) {
        std::unique_ptr<TAbstractEntity> e = controller.FindById(id, false, false);
        auto* doc = dynamic_cast<TFavDoc*>(e.get());
        round.Failed += !doc || doc->Name() == QLatin1String("Not yet captured");
    }
    return round;
}

void PrintRound(const char* name, int threads, int pages, const TRound& r) {
    const double n = std::max<qint64>(1, r.Steps.Pages);
    std::printf("  %d thread%s, %3d pages, %s: %6.2f s, %6.2f pages/s, %5.0f ms per page and thread, not "
                "captured %d\n      before: %s\n      after:  %s\n      cores used: service and browser "
                "%.2f, this program %.2f\n",
                threads, threads == 1 ? " " : "s", pages, name, r.Seconds, pages / r.Seconds,
                r.Seconds * 1000.0 * threads / pages, r.Failed, qPrintable(r.LoadBefore),
                qPrintable(r.LoadAfter), r.ServiceCores, r.BenchCores);
    const auto step = [&](const char* key) {
        auto it = r.ServiceSteps.find(QString::fromLatin1(key));
        return it == r.ServiceSteps.end() ? 0.0 : it->second;
    };
    std::printf(
        "      per page, ms: service render %.0f (waiting for a slot %.0f, load %.0f, then facts %.0f, icon "
        "%.0f and screenshot %.0f at once; slot cleared or replaced afterwards in %.0f: %d cleared, %d "
        "replaced), results %.0f, conversion %.0f, store %.0f\n",
        r.Steps.RenderMs / n, step("context"), step("load"), step("facts"), step("icon"), step("screenshot"),
        r.ClearMs, r.SlotsKept, r.SlotsReplaced, r.Steps.ResultsMs / n, r.Steps.ConversionMs / n,
        r.Steps.StoreMs / n);
    std::printf(
        "      pages at once on average: waiting for a slot %.1f, loading %.1f, facts and screenshot %.1f\n"
        "      CPU ms per page: %s\n",
        r.WaitingAtOnce, r.LoadingAtOnce, r.DrawingAtOnce, qPrintable(r.CpuPerPage));
    std::fflush(stdout);
}

struct TBare {
    double MeanMs = 0;   // wall time of the whole run per page
    double MedianMs = 0; // median page
    double LoadMs = 0;   // median load
    double ShotMs = 0;   // median screenshot
    QString CpuPerPage;  // CPU ms per page of each kind of the browser's processes
    double CpuMsPerPage = 0;
};

// A bare headless Chromium (the service's browser set-up, one tab kept open): navigate, wait for
// the load event and take a PNG screenshot of the viewport, page after page.
TBare BareBrowser(int port, int first, int pages) {
    TBare bare;
    TBrowserSettings settings = TBrowserSettings::FromEnvironment();
    QString error;
    auto browser = TDevToolsBrowser::Launch(settings, ::geteuid() == 0, error);
    if (!browser)
        browser = TDevToolsBrowser::Launch(settings, true, error);
    if (!browser) {
        std::printf("bare browser did not start: %s\n", qPrintable(error));
        return bare;
    }
    const TCdpAnswer target = browser->Call("Target.createTarget", {{"url", "about:blank"}});
    const TCdpAnswer attach =
        browser->Call("Target.attachToTarget",
                      {{"targetId", target.Result.value("targetId").toString()}, {"flatten", true}});
    const QString sid = attach.Result.value("sessionId").toString();
    auto events = browser->Subscribe(sid);
    browser->Call("Page.enable", {}, sid);
    browser->Call("Emulation.setDeviceMetricsOverride",
                  {{"width", 1024}, {"height", 1024}, {"deviceScaleFactor", 1}, {"mobile", false}}, sid);
    std::vector<double> times, loads, shots;
    QElapsedTimer all;
    std::map<QString, double> cpuBefore;
    for (int i = -3; i < pages; ++i) { // three to warm up
        if (i == 0) {
            all.start();
            cpuBefore = CpuByKind(0, browser->Pid());
        }
        QElapsedTimer t;
        t.start();
        browser->Call("Page.navigate",
                      {{"url", QStringLiteral("http://127.0.0.1:%1/page/%2").arg(port).arg(first + 3 + i)}},
                      sid);
        for (TCdpEvent e; events->Next(e, 30000);)
            if (e.Method == "Page.loadEventFired")
                break;
        const double loaded = double(t.nsecsElapsed()) / 1e6;
        browser->Call("Page.captureScreenshot", {{"format", "png"}}, sid);
        if (i >= 0) {
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            loads.push_back(loaded);
            shots.push_back(times.back() - loaded);
        }
    }
    bare.MeanMs = double(all.nsecsElapsed()) / 1e6 / std::max(1, pages);
    bare.CpuPerPage =
        CpuPerPage(cpuBefore, CpuByKind(0, browser->Pid()), std::max(1, pages), &bare.CpuMsPerPage);
    browser->Close();
    const auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    bare.MedianMs = median(times);
    bare.LoadMs = median(loads);
    bare.ShotMs = median(shots);
    return bare;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir home;
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(var, (home.path() + "/" + var).toUtf8());
    ::mkdir((home.path() + "/XDG_RUNTIME_DIR").toUtf8().constData(), 0700);
    qputenv("QUARN_RENDER_TIMINGS", "1");
    QGuiApplication app(argc, argv);
    // The capture pool's errors (a page not captured says why there).
    const QString benchLog = home.path() + "/bench_error.log";
    SetGlobalLogger(new TLogger(home.path() + "/bench.log", benchLog));
    std::vector<int> pageCounts;
    for (int i = 1; i < argc; ++i)
        pageCounts.push_back(std::max(1, std::atoi(argv[i])));
    if (pageCounts.empty())
        pageCounts = {20, 100};
    const QString serviceLog = home.path() + "/XDG_DATA_HOME/Quarn Favorites/render_service.log";

    httplib::Server site;
    // A browser keeps its connections to the site open between pages, each holding one of the
    // server's threads while it waits: enough threads that the icon fetches never queue behind them.
    site.new_task_queue = [] { return new httplib::ThreadPool(64); };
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

    std::printf("machine: %u cores; %s\n", std::thread::hardware_concurrency(), qPrintable(Uptime()));
    std::fflush(stdout);

    int nextPage = 0;
    for (const int pages : pageCounts) {
        const QString bareUptime = Uptime();
        const TBare bare = BareBrowser(port, 100000 + nextPage, pages);
        std::printf(
            "%d pages: bare headless Chromium, one tab kept open, load and screenshot: %.0f ms per page "
            "(median %.0f: load %.0f, screenshot %.0f)\n      CPU ms per page: %s\n      before: %s\n"
            "      after:  %s\n",
            pages, bare.MeanMs, bare.MedianMs, bare.LoadMs, bare.ShotMs, qPrintable(bare.CpuPerPage),
            qPrintable(bareUptime), qPrintable(Uptime()));
        std::fflush(stdout);
        std::map<int, TRound> warm;
        for (const int threads : {1, 7}) {
            const QString path = home.path() + QStringLiteral("/bench-%1-%2.fdb").arg(pages).arg(threads);
            TDBInitializationContext ctx;
            DBInitialization(path, ctx);
            TConnectionManager manager;
            manager.SetDBPath(path);
            TFavEntityController controller(&manager, nullptr);
            {
                THTMLRenderingPool pool(&controller, threads);
                const TRound cold = CaptureRound(pool, controller, port, nextPage, pages, serviceLog);
                nextPage += pages;
                PrintRound("cold", threads, pages, cold);
                warm[threads] = CaptureRound(pool, controller, port, nextPage, pages, serviceLog);
                nextPage += pages;
                PrintRound("warm", threads, pages, warm[threads]);
            }
            // Until the service has ended, not only let go of its lock: the next cold round counts the
            // processor time of the service it finds running as its own.
            for (int i = 0; i < 400 && (RenderProtocol::ServiceRunning() || ServiceSession() != 0); ++i)
                QThread::msleep(50);
        }
        const double one = pages / warm[1].Seconds;
        const double seven = pages / warm[7].Seconds;
        std::printf(
            "%d pages: 7 threads capture %.2f times as many pages per second as 1 (warm; goal at least "
            "5)\n",
            pages, seven / one);
        if (bare.MeanMs > 0)
            std::printf(
                "%d pages: 1 thread warm takes %.2f times the bare browser's time per page (goal at most "
                "1.5)\n",
                pages, warm[1].Seconds * 1000.0 / pages / bare.MeanMs);
        if (bare.CpuMsPerPage > 0)
            std::printf(
                "%d pages: CPU per page, 1 thread warm %.0f ms, 7 threads warm %.0f ms, bare browser %.0f ms "
                "(%.2f times)\n",
                pages, warm[1].CpuMsPerPage, warm[7].CpuMsPerPage, bare.CpuMsPerPage,
                warm[1].CpuMsPerPage / bare.CpuMsPerPage);
        std::printf("      now: %s\n", qPrintable(Uptime()));
        std::fflush(stdout);
    }
    // What went wrong, as the service and the capture pool logged it (the first lines of each).
    for (const auto& [name, path] :
         {std::pair<const char*, QString>{"service", serviceLog.chopped(4) + "_error.log"},
          std::pair<const char*, QString>{"capture pool", benchLog}}) {
        QFile log(path);
        if (!log.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = log.readAll();
        const QStringList lines =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
                .split('\n', Qt::SkipEmptyParts);
        std::printf("%s error log (%lld lines):\n%s\n", name, qlonglong(lines.size()),
                    qPrintable(lines.mid(0, 40).join('\n')));
    }
    site.stop();
    server.join();
    return 0;
}
