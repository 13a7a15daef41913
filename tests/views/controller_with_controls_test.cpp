// The favorites controller and the control layer in one source: a favorite written and read back
// through the controller places a control; the controls and the index's text model share one
// object root.
#include "core/db_schema.h"
#include "core/fav_entity_controller.h"
#include "fav_test_db.h"
#include "ui/controls.h"

#include <gtest/gtest.h>
#include <memory>
#include <type_traits>

namespace {

static_assert(std::is_base_of_v<TObject, TControl>);
static_assert(std::is_base_of_v<TObject, TDocument>);

TEST(ControllerWithControls, StoredFavoritePlacesAControl) {
    TFavTestDb db;
    TFavDoc doc(CreateEntityGUID());
    doc.SetParentID(DBSchema::RootFolderID());
    doc.SetName(QStringLiteral("Страница 1"));
    doc.SetLink(QStringLiteral("http://example.org/a"));
    doc.SetPosRect({12, 34, 160, 120});
    ASSERT_TRUE(FavEntityController()->StoreFavorite(doc));

    std::unique_ptr<TAbstractEntity> loaded = FavEntityController()->FindById(doc.ID(), true);
    auto* fav = dynamic_cast<TFavDoc*>(loaded.get());
    ASSERT_NE(fav, nullptr);
    EXPECT_EQ(fav->Link(), QStringLiteral("http://example.org/a"));

    TGraphicControl control;
    control.Name = fav->Name();
    const TGPRect r = fav->PosRect();
    control.SetBounds(r.X, r.Y, r.Width, r.Height);
    EXPECT_EQ(control.Name, QStringLiteral("Страница 1"));
    EXPECT_EQ(control.BoundsRect(), TRect(12, 34, 172, 154));
}

} // namespace
