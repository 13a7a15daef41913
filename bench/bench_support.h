#pragma once
// What several benchmark programs share: a throw-away home, a Chromium store of many bookmarks, a new
// favorites database with its controllers, and the median of the rounds.
#include <QMutex> // db_session.h uses it without including it

#include "core/db_upgrade.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "exchange/browsersync/fav_tree_bridge.h"
#include "search/index_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <vector>

// HOME and the XDG folders in Home, so that nothing of the user's own is read or written.
inline void UseThrowAwayHome(const QString& Home) {
    qputenv("HOME", Home.toLocal8Bit());
    qputenv("XDG_DATA_HOME", (Home + "/.local/share").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (Home + "/.config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (Home + "/.cache").toLocal8Bit());
}

// Chromium's bookmarks file of Home's default profile: Count bookmarks on the bookmarks bar, in
// folders of PerFolder each; Bookmark(i) gives the JSON object of the i-th.
inline bool WriteChromeStore(const QString& Home, int Count, int PerFolder,
                             const std::function<QString(int)>& Bookmark) {
    QStringList folders;
    for (int f = 0; f * PerFolder < Count; ++f) {
        QStringList children;
        for (int i = f * PerFolder; i < std::min(Count, (f + 1) * PerFolder); ++i)
            children << Bookmark(i);
        folders << QStringLiteral("{\"name\": \"Folder %1\", \"type\": \"folder\", \"children\": [%2]}")
                       .arg(f)
                       .arg(children.join(","));
    }
    const QString path = Home + "/.config/chromium/Default/Bookmarks";
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(
               QStringLiteral("{\"roots\": {\"bookmark_bar\": {\"name\": \"Bar\", \"type\": \"folder\", "
                              "\"children\": [%1]}, \"other\": {\"name\": \"Other\", \"type\": "
                              "\"folder\", \"children\": []}}, \"version\": 1}")
                   .arg(folders.join(","))
                   .toUtf8()) > 0;
}

// A new favorites database at Path with its entity controller and the program's search index
// controller (freed first, with the database).
struct TBenchDatabase {
    explicit TBenchDatabase(const QString& Path) {
        TDBInitializationContext ctx;
        DBInitialization(Path, ctx);
        manager.SetDBPath(Path);
        SetSearchIndexController(std::make_unique<TSearchIndexController>(Path));
    }
    ~TBenchDatabase() { SetSearchIndexController(nullptr); }
    // The bookmarks stored below the root; -1 when the tree cannot be read.
    int Stored() {
        auto t = LoadFavoritesTree(controller);
        return t ? t->RootItem()->GetCountWithKind(bkBookmark, true) : -1;
    }
    TConnectionManager manager;
    TEntityProvider provider;
    TFavEntityController controller{&manager, &provider};
};

inline double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}
