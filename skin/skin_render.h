#pragma once
// The resolved element chain of a skin element, the base of every render and the global render
// pool that creates a render from the name in an element's "Render" property.
#include "common/proptree/skin_storage.h"
#include "ui/controls.h"

#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TSkinRender;

// Horizontal, vertical and general alignments read from a skin.
constexpr int haLeft = 1, haRight = 2, haCenter = 3;
constexpr int vaTop = 1, vaBottom = 2, vaCenter = 3;
constexpr int saLeft = 1, saRight = 2, saTop = 3, saBottom = 4, saCenter = 5;

// The named element followed by each element it inherits from ("InheritsFrom"), nearest first.
// Typed readers return the first property of the name along the chain when it has the expected
// type, else the default. The chain owns no element.
class TSkinElementsHelper {
public:
    TSkinElementsHelper(const QString& ElementName, TSkinStorage* Storage);
    QString ElementName() const { return FElementName; }

    TSkinStorage* Storage() const { return FStorage; }
    const std::vector<TSkinElement*>& Elements() const { return FElements; }
    bool HasElements() const { return !FElements.empty(); }
    TSkinProperty* FindProperty(const QString& Name) const;
    // The render named by the "Render" wide-string property, for Control; none without one.
    std::unique_ptr<TSkinRender> CreateRender(TObject* Control);

    TColor GetColor(TColor Default) const;
    QSize GetDefaultSize(const QSize& Size) const;
    int32_t GetDefScale(int32_t Default) const;
    bool GetTransparent(bool Default) const;
    int32_t GetTransparentValue(int32_t Default) const;
    QString GetStringValue(const QString& Name, const QString& Default, bool Trim) const;
    int GetHorzAlignment(const QString& Name, int Default) const;
    int GetVertAlignment(const QString& Name, int Default) const;
    int GetAlignment(const QString& Name, int Default) const;
    void AssignFont(TFont* Font) const;

private:
    template <class T> T* Typed(const QString& Name) const;
    QString FElementName;
    TSkinStorage* FStorage;
    std::vector<TSkinElement*> FElements;
};

// Told of every element a chain is built for (Property empty) and of every property a chain is
// asked for, with the element the chain was built for: how the catalogue test of the default skin
// learns what the code asks. nullptr (the default) turns it off. Main thread only.
using TSkinQueryObserver = std::function<void(const QString& Element, const QString& Property)>;
void SetSkinQueryObserver(TSkinQueryObserver Observer);

// The base of every render. A render is made for an object (usually a control) and the element
// chain of that object; it frees neither.
class TSkinRender {
public:
    TSkinRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    virtual ~TSkinRender();
    TSkinRender(const TSkinRender&) = delete;
    TSkinRender& operator=(const TSkinRender&) = delete;

    virtual void AssignSkinDataValues() {}
    virtual void SetControl(TObject* AObject);
    virtual void Draw() {}

    TControl* Control() const { return FControl; }
    TObject* OwnerObject() const { return FOwnerObject; }
    TSkinElementsHelper* ElementsHelper() const { return FElementsHelper; }
    bool Valid() const { return FValid; }

protected:
    TControl* FControl = nullptr;
    TObject* FOwnerObject = nullptr;
    TSkinElementsHelper* FElementsHelper = nullptr;
    bool FValid = false;
};

// A render class: its virtual constructor.
using TSkinRenderClass = std::function<std::unique_ptr<TSkinRender>(TObject*, TSkinElementsHelper*)>;
template <class T> TSkinRenderClass RenderClassOf() {
    return [](TObject* o, TSkinElementsHelper* h) -> std::unique_ptr<TSkinRender> {
        return std::make_unique<T>(o, h);
    };
}

class TSkinRenderPool {
public:
    struct TRecord {
        uint32_t NameHash;
        QString Name;
        TSkinRenderClass RenderClass;
    };
    ~TSkinRenderPool() { Clear(); }
    // False when the name is registered already (the first registration stays).
    bool RegisterRender(const QString& Name, TSkinRenderClass RenderClass);
    int IndexOf(const QString& Name) const;
    std::unique_ptr<TSkinRender> CreateRender(const QString& Name, TObject* Control,
                                              TSkinElementsHelper* ElementsHelper) const;
    void Clear() { FRecords.clear(); }
    int Count() const { return static_cast<int>(FRecords.size()); }

private:
    std::vector<TRecord> FRecords;
};

// The program's pool: created and filled by the start-up sequence before any form exists, freed
// at shutdown. SkinRenderPool() is none outside that time.
void InitializeSkinRenderPool();
void FinalizeSkinRenderPool();
TSkinRenderPool* SkinRenderPool();
