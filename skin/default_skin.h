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
} // namespace DefaultSkinElement

// The elements above, in that order.
QStringList DefaultSkinElements();
// ProgramFolder() + "skin/BaseSkin.zip".
QString DefaultSkinFileName();
