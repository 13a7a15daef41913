#include "app/main_form.h"

#include "common/logger.h"
#include "core/global_texts.h"
#include "core/xml_options_manager.h"
#include "platform/paths.h"
#include "platform/platform_log.h"
#include "platform/url_opener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

TMainForm* MainForm = nullptr;

const QString TMainForm::LocalPageAddress = QStringLiteral("http://127.0.0.1:8998/");

TMainForm::TMainForm() {
    MainForm = this;
    FHandle = AllocateHWnd([this](TMessage& m) { DefaultHandler(m); }, true);
    FormCreate();
}

TMainForm::~TMainForm() {
    DeallocateHWnd(FHandle);
    if (MainForm == this)
        MainForm = nullptr;
    delete OptionsManager;
    OptionsManager = nullptr;
    SetPlatformLogSink(nullptr);
    SetGlobalLogger(nullptr);
}

void TMainForm::FormCreate() {
    // Settings store and data folder: portable mode when options.xml lies beside the program.
    const QString options = ProgramFolder() + QStringLiteral("options.xml");
    if (QFileInfo(options).isFile()) {
        auto* store = new TXMLOptionsManager;
        store->SetFileName(options);
        OptionsManager = store;
        DataFolder = ProgramFolder();
    } else {
        auto* store = new TRegistryOptionsManager;
        store->SetRootKey(HKEY_CURRENT_USER);
        store->SetRootPath(QStringLiteral("Software\\Brellwick\\Quarn Favorites"));
        OptionsManager = store;
        const QString appData = GetSpecialFolderPath(CSIDL_APPDATA);
        DataFolder = appData.isEmpty() ? ProgramFolder()
                                       : IncludeTrailingPathDelimiter(appData) + QStringLiteral("Quarn Favorites/");
        if (!QDir().mkpath(DataFolder))
            DataFolder = ProgramFolder();
    }
    // The log; platform reports go to it from now on.
    SetGlobalLogger(new TLogger(DataFolder + QStringLiteral("debug.log"), DataFolder + QStringLiteral("error.log")));
    SetPlatformLogSink([](const QString& source, const QString& text) { ErrorLog(source, text); });
    LoadLanguageFiles();
    RegisterMainFormMessages();
}

void TMainForm::LoadLanguageFiles() {
    ::LoadLanguageFiles();
}

void TMainForm::ApplyLanguage(int Index) {
    ::ApplyLanguage(Index);
}

void TMainForm::DefaultHandler(TMessage& Message) {
    if (Message.Msg == 0)
        return;
    if (Message.Msg == ExitMessage) {
        QCoreApplication::quit();
    } else if (Message.Msg == SecondInstanceMessage) {
        OpenURL(LocalPageAddress);
    }
}
