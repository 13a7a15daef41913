// The favorites tree bridge against a real database file: reading the favorites as a tree, the
// free-place search, storing a marked tree (with the bookmarks panel folder and its revival) and
// importing a tree.
#include "browsersync_test_support.h"
#include "exchange/capture/html_render.h"
#include "renderservice/client/render_service.h"

using namespace bstest;
using bmtest::B;
using bmtest::Dump;
using bmtest::F;

namespace {

TEST(FreePlace, NewTileGoesAfterTheLastTileOrIntoANewRow) {
    struct Case {
        const char* name;
        std::vector<TGPRect> existing;
        TGPRect expected;
    } cases[] = {
        {"empty folder", {}, {0, 0, 27, 18}},
        {"beside the only tile", {{0, 0, 27, 18}}, {27, 0, 27, 18}},
        {"row of five is full (150 - 135 < 27)",
         {{0, 0, 27, 18}, {27, 0, 27, 18}, {54, 0, 27, 18}, {81, 0, 27, 18}, {108, 0, 27, 18}},
         {0, 18, 27, 18}},
        {"exactly fits the last column", {{0, 0, 123, 18}}, {123, 0, 27, 18}},
        {"reference is the lowest bottom, then the rightmost",
         {{0, 18, 27, 18}, {27, 18, 27, 18}, {0, 0, 27, 18}},
         {54, 18, 27, 18}},
        {"a tall tile right of the reference forces a new row",
         {{0, 10, 27, 18}, {27, 0, 27, 20}},
         {0, 28, 27, 18}},
        {"a tile right of the reference that ends above it does not",
         {{0, 10, 27, 18}, {27, 0, 27, 10}},
         {27, 10, 27, 18}},
    };
    for (const Case& c : cases) {
        TQuarnFavsBookmarkTree tree;
        for (const TGPRect& r : c.existing)
            static_cast<TQuarnFavsBookmarkItem*>(B(tree.RootItem(), "t", "u"))->SetPosRect(r);
        EXPECT_EQ(FindFreePlace(tree.RootItem(), 27, 18), c.expected) << c.name;
    }
}

class Bridge : public ExchangeTest {};

TEST_F(Bridge, LoadsLiveBookmarksFoldersAndThePanelButNoLines) {
    const TGUID news = AddFolder(root, "News");
    AddDoc(news, "Paper", "http://paper/");
    AddDoc(root, "Top", "http://top/");
    TFavLine line(CreateEntityGUID());
    line.SetParentID(root);
    ASSERT_TRUE(controller->StoreFavorite(line));
    const TGUID gone = AddDoc(root, "Gone", "http://gone/");
    std::unique_ptr<TAbstractEntity> bare = std::make_unique<TAbstractEntity>(gone);
    ASSERT_TRUE(controller->DeleteFavorite(bare));
    TFavBookmarksPanelFolder panel(DBSchema::BookmarksPanelFolderID());
    panel.SetParentID(root);
    panel.SetName("Panel");
    panel.SetPosRect({3, 6, 9, 12});
    ASSERT_TRUE(controller->StoreFavorite(panel));

    auto tree = LoadFavoritesTree(*controller);
    ASSERT_TRUE(tree);
    EXPECT_EQ(Listing(tree->RootItem()),
              (QStringList{"*/", "News/", "News/Paper<http://paper/>", "Top<http://top/>"}));
    EXPECT_TRUE(tree->RootItem()->ID().IsNull());
    TBookmarkItem* p = Child(tree->RootItem(), "Panel");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ID(), DBSchema::BookmarksPanelFolderID());
    EXPECT_EQ(static_cast<TQuarnFavsBookmarkItem*>(p)->PosRect(), (TGPRect{3, 6, 9, 12}));
    EXPECT_EQ(Child(tree->RootItem(), "News")->ID(), news);
    // Items the tree operations make are of the tree's class.
    TBookmarkTree other;
    B(other.RootItem(), "New", "http://new/");
    tree->AddTree(&other);
    EXPECT_TRUE(dynamic_cast<TQuarnFavsBookmarkItem*>(Child(tree->RootItem(), "New")));
}

TEST_F(Bridge, NoRootFolderMeansNothing) {
    auto db = OpenTestShell(home.file("qrn.fdb"));
    db->StartTransaction();
    db->SetSQL("update FAVORITIES_DOCUMENTS set OBJECT_TYPE = 1 where OBJECT_TYPE = 2");
    db->ExecSQL();
    db->Commit();
    db.reset();
    EXPECT_EQ(LoadFavoritesTree(*controller), nullptr);
    TQuarnFavsBookmarkTree tree;
    B(tree.RootItem(), "x", "http://x/")->SetStatus(bsAdded);
    EXPECT_EQ(tree.StoreToDatabase(*controller), fsrDone);
    EXPECT_TRUE(FindByTitle("x").IsNull());
}

TEST_F(Bridge, StoreCreatesPlacesAndDeletesMarkedItems) {
    const TGUID old = AddFolder(root, "Old");
    AddDoc(old, "inside", "http://inside/");
    AddDoc(root, "kept", "http://kept/");
    auto tree = LoadFavoritesTree(*controller);
    ASSERT_TRUE(tree);
    Child(tree->RootItem(), "Old")->SetStatusRecursively(bsDeleted);
    TBookmarkItem* folder = F(tree->RootItem(), "Fresh");
    B(folder, "one", "http://one/");
    B(folder, "two", "http://two/");
    B(tree->RootItem(), "solo", "http://solo/");
    folder->SetStatusRecursively(bsAdded);
    Child(tree->RootItem(), "solo")->SetStatus(bsAdded);
    std::vector<int> reports;
    ASSERT_EQ(tree->StoreToDatabase(*controller, [&](int p, bool&) { reports.push_back(p); }), fsrDone);

    EXPECT_EQ(FavoritesListing(), (QStringList{"Fresh/", "Fresh/one<http://one/>", "Fresh/two<http://two/>",
                                               "kept<http://kept/>", "solo<http://solo/>"}));
    // The deleted folder went with its content, in one soft deletion.
    auto db = OpenTestShell(home.file("qrn.fdb"));
    EXPECT_EQ(Scalar(*db, "select count(*) from FAVORITIES_DOCUMENTS where DELETED is not null").toInt(), 2);
    // Total: 4 additions and 2 deleted items (the folder and its bookmark); the subtree goes in one
    // step, so the counter ends at 5 of 6 before the closing 100.
    EXPECT_EQ(reports, (std::vector<int>{0, 17, 33, 50, 67, 83, 100}));
    // New entities: IDs back in the items, tiles placed after each other, bookmarks marked for capture.
    auto fresh = Find(Child(tree->RootItem(), "Fresh")->ID());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->ObjectType(), fetFavFolder);
    EXPECT_EQ(fresh->SortOrderNum(), 1); // one unchanged child of the root before the run
    TBookmarkItem* one = Child(Child(tree->RootItem(), "Fresh"), "one");
    TBookmarkItem* two = Child(Child(tree->RootItem(), "Fresh"), "two");
    const TGPRect r1 = static_cast<TQuarnFavsBookmarkItem*>(one)->PosRect();
    const TGPRect r2 = static_cast<TQuarnFavsBookmarkItem*>(two)->PosRect();
    EXPECT_EQ(r2.X, 0); // stored first (the walk goes from the last child to the first)
    EXPECT_EQ(r1.X, r2.Width);
    auto doc = Find(one->ID());
    ASSERT_TRUE(doc);
    const auto* d = dynamic_cast<TFavDoc*>(doc.get());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->RefreshSite());
    EXPECT_TRUE(d->UseCustomName());
    EXPECT_EQ(d->CustomName(), "one");
    EXPECT_EQ(d->PosRect(), r1);
}

TEST_F(Bridge, CancelStopsAtOnceAndKeepsTheRestMarked) {
    auto tree = LoadFavoritesTree(*controller);
    for (const char* t : {"a", "b", "c"})
        B(tree->RootItem(), t, QString("http://") + t + "/")->SetStatus(bsAdded);
    int calls = 0;
    EXPECT_EQ(tree->StoreToDatabase(*controller, [&](int, bool& cancel) { cancel = ++calls == 2; }),
              fsrCancelled);
    EXPECT_EQ(FavoritesListing(), QStringList{"c<http://c/>"});
    EXPECT_EQ(Child(tree->RootItem(), "a")->Status(), bsAdded);
}

TEST_F(Bridge, LinksOnlyModeStoresWithoutRefresh) {
    LoadLinksOnlyMode = true;
    auto tree = LoadFavoritesTree(*controller);
    B(tree->RootItem(), "plain", "http://plain/")->SetStatus(bsAdded);
    ASSERT_EQ(tree->StoreToDatabase(*controller), fsrDone);
    auto doc = Find(FindByTitle("plain"));
    ASSERT_TRUE(dynamic_cast<TFavDoc*>(doc.get()));
    EXPECT_FALSE(static_cast<TFavDoc*>(doc.get())->RefreshSite());
}

TEST_F(Bridge, BarFolderBecomesThePanelFolderAndADeletedPanelIsRevived) {
    for (const bool deletedBefore : {false, true}) {
        SCOPED_TRACE(deletedBefore ? "panel row soft-deleted" : "no panel row");
        if (deletedBefore) {
            std::unique_ptr<TAbstractEntity> bare =
                std::make_unique<TAbstractEntity>(DBSchema::BookmarksPanelFolderID());
            ASSERT_TRUE(controller->DeleteFavorite(bare));
            ASSERT_FALSE(Find(DBSchema::BookmarksPanelFolderID()));
        }
        auto tree = LoadFavoritesTree(*controller);
        TBookmarkItem* bar = F(tree->RootItem(), "Toolbar", ftBookmarkBar);
        B(bar, deletedBefore ? "second" : "first", "http://bar/");
        bar->SetStatusRecursively(bsAdded);
        ASSERT_EQ(tree->StoreToDatabase(*controller), fsrDone);
        auto panel = Find(DBSchema::BookmarksPanelFolderID());
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->ObjectType(), fetFavBookmarksPanelFolder);
        EXPECT_EQ(panel->ParentID(), root);
        EXPECT_EQ(
            FavoritesListing(),
            (QStringList{"*/", QString("*/") + (deletedBefore ? "second" : "first") + "<http://bar/>"}));
    }
}

TEST_F(Bridge, ImportAddsOnlyWhatIsNewAndReportsPictures) {
    const TGUID news = AddFolder(root, "News");
    AddDoc(news, "Paper", "http://paper/");
    TBookmarkTree import;
    TBookmarkItem* n = F(import.RootItem(), "News");
    B(n, "paper", "HTTP://PAPER/"); // the same favorite, compared without regard to case
    std::vector<int> reports;
    auto handler = [&](int p, const TGPBitmap* picture, bool&) { reports.push_back(picture ? -p : p); };
    EXPECT_EQ(ImportTreeToDatabase(&import, true, false, handler, *controller), fsrDone);
    EXPECT_TRUE(reports.empty());

    B(n, "Radio", "http://radio/");
    TBookmarkItem* bar = F(import.RootItem(), "Links", ftBookmarkBar);
    B(bar, "Bar link", "http://barlink/");
    EXPECT_EQ(ImportTreeToDatabase(&import, false, false, handler, *controller), fsrDone);
    EXPECT_EQ(FavoritesListing(), (QStringList{"*/", "*/Bar link<http://barlink/>", "News/",
                                               "News/Paper<http://paper/>", "News/Radio<http://radio/>"}));
    // Three additions: the bookmark in the existing folder, the panel folder, its bookmark; the
    // bookmarks report with their (empty) page picture.
    EXPECT_EQ(reports, (std::vector<int>{-33, 67, -100}));
    auto panel = Find(DBSchema::BookmarksPanelFolderID());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->SortOrderNum(), 1); // after the one folder already at the top level
    auto radio = Find(FindByTitle("Radio"));
    ASSERT_TRUE(dynamic_cast<TFavDoc*>(radio.get()));
    EXPECT_FALSE(static_cast<TFavDoc*>(radio.get())->RefreshSite()); // no images asked for
}

// A controller for which reading the children of one folder fails, as a database error would.
class TUnreadableFolderController : public TFavEntityController {
public:
    TUnreadableFolderController(TConnectionManager* manager, TEntityProvider* provider, const TGUID& folder)
        : TFavEntityController(manager, provider), FFolder(folder) {}
    void PrepareSelectByFieldQuery(TFBQuery& query, const QString& fieldName,
                                   TAbstractEntityField* fieldValue, const QString& whereClause,
                                   const TStringSet& orderSet, bool ignoreDeferredFlag,
                                   bool showDeleted) override {
        TFavEntityController::PrepareSelectByFieldQuery(query, fieldName, fieldValue, whereClause, orderSet,
                                                        ignoreDeferredFlag, showDeleted);
        auto* id = dynamic_cast<TEntityGUIDField*>(fieldValue);
        if (fieldName == "FID" && id && id->GetGUID() == FFolder)
            query.SetSQLText("select ID from NO_SUCH_TABLE where ID = :FID");
    }

private:
    TGUID FFolder;
};

TEST_F(Bridge, AFolderThatCannotBeReadGivesNoTreeAndCopiesNothing) {
    const TGUID news = AddFolder(root, "News");
    AddDoc(news, "Paper", "http://paper/");
    TUnreadableFolderController failing(&manager, &provider, news);
    EXPECT_EQ(LoadFavoritesTree(failing), nullptr);
    TEntitySet children;
    EXPECT_FALSE(failing.ReadChildList(news, children));
    EXPECT_TRUE(children.empty());
    EXPECT_TRUE(controller->ReadChildList(news, children));
    EXPECT_EQ(children.size(), 1u);
    // Moving the folder elsewhere must not leave an empty copy and delete the original.
    const TGUID other = AddFolder(root, "Other");
    bool sourceDeleted = false;
    EXPECT_FALSE(failing.CopyFavEntity(news, CreateEntityGUID(), other, true, 0, sourceDeleted));
    EXPECT_FALSE(sourceDeleted);
    EXPECT_TRUE(Find(news));
    EXPECT_TRUE(FavoritesListing().contains("News/Paper<http://paper/>"));
}

TEST_F(Bridge, AnImportIntoFavoritesThatCannotBeReadFailsAndStoresNothing) {
    const TGUID news = AddFolder(root, "News");
    AddDoc(news, "Paper", "http://paper/");
    TBookmarkTree import;
    B(import.RootItem(), "Radio", "http://radio/");
    TUnreadableFolderController failing(&manager, &provider, news);
    EXPECT_EQ(ImportTreeToDatabase(&import, false, false, {}, failing), fsrFailed);
    EXPECT_EQ(FavoritesListing(), (QStringList{"News/", "News/Paper<http://paper/>"}));
    // Nothing to import is no failure.
    EXPECT_EQ(ImportTreeToDatabase(nullptr, false, false, {}, *controller), fsrDone);
}

TEST_F(Bridge, ASynchronizationThatCannotReadAFolderFailsAndDeletesNothing) {
    InstallChrome();
    const TGUID news = AddFolder(root, "News");
    AddDoc(news, "A", "http://a/");
    AddDoc(news, "B", "http://b/");
    ASSERT_EQ(SyncWith(Chrome), exrDone);
    const QStringList synced = BrowserListing(Chrome);
    ASSERT_TRUE(synced.contains("News/A<http://a/>"));
    const QByteArray last = bmtest::ReadBytes(GetLastStatePath("Google Chrome"));

    controller = std::make_unique<TUnreadableFolderController>(&manager, &provider, news);
    EXPECT_EQ(SyncWith(Chrome), exrFailed);
    EXPECT_EQ(BrowserListing(Chrome), synced);
    EXPECT_EQ(bmtest::ReadBytes(GetLastStatePath("Google Chrome")), last);
    TBrowsersList list = Entries(Chrome, false, true);
    EXPECT_EQ(ExportFavoritesToBrowsers(list, false, nullptr, {}, controller.get()), exrFailed);
    EXPECT_EQ(BrowserListing(Chrome), synced);
    controller = std::make_unique<TFavEntityController>(&manager, &provider);
    EXPECT_TRUE(FavoritesListing().contains("News/B<http://b/>"));
}

// A controller for which reading the favorites root folder fails while Fail is set, as a database
// error would.
class TUnreadableRootController : public TFavEntityController {
public:
    using TFavEntityController::TFavEntityController;
    void PrepareSelectByFieldQuery(TFBQuery& query, const QString& fieldName,
                                   TAbstractEntityField* fieldValue, const QString& whereClause,
                                   const TStringSet& orderSet, bool ignoreDeferredFlag,
                                   bool showDeleted) override {
        TFavEntityController::PrepareSelectByFieldQuery(query, fieldName, fieldValue, whereClause, orderSet,
                                                        ignoreDeferredFlag, showDeleted);
        if (Fail && fieldName == "OBJECT_TYPE" && fieldValue && fieldValue->GetInteger() == fetFavRootFolder)
            query.SetSQLText("select ID from NO_SUCH_TABLE where OBJECT_TYPE = :OBJECT_TYPE");
    }
    bool Fail = false;
};

TEST_F(Bridge, ARootFolderThatCannotBeReadIsAFailureAndWritesNoLastState) {
    InstallChrome();
    AddDoc(root, "A", "http://a/");
    ASSERT_EQ(SyncWith(Chrome), exrDone);
    const QByteArray last = bmtest::ReadBytes(GetLastStatePath("Google Chrome"));
    auto failing = std::make_unique<TUnreadableRootController>(&manager, &provider);
    TUnreadableRootController* unreadable = failing.get();
    controller = std::move(failing);

    // The store itself.
    auto tree = LoadFavoritesTree(*controller);
    ASSERT_TRUE(tree);
    B(tree->RootItem(), "New", "http://new/")->SetStatus(bsAdded);
    unreadable->Fail = true;
    EXPECT_EQ(tree->StoreToDatabase(*controller), fsrFailed);
    EXPECT_TRUE(log.ErrorText().contains("root folder could not be read"));

    // Export and synchronization that cannot read the root at their start fail; they do not say
    // there is nothing to do.
    TBrowsersList exportList = Entries(Chrome, false, true);
    EXPECT_EQ(ExportFavoritesToBrowsers(exportList, false, nullptr, {}, controller.get()), exrFailed);
    EXPECT_EQ(SyncWith(Chrome), exrFailed);

    // A synchronization whose root becomes unreadable before its store writes no last state.
    unreadable->Fail = false;
    EditBrowser(Chrome, [](TBookmarkItem* r) { B(r, "E", "http://e/")->SetStatus(bsAdded); });
    AddDoc(root, "F", "http://f/"); // the browser is written, its store reports the end of its stage
    EXPECT_EQ(SyncWith(Chrome, true, true, [&](int percent, bool&) { unreadable->Fail = percent >= 66; }),
              exrFailed);
    EXPECT_EQ(bmtest::ReadBytes(GetLastStatePath("Google Chrome")), last);
    unreadable->Fail = false;
    EXPECT_TRUE(FindByTitle("E").IsNull());
    // The next sound run takes the browser's change in.
    ASSERT_EQ(SyncWith(Chrome), exrDone);
    EXPECT_FALSE(FindByTitle("E").IsNull());
}

TEST_F(Bridge, APanelFolderIsRevivedUnderTheRootItsSynchronizationGaveIt) {
    TFavBookmarksPanelFolder panelRow(DBSchema::BookmarksPanelFolderID());
    panelRow.SetParentID(root);
    panelRow.SetName("Panel");
    ASSERT_TRUE(controller->StoreFavorite(panelRow));
    // An online synchronization gives the root folder the server's ID; children follow it.
    const TGUID serverRoot = CreateEntityGUID();
    {
        auto db = OpenTestShell(home.file("qrn.fdb"));
        db->StartTransaction();
        db->SetSQL("update FAVORITIES_DOCUMENTS set ID = :NEW where OBJECT_TYPE = 2");
        db->Params()[0].Value = serverRoot.ToBytes();
        db->ExecSQL();
        db->Commit();
    }
    ASSERT_EQ(controller->FindSpecialFolder(fetFavRootFolder)->ID(), serverRoot);
    std::unique_ptr<TAbstractEntity> panel =
        std::make_unique<TAbstractEntity>(DBSchema::BookmarksPanelFolderID());
    ASSERT_TRUE(controller->DeleteFavorite(panel));
    ASSERT_TRUE(Find(DBSchema::BookmarksPanelFolderID(), true));

    auto tree = LoadFavoritesTree(*controller);
    ASSERT_TRUE(tree);
    TBookmarkItem* bar = F(tree->RootItem(), "Toolbar", ftBookmarkBar);
    B(bar, "on the bar", "http://bar/");
    bar->SetStatusRecursively(bsAdded);
    ASSERT_EQ(tree->StoreToDatabase(*controller), fsrDone);
    auto revived = Find(DBSchema::BookmarksPanelFolderID());
    ASSERT_TRUE(revived);
    EXPECT_EQ(revived->ParentID(), serverRoot);
    EXPECT_EQ(FavoritesListing(), (QStringList{"*/", "*/on the bar<http://bar/>"}));
}

// A page-render service that never finishes a page.
class TEndlessRender : public IQRNHTMLRender {
public:
    HRESULT GetState(int& state) override {
        state = 1;
        return S_OK;
    }
    HRESULT Render(const QString&, int, int, int) override { return S_OK; }
    HRESULT GetTitle(QString&) override { return S_OK; }
    HRESULT GetDescription(QString&) override { return S_OK; }
    HRESULT GetIcon(TByteVariant& v) override {
        v = TByteVariant::Null();
        return S_OK;
    }
    HRESULT GetImage(TByteVariant& v) override {
        v = TByteVariant::Null();
        return S_OK;
    }
};
class TNoShutdown : public IQRNShutdown {
public:
    HRESULT Shutdown() override { return S_OK; }
};

TEST_F(Bridge, CancelDuringTheCaptureWaitEndsTheImport) {
    SetRenderServiceFactories([] { return std::make_unique<TEndlessRender>(); },
                              [] { return std::make_unique<TNoShutdown>(); });
    CreateHTMLRenderingPool(controller.get(), 1);
    TBookmarkTree import;
    B(import.RootItem(), "first", "http://first.invalid/");
    B(import.RootItem(), "second", "http://second.invalid/");
    int waitCalls = 0;
    // Cancel only from inside the capture wait (no picture yet), never from the per-item report.
    auto handler = [&](int, const TGPBitmap* picture, bool& cancel) {
        if (!picture) {
            ++waitCalls;
            cancel = true;
        }
    };
    const TFavsStoreResult result = ImportTreeToDatabase(&import, true, true, handler, *controller);
    FreeHTMLRenderingPool();
    SetRenderServiceFactories({}, {});
    EXPECT_EQ(result, fsrCancelled);
    EXPECT_EQ(waitCalls, 1);
    EXPECT_EQ(FavoritesListing(), QStringList{"first<http://first.invalid/>"});
}

} // namespace
