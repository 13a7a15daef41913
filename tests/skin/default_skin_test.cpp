// The default skin (skin/BaseSkin.zip beside the programs) against its catalogue (docs/skin.md):
// it loads without a report, every element and property the skinned controls and forms ask for is
// in both, and every property the skin holds is described.
#include "common/proptree/skin_properties.h"
#include "platform/paths.h"
#include "skin/default_skin.h"
#include "skin/skin_buttons.h"
#include "skin/skin_forms.h"

#include <QFile>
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

// The catalogue: element -> its own properties (with the element it inherits from, if any).
struct TCatalogue {
    std::map<QString, std::set<QString>> Properties;
    std::map<QString, QString> Inherits;
};

TCatalogue ReadCatalogue() {
    TCatalogue c;
    QFile f(QStringLiteral(QUARN_FIXTURES_DIR "/../../docs/skin.md"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << "docs/skin.md";
    const QRegularExpression element(QStringLiteral("^### Element `([^`]+)`"));
    const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\|"));
    const QRegularExpression inherits(QStringLiteral("^Inherits from `([^`]+)`"));
    QString current;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (const auto m = element.match(line); m.hasMatch()) {
            current = m.captured(1);
            c.Properties[current];
        } else if (line.startsWith(QLatin1String("## "))) {
            current.clear();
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
        // The skin engine's own controls and forms on their default elements, skinned and painted.
        TSkinForm form;
        form.SetBounds(0, 0, 320, 200);
        TSkinPanel panel(&form);
        panel.SetBounds(10, 10, 200, 120);
        TSkinButtonWE button(&panel);
        button.SetBounds(10, 10, 90, 28);
        button.SetCaption("OK");
        TSkinGlyphButton glyph(&panel);
        glyph.SetBounds(110, 10, 28, 28);
        panel.SetSkinElement(DefaultSkinElement::Panel);
        button.SetSkinElement(DefaultSkinElement::Button);
        glyph.SetSkinElement(DefaultSkinElement::Button);
        form.SetSkinElement(DefaultSkinElement::Form);
        form.SetSkinStorage(&storage);
        panel.SetSkinStorage(&storage);
        form.PaintToImage();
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
        EXPECT_TRUE(CatalogueHas(catalogue, element, property))
            << "docs/skin.md lacks " << element.toStdString() << "." << property.toStdString();
        EXPECT_NE(TSkinElementsHelper(element, &storage).FindProperty(property), nullptr)
            << "the skin lacks " << element.toStdString() << "." << property.toStdString();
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
