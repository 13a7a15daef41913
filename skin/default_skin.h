#pragma once
// The default skin: the archive beside the programs and the elements of it that the skin
// engine's own controls and forms use. docs/skin.md is its catalogue.
#include <QString>
#include <QStringList>

namespace DefaultSkinElement {
inline const QString Form = QStringLiteral("Form");
inline const QString Panel = QStringLiteral("Panel");
inline const QString Button = QStringLiteral("Button");
inline const QString GlassFormClassic = QStringLiteral("GlassFormClassic");
// Panels and buttons of the other basic renders, one element each.
inline const QString GlyphButton = QStringLiteral("GlyphButton");
inline const QString ClassicButton = QStringLiteral("ClassicButton");
inline const QString ClassicGlyphButton = QStringLiteral("ClassicGlyphButton");
inline const QString PowerButton = QStringLiteral("PowerButton");
inline const QString IconButton = QStringLiteral("IconButton");
inline const QString GradientBand = QStringLiteral("GradientBand");
inline const QString ImageCard = QStringLiteral("ImageCard");
inline const QString ShadowCard = QStringLiteral("ShadowCard");
inline const QString TileStrip = QStringLiteral("TileStrip");
// The tab page controller.
inline const QString PageController = QStringLiteral("PageController");
// The skinned splitter.
inline const QString Splitter = QStringLiteral("Splitter");
// The favorites views.
inline const QString ThumbnailControl = QStringLiteral("ThumbnailControl");
inline const QString ThumbnailStack = QStringLiteral("ThumbnailStack");
inline const QString ThumbLine = QStringLiteral("ThumbLine");
// The stack panel's separator lines.
inline const QString ThumbnailLine = QStringLiteral("ThumbnailLine");
inline const QString NavigationBar = QStringLiteral("NavigationBar");
inline const QString IconLinkItem = QStringLiteral("IconLinkItem");
inline const QString IconFolderItem = QStringLiteral("IconFolderItem");
inline const QString ThumbnailLinkItem = QStringLiteral("ThumbnailLinkItem");
// The favorites folder view (its tiles' elements and pictures are its properties).
inline const QString ThumbnailsView = QStringLiteral("ThumbnailsView");
// The stack's tiles and their buttons.
inline const QString StackThumbnailControl = QStringLiteral("StackThumbnailControl");
inline const QString ThumbSingleOptionButton = QStringLiteral("ThumbSingleOptionButton");
inline const QString ThumbCopyLinkButton = QStringLiteral("ThumbCopyLinkButton");
inline const QString ThumbResizeButton = QStringLiteral("ThumbResizeButton");
// The assistant's logo.
inline const QString ImageLogo = QStringLiteral("ImageLogo");
} // namespace DefaultSkinElement

// The elements above, in that order.
QStringList DefaultSkinElements();
// ProgramFolder() + "skin/BaseSkin.zip".
QString DefaultSkinFileName();
