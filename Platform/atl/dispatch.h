// IDispatch for a dual interface, answered by the interface's type description.
//
// Dispatch<Interface, Iid, LibId, Major, Minor> implements Interface's four IDispatch methods over
// the description of Iid in the registered library LibId (cached as type_info_cache.h describes),
// with the standard dispatch object's rules (automation/typelib/type_info_dispatch.h): Invoke
// calls the implementation's vtable methods with the DISPPARAMS converted to their parameter
// types. A class that wants its own dispatch overrides the methods.
//
//     class Sample : public ObjectRoot<SingleThreaded>,
//                    public Dispatch<ISample, IID_ISample, LIBID_SampleLib> { ... };
#pragma once

#include "atl/type_info_cache.h"
#include "automation/typelib/type_info_dispatch.h"

namespace platform::atl {

template <class Interface, const IID& Iid, const GUID& LibId, WORD Major = 1, WORD Minor = 0>
class Dispatch : public platform::typelib::TypeInfoDispatch<Interface, Dispatch<Interface, Iid, LibId, Major, Minor>> {
protected:
    Dispatch() = default;
    ~Dispatch() = default;

private:
    friend class platform::typelib::TypeInfoDispatch<Interface, Dispatch>;
    using Cache = CachedTypeInfo<LibId, Major, Minor, Iid>;

    HRESULT DescribingType(ITypeInfo** info) { return Cache::Get(info); }
    void* DispatchInstance() { return static_cast<Interface*>(this); }
};

}  // namespace platform::atl
