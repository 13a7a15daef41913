// The favorites window on a large database: 10,000 bookmarks in 100 folders under the root (two of
// them with 500 bookmarks each, the others with about 92) and one more folder of 5,000 bookmarks,
// made in a new database in a temporary HOME through the favorites controller's batch, with the
// program's two controllers, the stack and the default skin, as the manager has them.
//   1. opening: from the window's construction to the first paint of its first tab (the root's,
//      which shows the 101 folders) with the tiles in place, and the memory the process holds
//      more afterwards (resident set);
//   2. opening the folder of 5,000 from its tile on the root tab: from the open to the paint of
//      the first screen with its tiles in place (goal: 300 ms), and to the last tile made;
//   3. switching between the two tabs of 500 bookmarks: from the tab's activation to its paint with
//      the first screen's tiles in place (goal: 100 ms); the first visit of each tab and the later
//      ones apart.
// Each is run several times (a new window each time for the opening) and the median is printed
// with the spread. Runs on the offscreen platform unless one is set.
//   favorites_window_bench [runs=5] [switches=10]
#include <QMutex> // db_session.h uses it without including it

#include "app/favorites_window.h"
#include "app/program_main.h"
#include "bench/load_average.h"
#include "common/db/db_entity.h"
#include "common/db/db_session.h"
#include "core/db_upgrade.h"
#include "core/entity_notification.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "core/search_btn.h"
#include "core/stack_controller.h"
#include "views/base_view.h"
#include "views/fav_view.h"
#include "views/root_folder.h"
#include "views/shared_objects.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kFolders = 100;
constexpr int kBigFolder = 500;
constexpr int kTotal = 10000;
constexpr int kHugeFolder = 5000;
constexpr double kHugeFolderGoalMs = 300;
constexpr double kTabSwitchGoalMs = 100;

// The resident set in KiB.
long ResidentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct TStats {
    double Median, Min, Max;
};
TStats Stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}
void Print(const char* What, const std::vector<double>& Times, double GoalMs = 0) {
    if (Times.empty()) {
        std::printf("%-58s (not measured in this run)\n", What);
        return;
    }
    const TStats s = Stats(Times);
    std::printf("%-58s median %7.1f ms  (min %.1f, max %.1f, %zu runs)", What, s.Median, s.Min, s.Max,
                Times.size());
    if (GoalMs > 0)
        std::printf("  goal %.0f ms: %s", GoalMs,
                    s.Max <= GoalMs ? "met" : (s.Median <= GoalMs ? "median met" : "MISSED"));
    std::printf("\n");
}

// The big folders' IDs: the two of 500, then the one of 5,000.
std::vector<TGUID> MakeFavorites(TFavEntityController& Controller) {
    std::unique_ptr<TFavFolder> rootFolder = Controller.FindSpecialFolder(fetFavRootFolder);
    if (!rootFolder) {
        std::fprintf(stderr, "the new database has no favorites root\n");
        std::exit(1);
    }
    const TGUID root = rootFolder->ID();
    std::vector<TGUID> big;
    std::unique_ptr<TFavStoreBatch> batch = Controller.BeginBatch();
    const int rest = (kTotal - 2 * kBigFolder) / (kFolders - 2);
    int stored = 0;
    for (int f = 0; f < kFolders && batch; ++f) {
        TFavFolder folder(CreateEntityGUID());
        folder.SetParentID(root);
        folder.SetName(QStringLiteral("Folder %1").arg(f));
        folder.SetSortOrderNum(f + 1);
        folder.SetPosNum(f);
        batch->Store(folder);
        if (f < 2)
            big.push_back(folder.ID());
        const int count = f < 2 ? kBigFolder : (f == kFolders - 1 ? kTotal - stored : rest);
        for (int i = 0; i < count; ++i) {
            TFavDoc doc(CreateEntityGUID());
            doc.SetParentID(folder.ID());
            doc.SetName(QStringLiteral("Page %1 about gardens, rivers & mountains").arg(stored));
            doc.SetLink(QStringLiteral("https://example.com/page/%1?topic=%2").arg(stored).arg(i % 97));
            doc.SetPosNum(i);
            batch->Store(doc);
            ++stored;
        }
    }
    if (batch) {
        TFavFolder folder(CreateEntityGUID());
        folder.SetParentID(root);
        folder.SetName(QStringLiteral("Folder of %1").arg(kHugeFolder));
        folder.SetSortOrderNum(kFolders + 1);
        folder.SetPosNum(kFolders);
        batch->Store(folder);
        big.push_back(folder.ID());
        for (int i = 0; i < kHugeFolder; ++i) {
            TFavDoc doc(CreateEntityGUID());
            doc.SetParentID(folder.ID());
            doc.SetName(QStringLiteral("Huge %1 about gardens, rivers & mountains").arg(i));
            doc.SetLink(QStringLiteral("https://example.org/huge/%1").arg(i));
            doc.SetPosNum(i);
            batch->Store(doc);
        }
    }
    if (!batch || !batch->Commit()) {
        std::fprintf(stderr, "the favorites could not be stored\n");
        std::exit(1);
    }
    return big;
}

// True when the view shows the folder's items (at least Expected of them) and every item in its
// visible rectangle has its tile control.
bool FirstScreenReady(TBaseView* View, size_t Expected, const TGUID& Folder) {
    if (!View || !View->Items || View->Items->List.size() < Expected)
        return false;
    const TRect visible = View->GetVisibleRect();
    for (const auto& item : View->Items->List) {
        auto* fav = dynamic_cast<TFavViewItem*>(item.get());
        if (!Folder.IsNull() && (!fav || !fav->Entity || fav->Entity->ParentID() != Folder))
            return false;
        const TRect r = item->BoundsRect();
        const bool shown = r.Left < visible.Right && r.Right > visible.Left && r.Top < visible.Bottom &&
                           r.Bottom > visible.Top;
        if (shown && !item->Control())
            return false;
    }
    return true;
}

// Runs the event loop until the view's loader has handed its tiles over (items applied, the first
// screen's tile controls made), then paints the window at once. False after 60 s. Paint: the
// paint's share.
double gPaintMs = 0;
bool WaitForTiles(TFavoritesWindowForm& Window, TBaseView* View, size_t Expected, const TGUID& Folder = {}) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (FirstScreenReady(View, Expected, Folder)) {
            QElapsedTimer paint;
            paint.start();
            Window.Widget()->repaint();
            gPaintMs += paint.nsecsElapsed() / 1e6;
            return true;
        }
    }
    return false;
}

// Runs the event loop until every item of the view has its tile control. False after 60 s.
// Thousands: the time each further thousand of tiles took to be made (the ones of the first
// screen in the first), added to it; a cost per tile that grows with the count shows there.
bool WaitForAllTiles(TBaseView* View, size_t Expected, std::vector<std::vector<double>>& Thousands) {
    QElapsedTimer t;
    t.start();
    double last = 0;
    size_t next = 1000;
    while (t.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        size_t made = 0;
        for (const auto& item : View->Items->List)
            made += item->Control() ? 1 : 0;
        const double now = t.nsecsElapsed() / 1e6;
        for (; made >= next && next <= Expected; next += 1000) {
            const size_t k = next / 1000 - 1;
            if (Thousands.size() <= k)
                Thousands.resize(k + 1);
            Thousands[k].push_back(now - last);
            last = now;
        }
        if (View->Items->List.size() >= Expected && made == View->Items->List.size())
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int switches = argc > 2 ? std::max(2, atoi(argv[2])) : 10;
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + QStringLiteral("/run")).toUtf8());
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    InitGlobalTexts();
    InitializeSharedObjects();
    int code = 0;
    {
        QApplication app(argc, argv);
        CreateMsgProvider();
        const QString path = home.path() + QStringLiteral("/qrn.fdb");
        TDBInitializationContext context;
        if (!DBInitialization(path, context)) {
            std::fprintf(stderr, "the database could not be made\n");
            return 1;
        }
        ConnectionManager()->SetDBPath(path);
        ContinuousConnectionManager()->SetDBPath(path);
        SetFavEntityControllers(
            std::make_unique<TFavEntityController>(ConnectionManager(), MsgProvider()),
            std::make_unique<TFavEntityController>(ContinuousConnectionManager(), MsgProvider()));
        SetSearchBtnController(std::make_unique<TSearchBtnController>(ConnectionManager(), MsgProvider()));
        SetStackController(std::make_unique<TStackController>());
        // Nobody answers the first selection's import offer here.
        TFavoritesWindowServices services;
        services.AskImport = [] { return false; };
        SetFavoritesWindowServices(services);
        QElapsedTimer made;
        made.start();
        const std::vector<TGUID> big = MakeFavorites(*FavEntityController());
        std::printf("database: %d bookmarks in %d folders stored in %.1f s\n", kTotal + kHugeFolder,
                    kFolders + 1, made.elapsed() / 1000.0);

        std::vector<double> open, hugeFirstScreen, hugeAllTiles, firstSwitch, laterSwitch;
        std::vector<std::vector<double>> hugeThousands;
        std::vector<long> memory;
        for (int run = 0; run < runs && code == 0; ++run) {
            QCoreApplication::processEvents();
            const long before = ResidentKiB();
            QElapsedTimer t;
            t.start();
            auto window = std::make_unique<TFavoritesWindowForm>();
            window->SetBounds(0, 0, 1270, 790);
            window->Show();
            TBaseView* first = window->RootFolder ? window->RootFolder->ActiveView() : nullptr;
            if (!WaitForTiles(*window, first, kFolders)) {
                std::fprintf(stderr, "the first tab showed no tiles within 60 s\n");
                code = 1;
                break;
            }
            open.push_back(t.nsecsElapsed() / 1e6);
            memory.push_back(ResidentKiB() - before);

            // The folder of 5,000 opened from its tile on the root tab.
            t.restart();
            static_cast<TFavView*>(first)->OpenFolder(big[2]);
            if (!WaitForTiles(*window, first, 1, big[2])) {
                std::fprintf(stderr, "the folder of 5,000 showed no tiles within 60 s\n");
                code = 1;
                break;
            }
            hugeFirstScreen.push_back(t.nsecsElapsed() / 1e6);
            if (!WaitForAllTiles(first, kHugeFolder, hugeThousands)) {
                std::fprintf(stderr, "the folder of 5,000 did not get all its tiles within 60 s\n");
                code = 1;
                break;
            }
            hugeAllTiles.push_back(t.nsecsElapsed() / 1e6);

            // Two tabs of 500 bookmarks each, back and forth.
            int tabs[2] = {-1, -1};
            TFavView* views[2] = {window->RootFolder->FindFolderView(big[0], &tabs[0]),
                                  window->RootFolder->FindFolderView(big[1], &tabs[1])};
            if (!views[0] || !views[1]) {
                std::fprintf(stderr, "the big folders have no tabs\n");
                code = 1;
                break;
            }
            for (int s = 0; s < switches; ++s) {
                const int which = s % 2;
                t.restart();
                window->RootFolder->ActivePage()->SetActiveTab(tabs[which]);
                if (!WaitForTiles(*window, views[which], 1, big[which])) {
                    std::fprintf(stderr, "a tab of 500 showed no tiles within 60 s\n");
                    code = 1;
                    break;
                }
                (s < 2 ? firstSwitch : laterSwitch).push_back(t.nsecsElapsed() / 1e6);
            }
            if (run == 0)
                std::printf("tiles made: first tab %zu, tabs of 500: %zu and %zu\n",
                            first->Items->List.size(), views[0]->Items->List.size(),
                            views[1]->Items->List.size());
            window.reset();
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        }
        if (code == 0) {
            std::printf("of all the waits above, painting took %.1f ms in all\n", gPaintMs);
            Print("open: construction to first paint of the first tab", open);
            Print("open a folder of 5,000: its first screen painted", hugeFirstScreen, kHugeFolderGoalMs);
            Print("open a folder of 5,000: every tile made", hugeAllTiles);
            for (size_t k = 0; k < hugeThousands.size(); ++k) {
                const QByteArray what = QStringLiteral("  its tiles %1 to %2 made in")
                                            .arg(k * 1000 + 1)
                                            .arg((k + 1) * 1000)
                                            .toUtf8();
                Print(what.constData(), hugeThousands[k]);
            }
            Print("switch: first visit of a tab of 500", firstSwitch, kTabSwitchGoalMs);
            Print("switch: later visits of a tab of 500", laterSwitch, kTabSwitchGoalMs);
            std::vector<double> mib;
            for (long k : memory)
                mib.push_back(k / 1024.0);
            const TStats m = mib.empty() ? TStats{0, 0, 0} : Stats(mib);
            std::printf("%-58s median %7.1f MiB (min %.1f, max %.1f); resident now %.1f MiB\n",
                        "memory: resident set grown by opening the window", m.Median, m.Min, m.Max,
                        ResidentKiB() / 1024.0);
            std::printf("load average (1, 5, 15 min): %s\n", LoadAverage().toLatin1().constData());
        }
        SetStackController(nullptr);
        SetSearchBtnController(nullptr);
        SetFavEntityControllers(nullptr, nullptr);
        FreeMsgProvider();
        FreeDBConnectionManagers();
    }
    FinalizeSharedObjects();
    FinalizeGlobalTexts();
    return code;
}
