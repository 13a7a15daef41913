#pragma once
// The add-in's settings in the user's registry, key
// HKEY_CURRENT_USER\Software\Brellwick\Quarn Favorites\Quarnclip:
//   "ServiceAddress"  the online service's entry address (https only), default
//                     "https://www.quarnfavorites.com"
//   "ServiceCAFile"   a PEM file of the authorities the service's certificate is checked against;
//                     empty: the system's authorities
#include <QString>

struct TAddinSettings {
    QString ServiceAddress = QStringLiteral("https://www.quarnfavorites.com");
    QString ServiceCAFile;
};

inline const char* const AddinSettingsKey = "\\Software\\Brellwick\\Quarn Favorites\\Quarnclip";

TAddinSettings ReadAddinSettings();
