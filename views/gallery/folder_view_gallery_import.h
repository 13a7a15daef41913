#pragma once
// The folder view gallery's favorites (see folder_view_gallery_import.cpp).
#include "platform/guid.h"

#include <QString>

// Imports the Firefox store fixture's bookmarks through a profile made below Home into the
// program's favorites controller's database and gives every bookmark a page picture; Work is the
// imported "Work" folder (null when there is none). False with Error when a step failed.
bool ImportGalleryFavorites(const QString& Home, TGUID& Work, QString& Error);
