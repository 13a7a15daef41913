#pragma once
// Quarnrig's real steps: the page-render service installation, the language files and the
// browser buttons and extensions.
#include "installer/chrome_buttons.h"
#include "installer/firefox_buttons.h"
#include "installer/ie_buttons.h"
#include "installer/installer_command_line.h"
#include "installer/installer_languages.h"
#include "installer/opera_buttons.h"
#include "installer/service_installation.h"

class TQuarnrigSteps : public TInstallerSteps {
public:
    void InstallService() override { FService.InstallService(); }
    void UninstallService() override { FService.UninstallService(); }
    void LoadLanguageFiles() override {
        FLanguages.LoadLanguageFiles();
        FLanguages.LoadButtonCaptions(FLanguages.Chosen);
    }
    void InstallIE(bool newTab) override { FIE.InstallIEButtons(newTab, FLanguages); }
    void UninstallIE() override { FIE.UninstallIEButtons(); }
    void InstallFirefox(bool newTab) override { FFirefox.InstallFirefoxExtension(newTab); }
    void UninstallFirefox() override { FFirefox.UninstallFirefoxExtension(); }
    void InstallOpera() override {
        FOpera.InstallOperaButtons(FLanguages.OpenCaption, FLanguages.AddCaption);
    }
    void UninstallOpera() override { FOpera.UninstallOperaButtons(); }
    void InstallGoogleToolbar(bool allUsers) override {
        FGoogleToolbar.InstallGoogleToolbarButtons(allUsers);
    }
    void UninstallGoogleToolbar() override { FGoogleToolbar.UninstallGoogleToolbarButtons(); }
    void InstallChrome(bool newTab) override { FChrome.InstallChromeExtensions(newTab); }
    void UninstallChrome() override { FChrome.UninstallChromeExtensions(); }

    const TInstallerLanguages& Languages() const { return FLanguages; }

private:
    TServiceInstallation FService;
    TInstallerLanguages FLanguages;
    TFirefoxButtons FFirefox;
    TGoogleToolbarButtons FGoogleToolbar;
    TChromeButtons FChrome;
    TOperaButtons FOpera;
    TIEButtons FIE;
};
