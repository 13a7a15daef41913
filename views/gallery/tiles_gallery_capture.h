#pragma once
// The favorites of the tiles gallery: a favorites database in the current home folder and pages of
// a loopback web site captured into it through the page capture pool and the real page-render
// service. Kept apart from the control headers (the controller's index headers and the control
// layer both name a class TObject).
#include "core/fav_entity.h"
#include "platform/guid.h"

#include <memory>

#include <QString>
#include <vector>

// Serves the pages, stores one bookmark per page, captures them and waits (handling events) until
// every capture has ended or the limit passed. The program's favorites controller and notice
// provider stay installed until FinishGalleryFavorites. False with a message on failure.
bool CaptureGalleryFavorites(std::vector<TGUID>& ids, QString& error, int limitMs = 180000);
// The stored favorite with its page picture, or none.
std::unique_ptr<TFavEntity> LoadGalleryFavorite(const TGUID& id);
void FinishGalleryFavorites();
