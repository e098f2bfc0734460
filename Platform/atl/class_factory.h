// The class object: the IClassFactory through which the runtime makes a class's instances, and
// ClassEntryFor, which fills a class-table row for an implementation class.
//
// A class object answers IUnknown and IClassFactory and nothing else. The module's class table
// holds one reference to it for the module's lifetime; clients' references lock the module: when
// a client's AddRef raises the count to 2 the module is locked, when a Release brings it back to 1
// the module is unlocked, exactly once per passage, because the count changes under the class
// object's own lock. The table's own final Release (at unload) destroys it without touching the
// lock count. LockServer(TRUE/FALSE) locks and unlocks the module.
//
// Any thread may use a class object.
#pragma once

#include <mutex>
#include <new>

#include "atl/module.h"
#include "atl/object.h"
#include "atl/object_root.h"

namespace platform::atl {

class ClassFactory final : public IClassFactory {
public:
    // ClassEntry::createClassObject: a class object of `module` that makes instances with `creator`.
    static HRESULT Create(Module& module, InstanceCreator creator, REFIID iid, void** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        auto* factory = new (std::nothrow) ClassFactory(module, creator);
        if (!factory)
            return E_OUTOFMEMORY;
        // The creation reference is dropped once the caller holds its own.
        HRESULT result = factory->QueryInterface(iid, out);
        factory->Release();
        return result;
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        static constexpr InterfaceEntry kMap[] = {Implements<ClassFactory, IClassFactory>(IID_IClassFactory),
                                                  kEndOfMap};
        return QueryFromMap(this, kMap, iid, out);
    }

    ULONG AddRef() override
    {
        std::lock_guard lock(mutex_);
        ULONG count = count_.AddRef();
        if (count == 2)
            module_.Lock();
        return count;
    }

    ULONG Release() override
    {
        std::unique_lock lock(mutex_);
        const ULONG count = count_.Release([&] {
            lock.unlock();  // the mutex goes with the object
            delete this;
        });
        if (count == 1)
            module_.Unlock();
        return count;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer && iid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        return creator_(outer, iid, out);
    }

    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            module_.Lock();
        else
            module_.Unlock();
        return S_OK;
    }

private:
    ClassFactory(Module& module, InstanceCreator creator) : module_(module), creator_(creator) {}
    ~ClassFactory() = default;

    std::mutex mutex_;
    // Changed only under mutex_, so that the module is locked and unlocked once per passage
    // through 2 and 1; the count itself is the core's (dup release check, stabilisation).
    ReferenceCount<MultiThreaded> count_;
    Module& module_;
    InstanceCreator creator_;
};

// A class-table row for `Base`: the standard class object, CreateInstance<Base>, and
// Base::UpdateRegistry(BOOL write) as the registration routine when Base has one.
template <class Base>
ClassEntry ClassEntryFor(const CLSID& clsid)
{
    HRESULT (*update)(BOOL) = nullptr;
    if constexpr (requires(BOOL write) { Base::UpdateRegistry(write); })
        update = &Base::UpdateRegistry;
    return ClassEntry {&clsid, update, &ClassFactory::Create, &CreateInstance<Base>};
}

}  // namespace platform::atl
