// VariantChangeType: conversions between VARIANT types.
//
// The source is first looked through: a reference is followed, an object is asked for its value
// property (DISPID_VALUE, unless VARIANT_NOVALUEPROP), and that value is converted once more
// without asking again. Numbers go through numeric_coercion.h, text through text_coercion.h.
//
// The rules decided here: anything converts to EMPTY and NULL; NULL converts to nothing else;
// a value converts to its own type by a deep copy; arrays convert only to their own type; ERROR
// converts only to and from the 32-bit integer types, keeping the bits; EMPTY, DISPATCH and
// UNKNOWN convert to DISPATCH and UNKNOWN (a null pointer for EMPTY) through QueryInterface.
#include "automation/dispatch.h"
#include "automation/numeric_coercion.h"
#include "automation/text_coercion.h"
#include "automation/variant.h"
#include "automation/variant_internal.h"

namespace platform::automation {
namespace {

HRESULT ToError(const VARIANT& value, VARIANT& result)
{
    switch (value.vt) {
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        result.llVal = 0;
        result.scode = value.lVal;
        result.vt = VT_ERROR;
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT FromError(const VARIANT& value, VARTYPE vt, VARIANT& result)
{
    switch (vt) {
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        result.llVal = 0;
        result.lVal = value.scode;
        result.vt = vt;
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ToObject(const VARIANT& value, VARTYPE vt, VARIANT& result)
{
    result.llVal = 0;
    result.punkVal = nullptr;
    if (value.vt != VT_EMPTY && value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN)
        return DISP_E_TYPEMISMATCH;
    if (value.vt != VT_EMPTY && value.punkVal != nullptr) {
        void* object = nullptr;
        FLX_RETURN_IF_FAILED(value.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &object));
        result.punkVal = static_cast<IUnknown*>(object);
    }
    result.vt = vt;
    return S_OK;
}

// Asks an object for its value property.
HRESULT FetchValue(const VARIANT& object, LCID lcid, ScopedVariant& value)
{
    if (object.punkVal == nullptr)
        return DISP_E_TYPEMISMATCH;
    IDispatch* dispatch = nullptr;
    if (object.vt == VT_DISPATCH) {
        dispatch = object.pdispVal;
        dispatch->AddRef();
    } else {
        void* queried = nullptr;
        if (FAILED(object.punkVal->QueryInterface(IID_IDispatch, &queried)))
            return DISP_E_TYPEMISMATCH;
        dispatch = static_cast<IDispatch*>(queried);
    }
    DISPPARAMS noArguments = {nullptr, nullptr, 0, 0};
    const HRESULT hr = dispatch->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &noArguments, value.get(),
                                        nullptr, nullptr);
    dispatch->Release();
    return hr;
}

bool IsValidTarget(VARTYPE vt)
{
    return (vt & VT_BYREF) == 0 && IsValidVariantType(vt);
}

// Converts a source that is not a reference into `result` (VT_EMPTY on entry).
HRESULT Convert(const VARIANT& value, LCID lcid, USHORT flags, VARTYPE vt, VARIANT& result)
{
    if (vt == VT_EMPTY || vt == VT_NULL) {
        result.vt = vt;
        return S_OK;
    }
    if (value.vt == vt)
        return DeepCopy(value, result);
    if ((vt & VT_ARRAY) != 0 || (value.vt & VT_ARRAY) != 0 || value.vt == VT_NULL)
        return DISP_E_TYPEMISMATCH;
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN)
        return ToObject(value, vt, result);
    if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) {
        if ((flags & VARIANT_NOVALUEPROP) != 0)
            return DISP_E_TYPEMISMATCH;
        ScopedVariant fetched;
        FLX_RETURN_IF_FAILED(FetchValue(value, lcid, fetched));
        VARIANT view;
        if (!IsValidVariantType(fetched->vt) || FAILED(Dereference(*fetched, view)) || !IsValidVariantType(view.vt))
            return DISP_E_TYPEMISMATCH;
        return Convert(view, lcid, flags | VARIANT_NOVALUEPROP, vt, result);
    }
    if (vt == VT_ERROR)
        return ToError(value, result);
    if (value.vt == VT_ERROR)
        return FromError(value, vt, result);
    if (vt == VT_BSTR)
        return ToString(value, flags, result);
    if (value.vt == VT_BSTR && vt == VT_DATE)
        return StringToDate(value.bstrVal, result);
    if (value.vt == VT_BSTR && vt == VT_BOOL)
        return StringToBool(value.bstrVal, result);

    Numeric numeric;
    FLX_RETURN_IF_FAILED(NumericOf(value, numeric));
    return NumericTo(numeric, vt, result);
}

HRESULT ChangeType(VARIANT* dest, const VARIANT* source, LCID lcid, USHORT flags, VARTYPE vt)
{
    if (dest == nullptr || source == nullptr)
        return E_INVALIDARG;
    if (!IsValidVariantType(source->vt) || !IsValidTarget(vt) || !IsValidVariantType(dest->vt))
        return DISP_E_BADVARTYPE;
    VARIANT view;
    FLX_RETURN_IF_FAILED(Dereference(*source, view));
    if (!IsValidVariantType(view.vt))
        return DISP_E_BADVARTYPE;
    ScopedVariant result;
    FLX_RETURN_IF_FAILED(Convert(view, lcid, flags, vt, *result));
    FLX_RETURN_IF_FAILED(VariantClear(dest));
    *dest = result.Release();
    return S_OK;
}

}  // namespace
}  // namespace platform::automation

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, USHORT flags, VARTYPE vt)
{
    return platform::automation::ChangeType(dest, source, LOCALE_USER_DEFAULT, flags, vt);
}

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* source, LCID lcid, USHORT flags, VARTYPE vt)
{
    return platform::automation::ChangeType(dest, source, lcid, flags, vt);
}
