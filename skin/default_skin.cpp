#include "skin/default_skin.h"

#include "platform/paths.h"

QStringList DefaultSkinElements() {
    return {DefaultSkinElement::Form,
            DefaultSkinElement::Panel,
            DefaultSkinElement::Button,
            DefaultSkinElement::GlassFormClassic,
            DefaultSkinElement::GlyphButton,
            DefaultSkinElement::ClassicButton,
            DefaultSkinElement::ClassicGlyphButton,
            DefaultSkinElement::PowerButton,
            DefaultSkinElement::IconButton,
            DefaultSkinElement::GradientBand,
            DefaultSkinElement::ImageCard,
            DefaultSkinElement::ShadowCard,
            DefaultSkinElement::TileStrip,
            DefaultSkinElement::PageController,
            DefaultSkinElement::Splitter,
            DefaultSkinElement::ThumbnailControl,
            DefaultSkinElement::ThumbnailStack,
            DefaultSkinElement::ThumbLine,
            DefaultSkinElement::ThumbnailLine,
            DefaultSkinElement::NavigationBar,
            DefaultSkinElement::IconLinkItem,
            DefaultSkinElement::IconFolderItem,
            DefaultSkinElement::ThumbnailLinkItem,
            DefaultSkinElement::ThumbnailsView,
            DefaultSkinElement::StackThumbnailControl,
            DefaultSkinElement::ThumbSingleOptionButton,
            DefaultSkinElement::ThumbCopyLinkButton,
            DefaultSkinElement::ThumbResizeButton,
            DefaultSkinElement::ImageLogo};
}

QString DefaultSkinFileName() {
    return ProgramFolder() + QStringLiteral("skin/BaseSkin.zip");
}
