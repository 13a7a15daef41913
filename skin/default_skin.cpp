#include "skin/default_skin.h"

#include "platform/paths.h"

QStringList DefaultSkinElements() {
    return {DefaultSkinElement::Form, DefaultSkinElement::Panel, DefaultSkinElement::Button,
            DefaultSkinElement::GlassFormClassic};
}

QString DefaultSkinFileName() {
    return ProgramFolder() + QStringLiteral("skin/BaseSkin.zip");
}
