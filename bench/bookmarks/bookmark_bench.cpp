// Speed of the bookmark stores and of merging: loading and saving 10,000 bookmarks in a Firefox and a
// Chrome store, and merging two trees of 10,000 and of 100,000 items (half of them shared).
#include "common/bookmarks/bookmark_tree.h"
#include "common/bookmarks/chrome_bookmarks_store.h"
#include "common/bookmarks/exchange_services.h"
#include "common/bookmarks/firefox_places_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}
QString firefoxDir() {
    return workDir().path() + "/ff";
}
QString chromeFile() {
    return workDir().path() + "/chrome/Bookmarks";
}

void useStores() {
    SetBookmarkStoreOptionReader([](const QString& path) {
        if (path.endsWith("Firefox"))
            return firefoxDir();
        if (path.endsWith("Chrome"))
            return chromeFile();
        return QString();
    });
}

// n bookmarks in folders of 100 below a bookmarks bar and the top level; every item marked added.
void fill(TBookmarkTree& tree, int n, int offset = 0) {
    TBookmarkItem* root = tree.RootItem();
    TBookmarkItem* bar = root->CreateSameClass(root, bkFolder, "Bar");
    bar->SetFolderType(ftBookmarkBar);
    TBookmarkItem* folder = nullptr;
    for (int i = 0; i < n; ++i) {
        if (i % 100 == 0)
            folder = root->CreateSameClass(i % 200 == 0 ? bar : root, bkFolder,
                                           "Folder " + QString::number(i / 100));
        const int k = i + offset;
        folder->CreateSameClass(folder, bkBookmark, QString("Page %1 страница").arg(k),
                                QString("https://site%1.example/path/%2").arg(k % 977).arg(k));
    }
    root->SetStatusRecursively(bsAdded);
    root->SetStatus(bsNone);
}

void freshFirefoxProfile() {
    QDir(firefoxDir()).removeRecursively();
    QDir().mkpath(firefoxDir());
    QFile::copy(QUARN_FIXTURES_DIR "/bookmarks/firefox_esr_places.sqlite", firefoxDir() + "/places.sqlite");
    QFile::setPermissions(firefoxDir() + "/places.sqlite", QFile::ReadOwner | QFile::WriteOwner);
}

void BM_FirefoxSave10k(benchmark::State& state) {
    useStores();
    for (auto _ : state) {
        state.PauseTiming();
        freshFirefoxProfile();
        TFirefoxBookmarkTree tree;
        tree.Load();
        TBookmarkTree source;
        fill(source, 10000);
        tree.AddTree(&source);
        state.ResumeTiming();
        if (!tree.Save())
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_FirefoxSave10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirefoxLoad10k(benchmark::State& state) {
    useStores();
    freshFirefoxProfile();
    {
        TFirefoxBookmarkTree tree;
        tree.Load();
        TBookmarkTree source;
        fill(source, 10000);
        tree.AddTree(&source);
        tree.Save();
    }
    for (auto _ : state) {
        TFirefoxBookmarkTree tree;
        if (!tree.Load() || tree.RootItem()->GetCountWithKind(bkBookmark, true) < 10000)
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_FirefoxLoad10k)->Unit(benchmark::kMillisecond)->Iterations(5);

// A Bookmarks file with no bookmarks (a store saves only into a file it has read).
void freshChromeProfile() {
    QDir().mkpath(QFileInfo(chromeFile()).absolutePath());
    QFile file(chromeFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(R"({"roots":{},"version":1})");
}

void BM_ChromeSave10k(benchmark::State& state) {
    useStores();
    for (auto _ : state) {
        state.PauseTiming();
        freshChromeProfile();
        TChromeBookmarkTree tree;
        tree.Load();
        fill(tree, 10000);
        state.ResumeTiming();
        if (!tree.Save())
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_ChromeSave10k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ChromeLoad10k(benchmark::State& state) {
    useStores();
    freshChromeProfile();
    {
        TChromeBookmarkTree tree;
        tree.Load();
        fill(tree, 10000);
        tree.Save();
    }
    for (auto _ : state) {
        TChromeBookmarkTree tree;
        if (!tree.Load() || tree.RootItem()->GetCountWithKind(bkBookmark, true) < 10000)
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_ChromeLoad10k)->Unit(benchmark::kMillisecond)->Iterations(5);

// Two trees of n items each, sharing half of their bookmarks.
void BM_Merge(benchmark::State& state) {
    const int n = int(state.range(0));
    TBookmarkTree source;
    fill(source, n, n / 2);
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<TBookmarkTree>();
        fill(*target, n);
        target->RootItem()->SetStatusRecursively(bsNone);
        state.ResumeTiming();
        target->AddTree(&source);
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_Merge)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity();

// The same with one flat level of n items (the hardest case for matching by title and address).
void BM_MergeFlat(benchmark::State& state) {
    const int n = int(state.range(0));
    auto flat = [](TBookmarkTree& tree, int count, int offset) {
        for (int i = 0; i < count; ++i)
            tree.RootItem()->CreateSameClass(tree.RootItem(), bkBookmark, QString("Page %1").arg(i + offset),
                                             QString("https://example.com/%1").arg(i + offset));
    };
    TBookmarkTree source;
    flat(source, n, n / 2);
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<TBookmarkTree>();
        flat(*target, n, 0);
        state.ResumeTiming();
        target->AddTree(&source);
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_MergeFlat)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity();
} // namespace

BENCHMARK_MAIN();
