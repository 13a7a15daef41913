#include "views/gallery/root_tabs_gallery_import.h"

#include "common/bookmarks/bookmark_tree.h"
#include "common/bookmarks/firefox_places_store.h"
#include "core/fav_entity_controller.h"
#include "exchange/browsersync/fav_tree_bridge.h"

#include <QDir>
#include <QFile>

bool ImportFirefoxProfile(const QString& Home, const QString& Places, QString& Error) {
    // Firefox's profile as the browser leaves it, found through profiles.ini.
    const QString profiles = Home + "/.mozilla/firefox";
    QDir().mkpath(profiles + "/gallery.default-esr");
    QFile ini(profiles + "/profiles.ini");
    if (!ini.open(QIODevice::WriteOnly) ||
        ini.write("[Install3B6073811A6ABF12]\nDefault=gallery.default-esr\nLocked=1\n") < 0 ||
        !QFile::copy(Places, profiles + "/gallery.default-esr/places.sqlite")) {
        Error = QStringLiteral("the Firefox profile could not be made from %1").arg(Places);
        return false;
    }
    ini.close();
    TFirefoxBookmarkTree firefox;
    if (!firefox.Load()) {
        Error = QStringLiteral("the Firefox bookmarks of %1 could not be read").arg(Places);
        return false;
    }
    LeaveOutEmptyStoreRoots(firefox); // as the import wizard does
    if (!FavEntityController() ||
        ImportTreeToDatabase(&firefox, false, false, {}, *FavEntityController()) != fsrDone) {
        Error = QStringLiteral("the Firefox bookmarks could not be imported");
        return false;
    }
    return true;
}
