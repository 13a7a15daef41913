#include "app/gallery/favorites_window_gallery_import.h"

#include "common/bookmarks/bookmark_tree.h"
#include "common/bookmarks/firefox_places_store.h"
#include "core/fav_entity_controller.h"
#include "exchange/browsersync/fav_tree_bridge.h"

bool ImportFirefoxBookmarks(QString* Error) {
    TFirefoxBookmarkTree firefox;
    if (!firefox.Load()) {
        *Error = QStringLiteral("no Firefox bookmarks at %1").arg(firefox.GetLoadPath());
        return false;
    }
    LeaveOutEmptyStoreRoots(firefox); // as the import wizard does
    if (!FavEntityController() ||
        ImportTreeToDatabase(&firefox, false, false, {}, *FavEntityController()) != fsrDone) {
        *Error = QStringLiteral("the import failed");
        return false;
    }
    return true;
}
