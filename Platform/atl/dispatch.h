// IDispatch for a dual interface, answered by the interface's type description.
//
// Dispatch<Interface, Iid, LibId, Major, Minor> implements Interface's four IDispatch methods over
// the description of Iid in the registered library LibId (cached as type_info_cache.h describes):
// GetTypeInfoCount gives 1, GetTypeInfo(0) the description (DISP_E_BADINDEX for another index),
// GetIDsOfNames and Invoke go to the description's own, Invoke calling the implementation's
// vtable methods with the DISPPARAMS converted to their parameter types. An IID other than
// IID_NULL in GetIDsOfNames or Invoke gives DISP_E_UNKNOWNINTERFACE, a null out pointer
// E_INVALIDARG (as the platform's standard dispatch object does). The locale is not used: the
// descriptions are language neutral. A class that wants its own dispatch overrides the methods.
//
//     class Sample : public ObjectRoot<SingleThreaded>,
//                    public Dispatch<ISample, IID_ISample, LIBID_SampleLib> { ... };
#pragma once

#include "atl/ref_ptr.h"
#include "atl/type_info_cache.h"

namespace platform::atl {

template <class Interface, const IID& Iid, const GUID& LibId, WORD Major = 1, WORD Minor = 0>
class Dispatch : public Interface {
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }

    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        return Cache::Get(info);
    }

    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* dispIds) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        RefPtr<ITypeInfo> info;
        HRESULT result = Cache::Get(info.Put());
        if (FAILED(result))
            return result;
        return info->GetIDsOfNames(names, count, dispIds);
    }

    HRESULT Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        RefPtr<ITypeInfo> info;
        HRESULT status = Cache::Get(info.Put());
        if (FAILED(status))
            return status;
        return info->Invoke(static_cast<Interface*>(this), member, flags, params, result, exception, argumentError);
    }

protected:
    Dispatch() = default;
    ~Dispatch() = default;

private:
    using Cache = CachedTypeInfo<LibId, Major, Minor, Iid>;
};

}  // namespace platform::atl
