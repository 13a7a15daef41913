#pragma once
// The typed property tree: named elements (TSkinElement) holding named child elements and named,
// typed properties (subclasses of TSkinProperty), owned by a TSkinStorage. It is the in-memory form
// of a skin and of the bodies of the messages exchanged with the online service.
//
// Ownership follows the tree: an element owns its children and properties; freeing an element or
// a property directly first detaches it from its owner. Names are kept exactly as given and
// compared without regard to case (QWideSameText), a CRC-32 of the upper-cased name filtering the
// candidates first.
//
// Storage forms: a zip archive holding the document "skin.xml" and the pictures and binary values
// (SaveToStream/LoadFromStream/ReadFromFile/WriteToFile), and the plain XML document in which
// pictures and binary values travel as base64 text (SaveToXML/LoadFromXML).
#include "platform/guid.h"
#include "ui/colors.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMultiHash>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QIODevice;
class TXmlNode;
class TSkinArchiver;
class TSkinElement;
class TSkinProperty;

// An error raised by the tree's operations (blank or duplicate names, unsupported accessors,
// malformed values); the XML loader catches it per node.
class ESkinStorageError : public std::runtime_error {
public:
    explicit ESkinStorageError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// ---------------------------------------------------------------------------------------------
// Value types

// A Windows rectangle: right and bottom are exclusive coordinates, not a width and height.
struct TSkinRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TSkinRect&, const TSkinRect&) = default;
};
struct TRoundRect {
    TSkinRect Rect;
    QSize EllipseSize; // cx, cy
    friend bool operator==(const TRoundRect&, const TRoundRect&) = default;
};
using TPolygon = QList<QPoint>;
using TStrSet = QStringList;
using TGPColor = uint32_t;    // ARGB
using TSkinDateTime = double; // days since 30.12.1899, time of day as the fraction

// ---------------------------------------------------------------------------------------------
// Property classes: a class reference with a virtual constructor, as the factory needs.

using TSkinPropertyCreate = TSkinProperty* (*)(TSkinElement* Owner, const QString& PropertyName);

struct TSkinPropertyClassInfo {
    const char* ClassName;
    const TSkinPropertyClassInfo* Parent; // nullptr for TSkinProperty itself
    TSkinPropertyCreate Create;           // nullptr for abstract classes
    bool InheritsFrom(const TSkinPropertyClassInfo* other) const {
        for (auto* c = this; c; c = c->Parent)
            if (c == other)
                return true;
        return false;
    }
};
using TSkinPropertyClass = const TSkinPropertyClassInfo*;

#define QUARN_SKIN_PROPERTY_CLASS(Class)                                                                     \
public:                                                                                                      \
    static const TSkinPropertyClassInfo ClassInfo;                                                           \
    TSkinPropertyClass ClassType() const override {                                                          \
        return &ClassInfo;                                                                                   \
    }

// ---------------------------------------------------------------------------------------------

class TSkinProperty {
public:
    static const TSkinPropertyClassInfo ClassInfo;
    virtual TSkinPropertyClass ClassType() const { return &ClassInfo; }
    bool InheritsFrom(TSkinPropertyClass c) const { return c && ClassType()->InheritsFrom(c); }

    // Registers with Owner (when given). Raises "Name in TSkinProperty must not be clean" for a
    // blank name and "Name in TSkinProperty must be unique" when Owner has a property of that name.
    TSkinProperty(TSkinElement* Owner, const QString& PropertyName);
    virtual ~TSkinProperty();
    TSkinProperty(const TSkinProperty&) = delete;
    TSkinProperty& operator=(const TSkinProperty&) = delete;

    TSkinElement* Owner() const { return FOwner; }
    QString PropertyName() const { return FPropertyName; }
    void SetPropertyName(const QString& Value);
    QString DataFileName() const { return FDataFileName; }
    void SetDataFileName(const QString& Value);

    virtual void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver);
    virtual void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver);

    virtual QString GetAsWideString() const;
    virtual void SetAsWideString(const QString& Value);
    virtual int32_t GetAsInteger() const;
    virtual void SetAsInteger(int32_t Value);
    virtual double GetAsDouble() const;
    virtual void SetAsDouble(double Value);
    virtual QImage GetAsCreateBitmap() const;
    virtual void SetAsCreateBitmap(const QImage& Value);
    virtual QPoint GetAsPoint() const;
    virtual void SetAsPoint(const QPoint& Value);
    virtual QSize GetAsSize() const;
    virtual void SetAsSize(const QSize& Value);
    virtual TSkinRect GetAsRect() const;
    virtual void SetAsRect(const TSkinRect& Value);
    virtual TPolygon GetAsPolygon() const;
    virtual TRoundRect GetAsRoundRect() const;
    virtual void SetAsPolygon(const TPolygon& Value);
    virtual void SetAsRoundRect(const TRoundRect& Value);
    virtual TColor GetAsColor() const;
    virtual void SetAsColor(TColor Value);
    virtual TGPColor GetAsGPColor() const;
    virtual void SetAsGPColor(TGPColor Value);
    virtual bool GetAsBoolean() const;
    virtual void SetAsBoolean(bool Value);
    virtual TStrSet GetAsSet() const;
    virtual void SetAsSet(const TStrSet& Value);
    // A copy of the picture; a null image when empty.
    virtual QImage GetAsCreateGPBitmap() const;
    virtual void SetAsCreateGPBitmap(const QImage& Value);
    virtual TSkinDateTime GetAsDataTime() const;
    virtual TGUID GetAsGUID() const;
    virtual int64_t GetAsInt64() const;
    virtual void SetAsDataTime(TSkinDateTime Value);
    virtual void SetAsGUID(const TGUID& Value);
    virtual void SetAsInt64(int64_t Value);

    // The raw value at the stream's position.
    virtual bool SaveToStream(QIODevice* Stream);
    virtual bool LoadFromStream(QIODevice* Stream);
    virtual const void* GetPointerToData() const;

protected:
    [[noreturn]] void NotDefined(const char* accessor) const;

private:
    friend class TSkinElement;
    TSkinElement* FOwner = nullptr;
    QString FPropertyName;
    QString FDataFileName;
};

// ---------------------------------------------------------------------------------------------

class TSkinElement {
public:
    struct TSkinElementRecord {
        uint32_t CName;
        TSkinElement* SkinElement;
    };
    struct TSkinPropertyRecord {
        uint32_t CName;
        TSkinProperty* SkinProperty;
    };

    // Raises "Name in TSkinElement must not be clean" / "... must be unique" as TSkinProperty does.
    TSkinElement(TSkinElement* Owner, const QString& SkinName);
    virtual ~TSkinElement();
    TSkinElement(const TSkinElement&) = delete;
    TSkinElement& operator=(const TSkinElement&) = delete;

    TSkinElement* Owner() const { return FOwner; }
    QString SkinName() const { return FSkinName; }
    void SetSkinName(const QString& Value);
    int ChildsCount() const { return int(FSkinElements.size()); }
    int PropertiesCount() const { return int(FSkinProperties.size()); }
    TSkinElement* GetChild(int Index) const;
    TSkinProperty* GetProperty(int Index) const;

    bool AddChild(TSkinElement* SkinElement);
    bool AddProperty(TSkinProperty* PropertyElement);
    TSkinElement* CreateAndAddChild(const QString& SkinElementName);
    TSkinProperty* CreateAndAddProperty(const QString& PropertyName, TSkinPropertyClass PropertyClass);
    bool RemoveChild(TSkinElement* SkinElement);
    bool RemoveProperty(TSkinProperty* PropertyElement);
    bool DeleteChild(int Index);
    bool DeleteChild(const QString& Name);
    bool DeleteProperty(int Index);
    bool DeleteProperty(const QString& Name);
    void ClearAll();

    int IndexOfChild(const QString& Name) const;
    int IndexOfProperty(const QString& Name) const;
    TSkinElement* FindChildByName(const QString& Name) const;
    TSkinProperty* FindPropertyByName(const QString& Name) const;
    bool ChangeChildName(const QString& OldName, const QString& NewName);
    bool ChangePropertyName(const QString& OldName, const QString& NewName);

    TSkinElement* FindElementByPath(const QString& Path, bool CanCreate);
    TSkinProperty* FindOrCreatePropertyByName(const QString& Name, TSkinPropertyClass PropertyClass,
                                              bool CanRecreate);

    QString ReadWideStringProperty(const QString& Name, const QString& Default) const;
    bool WriteWideStringProperty(const QString& Name, const QString& Value, bool CanRecreate);
    int32_t ReadIntegerProperty(const QString& Name, int32_t Default) const;
    bool WriteIntegerProperty(const QString& Name, int32_t Value, bool CanRecreate);
    int64_t ReadInt64Property(const QString& Name, int64_t Default) const;
    bool WriteInt64Property(const QString& Name, int64_t Value, bool CanRecreate);
    TGUID ReadGUIDProperty(const QString& Name, const TGUID& Default) const;
    bool WriteGUIDProperty(const QString& Name, const TGUID& Value, bool CanRecreate);
    TSkinDateTime ReadDateTimeProperty(const QString& Name, TSkinDateTime Default) const;
    bool WriteDateTimeProperty(const QString& Name, TSkinDateTime Value, bool CanRecreate);
    bool ReadBooleanProperty(const QString& Name, bool Default) const;
    bool WriteBooleanProperty(const QString& Name, bool Value, bool CanRecreate);
    double ReadDoubleProperty(const QString& Name, double Default) const;
    bool WriteDoubleProperty(const QString& Name, double Value, bool CanRecreate);
    TGPColor ReadGPColorProperty(const QString& Name, TGPColor Default) const;
    bool WriteGPColorProperty(const QString& Name, TGPColor Value, bool CanRecreate);
    // The whole content of the "bin" property written into Stream at its position.
    bool ReadBinaryProperty(const QString& Name, QIODevice* Stream, bool PosToZero) const;
    // The "bin" property takes a copy of Stream's whole content, from its first byte.
    bool WriteBinaryProperty(const QString& Name, QIODevice* Stream, bool CanRecreate, bool PosToZero);

    // The typed property of that name, or nullptr when missing or of another type.
    template <class T> T* PropertyAs(const QString& Name) const {
        TSkinProperty* p = FindPropertyByName(Name);
        return p && p->InheritsFrom(&T::ClassInfo) ? static_cast<T*>(p) : nullptr;
    }

    virtual void SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver);
    virtual void LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver);

private:
    friend class TSkinProperty;
    friend class TSkinStorage;
    TSkinElement* FOwner = nullptr;
    QString FSkinName;
    TSkinElement* FindChild(const QString& Name, uint32_t Hash) const;
    TSkinProperty* FindProperty(const QString& Name, uint32_t Hash) const;

    std::vector<TSkinElementRecord> FSkinElements;
    std::vector<TSkinPropertyRecord> FSkinProperties;
    // Name hash -> object, so finding a name costs one comparison per real candidate also among
    // very many children (a document with a million siblings loads in linear time).
    QMultiHash<uint32_t, TSkinElement*> FChildIndex;
    QMultiHash<uint32_t, TSkinProperty*> FPropertyIndex;
};

// ---------------------------------------------------------------------------------------------

class TSkinStorage {
public:
    TSkinStorage();
    explicit TSkinStorage(const QString& RootElementName);
    ~TSkinStorage();
    TSkinStorage(const TSkinStorage&) = delete;
    TSkinStorage& operator=(const TSkinStorage&) = delete;

    TSkinElement* RootSkinElement() const { return FRootSkinElement; }
    TSkinElement* GetRootSkinElement() const { return FRootSkinElement; }
    // Frees the current tree and takes ownership of Value (the current root again keeps it).
    void SetRootSkinElement(TSkinElement* Value);
    TSkinElement* CreateRootElement(const QString& SkinElementName);
    void ClearAll();

    bool FullXMLNodes() const { return FFullXMLNodes; }
    void SetFullXMLNodes(bool v) { FFullXMLNodes = v; }
    bool ReadableFormat() const { return FReadableFormat; }
    void SetReadableFormat(bool v) { FReadableFormat = v; }

    // Archive form (zip with "skin.xml", images/… and bin/… entries).
    bool SaveToStream(QIODevice* Stream, bool PosToZero);
    bool LoadFromStream(QIODevice* Stream, bool PosToZero);
    bool SaveToBytes(QByteArray& Bytes);
    bool LoadFromBytes(const QByteArray& Bytes);
    bool ReadFromFile(const QString& FileName);
    bool WriteToFile(const QString& FileName);

    // Document form without an archive: pictures and binary values as base64 node text.
    QByteArray SaveToXML();
    bool LoadFromXML(const QByteArray& Bytes);

private:
    QByteArray BuildDocument(TSkinArchiver* Archiver);
    bool LoadDocument(const QByteArray& Bytes, TSkinArchiver* Archiver, const QString& Source);

    TSkinElement* FRootSkinElement = nullptr;
    bool FFullXMLNodes = false;
    bool FReadableFormat = true;
};

// ---------------------------------------------------------------------------------------------

class TSkinPropertyFactory {
public:
    struct TSkinPropertyClassRecord {
        uint32_t CSumType;
        QString XMLTypeName;
        uint32_t CSumClassName;
        QString ClassName;
        TSkinPropertyClass SkinPropertyClass;
    };

    bool RegisterXMLTypeWithPropertyClass(const QString& XMLTypeName, TSkinPropertyClass SkinPropertyClass);
    TSkinPropertyClass GetPropertyClassFromXMLType(const QString& XMLTypeName) const;
    QString PropertyToXMLType(const TSkinProperty* SkinProperty) const;
    int IndexOfXMLTypeName(const QString& Name) const;
    int IndexOfClassName(const QString& Name) const;
    int Count() const { return int(FSkinProperties.size()); }
    const TSkinPropertyClassRecord& Record(int i) const { return FSkinProperties[size_t(i)]; }

private:
    std::vector<TSkinPropertyClassRecord> FSkinProperties;
};

// The process-wide factory with the nineteen registered types (filled on first use; only read
// afterwards, so any thread may use it).
TSkinPropertyFactory& SkinPropertyFactory();

// ---------------------------------------------------------------------------------------------
// Reporting bad input. Loading never stops at a bad node: the problem is reported and the node
// skipped. A message box (caption "Error in Skin Storage") is shown only through the installed
// box reporter, only on the main thread of a GUI application, and only while boxes are wanted;
// every other report goes to the error log.

enum class TSkinMessageIcon { Warning, Error };

class ISkinStorageMessageBox {
public:
    virtual ~ISkinStorageMessageBox() = default;
    virtual void Show(const QString& Caption, const QString& Text, TSkinMessageIcon Icon) = 0;
};

// The program installs its message box here (the control layer's); nullptr removes it.
void SetSkinStorageMessageBox(std::shared_ptr<ISkinStorageMessageBox> Box);
// Turns boxes off (for example in a program run without a display); reports then go to the log.
void SetSkinStorageMessageBoxesWanted(bool Wanted);
// Shows the box or, where no box may be shown, writes ErrorLog(Source, Text).
void ReportSkinStorageProblem(const QString& Source, const QString& Text, TSkinMessageIcon Icon);

inline const QString SkinStorageErrorCaption = QStringLiteral("Error in Skin Storage");
