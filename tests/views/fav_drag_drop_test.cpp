// Drag and drop of favorites over a favorites database in a temporary folder and the real
// controller: synthetic drags and drops on a drop target whose left part is a folder tile and
// whose rest lies between tiles, as a folder view lays them out.
#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "views/fav_drag_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <gtest/gtest.h>

namespace {

class FavDragDrop : public ::testing::Test {
protected:
    void SetUp() override {
        path = home.file("qrn.fdb");
        UseFreshDatabase(manager, path);
        CreateMsgProvider();
        SetFavEntityControllers(std::make_unique<TFavEntityController>(&manager, MsgProvider()),
                                std::make_unique<TFavEntityController>(&manager, MsgProvider()));
        db = OpenTestShell(path);
        CreateDragDropObject();
        view = std::make_unique<TWinControl>();
        view->SetBounds(0, 0, 400, 200);
        target = std::make_unique<TFavDropTarget>(view.get());
        target->OnDragOver = [this](TDropTarget* t, TShiftState s, QPoint p, Qt::DropAction& effect) {
            const TFavDropPlace place = PlaceAt(p);
            effect = handler.DragOver(t->Data(), s, place);
            highlighted = effect != Qt::IgnoreAction ? place.FolderTileID : TGUID();
        };
        target->OnDragLeave = [this](TDropTarget*) { highlighted = TGUID(); };
        target->OnDrop = [this](TDropTarget* t, TShiftState s, QPoint p, Qt::DropAction& effect) {
            effect = handler.Drop(t->Data(), s, view->ClientToScreen(p), PlaceAt(p));
        };
        handler.OnRequestRender = [this](const TGUID& id) { renders.push_back(id); };
        LoadLinksOnlyMode = false;
    }
    void TearDown() override {
        LoadLinksOnlyMode = false;
        target.reset();
        view.reset();
        FreeDragDropObject();
        db.reset();
        SetFavEntityControllers(nullptr, nullptr);
        FreeMsgProvider();
    }
    // Left of x = 100: the tile of tileFolder (when set); elsewhere between the tiles of shown.
    TFavDropPlace PlaceAt(QPoint p) const {
        TFavDropPlace place;
        place.ViewFolderID = shown;
        if (p.x() < 100)
            place.FolderTileID = tileFolder;
        place.Index = 0;
        return place;
    }
    TGUID Store(TFavEntity&& e, const TGUID& parent, const QString& name) {
        e.SetParentID(parent);
        e.SetName(name);
        EXPECT_TRUE(FavEntityController()->StoreFavorite(e));
        return e.ID();
    }
    TGUID Folder(const TGUID& parent, const QString& name) {
        return Store(TFavFolder(CreateEntityGUID()), parent, name);
    }
    TGUID Doc(const TGUID& parent, const QString& name, const QString& link = "https://example.org/") {
        TFavDoc d(CreateEntityGUID());
        d.SetLink(link);
        return Store(std::move(d), parent, name);
    }
    int Live(const QString& where, const QVariantList& params = {}) {
        return Scalar(*db, "select count(*) from FAVORITIES_DOCUMENTS where DELETED is null and " + where,
                      params)
            .toInt();
    }
    bool IsLive(const TGUID& id) { return Live("ID = :ID", {id.ToBytes()}) == 1; }
    TGUID ParentOf(const TGUID& id) {
        return TGUID::FromBytes(
            Scalar(*db, "select FID from FAVORITIES_DOCUMENTS where ID = :ID", {id.ToBytes()}).toByteArray());
    }
    // Our own drag of favorites, as a tile starts it.
    std::unique_ptr<QMimeData> OwnDrag(const std::vector<TGUID>& ids) {
        DragDropObject()->Clear();
        for (const TGUID& id : ids)
            DragDropObject()->AddItem(id, "https://example.org/", "Example");
        return DragDropObject()->CreateDragData(QPoint(3, 4));
    }
    // A whole drag over the view ending with a drop at p; the drop's answer to the source.
    Qt::DropAction DragAndDrop(const QMimeData* data, QPoint p, Qt::MouseButtons buttons = Qt::LeftButton,
                               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(p, offered, data, buttons, mods);
        view->TranslateEvent(&enter);
        QDragMoveEvent move(p, offered, data, buttons, mods);
        view->TranslateEvent(&move);
        overAnswer = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        QDropEvent drop(QPointF(p), offered, data, Qt::NoButton, mods);
        view->TranslateEvent(&drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }

    TempHome home;
    QString path;
    TConnectionManager manager;
    std::unique_ptr<TFIBDatabaseShell> db;
    std::unique_ptr<TWinControl> view;
    std::unique_ptr<TFavDropTarget> target;
    TFavDropHandler handler;
    TGUID shown, tileFolder, highlighted;
    Qt::DropAction overAnswer = Qt::IgnoreAction;
    std::vector<TGUID> renders;
    const TGUID root = DBSchema::RootFolderID();
    const QPoint onTile{20, 20}, betweenTiles{300, 20};
};

TEST_F(FavDragDrop, FavoritesAreMovedOrCopiedByID) {
    struct TCase {
        const char* name;
        bool ontoTile;
        bool betweenInOwnFolder;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers mods;
        Qt::DropAction menuAnswer;
        Qt::DropAction expected;
        bool sourceLive, copyInTarget;
    };
    const TCase cases[] = {
        {"onto a folder tile", true, false, Qt::LeftButton, Qt::NoModifier, {}, Qt::MoveAction, false, true},
        {"onto a folder tile with Ctrl",
         true,
         false,
         Qt::LeftButton,
         Qt::ControlModifier,
         {},
         Qt::CopyAction,
         true,
         true},
        {"between the tiles of another folder",
         false,
         false,
         Qt::LeftButton,
         Qt::NoModifier,
         {},
         Qt::MoveAction,
         false,
         true},
        {"right button, Copy chosen", true, false, Qt::RightButton, Qt::NoModifier, Qt::CopyAction,
         Qt::CopyAction, true, true},
        {"right button, Move chosen", false, false, Qt::RightButton, Qt::NoModifier, Qt::MoveAction,
         Qt::MoveAction, false, true},
        {"right button, cancelled", true, false, Qt::RightButton, Qt::NoModifier, Qt::IgnoreAction,
         Qt::IgnoreAction, true, false},
        // Only its position changes: the source view is told copy, so it keeps the item.
        {"between the tiles of its own folder",
         false,
         true,
         Qt::LeftButton,
         Qt::NoModifier,
         {},
         Qt::CopyAction,
         true,
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TGUID from = Folder(root, "From"), to = Folder(root, "To");
        Doc(from, "neighbour");
        const TGUID doc = Doc(from, "Dragged", "https://example.org/dragged");
        tileFolder = to;
        shown = c.betweenInOwnFolder ? from : to;
        int menus = 0;
        handler.OnChooseOperation = [&](QPoint) {
            ++menus;
            return c.menuAnswer;
        };
        auto data = OwnDrag({doc});
        const QPoint at = c.ontoTile ? onTile : betweenTiles;
        EXPECT_EQ(DragAndDrop(data.get(), at, c.buttons, c.mods), c.expected);
        EXPECT_EQ(overAnswer, Qt::MoveAction);
        EXPECT_EQ(highlighted, c.ontoTile ? to : TGUID());
        EXPECT_EQ(menus, c.buttons == Qt::RightButton ? 1 : 0);
        EXPECT_EQ(IsLive(doc), c.sourceLive);
        EXPECT_EQ(Live("FID = :F and LINK = 'https://example.org/dragged'", {to.ToBytes()}),
                  c.copyInTarget ? 1 : 0);
        if (c.betweenInOwnFolder) {
            EXPECT_EQ(Live("FID = :F", {from.ToBytes()}), 2);
            EXPECT_EQ(Scalar(*db, "select POS_NUM from FAVORITIES_DOCUMENTS where ID = :ID", {doc.ToBytes()})
                          .toInt(),
                      500); // before the neighbour at 1000
        }
    }
}

TEST_F(FavDragDrop, AFolderNeverGoesIntoItselfOrBelowItself) {
    const TGUID dragged = Folder(root, "Dragged");
    const TGUID child = Folder(dragged, "Child");
    const TGUID grandchild = Folder(child, "Grandchild");
    Doc(grandchild, "leaf");
    const TGUID level4 = Folder(grandchild, "Level 4");
    const TGUID level5 = Folder(level4, "Level 5");
    const TGUID level6 = Folder(level5, "Level 6");
    const TGUID elsewhere = Folder(root, "Elsewhere");
    struct TCase {
        const char* name;
        TGUID shownFolder, tile;
        QPoint at;
    };
    const TCase cases[] = {
        {"onto its own tile", root, dragged, onTile},
        {"onto its child's tile", dragged, child, onTile},
        {"between the tiles of a view of itself", dragged, TGUID(), betweenTiles},
        {"between the tiles of a view of its grandchild", grandchild, TGUID(), betweenTiles},
        {"onto a folder tile five levels below it", level4, level5, onTile},
        {"between the tiles of a view six levels below it", level6, TGUID(), betweenTiles},
    };
    const int rowsBefore = Live("1 = 1");
    for (const TCase& c : cases)
        for (Qt::KeyboardModifiers mods : {Qt::NoModifier, Qt::ControlModifier}) {
            SCOPED_TRACE(std::string(c.name) + (mods ? " (copy)" : " (move)"));
            shown = c.shownFolder;
            tileFolder = c.tile;
            auto data = OwnDrag({dragged});
            EXPECT_EQ(DragAndDrop(data.get(), c.at, Qt::LeftButton, mods), Qt::IgnoreAction);
            EXPECT_EQ(overAnswer, Qt::IgnoreAction);
            EXPECT_TRUE(highlighted.IsNull());
            // A drop that comes anyway (the drag-over skipped) changes nothing either.
            TFavDropPlace place{c.shownFolder, c.tile, 0};
            EXPECT_EQ(handler.Drop(data.get(), mods ? TShiftState(ssCtrl) : TShiftState(0), QPoint(), place),
                      Qt::IgnoreAction);
            EXPECT_EQ(Live("1 = 1"), rowsBefore);
            EXPECT_EQ(ParentOf(dragged), root);
        }
    // The same folder may still go next to itself or into a folder outside its subtree.
    shown = root;
    tileFolder = elsewhere;
    auto data = OwnDrag({dragged});
    EXPECT_EQ(DragAndDrop(data.get(), onTile), Qt::MoveAction);
    EXPECT_FALSE(IsLive(dragged));
    EXPECT_EQ(Live("FID = :F and NAME = 'Dragged'", {elsewhere.ToBytes()}), 1);
}

TEST_F(FavDragDrop, AMoveWhoseCopyFailsKeepsItsSource) {
    // The database refuses to store a favorite named "poison" anywhere.
    db->SetSQL("create exception E_POISON 'refused'");
    db->ExecSQL();
    db->Commit();
    db->SetSQL("create trigger T_POISON for FAVORITIES_DOCUMENTS before insert as begin "
               "if (NEW.NAME = 'poison') then exception E_POISON; end");
    db->ExecSQL();
    db->Commit();
    const TGUID to = Folder(root, "To");
    // Failing before anything is stored, and failing on a child after the folder was copied.
    struct TCase {
        const char* name;
        bool folder;
        QPoint at;
    };
    for (const TCase& c : {TCase{"a bookmark onto a folder tile", false, onTile},
                           TCase{"a folder whose child fails, between tiles", true, betweenTiles}}) {
        SCOPED_TRACE(c.name);
        TGUID source, inner;
        if (c.folder) {
            source = Folder(root, "Box");
            // Stored with the guard switched off for a moment.
            db->SetSQL("alter trigger T_POISON inactive");
            db->ExecSQL();
            db->Commit();
            inner = Doc(source, "poison");
            db->SetSQL("alter trigger T_POISON active");
            db->ExecSQL();
            db->Commit();
        } else {
            db->SetSQL("alter trigger T_POISON inactive");
            db->ExecSQL();
            db->Commit();
            source = Doc(root, "poison");
            db->SetSQL("alter trigger T_POISON active");
            db->ExecSQL();
            db->Commit();
        }
        shown = to;
        tileFolder = to;
        auto data = OwnDrag({source});
        EXPECT_EQ(DragAndDrop(data.get(), c.at), Qt::IgnoreAction);
        EXPECT_TRUE(IsLive(source));
        EXPECT_EQ(ParentOf(source), root);
        if (c.folder) {
            EXPECT_TRUE(IsLive(inner));
        }
    }
}

TEST_F(FavDragDrop, LinksFromBrowsersBecomeBookmarks) {
    const TGUID folder = Folder(root, "Reading");
    shown = root;
    tileFolder = folder;
    auto mozUrl = [](const QString& url, const QString& title) {
        const QString text = url + u'\n' + title;
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    struct TCase {
        const char* name;
        const char* format;
        QByteArray bytes;
        QPoint at;
        bool linksOnly;
        QString expectedLink; // empty: refused
    };
    const TCase cases[] = {
        {"uri-list onto a folder tile", "text/uri-list", "https://example.org/a\r\n", onTile, false,
         "https://example.org/a"},
        {"moz-url between tiles", "text/x-moz-url", mozUrl("https://example.org/b", "B"), betweenTiles, false,
         "https://example.org/b"},
        {"plain text ftp", "text/plain", "ftp://files.example.org/pub", betweenTiles, false,
         "ftp://files.example.org/pub"},
        {"a non-Latin address keeps its characters", "text/x-moz-url",
         mozUrl(QString::fromUtf8("https://example.org/straße/дом"), "x"), betweenTiles, false,
         QString::fromUtf8("https://example.org/straße/дом")},
        {"links-only mode", "text/uri-list", "http://example.org/c\r\n", betweenTiles, true,
         "http://example.org/c"},
        {"a javascript: link", "text/plain", "javascript:alert(1)", betweenTiles, false, ""},
        {"a file: link", "text/uri-list", "file:///etc/passwd\r\n", onTile, false, ""},
        {"plain words", "text/plain", "just some words", betweenTiles, false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadLinksOnlyMode = c.linksOnly;
        renders.clear();
        const int before = Live("1 = 1");
        QMimeData data;
        data.setData(QString::fromLatin1(c.format), c.bytes);
        const Qt::DropAction answer = DragAndDrop(&data, c.at);
        if (c.expectedLink.isEmpty()) {
            EXPECT_EQ(answer, Qt::IgnoreAction);
            EXPECT_EQ(Live("1 = 1"), before);
            EXPECT_TRUE(renders.empty());
            continue;
        }
        EXPECT_EQ(answer, Qt::CopyAction);
        const TGUID id = handler.LastCreatedID();
        ASSERT_FALSE(id.IsNull());
        std::unique_ptr<TAbstractEntity> e = FavEntityController()->FindById(id);
        auto* doc = dynamic_cast<TFavDoc*>(e.get());
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->Link(), c.expectedLink);
        EXPECT_EQ(doc->ParentID(), c.at == onTile ? folder : root);
        EXPECT_EQ(doc->RefreshSite(), !c.linksOnly);
        EXPECT_EQ(renders, c.linksOnly ? std::vector<TGUID>{} : std::vector<TGUID>{id});
    }
}

TEST_F(FavDragDrop, OnlyThisProcesssOwnFavoritesAreTaken) {
    const TGUID from = Folder(root, "From"), to = Folder(root, "To");
    const TGUID doc = Doc(from, "Dragged");
    shown = to;
    tileFolder = to;
    const int before = Live("1 = 1");
    // Another process's favorites (its own mark), with a link beside them: nothing happens, and the
    // link is not taken instead.
    QMimeData foreign;
    SetDragLink(&foreign, "https://example.org/", "Example");
    foreign.setData(PrivateMimeType(FavDragFormat), EncodeFavDragPayload({QPoint(), {doc}}));
    foreign.setData("application/x-quarn-process", "1:another-process");
    // Damaged favorites data of this process.
    QMimeData damaged;
    SetPrivateData(&damaged, FavDragFormat, EncodeFavDragPayload({QPoint(), {doc}}).left(20));
    // A separator line only: no link, no favorites.
    DragDropObject()->Clear();
    DragDropObject()->SetLineID(CreateEntityGUID());
    std::unique_ptr<QMimeData> line = DragDropObject()->CreateDragData(QPoint());
    ASSERT_TRUE(ReadLineDrag(line.get()).has_value());
    for (const auto& [name, data] : {std::pair<const char*, const QMimeData*>{"foreign", &foreign},
                                     {"damaged", &damaged},
                                     {"a line", line.get()}})
        for (QPoint at : {onTile, betweenTiles}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(DragAndDrop(data, at), Qt::IgnoreAction);
            EXPECT_EQ(handler.Drop(data, 0, QPoint(), PlaceAt(at)), Qt::IgnoreAction);
            EXPECT_EQ(Live("1 = 1"), before);
            EXPECT_TRUE(IsLive(doc));
            EXPECT_TRUE(renders.empty());
        }
    EXPECT_FALSE(ReadFavDrag(&foreign).has_value());
}

TEST_F(FavDragDrop, TheDragCarriesIDsAndTheFirstFavoritesLink) {
    const TGUID a = CreateEntityGUID(), b = CreateEntityGUID();
    TDragDropObject& o = *DragDropObject();
    EXPECT_EQ(o.CreateDragData(QPoint()), nullptr);
    o.AddItem(a, QString::fromUtf8("https://example.org/ü"), QString::fromUtf8("Über"));
    o.AddItem(b, "", "Folder");
    std::unique_ptr<QMimeData> data = o.CreateDragData(QPoint(7, -3));
    ASSERT_TRUE(data);
    const QList<TDroppedLink> links = GetDroppedLinks(data.get());
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].Url, QString::fromUtf8("https://example.org/ü"));
    EXPECT_EQ(links[0].Title, QString::fromUtf8("Über"));
    const std::optional<TFavDragPayload> payload = ReadFavDrag(data.get());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->Start, QPoint(7, -3));
    EXPECT_EQ(payload->IDs, (std::vector<TGUID>{a, b}));
    EXPECT_FALSE(ReadLineDrag(data.get()).has_value());

    // Damaged payloads are refused whole.
    const QByteArray good = EncodeFavDragPayload(*payload);
    QByteArray badMark = good;
    badMark[0] = 'X';
    QByteArray hugeCount = good;
    hugeCount[12] = char(0xFF);
    hugeCount[13] = char(0xFF);
    for (const QByteArray& bad : {good.left(15), good.left(good.size() - 1), good + "x", badMark, hugeCount})
        EXPECT_FALSE(DecodeFavDragPayload(bad).has_value()) << bad.toHex().toStdString();

    // A moved drag reports its favorites as moved out, except the bookmarks panel folder.
    o.AddItem(DBSchema::BookmarksPanelFolderID(), "", "Bar");
    EXPECT_EQ(o.MovedOutIDs(Qt::MoveAction), (std::vector<TGUID>{a, b}));
    EXPECT_TRUE(o.MovedOutIDs(Qt::CopyAction).empty());
    EXPECT_TRUE(o.MovedOutIDs(Qt::IgnoreAction).empty());
}

TEST_F(FavDragDrop, ExecuteRunsTheDragAndSurvivesTheTileGoing) {
    TWinControl form;
    form.SetBounds(0, 0, 300, 200);
    auto* tile = new TControl(&form);
    tile->SetBounds(40, 30, 120, 90);
    TDragDropObject& o = *DragDropObject();
    EXPECT_EQ(o.Execute(QPoint(5, 5), tile), Qt::IgnoreAction); // nothing to drag
    const TGUID id = CreateEntityGUID();
    o.AddItem(id, "https://example.org/", "Example");
    QImage image;
    QPoint hotSpot;
    std::optional<TFavDragPayload> carried;
    o.DragRunner = [&](TWinControl* source, QMimeData* data, Qt::DropActions actions, const QImage& img,
                       QPoint hs) {
        EXPECT_EQ(source, &form);
        EXPECT_EQ(actions, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
        image = img;
        hotSpot = hs;
        carried = ReadFavDrag(data);
        delete data;
        delete tile; // a remove notice delivered during the drag loop frees the tile
        return Qt::MoveAction;
    };
    const Qt::DropAction result = o.Execute(QPoint(12, 9), tile);
    EXPECT_EQ(result, Qt::MoveAction);
    EXPECT_EQ(o.MovedOutIDs(result), std::vector<TGUID>{id});
    EXPECT_EQ(hotSpot, QPoint(12, 9));
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->IDs, std::vector<TGUID>{id});
    ASSERT_EQ(image.size(), QSize(120, 90));
    // The background is #EEEEEE inside an inverted frame.
    EXPECT_EQ(image.pixelColor(60, 45).rgb(), QColor(0xEE, 0xEE, 0xEE).rgb());
    EXPECT_EQ(image.pixelColor(0, 0).rgb(), QColor(0x11, 0x11, 0x11).rgb());
    EXPECT_EQ(form.ControlCount(), 0);
}

} // namespace
