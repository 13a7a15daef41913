#pragma once
// What binds a skinned control to its skin: the storage, the element name, the element chain found
// for that name and the render made for it. Both skinned bases (windowless and windowed) hold one.
#include "skin/skin_render.h"

#include <QString>
#include <memory>

class TSkinBinding {
public:
    explicit TSkinBinding(TObject* owner) : FOwner(owner) {}
    ~TSkinBinding() { Release(); }
    TSkinBinding(const TSkinBinding&) = delete;
    TSkinBinding& operator=(const TSkinBinding&) = delete;

    TSkinStorage* Storage() const { return FStorage; }
    void SetStorage(TSkinStorage* storage) { FStorage = storage; }
    QString Element() const { return FElement; }
    void SetElement(const QString& name) { FElement = name; }
    TSkinElementsHelper* ElementsHelper() const { return FElementsHelper.get(); }
    TSkinRender* Render() const { return FRender.get(); }

    // Drops the chain and render and binds anew from the storage and element. False when there is
    // nothing to bind (no storage, no element name, or no element of that name in the storage);
    // a render that is not valid is dropped while the chain stays.
    bool Bind();
    // Drops the render, then the chain, and forgets the storage.
    void Release();

private:
    TObject* FOwner;
    TSkinStorage* FStorage = nullptr;
    QString FElement;
    std::unique_ptr<TSkinElementsHelper> FElementsHelper;
    std::unique_ptr<TSkinRender> FRender;
};

// The skin surface both skinned bases share: a control class TBase with a binding, its accessors,
// and the setters that rebind (AssignSkin) and repaint.
template <class TBase> class TSkinBound : public TBase {
public:
    using TBase::TBase;

    TSkinStorage* SkinStorage() const { return FSkin.Storage(); }
    void SetSkinStorage(TSkinStorage* Storage) {
        FSkin.SetStorage(Storage);
        Rebind();
    }
    QString SkinElement() const { return FSkin.Element(); }
    void SetSkinElement(const QString& Name) {
        FSkin.SetElement(Name);
        Rebind();
    }
    TSkinElementsHelper* ElementsHelper() const { return FSkin.ElementsHelper(); }
    TSkinRender* SkinRender() const { return FSkin.Render(); }

    // Binds the storage and element anew (and tells the control it was skinned).
    virtual void AssignSkin() = 0;

protected:
    TSkinBinding FSkin{this};

private:
    void Rebind() {
        AssignSkin();
        if (this->Parent())
            this->Invalidate();
    }
};
