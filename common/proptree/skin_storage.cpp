#include "common/proptree/skin_storage.h"

#include "common/base/logger.h"
#include "common/base/qwide_strings.h"
#include "common/proptree/skin_archiver.h"
#include "common/proptree/skin_properties.h"
#include "platform/xml_lite.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <atomic>

// ---------------------------------------------------------------------------------------------
// Reporting

namespace {
QMutex gReportLock;
std::shared_ptr<ISkinStorageMessageBox> gMessageBox;
std::atomic<bool> gBoxesWanted{true};
} // namespace

void SetSkinStorageMessageBox(std::shared_ptr<ISkinStorageMessageBox> Box) {
    QMutexLocker lock(&gReportLock);
    gMessageBox = std::move(Box);
}

void SetSkinStorageMessageBoxesWanted(bool Wanted) {
    gBoxesWanted = Wanted;
}

void ReportSkinStorageProblem(const QString& Source, const QString& Text, TSkinMessageIcon Icon) {
    std::shared_ptr<ISkinStorageMessageBox> box;
    {
        QMutexLocker lock(&gReportLock);
        box = gMessageBox;
    }
    QCoreApplication* app = QCoreApplication::instance();
    const bool onGuiThread =
        app && app->inherits("QGuiApplication") && QThread::currentThread() == app->thread();
    if (box && gBoxesWanted && onGuiThread) {
        try {
            box->Show(SkinStorageErrorCaption, Text, Icon);
            return;
        } catch (...) {
        }
    }
    ErrorLog(Source, Text);
}

// ---------------------------------------------------------------------------------------------
// TSkinProperty

const TSkinPropertyClassInfo TSkinProperty::ClassInfo{"TSkinProperty", nullptr, nullptr};

TSkinProperty::TSkinProperty(TSkinElement* Owner, const QString& PropertyName) {
    if (PropertyName.trimmed().isEmpty())
        throw ESkinStorageError(QStringLiteral("Name in TSkinProperty must not be clean"));
    FPropertyName = PropertyName;
    if (Owner && !Owner->AddProperty(this))
        throw ESkinStorageError(QStringLiteral("Name in TSkinProperty must be unique"));
}

TSkinProperty::~TSkinProperty() {
    if (FOwner)
        FOwner->RemoveProperty(this);
}

void TSkinProperty::SetPropertyName(const QString& Value) {
    if (Value.trimmed().isEmpty() || !FOwner)
        return;
    if (FOwner->ChangePropertyName(FPropertyName, Value))
        FPropertyName = Value;
}

void TSkinProperty::SetDataFileName(const QString& Value) {
    if (!Value.trimmed().isEmpty())
        FDataFileName = Value;
}

void TSkinProperty::NotDefined(const char* accessor) const {
    throw ESkinStorageError(
        QStringLiteral("%1 in TSkinProperty must be defined in child classes").arg(QLatin1String(accessor)));
}

void TSkinProperty::SaveToXMLNode(TXmlNode*, TSkinArchiver*) {}
void TSkinProperty::LoadFromXMLNode(const TXmlNode*, TSkinArchiver*) {}
QString TSkinProperty::GetAsWideString() const {
    NotDefined("GetWideString");
}
void TSkinProperty::SetAsWideString(const QString&) {
    NotDefined("SetWideString");
}
int32_t TSkinProperty::GetAsInteger() const {
    NotDefined("GetInteger");
}
void TSkinProperty::SetAsInteger(int32_t) {
    NotDefined("SetInteger");
}
double TSkinProperty::GetAsDouble() const {
    NotDefined("GetDouble");
}
void TSkinProperty::SetAsDouble(double) {
    NotDefined("SetDouble");
}
QImage TSkinProperty::GetAsCreateBitmap() const {
    NotDefined("GetBitmap");
}
void TSkinProperty::SetAsCreateBitmap(const QImage&) {
    NotDefined("SetBitmap");
}
QPoint TSkinProperty::GetAsPoint() const {
    NotDefined("GetPoint");
}
void TSkinProperty::SetAsPoint(const QPoint&) {
    NotDefined("SetPoint");
}
QSize TSkinProperty::GetAsSize() const {
    NotDefined("GetSize");
}
void TSkinProperty::SetAsSize(const QSize&) {
    NotDefined("SetSize");
}
TSkinRect TSkinProperty::GetAsRect() const {
    NotDefined("GetRect");
}
void TSkinProperty::SetAsRect(const TSkinRect&) {
    NotDefined("SetRect");
}
TPolygon TSkinProperty::GetAsPolygon() const {
    NotDefined("GetPolygon");
}
TRoundRect TSkinProperty::GetAsRoundRect() const {
    NotDefined("GetRoundRect");
}
void TSkinProperty::SetAsPolygon(const TPolygon&) {
    NotDefined("SetPolygon");
}
void TSkinProperty::SetAsRoundRect(const TRoundRect&) {
    NotDefined("SetRoundRect");
}
TColor TSkinProperty::GetAsColor() const {
    NotDefined("GetColor");
}
void TSkinProperty::SetAsColor(TColor) {
    NotDefined("SetColor");
}
TGPColor TSkinProperty::GetAsGPColor() const {
    NotDefined("GetGPColor");
}
void TSkinProperty::SetAsGPColor(TGPColor) {
    NotDefined("SetGPColor");
}
bool TSkinProperty::GetAsBoolean() const {
    NotDefined("GetBoolean");
}
void TSkinProperty::SetAsBoolean(bool) {
    NotDefined("SetBoolean");
}
TStrSet TSkinProperty::GetAsSet() const {
    NotDefined("GetSet");
}
void TSkinProperty::SetAsSet(const TStrSet&) {
    NotDefined("SetSet");
}
QImage TSkinProperty::GetAsCreateGPBitmap() const {
    NotDefined("GetGPBitmap");
}
void TSkinProperty::SetAsCreateGPBitmap(const QImage&) {
    NotDefined("SetGPBitmap");
}
TSkinDateTime TSkinProperty::GetAsDataTime() const {
    NotDefined("GetDataTime");
}
TGUID TSkinProperty::GetAsGUID() const {
    NotDefined("GetGUID");
}
int64_t TSkinProperty::GetAsInt64() const {
    NotDefined("GetInt64");
}
void TSkinProperty::SetAsDataTime(TSkinDateTime) {
    NotDefined("SetDataTime");
}
void TSkinProperty::SetAsGUID(const TGUID&) {
    NotDefined("SetGUID");
}
void TSkinProperty::SetAsInt64(int64_t) {
    NotDefined("SetInt64");
}
bool TSkinProperty::SaveToStream(QIODevice*) {
    return false;
}
bool TSkinProperty::LoadFromStream(QIODevice*) {
    return false;
}
const void* TSkinProperty::GetPointerToData() const {
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TSkinElement

TSkinElement::TSkinElement(TSkinElement* Owner, const QString& SkinName) {
    if (SkinName.trimmed().isEmpty())
        throw ESkinStorageError(QStringLiteral("Name in TSkinElement must not be clean"));
    FSkinName = SkinName;
    if (Owner && !Owner->AddChild(this))
        throw ESkinStorageError(QStringLiteral("Name in TSkinElement must be unique"));
}

TSkinElement::~TSkinElement() {
    if (FOwner)
        FOwner->RemoveChild(this);
    ClearAll();
}

void TSkinElement::SetSkinName(const QString& Value) {
    if (Value.trimmed().isEmpty() || !FOwner)
        return;
    if (FOwner->ChangeChildName(FSkinName, Value))
        FSkinName = Value;
}

TSkinElement* TSkinElement::GetChild(int Index) const {
    return Index >= 0 && Index < ChildsCount() ? FSkinElements[size_t(Index)].SkinElement : nullptr;
}

TSkinProperty* TSkinElement::GetProperty(int Index) const {
    return Index >= 0 && Index < PropertiesCount() ? FSkinProperties[size_t(Index)].SkinProperty : nullptr;
}

bool TSkinElement::AddChild(TSkinElement* SkinElement) {
    if (!SkinElement)
        return false;
    const uint32_t h = QWideTextCRC32(SkinElement->FSkinName);
    if (FindChild(SkinElement->FSkinName, h))
        return false;
    FSkinElements.push_back({h, SkinElement});
    FChildIndex.insert(h, SkinElement);
    SkinElement->FOwner = this;
    return true;
}

bool TSkinElement::AddProperty(TSkinProperty* PropertyElement) {
    if (!PropertyElement)
        return false;
    const uint32_t h = QWideTextCRC32(PropertyElement->FPropertyName);
    if (FindProperty(PropertyElement->FPropertyName, h))
        return false;
    FSkinProperties.push_back({h, PropertyElement});
    FPropertyIndex.insert(h, PropertyElement);
    PropertyElement->FOwner = this;
    return true;
}

TSkinElement* TSkinElement::FindChild(const QString& Name, uint32_t Hash) const {
    const auto [from, to] = FChildIndex.equal_range(Hash);
    for (auto it = from; it != to; ++it)
        if (QWideSameText((*it)->FSkinName, Name))
            return *it;
    return nullptr;
}

TSkinProperty* TSkinElement::FindProperty(const QString& Name, uint32_t Hash) const {
    const auto [from, to] = FPropertyIndex.equal_range(Hash);
    for (auto it = from; it != to; ++it)
        if (QWideSameText((*it)->FPropertyName, Name))
            return *it;
    return nullptr;
}

TSkinElement* TSkinElement::CreateAndAddChild(const QString& SkinElementName) {
    if (SkinElementName.isEmpty())
        return nullptr;
    return new TSkinElement(this, SkinElementName);
}

TSkinProperty* TSkinElement::CreateAndAddProperty(const QString& PropertyName,
                                                  TSkinPropertyClass PropertyClass) {
    if (!PropertyClass || !PropertyClass->Create || PropertyName.isEmpty())
        return nullptr;
    return PropertyClass->Create(this, PropertyName);
}

bool TSkinElement::RemoveChild(TSkinElement* SkinElement) {
    for (auto it = FSkinElements.begin(); it != FSkinElements.end(); ++it)
        if (it->SkinElement == SkinElement) {
            FChildIndex.remove(it->CName, SkinElement);
            FSkinElements.erase(it);
            SkinElement->FOwner = nullptr;
            return true;
        }
    return false;
}

bool TSkinElement::RemoveProperty(TSkinProperty* PropertyElement) {
    for (auto it = FSkinProperties.begin(); it != FSkinProperties.end(); ++it)
        if (it->SkinProperty == PropertyElement) {
            FPropertyIndex.remove(it->CName, PropertyElement);
            FSkinProperties.erase(it);
            PropertyElement->FOwner = nullptr;
            return true;
        }
    return false;
}

bool TSkinElement::DeleteChild(int Index) {
    TSkinElement* child = GetChild(Index);
    if (!child)
        return false;
    delete child; // detaches itself first
    return true;
}

bool TSkinElement::DeleteChild(const QString& Name) {
    return DeleteChild(IndexOfChild(Name));
}

bool TSkinElement::DeleteProperty(int Index) {
    TSkinProperty* p = GetProperty(Index);
    if (!p)
        return false;
    delete p;
    return true;
}

bool TSkinElement::DeleteProperty(const QString& Name) {
    return DeleteProperty(IndexOfProperty(Name));
}

void TSkinElement::ClearAll() {
    // Free deep subtrees without deep recursion: detach grandchildren first and free level by level.
    std::vector<TSkinElement*> pending;
    for (auto& r : FSkinElements) {
        r.SkinElement->FOwner = nullptr;
        pending.push_back(r.SkinElement);
    }
    FSkinElements.clear();
    FChildIndex.clear();
    while (!pending.empty()) {
        TSkinElement* e = pending.back();
        pending.pop_back();
        for (auto& r : e->FSkinElements) {
            r.SkinElement->FOwner = nullptr;
            pending.push_back(r.SkinElement);
        }
        e->FSkinElements.clear();
        e->FChildIndex.clear();
        delete e;
    }
    std::vector<TSkinPropertyRecord> props;
    props.swap(FSkinProperties);
    FPropertyIndex.clear();
    for (auto& r : props) {
        r.SkinProperty->FOwner = nullptr;
        delete r.SkinProperty;
    }
}

int TSkinElement::IndexOfChild(const QString& Name) const {
    const TSkinElement* e = FindChild(Name, QWideTextCRC32(Name));
    if (e)
        for (size_t i = 0; i < FSkinElements.size(); ++i)
            if (FSkinElements[i].SkinElement == e)
                return int(i);
    return -1;
}

int TSkinElement::IndexOfProperty(const QString& Name) const {
    const TSkinProperty* p = FindProperty(Name, QWideTextCRC32(Name));
    if (p)
        for (size_t i = 0; i < FSkinProperties.size(); ++i)
            if (FSkinProperties[i].SkinProperty == p)
                return int(i);
    return -1;
}

TSkinElement* TSkinElement::FindChildByName(const QString& Name) const {
    return FindChild(Name, QWideTextCRC32(Name));
}

TSkinProperty* TSkinElement::FindPropertyByName(const QString& Name) const {
    return FindProperty(Name, QWideTextCRC32(Name));
}

bool TSkinElement::ChangeChildName(const QString& OldName, const QString& NewName) {
    if (NewName.trimmed().isEmpty() || FindChildByName(NewName))
        return false;
    const int i = IndexOfChild(OldName);
    if (i < 0)
        return false;
    auto& r = FSkinElements[size_t(i)];
    FChildIndex.remove(r.CName, r.SkinElement);
    r.CName = QWideTextCRC32(NewName);
    FChildIndex.insert(r.CName, r.SkinElement);
    return true;
}

bool TSkinElement::ChangePropertyName(const QString& OldName, const QString& NewName) {
    if (NewName.trimmed().isEmpty() || FindPropertyByName(NewName))
        return false;
    const int i = IndexOfProperty(OldName);
    if (i < 0)
        return false;
    auto& r = FSkinProperties[size_t(i)];
    FPropertyIndex.remove(r.CName, r.SkinProperty);
    r.CName = QWideTextCRC32(NewName);
    FPropertyIndex.insert(r.CName, r.SkinProperty);
    return true;
}

TSkinElement* TSkinElement::FindElementByPath(const QString& Path, bool CanCreate) {
    if (Path.isEmpty())
        return this;
    QString p = Path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList names = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    TSkinElement* e = this;
    for (const QString& n : names) {
        TSkinElement* next = e->FindChildByName(n);
        if (!next) {
            if (!CanCreate)
                return nullptr;
            next = e->CreateAndAddChild(n);
            if (!next)
                return nullptr;
        }
        e = next;
    }
    return e;
}

TSkinProperty* TSkinElement::FindOrCreatePropertyByName(const QString& Name, TSkinPropertyClass PropertyClass,
                                                        bool CanRecreate) {
    if (!PropertyClass || !PropertyClass->Create)
        return nullptr;
    TSkinProperty* p = FindPropertyByName(Name);
    if (!p)
        return PropertyClass->Create(this, Name);
    if (p->InheritsFrom(PropertyClass))
        return p;
    if (!CanRecreate)
        return nullptr;
    const QString keptName = p->PropertyName();
    delete p;
    return PropertyClass->Create(this, keptName);
}

namespace {
template <class T, class V, class Get>
V ReadTyped(const TSkinElement* e, const QString& Name, V Default, Get get) {
    const T* p = e->PropertyAs<T>(Name);
    return p ? get(p) : Default;
}
} // namespace

#define QUARN_TYPED_HELPERS(Kind, Class, VT, ArgT, Getter, Setter)                                           \
    VT TSkinElement::Read##Kind##Property(const QString& Name, ArgT Default) const {                         \
        return ReadTyped<Class, VT>(this, Name, Default, [](const Class* p) { return p->Getter(); });        \
    }                                                                                                        \
    bool TSkinElement::Write##Kind##Property(const QString& Name, ArgT Value, bool CanRecreate) {            \
        TSkinProperty* p = FindOrCreatePropertyByName(Name, &Class::ClassInfo, CanRecreate);                 \
        if (!p)                                                                                              \
            return false;                                                                                    \
        p->Setter(Value);                                                                                    \
        return true;                                                                                         \
    }

QUARN_TYPED_HELPERS(WideString, TSkinWideStringProperty, QString, const QString&, GetAsWideString,
                    SetAsWideString)
QUARN_TYPED_HELPERS(Integer, TSkinIntegerProperty, int32_t, int32_t, GetAsInteger, SetAsInteger)
QUARN_TYPED_HELPERS(Int64, TSkinInt64Property, int64_t, int64_t, GetAsInt64, SetAsInt64)
QUARN_TYPED_HELPERS(GUID, TSkinGUIDProperty, TGUID, const TGUID&, GetAsGUID, SetAsGUID)
QUARN_TYPED_HELPERS(DateTime, TSkinDateTimeProperty, TSkinDateTime, TSkinDateTime, GetAsDataTime,
                    SetAsDataTime)
QUARN_TYPED_HELPERS(Boolean, TSkinBooleanProperty, bool, bool, GetAsBoolean, SetAsBoolean)
QUARN_TYPED_HELPERS(Double, TSkinDoubleProperty, double, double, GetAsDouble, SetAsDouble)
QUARN_TYPED_HELPERS(GPColor, TSkinGPColorProperty, TGPColor, TGPColor, GetAsGPColor, SetAsGPColor)

bool TSkinElement::ReadBinaryProperty(const QString& Name, QIODevice* Stream, bool PosToZero) const {
    try {
        auto* p = PropertyAs<TSkinBinaryProperty>(Name);
        if (!Stream || !p)
            return false;
        if (PosToZero)
            Stream->seek(0);
        if (Stream->write(p->Data()) != p->Data().size())
            throw ESkinStorageError(QStringLiteral("the stream could not be written"));
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinElement.ReadBinaryProperty"), e);
        return false;
    }
}

bool TSkinElement::WriteBinaryProperty(const QString& Name, QIODevice* Stream, bool CanRecreate,
                                       bool PosToZero) {
    try {
        if (!Stream)
            return false;
        auto* p = static_cast<TSkinBinaryProperty*>(
            FindOrCreatePropertyByName(Name, &TSkinBinaryProperty::ClassInfo, CanRecreate));
        if (!p)
            return false;
        if (PosToZero)
            Stream->seek(0);
        const qint64 keep = Stream->pos();
        Stream->seek(0);
        p->SetData(Stream->readAll());
        Stream->seek(keep);
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinElement.WriteBinaryProperty"), e);
        return false;
    }
}

void TSkinElement::SaveToXMLNode(TXmlNode* Node, TSkinArchiver* Archiver) {
    // Iterative over the element tree, so a deep tree built in memory cannot exhaust the stack.
    struct Item {
        TSkinElement* e;
        TXmlNode* n;
    };
    std::vector<Item> work{{this, Node}};
    while (!work.empty()) {
        const Item it = work.back();
        work.pop_back();
        TXmlNode* elem = it.e->FSkinElements.empty() ? nullptr : it.n->AddChild(QStringLiteral("elem"));
        TXmlNode* prop = it.e->FSkinProperties.empty() ? nullptr : it.n->AddChild(QStringLiteral("prop"));
        for (const auto& r : it.e->FSkinProperties) {
            TXmlNode* pn = prop->AddChild(r.SkinProperty->PropertyName());
            pn->SetAttribute(QStringLiteral("type"), SkinPropertyFactory().PropertyToXMLType(r.SkinProperty));
            r.SkinProperty->SaveToXMLNode(pn, Archiver);
        }
        // Children are pushed in reverse so they are written (and their archive entries added) in order.
        std::vector<Item> kids;
        for (const auto& r : it.e->FSkinElements)
            kids.push_back({r.SkinElement, elem->AddChild(r.SkinElement->FSkinName)});
        for (auto k = kids.rbegin(); k != kids.rend(); ++k)
            work.push_back(*k);
    }
}

void TSkinElement::LoadFromXMLNode(const TXmlNode* Node, TSkinArchiver* Archiver) {
    const auto report = [](const TXmlNode* n, const QString& what) {
        ReportSkinStorageProblem(QStringLiteral("TSkinElement.LoadFromXMLNode"),
                                 n->Name + QLatin1Char(' ') + what, TSkinMessageIcon::Warning);
    };
    if (const TXmlNode* elem = Node->FirstChild(QStringLiteral("elem"))) {
        for (const auto& c : elem->Children) {
            try {
                TSkinElement* child = CreateAndAddChild(c->Name);
                if (!child)
                    throw ESkinStorageError(QStringLiteral("Name in TSkinElement must not be clean"));
                child->LoadFromXMLNode(c.get(), Archiver);
            } catch (const ESkinStorageError& e) {
                report(c.get(), e.Message());
            } catch (const std::exception& e) {
                report(c.get(), QString::fromUtf8(e.what()));
            }
        }
    }
    if (const TXmlNode* prop = Node->FirstChild(QStringLiteral("prop"))) {
        for (const auto& c : prop->Children) {
            const QString type = c->Attribute(QStringLiteral("type"));
            if (type.isEmpty())
                continue;
            try {
                TSkinPropertyClass cls = SkinPropertyFactory().GetPropertyClassFromXMLType(type);
                if (!cls || !cls->Create)
                    throw ESkinStorageError(QStringLiteral("Unknown property type \"%1\"").arg(type));
                TSkinProperty* p = cls->Create(this, c->Name);
                p->LoadFromXMLNode(c.get(), Archiver);
            } catch (const ESkinStorageError& e) {
                report(c.get(), e.Message());
            } catch (const std::exception& e) {
                report(c.get(), QString::fromUtf8(e.what()));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// TSkinStorage

TSkinStorage::TSkinStorage() = default;

TSkinStorage::TSkinStorage(const QString& RootElementName) {
    FRootSkinElement = new TSkinElement(nullptr, RootElementName);
}

TSkinStorage::~TSkinStorage() {
    ClearAll();
}

void TSkinStorage::ClearAll() {
    delete FRootSkinElement;
    FRootSkinElement = nullptr;
}

void TSkinStorage::SetRootSkinElement(TSkinElement* Value) {
    if (Value == FRootSkinElement)
        return;
    ClearAll();
    FRootSkinElement = Value;
}

TSkinElement* TSkinStorage::CreateRootElement(const QString& SkinElementName) {
    ClearAll();
    FRootSkinElement = new TSkinElement(nullptr, SkinElementName);
    return FRootSkinElement;
}

QByteArray TSkinStorage::BuildDocument(TSkinArchiver* Archiver) {
    TXmlDocument doc;
    if (FRootSkinElement)
        FRootSkinElement->SaveToXMLNode(doc.CreateRoot(FRootSkinElement->SkinName()), Archiver);
    TXmlWriteOptions o;
    o.Readable = FReadableFormat;
    o.FullNodes = FFullXMLNodes;
    return doc.Serialize(o);
}

bool TSkinStorage::LoadDocument(const QByteArray& Bytes, TSkinArchiver* Archiver, const QString& Source) {
    TXmlDocument doc;
    QString error;
    if (!doc.Parse(Bytes, &error)) {
        ErrorLog(Source, error);
        return false;
    }
    if (!doc.Root)
        return false;
    try {
        FRootSkinElement = new TSkinElement(nullptr, doc.Root->Name);
    } catch (const ESkinStorageError& e) {
        ErrorLog(Source, doc.Root->Name + QLatin1Char(' ') + e.Message());
        return false;
    }
    FRootSkinElement->LoadFromXMLNode(doc.Root.get(), Archiver);
    return true;
}

bool TSkinStorage::SaveToBytes(QByteArray& Bytes) {
    try {
        TSkinArchiver archiver;
        const QByteArray xml = BuildDocument(&archiver);
        archiver.PutBytes(QStringLiteral("skin.xml"), xml);
        return archiver.SaveToBytes(Bytes);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinStorage.SaveToStream"), e);
        return false;
    }
}

bool TSkinStorage::SaveToStream(QIODevice* Stream, bool PosToZero) {
    if (!Stream)
        return false;
    QByteArray bytes;
    if (!SaveToBytes(bytes))
        return false;
    Stream->seek(0); // an archive is always written at the first byte
    if (Stream->write(bytes) != bytes.size()) {
        ErrorLog(QStringLiteral("TSkinStorage.SaveToStream"),
                 QStringLiteral("the stream could not be written"));
        return false;
    }
    return true;
}

bool TSkinStorage::LoadFromBytes(const QByteArray& Bytes) {
    ClearAll();
    try {
        TSkinArchiver archiver;
        if (!archiver.LoadFromBytes(Bytes))
            return false;
        QByteArray xml;
        archiver.GetBytes(QStringLiteral("skin.xml"), xml);
        return LoadDocument(xml, &archiver, QStringLiteral("TSkinStorage.LoadFromStream"));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinStorage.LoadFromStream"), e);
        return false;
    }
}

bool TSkinStorage::LoadFromStream(QIODevice* Stream, bool PosToZero) {
    ClearAll();
    if (!Stream)
        return false;
    try {
        TSkinArchiver archiver;
        if (!archiver.LoadFromStream(Stream, true))
            return false;
        QByteArray xml;
        archiver.GetBytes(QStringLiteral("skin.xml"), xml);
        return LoadDocument(xml, &archiver, QStringLiteral("TSkinStorage.LoadFromStream"));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinStorage.LoadFromStream"), e);
        return false;
    }
}

bool TSkinStorage::ReadFromFile(const QString& FileName) {
    QString failure;
    try {
        QFile f(FileName);
        if (!f.open(QIODevice::ReadOnly))
            failure = QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, f.errorString());
        else if (LoadFromStream(&f, true))
            return true;
        else
            failure = QStringLiteral("The file \"%1\" is not a valid property-tree archive").arg(FileName);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    ErrorLog(QStringLiteral("TSkinStorage.ReadFromFile"), failure);
    ReportSkinStorageProblem(QStringLiteral("TSkinStorage.ReadFromFile"), failure, TSkinMessageIcon::Error);
    return false;
}

bool TSkinStorage::WriteToFile(const QString& FileName) {
    try {
        QByteArray bytes;
        if (!SaveToBytes(bytes))
            return false;
        QFile f(FileName);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() ||
            !f.flush()) {
            ErrorLog(QStringLiteral("TSkinStorage.WriteToFile"),
                     QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, f.errorString()));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinStorage.WriteToFile"), e);
        return false;
    }
}

QByteArray TSkinStorage::SaveToXML() {
    return BuildDocument(nullptr);
}

bool TSkinStorage::LoadFromXML(const QByteArray& Bytes) {
    ClearAll();
    try {
        return LoadDocument(Bytes, nullptr, QStringLiteral("TSkinStorage.LoadFromXML"));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinStorage.LoadFromXML"), e);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// TSkinPropertyFactory

bool TSkinPropertyFactory::RegisterXMLTypeWithPropertyClass(const QString& XMLTypeName,
                                                            TSkinPropertyClass SkinPropertyClass) {
    if (XMLTypeName.trimmed().isEmpty() || !SkinPropertyClass)
        return false;
    const QString className = QString::fromLatin1(SkinPropertyClass->ClassName);
    if (IndexOfXMLTypeName(XMLTypeName) >= 0 || IndexOfClassName(className) >= 0)
        return false;
    FSkinProperties.push_back(
        {QWideTextCRC32(XMLTypeName), XMLTypeName, QWideTextCRC32(className), className, SkinPropertyClass});
    return true;
}

TSkinPropertyClass TSkinPropertyFactory::GetPropertyClassFromXMLType(const QString& XMLTypeName) const {
    const int i = IndexOfXMLTypeName(XMLTypeName);
    return i < 0 ? nullptr : FSkinProperties[size_t(i)].SkinPropertyClass;
}

QString TSkinPropertyFactory::PropertyToXMLType(const TSkinProperty* SkinProperty) const {
    if (!SkinProperty)
        return {};
    const int i = IndexOfClassName(QString::fromLatin1(SkinProperty->ClassType()->ClassName));
    return i < 0 ? QString() : FSkinProperties[size_t(i)].XMLTypeName;
}

int TSkinPropertyFactory::IndexOfXMLTypeName(const QString& Name) const {
    const uint32_t h = QWideTextCRC32(Name);
    for (size_t i = 0; i < FSkinProperties.size(); ++i)
        if (FSkinProperties[i].CSumType == h && QWideSameText(FSkinProperties[i].XMLTypeName, Name))
            return int(i);
    return -1;
}

int TSkinPropertyFactory::IndexOfClassName(const QString& Name) const {
    const uint32_t h = QWideTextCRC32(Name);
    for (size_t i = 0; i < FSkinProperties.size(); ++i)
        if (FSkinProperties[i].CSumClassName == h && QWideSameText(FSkinProperties[i].ClassName, Name))
            return int(i);
    return -1;
}

TSkinPropertyFactory& SkinPropertyFactory() {
    static TSkinPropertyFactory* factory = [] {
        auto* f = new TSkinPropertyFactory;
        RegisterSkinPropertyTypes(*f);
        return f;
    }();
    return *factory;
}
