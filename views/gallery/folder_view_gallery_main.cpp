// The favorites folder view with the default skin over a favorites database in a temporary folder,
// filled by importing the bookmarks of a used Firefox profile (the store fixture) the way the
// program imports them. Every bookmark gets a page picture drawn here that looks like a captured
// page (no page is fetched). One view shows the favorites root, a second one the imported "Work"
// folder with one tile hot (its option buttons shown) and one folder tile highlighted as a drop
// target. Built with the tests, not installed.
//   quarn_folder_view_gallery [--screenshot FILE]
// With --screenshot the program saves what the screen shows once the window is up, and ends.
#include "common/db/db_session.h"
#include "core/db_schema.h"
#include "core/db_upgrade.h"
#include "core/entity_notification.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "skin/default_skin.h"
#include "skin/skin_forms.h"
#include "skin/view_item_renders.h"
#include "skin/view_renders.h"
#include "views/fav_drag_drop.h"
#include "views/fav_view.h"
#include "views/thumbnail_item_control.h"

#include "views/gallery/folder_view_gallery_import.h"
#include "views/gallery/gallery_shot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

bool Settled(TFavView& view, int count) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (view.Items->Count() >= count && (!view.Loader->Current || view.Loader->Current->Finished()))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // The Firefox profile, the database and everything the program writes stay in a temporary HOME.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    const QString shotFile = StartGallery(argc, argv);

    const QString dbPath = home.filePath(QStringLiteral("gallery.fdb"));
    TDBInitializationContext context;
    if (!DBInitialization(dbPath, context)) {
        std::fprintf(stderr, "no database could be made in %s\n", qPrintable(home.path()));
        return 1;
    }
    TConnectionManager manager;
    UseGalleryDatabase(manager, dbPath);
    auto finish = [&](int code) {
        FinishGalleryDatabase();
        return code;
    };
    TGUID work;
    QString error;
    if (!ImportGalleryFavorites(home.path(), work, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return finish(1);
    }
    const TGUID root = DBSchema::RootFolderID();

    TSkinStorage skin;
    if (!LoadGallerySkin(skin)) {
        return finish(1);
    }

    int code = 0;
    {
        auto form = std::make_unique<TSkinForm>();
        form->Position = poDesigned;
        form->SetCaption(QStringLiteral("Quarn folder view gallery"));
        form->SetBounds(8, 8, 1256, 860);
        form->SetSkinElement(DefaultSkinElement::Form);
        form->SetSkinStorage(&skin);
        std::vector<TFavThumbnailsView*> views;
        for (const TGUID& folder : {root, work}) {
            auto* view = new TFavThumbnailsView(form.get());
            view->SetSkinElement(DefaultSkinElement::ThumbnailsView);
            view->SetSkinStorage(&skin);
            view->SetBounds(8, views.empty() ? 8 : 430, 1240, 414);
            view->SetFolderID(folder);
            views.push_back(view);
        }
        form->Show();
        for (TFavThumbnailsView* view : views) {
            view->Activate();
            if (!Settled(*view, 1))
                std::fprintf(stderr, "a folder view did not fill\n");
        }
        // The Work folder: its first bookmark hot with its option buttons, its first folder tile
        // highlighted as a drop target.
        TFavThumbnailsView* second = views.back();
        second->Items->Lock();
        bool hot = false, highlighted = false;
        for (const auto& item : second->Items->List) {
            if (auto* tile = dynamic_cast<TViewItemThumbnailControl*>(item->Control()); tile && !hot) {
                tile->Collapsed = false;
                tile->SetThumbRect(tile->FullThumbRect);
                tile->ShowOptionButtons(true);
                hot = true;
            } else if (auto* folderTile = dynamic_cast<TViewItemFolderControl*>(item->Control());
                       folderTile && !highlighted) {
                folderTile->DropHighlight = true;
                folderTile->Invalidate();
                highlighted = true;
            }
        }
        second->Items->Unlock();
        code = ShowGallery(*form, shotFile);
    }
    FinalizeSharedObjects();
    return finish(code);
}
