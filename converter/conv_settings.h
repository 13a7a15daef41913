#pragma once
// The converter's settings between runs, kept in the current user's settings store under
// "Software\Brellwick\Quarn Favorites Converter" (the user's own hive file, mode 0600 in a 0700
// folder). The account passwords are stored there because the transfer reconnects with them after
// a restart; they are never logged or written anywhere else.
#include "converter/conv_protocol.h"

#include <QString>
#include <map>
#include <memory>

class TRegistryOptionsManager;

struct TConvAccountCreateSettings {
    QString FullName, Login, Pwd;
    bool HideInput = true, SendAdminInfo = true, SendPartnInfo = true;
};

struct TConvAccountSelectSettings {
    QString Login, Pwd;
    bool HideInput = true;
};

struct TConvImportSelection {
    std::map<int, bool> Sources; // by the import source's number
    bool OldDB = false;
    QString OldDBPath;
};

class TConvSettings {
public:
    TConvSettings();
    ~TConvSettings();

    bool FirstRun();
    void SetFirstRun(bool Value);
    QString StoredPage();
    void SetStoredPage(const QString& Value);
    void SetGeneralMode(int Value);
    QString LangFile();
    void SetLangFile(const QString& Value);
    TConvAccountCreateSettings AccountCreate();
    void SetAccountCreate(const TConvAccountCreateSettings& Value);
    TConvAccountSelectSettings AccountSelect();
    void SetAccountSelect(const TConvAccountSelectSettings& Value);
    TConvImportSelection ImportSelection();
    void SetImportSelection(const TConvImportSelection& Value);
    // Where the online service is: Service\EntryAddress (default the public service), Service\CAFile
    // (a file of trusted authorities; empty: the system's trust store) and Service\TimeOutMs.
    TConvServiceSettings ServiceSettings();

private:
    std::unique_ptr<TRegistryOptionsManager> FStore;
};

// The favorites manager's default online account (read only); false when it names none.
bool ReadMainProgramAccount(QString& Email, QString& Password);

// The manager's database beside the converter's work folder: "qrn.fdb" in the folder named like
// the work folder with its first "Quarn Favorites Converter" (any letter case) made
// "Quarn Favorites".
QString DefaultOlderDBPath(const QString& WorkFolder);

// The first run's choice: only the manager's database when it exists; otherwise every import
// source whose store names a default file location.
TConvImportSelection FirstRunImportSelection(const QString& WorkFolder);
