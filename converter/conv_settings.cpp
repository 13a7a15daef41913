#include "converter/conv_settings.h"

#include "converter/import_tree.h"
#include "core/options_manager.h"

#include <QFileInfo>

namespace {
const QString kRoot = QStringLiteral("Software\\Brellwick\\Quarn Favorites Converter");
const QString kManagerRoot = QStringLiteral("Software\\Brellwick\\Quarn Favorites");
const QString kServiceEntry = QStringLiteral("https://conv.quarnfavorites.com");
} // namespace

TConvServiceSettings TConvSettings::ServiceSettings() {
    TConvServiceSettings s;
    s.EntryAddress = FStore->ReadWideString(QStringLiteral("Service\\EntryAddress"), kServiceEntry);
    s.Security.CAFile = FStore->ReadWideString(QStringLiteral("Service\\CAFile"), QString());
    const int timeOut = FStore->ReadInteger(QStringLiteral("Service\\TimeOutMs"), s.TimeOutMs);
    if (timeOut > 0)
        s.TimeOutMs = timeOut;
    return s;
}

TConvSettings::TConvSettings() : FStore(std::make_unique<TRegistryOptionsManager>()) {
    FStore->SetRootPath(kRoot);
}

TConvSettings::~TConvSettings() = default;

bool TConvSettings::FirstRun() {
    return FStore->ReadBoolean(QStringLiteral("FirstRun"), true);
}
void TConvSettings::SetFirstRun(bool Value) {
    FStore->WriteBoolean(QStringLiteral("FirstRun"), Value);
}
QString TConvSettings::StoredPage() {
    return FStore->ReadWideString(QStringLiteral("StoredPage"), QString());
}
void TConvSettings::SetStoredPage(const QString& Value) {
    FStore->WriteWideString(QStringLiteral("StoredPage"), Value);
}
void TConvSettings::SetGeneralMode(int Value) {
    FStore->WriteInteger(QStringLiteral("GeneralMode"), Value);
}
QString TConvSettings::LangFile() {
    return FStore->ReadWideString(QStringLiteral("LangFile"), QString());
}
void TConvSettings::SetLangFile(const QString& Value) {
    FStore->WriteWideString(QStringLiteral("LangFile"), Value);
}

TConvAccountCreateSettings TConvSettings::AccountCreate() {
    TConvAccountCreateSettings s;
    s.FullName = FStore->ReadWideString(QStringLiteral("AccountCreate\\FullName"), QString());
    s.Login = FStore->ReadWideString(QStringLiteral("AccountCreate\\Login"), QString());
    s.Pwd = FStore->ReadWideString(QStringLiteral("AccountCreate\\Pwd"), QString());
    s.HideInput = FStore->ReadBoolean(QStringLiteral("AccountCreate\\HideInput"), true);
    s.SendAdminInfo = FStore->ReadBoolean(QStringLiteral("AccountCreate\\SendAdminInfo"), true);
    s.SendPartnInfo = FStore->ReadBoolean(QStringLiteral("AccountCreate\\SendPartnInfo"), true);
    return s;
}

void TConvSettings::SetAccountCreate(const TConvAccountCreateSettings& Value) {
    FStore->WriteWideString(QStringLiteral("AccountCreate\\FullName"), Value.FullName);
    FStore->WriteWideString(QStringLiteral("AccountCreate\\Login"), Value.Login);
    FStore->WriteWideString(QStringLiteral("AccountCreate\\Pwd"), Value.Pwd);
    FStore->WriteBoolean(QStringLiteral("AccountCreate\\HideInput"), Value.HideInput);
    FStore->WriteBoolean(QStringLiteral("AccountCreate\\SendAdminInfo"), Value.SendAdminInfo);
    FStore->WriteBoolean(QStringLiteral("AccountCreate\\SendPartnInfo"), Value.SendPartnInfo);
}

TConvAccountSelectSettings TConvSettings::AccountSelect() {
    TConvAccountSelectSettings s;
    s.Login = FStore->ReadWideString(QStringLiteral("AccountSelect\\Login"), QString());
    s.Pwd = FStore->ReadWideString(QStringLiteral("AccountSelect\\Pwd"), QString());
    s.HideInput = FStore->ReadBoolean(QStringLiteral("AccountSelect\\HideInput"), true);
    return s;
}

void TConvSettings::SetAccountSelect(const TConvAccountSelectSettings& Value) {
    FStore->WriteWideString(QStringLiteral("AccountSelect\\Login"), Value.Login);
    FStore->WriteWideString(QStringLiteral("AccountSelect\\Pwd"), Value.Pwd);
    FStore->WriteBoolean(QStringLiteral("AccountSelect\\HideInput"), Value.HideInput);
}

TConvImportSelection TConvSettings::ImportSelection() {
    TConvImportSelection s;
    for (const TSourceInfo& row : ImportSources())
        s.Sources[row.Number] =
            FStore->ReadBoolean(QStringLiteral("Import\\Selection\\%1").arg(row.Number), false);
    s.OldDB = FStore->ReadBoolean(QStringLiteral("Import\\Selection\\OldDB"), false);
    s.OldDBPath = FStore->ReadWideString(QStringLiteral("Import\\Selection\\OldDBPath"), QString());
    return s;
}

void TConvSettings::SetImportSelection(const TConvImportSelection& Value) {
    for (const auto& [number, selected] : Value.Sources)
        FStore->WriteBoolean(QStringLiteral("Import\\Selection\\%1").arg(number), selected);
    FStore->WriteBoolean(QStringLiteral("Import\\Selection\\OldDB"), Value.OldDB);
    FStore->WriteWideString(QStringLiteral("Import\\Selection\\OldDBPath"), Value.OldDBPath);
}

bool ReadMainProgramAccount(QString& Email, QString& Password) {
    Email.clear();
    Password.clear();
    TRegistryOptionsManager manager;
    manager.SetRootPath(kManagerRoot);
    const QString account =
        manager.ReadWideString(QStringLiteral("OnlineSynchro\\DefaultAccount"), QString());
    if (account.isEmpty())
        return false;
    const QString base = QStringLiteral("OnlineSynchro\\Accounts\\") + account + u'\\';
    Email = manager.ReadWideString(base + QStringLiteral("email"), QString());
    Password = manager.ReadWideString(base + QStringLiteral("password"), QString());
    return true;
}

QString DefaultOlderDBPath(const QString& WorkFolder) {
    QString path = WorkFolder + QStringLiteral("qrn.fdb");
    const QString name = QStringLiteral("Quarn Favorites Converter");
    const qsizetype at = path.indexOf(name, 0, Qt::CaseInsensitive);
    if (at >= 0)
        path.replace(at, name.size(), QStringLiteral("Quarn Favorites"));
    return path;
}

TConvImportSelection FirstRunImportSelection(const QString& WorkFolder) {
    TConvImportSelection s;
    const QString old = DefaultOlderDBPath(WorkFolder);
    const bool haveOld = QFileInfo(old).isFile();
    for (const TSourceInfo& row : ImportSources()) {
        bool selected = false;
        if (!haveOld && row.TreeClass)
            selected = !row.TreeClass()->GetLoadPath().isEmpty();
        s.Sources[row.Number] = selected;
    }
    if (haveOld) {
        s.OldDB = true;
        s.OldDBPath = old;
    }
    return s;
}
