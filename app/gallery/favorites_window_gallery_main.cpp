// The manager's favorites window as a person sees it without a browser: the manager's start-up in
// the HOME it is given (a throw-away one: scripts/favorites_window_screenshot.sh makes it, with a
// Firefox profile), the Firefox bookmarks imported into its new database through the import code
// (and marked as imported, as the import window does), then the standalone favorites window.
// The start-up's questions for a person (browser integration, first-run page) are left out: no
// one answers them here. With --prepare it stops after the import, leaving the database and the
// settings for the manager (Quarnhive) to start on. Built, not installed.
//
//   quarn_favorites_window_gallery [--screenshot FILE | --prepare]
#include "app/favorites_window.h"
#include "app/gallery/favorites_window_gallery_import.h"
#include "app/main_form.h"
#include "app/program_main.h"
#include "common/db/db_session.h"
#include "core/entity_notification.h"
#include "core/global_texts.h"
#include "core/options_manager.h"
#include "views/gallery/gallery_shot.h"
#include "views/shared_objects.h"

#include <QApplication>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    InitGlobalTexts();
    InitializeSharedObjects();
    int code = 1;
    {
        QApplication app(argc, argv);
        QString shot;
        const QStringList args = QApplication::arguments();
        if (const int at = args.indexOf(QStringLiteral("--screenshot")); at >= 0 && at + 1 < args.size())
            shot = args.at(at + 1);
        const bool prepareOnly = args.contains(QStringLiteral("--prepare"));
        CreateMsgProvider();
        {
            TMainFormServices services = DefaultMainFormServices();
            services.CheckBrowserIntegration = nullptr;
            services.FirstRunTasks = nullptr;
            services.ShowAssistant = nullptr;
            auto form = std::make_unique<TMainForm>(services);
            if (!form->StartupSucceeded()) {
                std::fprintf(stderr, "start-up failed: %s\n", qPrintable(form->StartupError()));
            } else {
                QString error;
                if (!ImportFirefoxBookmarks(&error)) {
                    std::fprintf(stderr, "%s\n", qPrintable(error));
                } else if (OptionsManager) {
                    OptionsManager->WriteBoolean(QStringLiteral("Import\\Done"), true);
                    code = 0;
                }
                if (!prepareOnly) {
                    TFavoritesWindowForm* window = ShowStandaloneFavoritesWindow();
                    code = window ? ShowGallery(*window, shot, false) : 1;
                    CloseStandaloneFavoritesWindow();
                    for (int i = 0; i < 10; ++i)
                        QApplication::processEvents();
                }
            }
            form->FinalizeModules();
        }
        FreeMsgProvider();
        FreeDBConnectionManagers();
    }
    FinalizeSharedObjects();
    FinalizeGlobalTexts();
    return code;
}
