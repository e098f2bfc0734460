// The concrete objects: an implementation class (object_root.h) made whole, on its own or inside
// an outer object, and the creation helpers that class objects use.
//
// Object<Base> is a plain object: it supplies the final AddRef, Release and QueryInterface over
// Base's root and map, and locks ThisModule() from its construction to the very end of its
// destruction (the lock is its first base, so it is released after everything else is gone).
//
// AggregatedObject<Base> lives inside an outer object (aggregation). It has two faces: its own
// inner IUnknown, which the outer object holds and which alone counts the inner object's
// references, and Base's interfaces, whose IUnknown methods all go to the outer object, so that a
// client sees one object. QueryInterface on the inner IUnknown answers IUnknown with the inner
// IUnknown itself and every other IID from Base's map; the interfaces it hands out count on the
// outer object.
//
// Creation: New() makes an object and gives it to the caller with one reference, Create() and
// CreateInstance() hand out the interface asked for. Allocation failure gives E_OUTOFMEMORY; a
// failing FinalConstruct or QueryInterface destroys the object again and is the result. Objects
// are made and destroyed on the thread that calls them; their thread model says where else they
// may be used.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "atl/module.h"
#include "atl/object_root.h"
#include "atl/ref_ptr.h"

namespace platform::atl {

// Holds one lock on ThisModule() while it exists.
class ModuleLock {
public:
    ModuleLock() { ThisModule().Lock(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
    ~ModuleLock() { ThisModule().Unlock(); }
};

template <class Base>
class Object final : private ModuleLock, public Base {
    static_assert(!std::is_destructible_v<Base>,
                  "an implementation class keeps its destructor protected: it is destroyed only through Release");

public:
    // A new object with one reference, owned by `out`.
    template <class... Args>
    [[nodiscard]] static HRESULT New(RefPtr<Object>& out, Args&&... args)
    {
        out.Reset();
        auto* object = new (std::nothrow) Object(std::forward<Args>(args)...);
        if (!object)
            return E_OUTOFMEMORY;
        // Born with one reference, the caller's.
        HRESULT result = object->FinalConstruct();
        if (FAILED(result)) {
            object->Release();
            return result;
        }
        out = RefPtr<Object>::Adopt(object);
        return S_OK;
    }

    // A new object, handed out as `iid`.
    template <class... Args>
    [[nodiscard]] static HRESULT Create(REFIID iid, void** out, Args&&... args)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        RefPtr<Object> object;
        FLX_RETURN_IF_FAILED(New(object, std::forward<Args>(args)...));
        return object->QueryInterface(iid, out);
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return QueryFromMap(static_cast<Base*>(this), Base::InterfaceMap(), iid, out);
    }
    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override
    {
        return this->InternalRelease([this] {
            this->FinalRelease();
            delete this;
        });
    }

private:
    template <class... Args>
    explicit Object(Args&&... args) : Base(std::forward<Args>(args)...)
    {
    }
    ~Object() = default;
};

template <class Base>
class AggregatedObject final : private ModuleLock, public IUnknown {
    static_assert(!std::is_destructible_v<Base>,
                  "an implementation class keeps its destructor protected: it is destroyed only through Release");

public:
    // A new object inside `outer`, handed out as its inner IUnknown (the only interface an outer
    // object may ask for at creation).
    template <class... Args>
    [[nodiscard]] static HRESULT Create(IUnknown* outer, REFIID iid, void** out, Args&&... args)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!outer || iid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) AggregatedObject(outer, std::forward<Args>(args)...);
        if (!object)
            return E_OUTOFMEMORY;
        // Born with one reference, held while it is made and handed out.
        HRESULT result = object->contained_.InnerFinalConstruct();
        if (SUCCEEDED(result))
            result = object->QueryInterface(iid, out);
        object->Release();
        return result;
    }

    // The inner IUnknown.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown) {
            AddRef();
            *out = static_cast<IUnknown*>(this);
            return S_OK;
        }
        return QueryFromMap(static_cast<Base*>(&contained_), Base::InterfaceMap(), iid, out);
    }
    ULONG AddRef() override { return contained_.InnerAddRef(); }
    ULONG Release() override
    {
        return contained_.InnerRelease([this] {
            contained_.InnerFinalRelease();
            delete this;
        });
    }

private:
    // Base with its IUnknown delegated to the outer object.
    class Contained final : public Base {
    public:
        template <class... Args>
        explicit Contained(IUnknown* outer, Args&&... args) : Base(std::forward<Args>(args)...), outer_(outer)
        {
        }
        ~Contained() = default;

        HRESULT QueryInterface(REFIID iid, void** out) override { return outer_->QueryInterface(iid, out); }
        ULONG AddRef() override { return outer_->AddRef(); }
        ULONG Release() override { return outer_->Release(); }

        ULONG InnerAddRef() { return this->InternalAddRef(); }
        template <class Destroy>
        ULONG InnerRelease(Destroy&& destroy)
        {
            return this->InternalRelease(std::forward<Destroy>(destroy));
        }
        HRESULT InnerFinalConstruct() { return this->FinalConstruct(); }
        void InnerFinalRelease() { this->FinalRelease(); }

    private:
        IUnknown* outer_;  // not counted: the outer object holds us, never the other way round
    };

    template <class... Args>
    explicit AggregatedObject(IUnknown* outer, Args&&... args) : contained_(outer, std::forward<Args>(args)...)
    {
    }
    ~AggregatedObject() = default;

    Contained contained_;
};

// The instance creator of a class (ClassEntry::createInstance): a plain object, or with `outer`
// an aggregated one. E_POINTER for a null `out`; CLASS_E_NOAGGREGATION for an outer object that
// asks for anything but IUnknown, or for a class that cannot be aggregated.
template <class Base>
HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer) {
        if constexpr (Base::kAggregatable)
            return AggregatedObject<Base>::Create(outer, iid, out);
        else
            return CLASS_E_NOAGGREGATION;
    }
    return Object<Base>::Create(iid, out);
}

}  // namespace platform::atl
