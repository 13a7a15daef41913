#pragma once
// Quarnrig's real steps: the page-render service installation and the language files. The
// browser buttons and extensions (Internet Explorer, Firefox, Opera, Google Toolbar, Chrome) are
// not built yet: their steps do nothing.
#include "installer/installer_command_line.h"
#include "installer/installer_languages.h"
#include "installer/service_installation.h"

class TQuarnrigSteps : public TInstallerSteps {
public:
    void InstallService() override { FService.InstallService(); }
    void UninstallService() override { FService.UninstallService(); }
    void LoadLanguageFiles() override {
        FLanguages.LoadLanguageFiles();
        FLanguages.LoadButtonCaptions(FLanguages.Chosen);
    }
    void InstallIE(bool) override {}
    void UninstallIE() override {}
    void InstallFirefox(bool) override {}
    void UninstallFirefox() override {}
    void InstallOpera() override {}
    void UninstallOpera() override {}
    void InstallGoogleToolbar(bool) override {}
    void UninstallGoogleToolbar() override {}
    void InstallChrome(bool) override {}
    void UninstallChrome() override {}

    const TInstallerLanguages& Languages() const { return FLanguages; }

private:
    TServiceInstallation FService;
    TInstallerLanguages FLanguages;
};
