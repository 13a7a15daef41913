#pragma once
// Shared fixture of the exchange tests: a temporary HOME with a fresh favorites database, the
// program's data folder inside it, the browsers' store files copied from the store fixtures, and
// listings of trees that compare the favorites with a browser.
#include "common/bookmarks/chrome_bookmarks_store.h"
#include "common/bookmarks/firefox_places_store.h"
#include "common/bookmarks/ie_favorites_store.h"
#include "common/bookmarks/opera_hotlist_store.h"
#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "exchange/browsersync/browser_sync.h"
#include "exchange/browsersync/fav_tree_bridge.h"
#include "platform/paths.h"
#include "support/bookmark_test_util.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "ui/dialogs.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace bstest {

// A store whose browser counts as closed: the process table of the machine running the tests
// (where a page-render test may run Chromium) must not decide these tests. The running-browser
// test uses the real check.
template <class T> class TClosedBrowser : public T {
public:
    bool CanSave() override { return true; }
};

// Index of a browser in the table: 0 IE, 1 FireFox, 2 Opera, 3 Google Chrome.
enum { IE = 0, FireFox = 1, Opera = 2, Chrome = 3 };

inline std::unique_ptr<TBookmarkTree> ClosedStore(int browser) {
    switch (browser) {
    case IE:
        return std::make_unique<TClosedBrowser<TIEBookmarkTree>>();
    case FireFox:
        return std::make_unique<TClosedBrowser<TFirefoxBookmarkTree>>();
    case Opera:
        return std::make_unique<TClosedBrowser<TOperaBookmarkTree>>();
    default:
        return std::make_unique<TClosedBrowser<TChromeBookmarkTree>>();
    }
}

// Every folder and bookmark below item as "path/title<url>" (folders end in "/"), sorted; the
// bookmarks bar folder is written "*" whatever its title.
inline void ListInto(const TBookmarkItem* item, const QString& path, QStringList& out) {
    for (const TBookmarkItem* c : item->Items()) {
        if (c->Kind() == bkFolder) {
            const QString name =
                path + (c->FolderType() == ftBookmarkBar ? QStringLiteral("*") : c->Title()) + u'/';
            out << name;
            ListInto(c, name, out);
        } else if (c->Kind() == bkBookmark) {
            out << path + c->Title() + u'<' + c->URL() + u'>';
        }
    }
}
inline QStringList Listing(const TBookmarkItem* root) {
    QStringList out;
    ListInto(root, QString(), out);
    out.sort();
    return out;
}

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDataFolder = DataFolder;
        DataFolder = home.file("data/");
        QDir().mkpath(DataFolder);
        CopyFreshDatabase(home.file("qrn.fdb"));
        manager.SetDBPath(home.file("qrn.fdb"));
        manager.SetConnectAttempts(3);
        controller = std::make_unique<TFavEntityController>(&manager, &provider);
        SetCloseBrowserQuestion([](TWinControl* owner, const QString& text) {
            return MessageBox(owner, text, QStringLiteral("Quarn Favorites"),
                              MB_ICONWARNING | MB_RETRYCANCEL) == IDRETRY;
        });
    }
    void TearDown() override {
        DataFolder = savedDataFolder;
        LoadLinksOnlyMode = false;
        SetMessageBoxHandler(nullptr);
        SetCloseBrowserQuestion(nullptr);
    }

    TGUID AddFolder(const TGUID& parent, const QString& name) {
        TFavFolder f(CreateEntityGUID());
        f.SetParentID(parent);
        f.SetName(name);
        EXPECT_TRUE(controller->StoreFavorite(f));
        return f.ID();
    }
    TGUID AddDoc(const TGUID& parent, const QString& name, const QString& url) {
        TFavDoc d(CreateEntityGUID());
        d.SetParentID(parent);
        d.SetName(name);
        d.SetLink(url);
        EXPECT_TRUE(controller->StoreFavorite(d));
        return d.ID();
    }
    std::unique_ptr<TFavEntity> Find(const TGUID& id, bool showDeleted = false) {
        std::unique_ptr<TAbstractEntity> e = controller->FindById(id, false, showDeleted);
        return std::unique_ptr<TFavEntity>(dynamic_cast<TFavEntity*>(e.release()));
    }
    // The favorite with that title (anywhere below the root), or a null GUID.
    TGUID FindByTitle(const QString& title) {
        auto tree = LoadFavoritesTree(*controller);
        std::function<TGUID(const TBookmarkItem*)> walk = [&](const TBookmarkItem* item) -> TGUID {
            for (const TBookmarkItem* c : item->Items()) {
                if (c->Title() == title)
                    return c->ID();
                const TGUID inner = walk(c);
                if (!inner.IsNull())
                    return inner;
            }
            return TGUID();
        };
        return tree ? walk(tree->RootItem()) : TGUID();
    }
    QStringList FavoritesListing() {
        auto tree = LoadFavoritesTree(*controller);
        return tree ? Listing(tree->RootItem()) : QStringList{"no root"};
    }
    // The browser's store as a fresh read finds it.
    QStringList BrowserListing(int browser) {
        std::unique_ptr<TBookmarkTree> tree = BrowserTable()[browser].TreeClass();
        return tree->Load() ? Listing(tree->RootItem()) : QStringList{"unreadable"};
    }

    // Store files from the store fixtures; each returns the file (or folder) written.
    QString InstallFirefox() {
        const QString base = home.path() + "/.config/mozilla/firefox";
        QDir().mkpath(base + "/abcd.default-esr");
        bmtest::WriteBytes(base + "/profiles.ini",
                           "[Install3B6073811A6ABF12]\nDefault=abcd.default-esr\nLocked=1\n");
        const QString places = base + "/abcd.default-esr/places.sqlite";
        QFile::copy(QUARN_FIXTURES_DIR "/bookmarks/firefox_esr_places.sqlite", places);
        QFile::setPermissions(places, QFile::ReadOwner | QFile::WriteOwner);
        return places;
    }
    QString InstallChrome() {
        const QString file = home.path() + "/.config/chromium/Default/Bookmarks";
        bmtest::WriteBytes(file, bmtest::ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/chromium_Bookmarks"));
        return file;
    }
    QString InstallOpera() {
        const QString file = home.path() + "/.opera/bookmarks.adr";
        bmtest::WriteBytes(file, bmtest::ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/opera/bookmarks.adr"));
        return file;
    }
    QString InstallIE() {
        const QString folder = GetSpecialFolderPath(CSIDL_FAVORITES);
        EXPECT_TRUE(bmtest::CopyTree(QUARN_FIXTURES_DIR "/bookmarks/ie_favorites", folder));
        return folder;
    }
    QString Install(int browser) {
        switch (browser) {
        case IE:
            return InstallIE();
        case FireFox:
            return InstallFirefox();
        case Opera:
            return InstallOpera();
        default:
            return InstallChrome();
        }
    }

    // Four entries; the given browser is a source and/or a target with a closed-browser store.
    TBrowsersList Entries(int browser, bool from, bool to) {
        TBrowsersList list(4);
        list[browser].LoadFrom = from;
        list[browser].SaveTo = to;
        list[browser].Tree = ClosedStore(browser);
        return list;
    }
    TExchangeResult Sync(TBrowsersList& list, const TExchangeProgressHandler& progress = {}) {
        return SynchronizeWithBrowsers(list, false, nullptr, *controller, {}, nullptr, progress);
    }
    // A two-way run with one browser; fresh store objects every time, as the form makes them.
    TExchangeResult SyncWith(int browser, bool from = true, bool to = true,
                             const TExchangeProgressHandler& progress = {}) {
        TBrowsersList list = Entries(browser, from, to);
        const TExchangeResult r = Sync(list, progress);
        lastOutcome = list[browser].Outcome;
        return r;
    }
    // A two-way run with one browser through its real store (the real check of a running
    // browser); the stores reported busy are added to busy.
    TBrowserOutcome SyncWithRealStore(int browser, std::vector<TBookmarkTree*>* busy = nullptr) {
        TBrowsersList list(4);
        list[browser].LoadFrom = list[browser].SaveTo = true;
        const TExchangeResult r = SynchronizeWithBrowsers(list, false, nullptr, *controller,
                                                          [&](void*, TBookmarkTree* tree) {
                                                              if (busy)
                                                                  busy->push_back(tree);
                                                          },
                                                          nullptr, {});
        EXPECT_EQ(r, exrDone);
        return list[browser].Outcome;
    }
    // Loads the browser's store, lets change() edit it and saves it (what the user does in the
    // browser between two runs).
    void EditBrowser(int browser, const std::function<void(TBookmarkItem* root)>& change) {
        std::unique_ptr<TBookmarkTree> tree = BrowserTable()[browser].TreeClass();
        ASSERT_TRUE(tree->Load());
        change(tree->RootItem());
        ASSERT_TRUE(tree->Save());
    }

    TempHome home;
    bmtest::LogCapture log;
    QString savedDataFolder;
    TConnectionManager manager;
    TEntityProvider provider;
    std::unique_ptr<TFavEntityController> controller;
    TBrowserOutcome lastOutcome = boNotInRun;
    const TGUID root = DBSchema::RootFolderID();
};

// The first child of item with that title, or nullptr.
inline TBookmarkItem* Child(TBookmarkItem* item, const QString& title) {
    for (TBookmarkItem* c : item->Items())
        if (c->Title() == title)
            return c;
    return nullptr;
}

} // namespace bstest
