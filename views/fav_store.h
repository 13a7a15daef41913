#pragma once
// The favorites database as the view controls use it: the program's favorites controller behind a
// few calls. Every call does nothing (false) without a controller; the controller logs its own
// failures.
#include "platform/guid.h"

#include <memory>

class TFavEntity;

bool HasFavController();
// Inserts or updates; true when written.
bool StoreFav(TFavEntity& Entity);
// Reloads the entity in place from its live row (unchanged when the row is gone or deleted).
void RefreshFav(TFavEntity& Entity);
// Loads the deferred columns (the page picture) into the entity.
void LoadFavDeferredFields(TFavEntity& Entity);
// The live favorite with this ID, read without its deferred columns; none when there is no live
// row (or no controller).
std::unique_ptr<TFavEntity> FindFav(const TGUID& ID);
// Soft-deletes a favorite and everything under it; true when done.
bool DeleteFavByID(const TGUID& ID);
