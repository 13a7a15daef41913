#pragma once
// COM-like objects: reference-counted interfaces found by interface id, class factories and the
// entry points of in-process servers (shared libraries found with dlopen/dlsym).
#include "platform/com_types.h"
#include "platform/guid.h"

#include <atomic>
#include <cstdint>
#include <utility>

constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002);
constexpr HRESULT E_POINTER = int32_t(0x80004003);
constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000E);
constexpr HRESULT CLASS_E_NOAGGREGATION = int32_t(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = int32_t(0x80040111);
constexpr HRESULT SELFREG_E_TYPELIB = int32_t(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = int32_t(0x80040201);

class IUnknown {
public:
    virtual HRESULT QueryInterface(const TGUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default; // objects end through Release
};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, const TGUID& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

inline const TGUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline const TGUID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The exported entry points of an in-process server, as dlsym finds them by these names:
// "DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer".
using TDllGetClassObject = HRESULT (*)(const TGUID& clsid, const TGUID& iid, void** object);
using TDllCanUnloadNow = HRESULT (*)();
using TDllRegisterServer = HRESULT (*)();
using TDllUnregisterServer = HRESULT (*)();

// Holds one reference to an interface; releases it when it goes.
template <class T> class TComPtr {
public:
    TComPtr() = default;
    TComPtr(std::nullptr_t) {}
    // Takes a new reference.
    explicit TComPtr(T* p) : FPtr(p) {
        if (FPtr)
            FPtr->AddRef();
    }
    TComPtr(const TComPtr& other) : TComPtr(other.FPtr) {}
    TComPtr(TComPtr&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
    ~TComPtr() { Reset(); }
    TComPtr& operator=(TComPtr other) noexcept {
        std::swap(FPtr, other.FPtr);
        return *this;
    }
    // Takes over a reference the caller already holds (as an out parameter gives it).
    static TComPtr Attach(T* p) {
        TComPtr r;
        r.FPtr = p;
        return r;
    }
    void Reset() {
        if (T* p = std::exchange(FPtr, nullptr))
            p->Release();
    }
    T* Get() const { return FPtr; }
    T* operator->() const { return FPtr; }
    T& operator*() const { return *FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    // The address an out parameter fills; the old reference is released first.
    void** Out() {
        Reset();
        return reinterpret_cast<void**>(&FPtr);
    }
    // Asks the object for another interface; null when it has none.
    template <class U> TComPtr<U> As(const TGUID& iid) const {
        TComPtr<U> r;
        if (FPtr && FAILED(FPtr->QueryInterface(iid, r.Out())))
            r.Reset();
        return r;
    }

private:
    T* FPtr = nullptr;
};

// The reference count of an object that ends itself on its last release.
class TRefCount {
public:
    uint32_t Add() { return FCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count left; the caller deletes the object when it is 0.
    uint32_t Drop() { return FCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<uint32_t> FCount{1};
};
