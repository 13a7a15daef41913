#pragma once
// The registry of the programs: a file-backed stand-in for the Windows registry.
//
// Hives and their files (one JSON document each, created with mode 0600 in 0700 folders):
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/quarn/registry/HKEY_CURRENT_USER.json
//   HKEY_LOCAL_MACHINE  <common application data>/registry/HKEY_LOCAL_MACHINE.json
//   HKEY_CLASSES_ROOT   <common application data>/registry/HKEY_CLASSES_ROOT.json
// ($QUARN_REGISTRY_DIR, when set, holds all three instead.)
//
// Values are typed (string, expandable string, multi-string, DWORD, binary). Key and value names
// are compared ignoring letter case and keep the case they were created with; sub-keys are listed
// in case-insensitive order (as Windows lists them), values in the order they were created.
//
// Several processes (the manager and the installer) may use one hive at once: every write takes
// an advisory lock on the hive's lock file, reads the file again when another process changed it,
// applies the change, writes a temporary file and renames it into place. Every read looks at the
// file's identity first and reloads it when it changed, so reads see the latest file. A hive file
// that cannot be parsed is set aside as "<file>.corrupt" and the hive starts empty.
//
// Like the class library's registry object, the typed reads and writes raise ERegistryException
// on a value of another type, a missing value (except ReadString, which gives "") or a failed
// write; the other operations answer with a Boolean.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <stdexcept>

using HKEY = uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary, rdMultiString };

class ERegistryException : public std::runtime_error {
public:
    explicit ERegistryException(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

class TRegistry {
public:
    explicit TRegistry(HKEY rootKey = HKEY_CURRENT_USER);

    HKEY RootKey() const { return FRootKey; }
    void SetRootKey(HKEY rootKey); // closes the current key
    // The open key's path below the root, components joined by "\", empty for the root itself.
    QString CurrentPath() const { return FCurrentPath; }
    bool HasCurrentKey() const { return FOpen; }

    // A key path starting with "\" starts at the root, otherwise at the open key. Empty path
    // components are passed over.
    bool OpenKey(const QString& key, bool canCreate);
    bool OpenKeyReadOnly(const QString& key);
    void CloseKey();
    bool CreateKey(const QString& key);
    bool KeyExists(const QString& key) const;
    bool DeleteKey(const QString& key); // with everything below it

    bool ValueExists(const QString& name) const;
    bool DeleteValue(const QString& name);
    QStringList GetKeyNames() const;                     // case-insensitive order
    QStringList GetValueNames() const;                   // creation order
    TRegDataType GetDataType(const QString& name) const; // rdUnknown when missing

    QString ReadString(const QString& name) const; // string or expandable string; "" when missing
    int ReadInteger(const QString& name) const;
    bool ReadBool(const QString& name) const;    // a DWORD, non-zero is true
    double ReadFloat(const QString& name) const; // an 8-byte binary value holding the double
    QByteArray ReadBinaryData(const QString& name) const;
    QStringList ReadMultiString(const QString& name) const;

    void WriteString(const QString& name, const QString& value);
    void WriteExpandString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, int value);
    void WriteBool(const QString& name, bool value);
    void WriteFloat(const QString& name, double value);
    void WriteBinaryData(const QString& name, const QByteArray& value);
    void WriteMultiString(const QString& name, const QStringList& value);

    // The file that holds a hive (tests and diagnostics).
    static QString HiveFileName(HKEY rootKey);

private:
    QString Resolve(const QString& key) const;
    void WriteValue(const QString& name, TRegDataType type, const QVariant& data);

    HKEY FRootKey;
    QString FCurrentPath;
    bool FOpen = false;
    bool FReadOnly = false;
};
