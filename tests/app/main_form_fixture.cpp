#include "main_form_fixture.h"

#include "app/browser_window_host.h"
#include "common/db/db_open_guard.h"
#include "common/db/db_session.h"
#include "core/entity_notification.h"
#include "core/global_texts.h"
#include "core/xml_options_manager.h"
#include "platform/paths.h"
#include "platform/url_opener.h"
#include "support/favdb_test_support.h"
#include "support/http_test_support.h"
#include "ui/dialogs.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
void CopyFolder(const QString& From, const QString& To) {
    QDir().mkpath(To);
    for (const QString& name : QDir(From).entryList(QDir::Files))
        QFile::copy(From + "/" + name, To + "/" + name);
}
} // namespace

TMainFormRun::TMainFormRun(bool Portable) : FPortable(Portable) {
    const QString real = ProgramFolder();
    CopyFolder(real + "Languages", FProgram.path() + "/Languages");
    QDir().mkpath(FProgram.path() + "/skin");
    QFile::copy(real + "skin/BaseSkin.zip", FProgram.path() + "/skin/BaseSkin.zip");
    QFile::copy(real + "index.html", FProgram.path() + "/index.html");
    QFile::copy(real + "quarn.ico", FProgram.path() + "/quarn.ico");
    // The database checker beside the program: a file that cannot be checked is not opened.
    QFile::link(real + "QuarnDBCheck", FProgram.path() + "/QuarnDBCheck");
    InstallOpenerHook();
    SetProgramFolder(FProgram.path() + "/");
    if (Portable) {
        TXMLOptionsManager options;
        options.SetFileName(FProgram.path() + "/options.xml");
        options.WriteWideString("LangFile", "English.ini");
        EXPECT_TRUE(options.UpdateFile());
    }
    QDir().mkpath(DataFolderPath());
    CopyFreshDatabase(DataFolderPath() + "qrn.fdb");
    // As the program leaves it at a clean close: a start does not check it (a test that changes it
    // has it checked).
    RecordDatabaseCleanClose(DataFolderPath() + "qrn.fdb");
    Port = FreeLoopbackPort();
    qputenv("QUARN_LOCAL_SERVER_PORT", QByteArray::number(Port));
    SetMessageBoxHandler([this](const QString& text, const QString&, UINT) {
        Boxes << text;
        return IDOK;
    });
    InitGlobalTexts();
    SetBrowserWindowHost(std::make_unique<TSimulatedBrowserWindowHost>());
    CreateMsgProvider();
}

TMainFormRun::~TMainFormRun() {
    Stop();
    FreeMsgProvider();
    FreeDBConnectionManagers();
    SetBrowserWindowHost(nullptr);
    SetMessageBoxHandler(nullptr);
    SetURLOpenerHookForTests(nullptr);
    qunsetenv("QUARN_LOCAL_SERVER_PORT");
    SetProgramFolder(QString());
}

QString TMainFormRun::ProgramFolderPath() const {
    return FProgram.path() + "/";
}

QString TMainFormRun::DataFolderPath() const {
    return FPortable ? ProgramFolderPath() : GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/";
}

TMainFormServices TMainFormRun::Services() {
    TMainFormServices s = DefaultMainFormServices();
    auto record = [this](const char* Name) { return [this, Name] { Calls << QString::fromLatin1(Name); }; };
    s.ShowFavoritesWindow = record("favorites");
    s.ShowAssistant = record("assistant");
    s.ShowImport = record("import");
    s.ShowExport = record("export");
    s.ShowSynchronization = record("synchronization");
    s.ShowOnlineSynchronization = record("online synchronization");
    s.ShowAbout = record("about");
    s.DisplayAvailable = [] { return true; };
    s.ProgramFile = "/opt/Quarn Favorites/Quarnhive";
    return s;
}

TMainForm& TMainFormRun::Start(TMainFormServices Services) {
    FForm = std::make_unique<TMainForm>(std::move(Services));
    return *FForm;
}

void TMainFormRun::Stop() {
    if (!FForm)
        return;
    FForm->FinalizeModules();
    FForm.reset();
}

void TMainFormRun::InstallOpenerHook() {
    SetURLOpenerHookForTests([this](const QString& Address) {
        std::lock_guard<std::mutex> lock(FOpenedLock);
        FOpened << Address;
        return true;
    });
}

QStringList TMainFormRun::Opened() const {
    std::lock_guard<std::mutex> lock(FOpenedLock);
    return FOpened;
}

QStringList TMainFormRun::LogLines(const QString& FileName) const {
    QFile f(DataFolderPath() + FileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xFF\xFE"))
        bytes.remove(0, 2);
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}
