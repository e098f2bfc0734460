// The module's cache of type descriptions from its registered type library, for the class
// information and dispatch templates.
//
// CachedTypeInfo<LibId, Major, Minor, Guid>::Get loads the description of `Guid` from the library
// registered as LibId, version Major.Minor, locale 0 (LoadRegTypeLib) on the first request, under
// ThisModule()'s type information lock, and keeps it; it adds the release of what it keeps to the
// module's termination list, so the description goes at unload. A failed load keeps nothing and
// is the result (TYPE_E_LIBNOTREGISTERED before the library is registered), so a later request
// tries again. Any thread may ask.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

#include "atl/module.h"
#include "atl/ref_ptr.h"
#include "automation/typelib/typelib.h"

namespace platform::atl {

template <const GUID& LibId, WORD Major, WORD Minor, const GUID& Guid>
class CachedTypeInfo {
public:
    // The description, with a reference for the caller.
    [[nodiscard]] static HRESULT Get(ITypeInfo** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        ITypeInfo* info = cached_.load(std::memory_order_acquire);
        if (!info) {
            Module& module = ThisModule();
            std::lock_guard lock(module.TypeInfoLock());
            info = cached_.load(std::memory_order_acquire);
            if (!info) {
                RefPtr<ITypeLib> library;
                FLX_RETURN_IF_FAILED(LoadRegTypeLib(LibId, Major, Minor, 0, library.Put()));
                FLX_RETURN_IF_FAILED(library->GetTypeInfoOfGuid(Guid, &info));
                cached_.store(info, std::memory_order_release);
                module.AddTermination(&Forget, nullptr);
            }
        }
        info->AddRef();
        *out = info;
        return S_OK;
    }

private:
    // Runs at unload, when nothing calls into the module any more. It takes no lock: the unload
    // runs with the module loader's lock held, which a first load (under the type information
    // lock) takes too, so taking the type information lock here would order the two both ways.
    static void Forget(void*)
    {
        if (ITypeInfo* info = cached_.exchange(nullptr, std::memory_order_acq_rel))
            info->Release();
    }

    // Set once under ThisModule().TypeInfoLock(); hidden, so that each module keeps its own.
    __attribute__((visibility("hidden"))) inline static std::atomic<ITypeInfo*> cached_ {nullptr};
};

}  // namespace platform::atl
