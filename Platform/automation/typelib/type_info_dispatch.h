// IDispatch's four methods answered by a type description, written once for the standard dispatch
// object (CreateStdDispatch) and the object templates' dual interfaces (atl/dispatch.h).
//
// TypeInfoDispatch<Interface, Derived> implements them on Interface (IDispatch or an interface
// derived from it). Derived provides
//     HRESULT DescribingType(ITypeInfo** info);   // the description, AddRef'd, or a failure
//     void* DispatchInstance();                   // the vtable the description's Invoke calls
// GetTypeInfoCount gives 1, GetTypeInfo(0) the description (DISP_E_BADINDEX for another index),
// GetIDsOfNames and Invoke go to the description's own. An IID other than IID_NULL gives
// DISP_E_UNKNOWNINTERFACE, a null out pointer E_INVALIDARG. The locale is not used: the
// descriptions are language neutral.
#pragma once

#include "automation/typelib/typelib.h"
#include "base/errors.h"

namespace platform::typelib {

template <class Interface, class Derived>
class TypeInfoDispatch : public Interface {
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
        return Self().DescribingType(info);
    }

    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* dispIds) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        FLX_RETURN_IF_FAILED(Self().DescribingType(&info));
        const HRESULT result = info->GetIDsOfNames(names, count, dispIds);
        info->Release();
        return result;
    }

    HRESULT Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        FLX_RETURN_IF_FAILED(Self().DescribingType(&info));
        const HRESULT invoked =
            info->Invoke(Self().DispatchInstance(), member, flags, params, result, exception, argumentError);
        info->Release();
        return invoked;
    }

protected:
    TypeInfoDispatch() = default;
    ~TypeInfoDispatch() = default;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

}  // namespace platform::typelib
