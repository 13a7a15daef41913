// The favorites window's main area with the default skin: the navigation bar above the root folder
// tabs, each tab holding its folder view, over a favorites database in a temporary folder into
// which a Firefox profile's bookmarks were imported. A folder below a tab is shown, so the bar
// holds a path. Built with the tests, not installed (scripts/skin_gallery_screenshot.sh takes its
// screenshot).
//   quarn_views_tabs_gallery [--places FILE] [--screenshot FILE]
// FILE of --places is a Firefox places.sqlite (the test fixture's by default).
#include "core/db_schema.h"
#include "core/entity_notification.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "skin/default_skin.h"
#include "skin/skin_forms.h"
#include "skin/view_item_renders.h"
#include "skin/view_renders.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "views/navigation_bar.h"
#include "views/root_folder.h"

#include "views/gallery/gallery_shot.h"
#include "views/gallery/root_tabs_gallery_import.h"

#include <QApplication>
#include <cstdio>

namespace {

// The first folder below the root's tabs that has a folder inside it (the deepest path to show).
TGUID NestedFolder(TFavEntityController& controller, const TGUID& root) {
    for (const auto& top : controller.FindChildList(root)) {
        auto* folder = dynamic_cast<TFavFolder*>(top.get());
        if (!folder)
            continue;
        for (const auto& child : controller.FindChildList(folder->ID()))
            if (dynamic_cast<TFavFolder*>(child.get()))
                return child->ID();
    }
    return TGUID();
}

} // namespace

int main(int argc, char** argv) {
    TempHome home; // the database and the browser profile stay in a temporary folder
    QApplication app(argc, argv);
    const QString shotFile = StartGallery(argc, argv);
    QString places = QStringLiteral(QUARN_FIXTURES_DIR "/bookmarks/firefox_used_profile/places.sqlite");
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == u"--places")
            places = QString::fromLocal8Bit(argv[i + 1]);

    const QString dbPath = home.file("gallery.fdb");
    CopyFreshDatabase(dbPath);
    TConnectionManager manager;
    UseGalleryDatabase(manager, dbPath);
    QString error;
    if (!ImportFirefoxProfile(home.path(), places, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        FinishGalleryDatabase();
        return 1;
    }
    const TGUID nested = NestedFolder(*FavEntityController(), DBSchema::RootFolderID());

    TSkinStorage skin;
    if (!LoadGallerySkin(skin)) {
        return 1;
    }

    int code = 0;
    {
        auto form = std::make_unique<TSkinForm>();
        form->Position = poDesigned;
        form->SetCaption(QStringLiteral("Quarn root tabs gallery"));
        form->SetBounds(16, 16, 960, 600);
        form->SetSkinElement(DefaultSkinElement::Form);
        form->SetSkinStorage(&skin);
        const TRect client = form->ClientRect();
        auto* bar = new TNavigationBar(form.get());
        bar->SetSkinElement(DefaultSkinElement::NavigationBar);
        bar->SetSkinStorage(&skin);
        bar->SetBounds(8, 8, client.Width() - 16, bar->Height());
        auto* tabs = new TRootFolder(form.get());
        tabs->SetSkinElement(DefaultSkinElement::PageController);
        tabs->SetSkinStorage(&skin);
        const int top = bar->Top() + bar->Height() + 6;
        tabs->SetBounds(0, top, client.Width(), client.Height() - top);
        tabs->OnFolderChanged = [bar](TObject*, const TGUID& id) { bar->SetFolder(id); };
        tabs->OnFolderRemoved = [bar](TObject*, const TGUID& id) { bar->RemoveFolder(id); };
        bar->OnFolderSelected = [tabs](TNavigationBar*, const TGUID& id) { tabs->ShowFolder(id); };
        tabs->LoadFolders();
        if (!nested.IsNull())
            tabs->ShowFolder(nested);
        form->Show();
        code = ShowGallery(*form, shotFile, false);
    }
    FinalizeSharedObjects();
    FinishGalleryDatabase();
    return code;
}
