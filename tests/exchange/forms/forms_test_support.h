#pragma once
// Shared set-up of the exchange window tests: a temporary HOME with a fresh favorites database and
// settings file, the browsers' store files copied from the store fixtures, and readings of trees.
// The bookmark-tree types stay in forms_test_support.cpp (the window headers cannot sit beside them).
#include "common/base/logger.h"
#include "common/db/db_session.h"
#include "common/proptree/skin_storage.h"
#include "core/entity_notification.h"
#include "core/global_texts.h"
#include "core/xml_options_manager.h"
#include "exchange/forms/exchange_bridge.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QRgb>
#include <QSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class TFavEntityController;

namespace formstest {

// Rows of the browser table.
enum { IE = 0, FireFox = 1, Opera = 2, Chrome = 3 };

void InstallChrome(const TempHome& home);
// Firefox's store as the browser left it after use: "Debian" in the toolbar, a folder "Work".
void InstallUsedFirefox(const TempHome& home);
// A Chromium store with Count bookmarks in folders of 50 on the bookmarks bar.
void InstallLargeChrome(const TempHome& home, int Count);

// Every folder and bookmark below the favorites root as "path/title<url>" (folders end in "/"),
// sorted; the bookmarks bar folder is written "*".
QStringList FavoritesListing(TFavEntityController& Controller);
// The same of a browser's store as a fresh read finds it ("unreadable" when it cannot be read).
QStringList BrowserListing(int Row);
// Stores that count as closed (the processes of the machine running the tests must not decide);
// the store of FailingRow refuses to save.
ExchangeBridge::TStoreFactory ClosedStores(int FailingRow = -1);

// The import tree: its bar folders, the bookmarks of a URL on its bar, the URLs below an item and
// the number of its items.
int BarFolderCount(const ExchangeBridge::TImportTree& Tree);
QString BarFolderTitle(const ExchangeBridge::TImportTree& Tree);
int CountOnBar(const ExchangeBridge::TImportTree& Tree, const QString& URL);
QStringList URLsBelow(void* Item);
int ItemCount(const ExchangeBridge::TImportTree& Tree);

// Stores a bookmark below the favorites root (true when stored).
bool AddFavorite(TFavEntityController& Controller, const QString& Name, const QString& URL);
// The bookmarks bar folder's title the controller gives.
QString PanelFolderName(TFavEntityController& Controller);

// A skin whose "ImportExportForm" element holds every picture of the exchange windows, each a
// Size picture of one Colour (what a skin change must bring to an open window).
std::unique_ptr<TSkinStorage> PictureSkin(QRgb Colour, QSize Size);

// Test environment: HOME, data folder, favorites database and controller, settings, error log.
class FormsTest : public ::testing::Test {
protected:
    FormsTest();
    ~FormsTest() override;
    void SetUp() override;
    void TearDown() override;
    QString ErrorLogText() const;

    TempHome home;
    QTemporaryDir logDir;
    QString savedDataFolder;
    TConnectionManager manager;
    TEntityProvider provider;
    std::unique_ptr<TFavEntityController> controller;
    TXMLOptionsManager options;
};

} // namespace formstest
