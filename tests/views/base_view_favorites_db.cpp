#include "base_view_favorites_db.h"

#include "common/db/db_session.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "support/favdb_test_support.h"

#include <QDir>
#include <gtest/gtest.h>

struct TFolderTestDb::TImpl {
    QString SavedDataFolder;
    TConnectionManager Manager;
    TEntityProvider Provider;
    std::unique_ptr<TFavEntityController> Controller;
    TGUID Root;
};

TFolderTestDb::TFolderTestDb(const QString& folder) : FImpl(std::make_unique<TImpl>()) {
    FImpl->SavedDataFolder = DataFolder;
    DataFolder = folder + "/data/";
    QDir().mkpath(DataFolder);
    UseFreshDatabase(FImpl->Manager, folder + "/qrn.fdb");
    FImpl->Controller = std::make_unique<TFavEntityController>(&FImpl->Manager, &FImpl->Provider);
    std::unique_ptr<TFavFolder> root = FImpl->Controller->FindSpecialFolder(fetFavRootFolder);
    EXPECT_NE(root, nullptr);
    if (root)
        FImpl->Root = root->ID();
}

TFolderTestDb::~TFolderTestDb() {
    FImpl->Controller.reset();
    DataFolder = FImpl->SavedDataFolder;
}

TGUID TFolderTestDb::Root() const {
    return FImpl->Root;
}

namespace {
template <class T> TGUID Store(TFavEntityController& controller, const TGUID& parent, const QString& name) {
    T entity(CreateEntityGUID());
    entity.SetParentID(parent);
    entity.SetName(name);
    EXPECT_TRUE(controller.StoreFavorite(entity));
    return entity.ID();
}
} // namespace

TGUID TFolderTestDb::AddFolder(const TGUID& parent, const QString& name) {
    return Store<TFavFolder>(*FImpl->Controller, parent, name);
}

TGUID TFolderTestDb::AddDoc(const TGUID& parent, const QString& name) {
    return Store<TFavDoc>(*FImpl->Controller, parent, name);
}

bool TFolderTestDb::Delete(const TGUID& id) {
    return FImpl->Controller->DeleteByID(id);
}

bool TFolderTestDb::Children(const TGUID& folder, std::vector<std::pair<TGUID, QString>>& out) const {
    out.clear();
    TEntitySet children;
    if (!FImpl->Controller->ReadChildList(folder, children, {QStringLiteral("POS_NUM")}))
        return false;
    for (const auto& child : children)
        if (auto* fav = dynamic_cast<TFavEntity*>(child.get()))
            out.emplace_back(fav->ID(), fav->Name());
    return true;
}
