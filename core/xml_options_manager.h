#pragma once
// The file store of the settings: the tree of the registry store kept in "options.xml" (portable
// mode). See core/options_manager.h for what both stores share.
//
// File layout: an XML declaration with the encoding "UTF-8", the comment "Don't Edit manualy!!!
// This Document generated automaticaly by software.", the root element "MainRoot"; every key
// component is an element with one child "Default" holding its sub-keys and values; a value is an
// element without children whose text is the value. A\B\Name is MainRoot/A/Default/B/Default/Name.
// Key components are split at "\", "/" and blanks; the value name is the text after the last "\"
// or ":". Element names such as "{GUID}" or "0" are read and written as they stand.
#include "core/options_manager.h"

#include <optional>

class TXMLOptionsManager : public TAbstractOptionsManager {
public:
    TXMLOptionsManager();           // an empty document, no file
    ~TXMLOptionsManager() override; // saves changes that no save has stored yet

    // Keeps the name and loads the file when it exists.
    void SetFileName(const QString& FileName);
    QString FileName();
    // Saves the document to the file (under the file's lock); false when that failed.
    bool UpdateFile();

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

    // The text forms of the file (also used by tests).
    static QString DateTimeToText(TDateTime Value);
    static std::optional<TDateTime> TextToDateTime(const QString& Text);

private:
    struct TState;
    bool Refresh();
    bool Save();
    QString ReadText(const QString& Path, bool& Found);
    bool WriteText(const QString& Path, const QString& Text, const char* Operation);
    std::unique_ptr<TState> FState;
};
