// The assistant with the default skin and the installed language files, for a look at it.
// Built but not installed.
//   quarn_assistant_gallery [--screenshot FILE] [--language FILE]
// --language applies that file of the languages folder (Russian.ini, say) instead of the chosen one.
// With --screenshot the program saves what the screen shows once the window is up, and ends.
#include "app/assistant_form.h"
#include "core/global_texts.h"
#include "skin/skin_forms.h"
#include "skin/skin_render.h"
#include "views/gallery/gallery_shot.h"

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

    auto form = std::make_unique<TAssistantForm>(&skin);
    form->Position = poDesigned;
    form->SetBounds(24, 24, 544, 388);
    form->Show();

    const int code = ShowGallery(*form, shotFile, false, QRect(0, 0, 620, 460));
    form.reset();
    FinalizeSharedObjects();
    return code;
}
