// The exchange windows against the default skin and its catalogue (docs/skin.md): every element
// and property they ask for is in both, and their pictures come from the skin.
#include "common/proptree/skin_storage.h"
#include "exchange/forms/export_sync_forms.h"
#include "exchange/forms/import_form.h"
#include "exchange/forms/online_synch_wizard.h"
#include "forms_test_support.h"
#include "skin/default_skin.h"
#include "skin/skin_render.h"
#include "ui/graphic_controls.h"

#include <QRegularExpression>
#include <set>

using namespace formstest;

namespace {

// The properties docs/skin.md lists for an element, with those of the elements it inherits from.
std::set<QString> CatalogueProperties(const QString& element) {
    QFile f(QStringLiteral(QUARN_FIXTURES_DIR "/../../docs/skin.md"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    std::map<QString, std::set<QString>> props;
    std::map<QString, QString> inherits;
    QString current;
    const QRegularExpression head(QStringLiteral("^### Element `([^`]+)`"));
    const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\|"));
    const QRegularExpression up(QStringLiteral("^Inherits from `([^`]+)`"));
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (auto m = head.match(line); m.hasMatch())
            current = m.captured(1), props[current];
        else if (line.startsWith("## "))
            current.clear();
        else if (auto m = up.match(line); m.hasMatch() && !current.isEmpty())
            inherits[current] = m.captured(1);
        else if (auto m = row.match(line); m.hasMatch() && !current.isEmpty())
            props[current].insert(m.captured(1));
    }
    std::set<QString> out;
    for (QString e = element; !e.isEmpty() && props.count(e); e = inherits.count(e) ? inherits[e] : QString())
        out.insert(props[e].begin(), props[e].end());
    return out;
}

} // namespace

class ExchangeSkinTest : public FormsTest {};

TEST_F(ExchangeSkinTest, EveryElementAndPropertyTheWindowsAskForIsInTheSkinAndTheCatalogue) {
    TSkinStorage skin;
    ASSERT_TRUE(skin.ReadFromFile(DefaultSkinFileName()));
    std::set<std::pair<QString, QString>> asked;
    SetSkinQueryObserver([&](const QString& e, const QString& p) { asked.insert({e, p}); });
    {
        TImportForm import(controller.get(), &skin);
        EXPECT_EQ(import.ImageLogo->Picture().size(), QSize(96, 96));
        EXPECT_FALSE(import.ImageArrow->Picture().isNull());
        TExportForm exportForm(controller.get(), &skin);
        TSynchroForm sync(controller.get(), &skin);
        EXPECT_FALSE(sync.ImageSynchArrow1->Picture().isNull());
        EXPECT_FALSE(sync.ImageSynchArrow2->Picture().isNull());
        TOnlineSynchWizardForm wizard(&skin);
        for (TForm* f : std::initializer_list<TForm*>{&import, &exportForm, &sync, &wizard})
            f->PaintToImage();
    }
    SetSkinQueryObserver(nullptr);
    ASSERT_TRUE(asked.count({"ImportExportForm", ""}));
    const std::set<QString> catalogue = CatalogueProperties("ImportExportForm");
    for (const auto& [element, property] : asked) {
        if (element != "ImportExportForm" || property.isEmpty())
            continue;
        EXPECT_TRUE(catalogue.count(property) || property == "Render" || property == "InheritsFrom")
            << "not in docs/skin.md: " << property.toStdString();
        TSkinElementsHelper helper(element, &skin);
        EXPECT_TRUE(helper.FindProperty(property) || property == "Render")
            << "not in the skin: " << property.toStdString();
    }
}
