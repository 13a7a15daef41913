// Imports 10,000 bookmarks (folders of 100 below a bookmarks bar and the top level) into an empty
// favorites database with indexing on and no page capture, and times Debian's buku importing the
// same bookmarks from a Netscape bookmark file in the same run.
//   browsersync_import_bench [count=10000] [runs=3]   (QUARN_BENCH_NO_INDEX=1: indexing off)
#include <QMutex> // db_session.h uses it without including it

#include "bench/bench_support.h"
#include "core/db_upgrade.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "exchange/browsersync/fav_tree_bridge.h"
#include "search/index_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString Title(int i) {
    return QStringLiteral("Bookmark %1 about gardens, rivers & mountains").arg(i);
}
QString Url(int i) {
    return QStringLiteral("https://example.com/page/%1?topic=%2").arg(i).arg(i % 97);
}

void Fill(TBookmarkTree& tree, int n) {
    TBookmarkItem* root = tree.RootItem();
    TBookmarkItem* bar = root->CreateSameClass(root, bkFolder, QStringLiteral("Bar"));
    bar->SetFolderType(ftBookmarkBar);
    TBookmarkItem* folder = nullptr;
    for (int i = 0; i < n; ++i) {
        if (i % 100 == 0)
            folder = root->CreateSameClass(i % 200 == 0 ? bar : root, bkFolder,
                                           QStringLiteral("Folder %1").arg(i / 100));
        root->CreateSameClass(folder, bkBookmark, Title(i), Url(i));
    }
}

QString Html(const QString& text) {
    return text.toHtmlEscaped();
}

void WriteNetscape(const TBookmarkItem* item, QByteArray& out) {
    for (const TBookmarkItem* child : item->Items()) {
        if (child->Kind() == bkFolder) {
            out += "<DT><H3>" + Html(child->Title()).toUtf8() + "</H3>\n<DL><p>\n";
            WriteNetscape(child, out);
            out += "</DL><p>\n";
        } else {
            out += "<DT><A HREF=\"" + Html(child->URL()).toUtf8() + "\">" + Html(child->Title()).toUtf8() +
                   "</A>\n";
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir temp;
    UseThrowAwayHome(temp.path());
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    TBookmarkTree tree;
    Fill(tree, count);
    const QString htmlPath = temp.path() + "/bookmarks.html";
    {
        QByteArray html =
            "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
            "CONTENT=\"text/html; charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n"
            "<DL><p>\n";
        WriteNetscape(tree.RootItem(), html);
        html += "</DL><p>\n";
        QFile f(htmlPath);
        f.open(QIODevice::WriteOnly);
        f.write(html);
    }

    std::vector<double> ours, buku;
    LoadLinksOnlyMode = true; // no page capture
    const bool indexing = qEnvironmentVariableIsEmpty("QUARN_BENCH_NO_INDEX");
    for (int run = 0; run < runs; ++run) {
        const QString dbPath = temp.path() + QStringLiteral("/qrn%1.fdb").arg(run);
        TDBInitializationContext ctx;
        DBInitialization(dbPath, ctx);
        TConnectionManager manager;
        manager.SetDBPath(dbPath);
        TEntityProvider provider;
        TFavEntityController controller(&manager, &provider);
        if (indexing)
            SetSearchIndexController(std::make_unique<TSearchIndexController>(dbPath));
        QElapsedTimer timer;
        timer.start();
        const TFavsStoreResult r = ImportTreeToDatabase(&tree, false, false, {}, controller);
        ours.push_back(timer.elapsed() / 1000.0);
        SetSearchIndexController(nullptr);
        auto stored = LoadFavoritesTree(controller);
        std::printf("import run %d: %.2f s, result %d, %d bookmarks stored\n", run + 1, ours.back(), r,
                    stored ? stored->RootItem()->GetCountWithKind(bkBookmark, true) : -1);

        const QString bukuHome = temp.path() + QStringLiteral("/buku%1").arg(run);
        QDir().mkpath(bukuHome + "/.local/share");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", bukuHome);
        env.insert("XDG_DATA_HOME", bukuHome + "/.local/share");
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        timer.restart();
        p.start(QStringLiteral("buku"), {"--nostdin", "--tacit", "-i", htmlPath});
        if (!p.waitForStarted(10000)) {
            std::printf("buku did not start (Debian package buku)\n");
            return 1;
        }
        p.waitForFinished(600000);
        buku.push_back(timer.elapsed() / 1000.0);
        std::printf("buku --import run %d: %.2f s (exit %d)\n", run + 1, buku.back(), p.exitCode());
    }
    const double a = Median(ours), b = Median(buku);
    std::printf("import of %d bookmarks, indexing %s: %.2f s; buku --import: %.2f s; buku / ours = %.1fx\n",
                count, indexing ? "on" : "off", a, b, a > 0 ? b / a : 0.0);
    return 0;
}
