#pragma once
// The programs' own settings (HKEY_CURRENT_USER\Software\Brellwick\Quarn Favorites) in the test's
// home, read and written as the programs do.
#include "core/options_manager.h"
#include "platform/registry.h"

class TProgramSettings : public TRegistryOptionsManager {
public:
    TProgramSettings() {
        SetRootKey(HKEY_CURRENT_USER);
        SetRootPath("Software\\Brellwick\\Quarn Favorites");
    }
};
