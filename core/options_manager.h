#pragma once
// The settings store: typed settings addressed by a key path such as "Import\Done", each read with
// a default. Two stores implement it: the registry store (keys and values below a root key and a
// root path of the registry, platform/registry.h) and the file store (the same tree in
// "options.xml", used in portable mode).
//
// Every operation holds the store's lock from start to end, so any thread may call one store.
// Every write is stored at once. Failures are logged through ErrorLog under the operation's name,
// a blank and the key path ("ReadInteger Import\Done"); reads then give their default, writes and
// deletes false.
//
// File store specifics: the file is written to a temporary file and renamed (a crash never empties
// it), with mode 0600; a save that fails makes the write return false (the change stays in memory
// and goes out with the next successful save); a file that another process (the installer)
// changed since it was read is read again before every operation, and every change is made under
// an advisory lock on "<file>.lock" on the latest file, so two programs writing different keys
// both keep their keys.
#include "platform/date_time.h"
#include "platform/guid.h"
#include "platform/registry.h"

#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <memory>

class TAbstractOptionsManager {
public:
    TAbstractOptionsManager() = default;
    virtual ~TAbstractOptionsManager() = default;
    TAbstractOptionsManager(const TAbstractOptionsManager&) = delete;
    TAbstractOptionsManager& operator=(const TAbstractOptionsManager&) = delete;

    virtual QString ReadWideString(const QString& Path, const QString& Default);
    virtual bool WriteWideString(const QString& Path, const QString& Value);
    virtual bool ReadBoolean(const QString& Path, bool Default);
    virtual bool WriteBoolean(const QString& Path, bool Value);
    virtual int ReadInteger(const QString& Path, int Default);
    virtual bool WriteInteger(const QString& Path, int Value);
    virtual double ReadDouble(const QString& Path, double Default);
    virtual bool WriteDouble(const QString& Path, double Value);
    virtual TDateTime ReadDateTime(const QString& Path, TDateTime Default);
    virtual bool WriteDateTime(const QString& Path, TDateTime Value);
    virtual TGUID ReadGUID(const QString& Path, const TGUID& Default);
    virtual bool WriteGUID(const QString& Path, const TGUID& Value);
    // Names of the keys, respectively values, directly below the key Path names.
    virtual QStringList GetKeyNames(const QString& Path);
    virtual QStringList GetValueNames(const QString& Path);
    virtual bool DeleteNode(const QString& Path);

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }

protected:
    QRecursiveMutex FLock;
};

class TRegistryOptionsManager : public TAbstractOptionsManager {
public:
    TRegistryOptionsManager(); // HKEY_CURRENT_USER, empty root path

    HKEY RootKey();
    void SetRootKey(HKEY RootKey);
    QString RootPath();
    void SetRootPath(const QString& RootPath); // without leading or trailing backslash

    QString ReadWideString(const QString& Path, const QString& Default) override;
    bool WriteWideString(const QString& Path, const QString& Value) override;
    bool ReadBoolean(const QString& Path, bool Default) override;
    bool WriteBoolean(const QString& Path, bool Value) override;
    int ReadInteger(const QString& Path, int Default) override;
    bool WriteInteger(const QString& Path, int Value) override;
    double ReadDouble(const QString& Path, double Default) override;
    bool WriteDouble(const QString& Path, double Value) override;
    TDateTime ReadDateTime(const QString& Path, TDateTime Default) override;
    bool WriteDateTime(const QString& Path, TDateTime Value) override;
    TGUID ReadGUID(const QString& Path, const TGUID& Default) override;
    bool WriteGUID(const QString& Path, const TGUID& Value) override;
    QStringList GetKeyNames(const QString& Path) override;
    QStringList GetValueNames(const QString& Path) override;
    bool DeleteNode(const QString& Path) override;

private:
    // Opens the key of a value path; false when it does not exist (and create is false).
    bool OpenValueKey(const QString& Path, bool Create, QString& ValueName);
    bool OpenPathKey(const QString& Path);

    QString FRootPath;
    HKEY FRootKey = HKEY_CURRENT_USER;
    TRegistry FRegistry;
};
