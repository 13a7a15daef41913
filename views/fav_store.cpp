#include "views/fav_store.h"

#include "core/fav_entity_controller.h"

bool HasFavController() {
    return FavEntityController() != nullptr;
}

bool StoreFav(TFavEntity& Entity) {
    TFavEntityController* controller = FavEntityController();
    return controller && controller->StoreFavorite(Entity);
}

void RefreshFav(TFavEntity& Entity) {
    TFavEntityController* controller = FavEntityController();
    if (!controller)
        return;
    // The controller reloads in place and never replaces or frees the entity it is given; the
    // entity stays its owner's.
    std::unique_ptr<TAbstractEntity> held(&Entity);
    controller->Refresh(held);
    (void)held.release();
}

void LoadFavDeferredFields(TFavEntity& Entity) {
    if (TFavEntityController* controller = FavEntityController())
        controller->LoadDeferredFields(Entity);
}

std::unique_ptr<TFavEntity> FindFav(const TGUID& ID) {
    TFavEntityController* controller = FavEntityController();
    if (!controller)
        return nullptr;
    std::unique_ptr<TAbstractEntity> found = controller->FindById(ID);
    auto* fav = dynamic_cast<TFavEntity*>(found.get());
    if (!fav)
        return nullptr;
    (void)found.release();
    return std::unique_ptr<TFavEntity>(fav);
}

bool DeleteFavByID(const TGUID& ID) {
    TFavEntityController* controller = FavEntityController();
    return controller && controller->DeleteByID(ID);
}
