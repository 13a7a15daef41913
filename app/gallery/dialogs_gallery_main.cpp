// The manager's small dialogs side by side with the default skin and the installed language
// files: the About window, the thumbnail options dialog, the new search button dialog and the
// message that can be silenced.
// Built but not installed (scripts/dialogs_gallery_screenshot.sh takes its screenshot).
//   quarn_dialogs_gallery [--screenshot FILE] [--language FILE]
// --language applies that file of the languages folder (Russian.ini, say) instead of the chosen one.
// With --screenshot the program saves what the screen shows once the windows are up, and ends.
#include "app/about_form.h"
#include "app/message_dialogs.h"
#include "app/search_buttons_add_form.h"
#include "core/global_texts.h"
#include "skin/skin_forms.h"
#include "skin/skin_render.h"
#include "views/gallery/gallery_shot.h"
#include "views/thumbnail_options_form.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString shotFile = StartGallery(argc, argv);

    InitGlobalTexts();
    LoadLanguageFiles();
    if (!ApplyGalleryLanguage(argc, argv))
        return 1;
    TSkinStorage skin;
    if (!LoadGallerySkin(skin))
        return 1;

    auto about = std::make_unique<TAboutForm>();
    about->Position = poDesigned;
    about->SetBounds(16, 16, 531, 352);
    about->Show();

    auto thumb = std::make_unique<TThumbnailOptionsForm>(&skin);
    thumb->Position = poDesigned;
    thumb->SetBounds(560, 16, 457, 209);
    thumb->edAddress->SetText(QStringLiteral("https://www.debian.org/"));
    thumb->chkThumbAuto->SetChecked(false);
    thumb->edThumCustomImage->SetText(QStringLiteral("/home/user/Pictures/debian.png"));
    thumb->edHeader->SetText(QStringLiteral("Debian"));
    thumb->Show();

    auto search = std::make_unique<TSearchButtonsAddForm>(&skin);
    search->Position = poDesigned;
    search->SetBounds(560, 250, 489, 187);
    search->edCaption->SetText(QStringLiteral("Debian packages"));
    search->Show();

    auto message = std::make_unique<TMessageWithOptionForm>();
    message->Position = poDesigned;
    message->SetBounds(16, 400, 598, 193);
    message->SetCaption(QStringLiteral("Quarn Favorites"));
    // The question the integration check asks, as the program words it.
    message->lblMessage->SetCaption(
        FormatGlobalText(GlobalText(QStringLiteral("Strings"), 25), QStringLiteral("Firefox")));
    message->Show();

    const int code = ShowGallery(*message, shotFile, false);
    message.reset();
    search.reset();
    thumb.reset();
    about.reset();
    FinalizeSharedObjects();
    return code;
}
