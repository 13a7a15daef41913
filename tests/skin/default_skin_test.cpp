// The default skin (skin/BaseSkin.zip beside the programs) against its catalogue (docs/skin.md):
// it loads without a report, every element and property the skinned controls and forms ask for is
// in both, and every property the skin holds is described.
#include "common/proptree/skin_properties.h"
#include "platform/paths.h"
#include "skin/basic_renders.h"
#include "skin/default_skin.h"
#include "skin/page_controller_renders.h"
#include "skin/skin_buttons.h"
#include "skin/skin_forms.h"
#include "skin/skin_page_controller.h"
#include "skin/splitter_render.h"
#include "skin/view_item_renders.h"
#include "skin/view_renders.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

class TCollectingBox : public ISkinStorageMessageBox {
public:
    QStringList Reports;
    void Show(const QString&, const QString& Text, TSkinMessageIcon) override { Reports << Text; }
};

// The catalogue: element -> its own properties (with the element it inherits from, if any), and
// render -> the properties it reads that an element may leave out ("*": every render).
struct TCatalogue {
    std::map<QString, std::set<QString>> Properties;
    std::map<QString, QString> Inherits;
    std::map<QString, std::set<QString>> RenderProperties;
};

TCatalogue ReadCatalogue() {
    TCatalogue c;
    QFile f(QStringLiteral(QUARN_FIXTURES_DIR "/../../docs/skin.md"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << "docs/skin.md";
    const QRegularExpression element(QStringLiteral("^### Element `([^`]+)`"));
    const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\|"));
    const QRegularExpression inherits(QStringLiteral("^Inherits from `([^`]+)`"));
    const QRegularExpression render(QStringLiteral("^### Render `([^`]+)`"));
    const QRegularExpression names(QStringLiteral("^\\| (`[^|]+`) \\|"));
    QString current, currentRender;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (const auto m = element.match(line); m.hasMatch()) {
            current = m.captured(1);
            currentRender.clear();
            c.Properties[current];
        } else if (const auto m = render.match(line); m.hasMatch()) {
            current.clear();
            currentRender = m.captured(1);
        } else if (line.startsWith(QLatin1String("### Every render"))) {
            current.clear();
            currentRender = QStringLiteral("*");
        } else if (line.startsWith(QLatin1String("## ")) || line.startsWith(QLatin1String("### "))) {
            current.clear();
            currentRender.clear();
        } else if (const auto m = names.match(line); m.hasMatch() && !currentRender.isEmpty()) {
            // A render's row may name several properties: "| `A`, `B` | ...".
            const QRegularExpression name(QStringLiteral("`([^`]+)`"));
            for (auto it = name.globalMatch(m.captured(1)); it.hasNext();)
                c.RenderProperties[currentRender].insert(it.next().captured(1));
        } else if (const auto m = inherits.match(line); m.hasMatch() && !current.isEmpty()) {
            c.Inherits[current] = m.captured(1);
        } else if (const auto m = row.match(line); m.hasMatch() && !current.isEmpty()) {
            c.Properties[current].insert(m.captured(1));
        }
    }
    return c;
}

bool CatalogueHas(const TCatalogue& c, QString element, const QString& property) {
    for (int steps = 0; steps < 32 && !element.isEmpty(); ++steps) {
        const auto it = c.Properties.find(element);
        if (it == c.Properties.end())
            return false;
        if (it->second.count(property))
            return true;
        const auto up = c.Inherits.find(element);
        element = up == c.Inherits.end() ? QString() : up->second;
    }
    return false;
}

struct DefaultSkinFixture : ::testing::Test {
    std::shared_ptr<TCollectingBox> box = std::make_shared<TCollectingBox>();
    TSkinStorage storage;
    void SetUp() override {
        SetSkinStorageMessageBox(box);
        SetSkinStorageMessageBoxesWanted(true);
        ASSERT_TRUE(QFile::exists(DefaultSkinFileName())) << DefaultSkinFileName().toStdString();
        ASSERT_TRUE(storage.ReadFromFile(DefaultSkinFileName()));
        InitializeSkinRenderPool();
        RegisterBasicRenders();
        RegisterPageControllerRenders();
        RegisterSplitterRender();
        RegisterViewRenders();
        RegisterViewItemRenders();
    }
    void TearDown() override {
        FinalizeSkinRenderPool();
        SetSkinStorageMessageBox(nullptr);
        SetSkinQueryObserver(nullptr);
    }
};

} // namespace

TEST_F(DefaultSkinFixture, LoadsWithoutAReportAndItsPicturesDecode) {
    EXPECT_TRUE(box->Reports.isEmpty()) << box->Reports.join("; ").toStdString();
    ASSERT_NE(storage.RootSkinElement(), nullptr);
    for (const QString& name : DefaultSkinElements())
        EXPECT_NE(storage.RootSkinElement()->FindChildByName(name), nullptr) << name.toStdString();
    TSkinElementsHelper glass(QStringLiteral("GlassFormClassic"), &storage);
    auto* bmp = glass.FindProperty(QStringLiteral("DrawBitmap"));
    ASSERT_NE(bmp, nullptr);
    const QImage pic = bmp->GetAsCreateBitmap();
    ASSERT_FALSE(pic.isNull());
    EXPECT_EQ(pic.pixel(0, 0) & 0xFFFFFF, 0xFF00FFu); // the key colour outside the round corner
}

TEST_F(DefaultSkinFixture, EveryElementAndPropertyAskedForIsInTheCatalogueAndTheSkin) {
    std::set<std::pair<QString, QString>> asked;
    SetSkinQueryObserver([&](const QString& element, const QString& property) {
        asked.insert({element, property});
    });
    {
        // The skin engine's own controls and forms on their default elements, skinned by the real
        // renders and painted; every element with a render also on a panel and on a glyph button
        // that has a picture and a hot picture, so each render reads all it reads.
        TSkinForm form;
        form.SetBounds(0, 0, 320, 200);
        TSkinPanel panel(&form);
        panel.SetBounds(10, 10, 200, 120);
        TSkinButtonWE button(&panel);
        button.SetBounds(10, 10, 90, 28);
        button.SetCaption("OK");
        panel.SetSkinElement(DefaultSkinElement::Panel);
        button.SetSkinElement(DefaultSkinElement::Button);
        form.SetSkinElement(DefaultSkinElement::Form);
        const QImage picture(16, 16, QImage::Format_ARGB32_Premultiplied);
        std::vector<std::unique_ptr<TControl>> controls;
        for (const QString& name : DefaultSkinElements()) {
            TSkinProperty* render =
                TSkinElementsHelper(name, &storage).FindProperty(QStringLiteral("Render"));
            if (!render)
                continue;
            // Each element on the kind of control its render draws: a page controller with two tabs,
            // a splitter, else a panel and a glyph button.
            const QString kind = render->GetAsWideString();
            if (kind.contains(QLatin1String("PageController"))) {
                auto t = std::make_unique<TSkinPageController>(&panel);
                t->SetBounds(10, 90, 180, 28);
                TSkinPage* page = t->AddPage();
                page->AddTab("One");
                page->AddTab("Two");
                t->SetActivePage(0, true);
                t->SetSkinElement(name);
                controls.push_back(std::move(t));
            } else if (kind == u"ClassicThumbnailControlRender") {
                auto v = std::make_unique<TThumbnailLook>(&panel);
                v->SetBounds(10, 10, 120, 100);
                v->ShowLink = v->ShowName = v->ShowPicture = true;
                v->ImageRect = TRect(4, 4, 116, 70);
                v->SetSkinElement(name);
                controls.push_back(std::move(v));
            } else if (kind == u"ThumbnailStackRender") {
                auto v = std::make_unique<TThumbnailStackLook>(&panel);
                v->SetSkinElement(name);
                controls.push_back(std::move(v));
            } else if (kind == u"ThumbnailLineRender") {
                auto v = std::make_unique<TThumbLineLook>(&panel);
                v->SetSkinElement(name);
                controls.push_back(std::move(v));
            } else if (kind == u"NavigationBarRender") {
                auto v = std::make_unique<TNavigationBarLook>(&panel);
                v->SetSkinElement(name);
                controls.push_back(std::move(v));
            } else if (kind == u"IconLinkControlRender" || kind == u"IconFolderControlRender" ||
                       kind == u"ThumbnailLinkControlRender") {
                auto v = std::make_unique<TViewItemLook>(&panel);
                v->SetBounds(10, 10, 100, 80);
                v->SetSkinElement(name);
                controls.push_back(std::move(v));
            } else if (kind == u"SplitterRender") {
                auto s = std::make_unique<TSkinSplitter>(&panel);
                s->SetSkinElement(name);
                controls.push_back(std::move(s));
            } else {
                auto p = std::make_unique<TSkinPanel>(&panel);
                p->SetBounds(10, 50, 60, 30);
                p->SetSkinElement(name);
                auto g = std::make_unique<TSkinGlyphButton>(&panel);
                g->SetBounds(80, 50, 60, 30);
                g->SetCaption("OK");
                g->SetPicture(&picture);
                g->SetHotPicture(&picture);
                g->SetSkinElement(name);
                controls.push_back(std::move(p));
                controls.push_back(std::move(g));
            }
        }
        form.SetSkinStorage(&storage);
        panel.SetSkinStorage(&storage);
        form.PaintToImage();
        controls.clear();
        TSkinGlassFormClassic glass(&form);
        glass.SetSkinElement(DefaultSkinElement::GlassFormClassic);
        glass.SetSkinStorage(&storage);
        glass.SetOwnerBounds(0, 0, 320, 200);
        glass.PaintToImage();
    }
    SetSkinQueryObserver(nullptr);
    const TCatalogue catalogue = ReadCatalogue();
    std::set<QString> elements;
    for (const auto& [element, property] : asked)
        elements.insert(element);
    for (const QString& name : DefaultSkinElements())
        EXPECT_TRUE(elements.count(name)) << "no control asked for " << name.toStdString();
    for (const auto& [element, property] : asked) {
        EXPECT_TRUE(catalogue.Properties.count(element))
            << "docs/skin.md lacks the element " << element.toStdString();
        EXPECT_NE(storage.RootSkinElement()->FindChildByName(element), nullptr)
            << "the skin lacks the element " << element.toStdString();
        if (property.isEmpty())
            continue;
        // A property the element describes must be in the skin; one it leaves out must be one its
        // render reads with a default, as the catalogue's render section says.
        if (CatalogueHas(catalogue, element, property)) {
            EXPECT_NE(TSkinElementsHelper(element, &storage).FindProperty(property), nullptr)
                << "the skin lacks " << element.toStdString() << "." << property.toStdString();
            continue;
        }
        TSkinProperty* render = TSkinElementsHelper(element, &storage).FindProperty(QStringLiteral("Render"));
        const QString renderName = render ? render->GetAsWideString() : QString();
        auto optional = [&](const QString& r) {
            const auto it = catalogue.RenderProperties.find(r);
            return it != catalogue.RenderProperties.end() && it->second.count(property) > 0;
        };
        EXPECT_TRUE(optional(renderName) || optional(QStringLiteral("*")))
            << "neither docs/skin.md nor the skin has " << element.toStdString() << "."
            << property.toStdString() << " (render " << renderName.toStdString() << ")";
    }
    // And the other way round: every element and property of the skin is described, and the
    // catalogue's inheritance is the skin's.
    TSkinElement* root = storage.RootSkinElement();
    for (int i = 0; i < root->ChildsCount(); ++i) {
        TSkinElement* e = root->GetChild(i);
        const QString name = e->SkinName();
        ASSERT_TRUE(catalogue.Properties.count(name))
            << "docs/skin.md lacks the element " << name.toStdString();
        for (int j = 0; j < e->PropertiesCount(); ++j) {
            const QString p = e->GetProperty(j)->PropertyName();
            if (p == u"InheritsFrom") {
                const auto it = catalogue.Inherits.find(name);
                EXPECT_TRUE(it != catalogue.Inherits.end() &&
                            it->second == e->GetProperty(j)->GetAsWideString())
                    << name.toStdString() << " inherits differently in docs/skin.md";
                continue;
            }
            EXPECT_TRUE(catalogue.Properties.at(name).count(p))
                << "docs/skin.md does not describe " << name.toStdString() << "." << p.toStdString();
        }
    }
}

TEST_F(DefaultSkinFixture, FormLoadsItsElementFromTheDefaultSkin) {
    TSkinForm form;
    int assigned = 0;
    form.OnSkinAssign = [&](TObject*) { ++assigned; };
    form.SetSkinStorage(&storage);
    form.SetSkinElement(DefaultSkinElement::Form);
    EXPECT_EQ(assigned, 1);
    ASSERT_NE(form.ElementsHelper(), nullptr);
    EXPECT_EQ(TColor(form.Color), RGB(0xF6, 0xF7, 0xF9));
    EXPECT_FALSE(form.AlphaBlend());
    EXPECT_FALSE(form.TransparentColor());
    const QImage shot = form.PaintToImage();
    EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFF, 0xF6F7F9u);
}

namespace {

bool Near(QRgb a, QRgb b, int tolerance = 8) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// How many pixels an edge takes along row y, going right from x: from the first pixel that is no
// longer the background to where the fill begins and stays (four pixels in a row): a hard edge
// takes 0 or 1, a blurred one more, and so does the halo that sharpening leaves beside it.
int EdgeWidth(const QImage& shot, int y, int x, QRgb fill) {
    const QRgb background = shot.pixel(x, y);
    while (x < shot.width() && Near(shot.pixel(x, y), background))
        ++x;
    const int start = x;
    const auto settled = [&](int at) {
        for (int i = at; i < at + 4; ++i)
            if (i >= shot.width() || !Near(shot.pixel(i, y), fill))
                return false;
        return true;
    };
    while (x < shot.width() && !settled(x))
        ++x;
    return x < shot.width() ? x - start : -1;
}

} // namespace

TEST_F(DefaultSkinFixture, AFolderPictureAtTileSizeIsAsSharpAsTheSkinsOtherPictures) {
    // A folder tile as large as the view's tiles, drawn by its render on a small canvas.
    TSkinProperty* tile = TSkinElementsHelper(QStringLiteral("ThumbnailsView"), &storage)
                              .FindProperty(QStringLiteral("ThumbnailSize"));
    ASSERT_NE(tile, nullptr);
    const QSize tileSize = tile->GetAsSize();
    TSkinForm form;
    form.SetBounds(0, 0, tileSize.width() + 20, tileSize.height() + 110);
    TViewItemLook folder(&form);
    folder.SetBounds(0, 0, tileSize.width(), tileSize.height());
    // The product's mark, drawn at its own size beside it.
    TSkinPanel logo(&form);
    logo.SetBounds(0, tileSize.height() + 4, 96, 96);
    form.SetSkinStorage(&storage);
    folder.SetSkinStorage(&storage);
    folder.SetSkinElement(QStringLiteral("IconFolderItem"));
    logo.SetSkinStorage(&storage);
    logo.SetSkinElement(QStringLiteral("ImageLogo"));
    ASSERT_NE(folder.SkinRender(), nullptr);
    ASSERT_NE(logo.SkinRender(), nullptr);
    const QImage shot = form.PaintToImage();

    // A row through the folder's front sheet, from the tile's left edge: the folder is shown large
    // (most of the tile's width) and its edge is a hard one.
    const int row = tileSize.height() / 2;
    const QRgb front = shot.pixel(tileSize.width() / 2, row);
    EXPECT_TRUE(Near(front, qRgb(0x9C, 0xBB, 0xF5))) << std::hex << front;
    int filled = 0;
    for (int x = 0; x < tileSize.width(); ++x)
        filled += Near(shot.pixel(x, row), front) ? 1 : 0;
    EXPECT_GT(filled, tileSize.width() * 3 / 4);
    const int folderEdge = EdgeWidth(shot, row, 1, front);
    // The same across the mark's left edge, where it is plain blue.
    const int logoRow = logo.Top() + 30;
    const int logoEdge = EdgeWidth(shot, logoRow, 0, shot.pixel(logo.Left() + 12, logoRow));
    ASSERT_GE(logoEdge, 0);
    ASSERT_GE(folderEdge, 0);
    EXPECT_LE(logoEdge, 1);
    EXPECT_LE(folderEdge, logoEdge + 1)
        << "the folder's edge is " << folderEdge << " pixels wide, the mark's " << logoEdge;
}

TEST_F(DefaultSkinFixture, AFolderPictureScaledIsSmoothedNotStairStepped) {
    // A folder tile as large as the view's tiles draws the picture at half its size.
    auto distinctColours = [&] {
        TSkinForm form;
        form.SetBounds(0, 0, 240, 220);
        TViewItemLook item(&form);
        item.SetBounds(0, 0, 200, 180);
        form.SetSkinStorage(&storage);
        item.SetSkinStorage(&storage);
        item.SetSkinElement(QStringLiteral("IconFolderItem"));
        EXPECT_NE(item.SkinRender(), nullptr);
        const QImage shot = form.PaintToImage();
        std::set<QRgb> colours;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x)
                colours.insert(shot.pixel(x, y));
        return colours.size();
    };
    const size_t asShipped = distinctColours();
    // The same tile with the picture's nearest pixels picked: the stair-stepped look.
    TSkinElement* folder = storage.RootSkinElement()->FindChildByName(QStringLiteral("IconFolderItem"));
    ASSERT_NE(folder, nullptr);
    auto* mode = TSkinElementsHelper(QStringLiteral("IconFolderItem"), &storage)
                     .FindProperty(QStringLiteral("ResamleType"));
    ASSERT_NE(mode, nullptr) << "the folder picture names its resampling";
    mode->SetAsWideString(QStringLiteral("NearestNeighbor"));
    const size_t repeated = distinctColours();
    // Smoothing blends neighbouring pixels into new colours along every edge of the folder.
    EXPECT_GT(asShipped, repeated + 50) << asShipped << " against " << repeated;
}
