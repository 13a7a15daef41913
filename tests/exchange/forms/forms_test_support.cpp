#include "forms_test_support.h"

#include "common/proptree/skin_properties.h"
#include "core/db_schema.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "exchange/browsersync/browsersync_test_support.h"
#include "exchange/forms/exchange_forms_common.h"

#include <QImage>

namespace formstest {

std::unique_ptr<TSkinStorage> PictureSkin(QRgb Colour, QSize Size) {
    auto skin = std::make_unique<TSkinStorage>(QStringLiteral("Skin"));
    TSkinElement* e = skin->RootSkinElement()->CreateAndAddChild(ExchangeForms::FormElement);
    QImage picture(Size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Colour);
    for (const char* name : {"ImageLogo", "ImageArrow", "ImageSynchArrow1", "ImageSynchArrow2"})
        e->CreateAndAddProperty(QString::fromLatin1(name), &TSkinGPBitmapProperty::ClassInfo)
            ->SetAsCreateGPBitmap(picture);
    return skin;
}

void InstallChrome(const TempHome& home) {
    bmtest::WriteBytes(home.path() + "/.config/chromium/Default/Bookmarks",
                       bmtest::ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/chromium_Bookmarks"));
}

void InstallUsedFirefox(const TempHome& home) {
    const QString base = home.path() + "/.config/mozilla/firefox";
    QDir().mkpath(base + "/used.default-esr");
    bmtest::WriteBytes(base + "/profiles.ini",
                       "[Install3B6073811A6ABF12]\nDefault=used.default-esr\nLocked=1\n");
    bmtest::WriteBytes(base + "/used.default-esr/places.sqlite",
                       bmtest::ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/firefox_used_profile/places.sqlite"));
}

void InstallLargeChrome(const TempHome& home, int Count) {
    QStringList folders;
    for (int f = 0; f * 50 < Count; ++f) {
        QStringList children;
        for (int i = f * 50; i < std::min(Count, (f + 1) * 50); ++i)
            children << QStringLiteral(
                            "{\"name\": \"Page %1\", \"type\": \"url\", \"url\": \"https://p%1.example/\"}")
                            .arg(i);
        folders << QStringLiteral("{\"name\": \"Folder %1\", \"type\": \"folder\", \"children\": [%2]}")
                       .arg(f)
                       .arg(children.join(","));
    }
    bmtest::WriteBytes(
        home.path() + "/.config/chromium/Default/Bookmarks",
        QStringLiteral("{\"roots\": {\"bookmark_bar\": {\"name\": \"Bar\", \"type\": \"folder\", "
                       "\"children\": [%1]}, \"other\": {\"name\": \"Other\", \"type\": \"folder\", "
                       "\"children\": []}}, \"version\": 1}")
            .arg(folders.join(","))
            .toUtf8());
}

QStringList FavoritesListing(TFavEntityController& Controller) {
    auto tree = LoadFavoritesTree(Controller);
    return tree ? bstest::Listing(tree->RootItem()) : QStringList{"no root"};
}

QStringList BrowserListing(int Row) {
    std::unique_ptr<TBookmarkTree> tree = BrowserTable()[size_t(Row)].TreeClass();
    return tree->Load() ? bstest::Listing(tree->RootItem()) : QStringList{"unreadable"};
}

namespace {
template <class T> class TRefusingStore : public bstest::TClosedBrowser<T> {
public:
    bool Save(const TProgressHandler& = {}) override { return false; }
};
} // namespace

ExchangeBridge::TStoreFactory ClosedStores(int FailingRow) {
    return [FailingRow](int row) -> std::unique_ptr<TBookmarkTree> {
        if (row == FailingRow && row == Chrome)
            return std::make_unique<TRefusingStore<TChromeBookmarkTree>>();
        if (row == FailingRow && row == FireFox)
            return std::make_unique<TRefusingStore<TFirefoxBookmarkTree>>();
        return bstest::ClosedStore(row);
    };
}

namespace {
TBookmarkItem* Bar(const ExchangeBridge::TImportTree& Tree) {
    TBookmarkItem* root = Tree.Tree()->RootItem();
    const int i = root->FindFirstIndexByFolderType(ftBookmarkBar);
    return i < 0 ? nullptr : root->GetItem(i);
}
} // namespace

int BarFolderCount(const ExchangeBridge::TImportTree& Tree) {
    int n = 0;
    for (const TBookmarkItem* c : Tree.Tree()->RootItem()->Items())
        n += c->FolderType() == ftBookmarkBar;
    return n;
}

QString BarFolderTitle(const ExchangeBridge::TImportTree& Tree) {
    const TBookmarkItem* bar = Bar(Tree);
    return bar ? bar->Title() : QString();
}

int CountOnBar(const ExchangeBridge::TImportTree& Tree, const QString& URL) {
    const TBookmarkItem* bar = Bar(Tree);
    int n = 0;
    if (bar)
        for (const TBookmarkItem* c : bar->Items())
            n += c->Kind() == bkBookmark && c->URL() == URL;
    return n;
}

QStringList URLsBelow(void* Item) {
    QStringList out;
    std::function<void(const TBookmarkItem*)> walk = [&](const TBookmarkItem* item) {
        for (const TBookmarkItem* c : item->Items()) {
            if (c->Kind() == bkBookmark)
                out << c->URL();
            walk(c);
        }
    };
    walk(static_cast<TBookmarkItem*>(Item));
    return out;
}

int ItemCount(const ExchangeBridge::TImportTree& Tree) {
    const TBookmarkItem* root = Tree.Tree()->RootItem();
    return root->GetCountWithKind(bkFolder, true) + root->GetCountWithKind(bkBookmark, true) +
           root->GetCountWithKind(bkSeparator, true);
}

bool AddFavorite(TFavEntityController& Controller, const QString& Name, const QString& URL) {
    TFavDoc d(CreateEntityGUID());
    d.SetParentID(DBSchema::RootFolderID());
    d.SetName(Name);
    d.SetLink(URL);
    return Controller.StoreFavorite(d);
}

QString PanelFolderName(TFavEntityController& Controller) {
    return Controller.GetBookmarkBarFolderName();
}

FormsTest::FormsTest() = default;
FormsTest::~FormsTest() = default;

void FormsTest::SetUp() {
    SetGlobalLogger(new TLogger(logDir.filePath("debug.log"), logDir.filePath("error.log")));
    savedDataFolder = DataFolder;
    DataFolder = home.file("data/");
    QDir().mkpath(DataFolder);
    UseFreshDatabase(manager, home.file("qrn.fdb"));
    controller = std::make_unique<TFavEntityController>(&manager, &provider);
    options.SetFileName(home.file("options.xml"));
    OptionsManager = &options;
}

void FormsTest::TearDown() {
    OptionsManager = nullptr;
    DataFolder = savedDataFolder;
    LoadLinksOnlyMode = false;
    SetGlobalLogger(nullptr);
}

QString FormsTest::ErrorLogText() const {
    QFile f(logDir.filePath("error.log"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray b = f.readAll().mid(2);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
}

} // namespace formstest
