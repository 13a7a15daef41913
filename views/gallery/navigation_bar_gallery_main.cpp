// The favorites views' real controls with the default skin over a favorites database made in a
// temporary folder: the navigation bar at its normal size and scaled up, with a history behind it
// and a pressed path button. Built but not installed (scripts/skin_gallery_screenshot.sh takes its
// screenshot).
//   quarn_navigation_bar_gallery [--screenshot FILE]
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
#include "skin/view_renders.h"
#include "views/navigation_bar.h"

#include "views/gallery/gallery_shot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString shotFile = StartGallery(argc, argv);

    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("gallery.fdb"));
    TDBInitializationContext context;
    if (!dir.isValid() || !DBInitialization(dbPath, context)) {
        std::fprintf(stderr, "no database could be made in %s\n", qPrintable(dir.path()));
        return 1;
    }
    TConnectionManager manager;
    UseGalleryDatabase(manager, dbPath);
    auto folder = [](const TGUID& parent, const QString& name) {
        TFavFolder f(CreateEntityGUID());
        f.SetParentID(parent);
        f.SetName(name);
        (void)FavEntityController()->StoreFavorite(f);
        return f.ID();
    };
    const TGUID work = folder(DBSchema::RootFolderID(), QStringLiteral("Work"));
    const TGUID projects = folder(work, QStringLiteral("Projects"));
    const TGUID reading = folder(projects, QString::fromUtf8("Reading — Straße"));
    const TGUID news = folder(DBSchema::RootFolderID(), QStringLiteral("News"));

    TSkinStorage skin;
    if (!LoadGallerySkin(skin)) {
        return 1;
    }

    int code = 0;
    {
        auto form = std::make_unique<TSkinForm>();
        form->Position = poDesigned;
        form->SetBounds(16, 16, 720, 160);
        form->SetSkinElement(DefaultSkinElement::Form);
        form->SetSkinStorage(&skin);
        std::vector<TNavigationBar*> bars;
        for (int scale : {16, 24}) {
            auto* bar = new TNavigationBar(form.get());
            bar->SetSkinElement(DefaultSkinElement::NavigationBar);
            bar->SetSkinStorage(&skin);
            bar->SetScaleValue(scale);
            bar->SetBounds(8, bars.empty() ? 12 : 64, 700, bar->Height() * scale / 16);
            bar->OnFolderSelected = [](TNavigationBar* b, const TGUID& id) { b->SetFolder(id); };
            bar->SetFolder(news);
            bar->SetFolder(reading);
            bars.push_back(bar);
        }
        // The second bar: back once, then a press held on the shown folder's parent.
        bars[1]->GoBack();
        bars[1]->GoForward();
        if (bars[1]->PathItems.size() > 2)
            bars[1]->PathItems[bars[1]->PathItems.size() - 2]->Pressed = true;
        form->Show();
        code = ShowGallery(*form, shotFile, false);
    }
    FinalizeSharedObjects();
    FinishGalleryDatabase();
    return code;
}
