// VariantInit, VariantClear, VariantCopy, VariantCopyInd and the tag rules they share.
#include "automation/variant.h"

#include <cstring>

#include "automation/bstr_internal.h"
#include "automation/dispatch.h"
#include "automation/safearray.h"
#include "automation/variant_internal.h"

namespace platform::automation {

// Also serves as the list of plain base types that IsValidVariantType accepts. VT_VARIANT is here,
// so that function has to turn away a bare VT_VARIANT before it reaches this switch.
bool IsArrayElementType(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_DECIMAL:
        return true;
    default:
        return false;
    }
}

bool IsValidVariantType(VARTYPE vt)
{
    // The tag is split into base type and modifier bits. Any modifier besides VT_ARRAY and
    // VT_BYREF fails at once, so VT_BYREF | VT_BSTR passes and VT_BYREF | VT_EMPTY does not.
    const VARTYPE base = vt & VT_TYPEMASK;
    const VARTYPE modifiers = vt & ~VT_TYPEMASK;
    if ((modifiers & ~(VT_ARRAY | VT_BYREF)) != 0)
        return false;
    if (base == VT_EMPTY || base == VT_NULL)
        return modifiers == 0;
    // VT_VARIANT is valid only with a modifier: VT_ARRAY | VT_VARIANT and VT_BYREF | VT_VARIANT
    // pass, a bare VT_VARIANT fails.
    if (base == VT_VARIANT)
        return modifiers != 0;
    return IsArrayElementType(base);
}

// Types outside the switch, such as VT_EMPTY and VT_NULL, give 0. ReadReferenced then copies no
// bytes.
ULONG ValueSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return sizeof(void*);
    case VT_DECIMAL:
        return sizeof(DECIMAL);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

namespace {

// Copies the value of base type `base` that `pointer` refers to into view's union.
void ReadReferenced(VARTYPE base, const void* pointer, VARIANT& view)
{
    // Zeroing the view first means a short value leaves the rest of llVal zero. For example, a
    // 2-byte VT_I2 leaves the upper 6 bytes as 0.
    view = VARIANT {};
    // decVal starts at offset 0 and covers the tag. A memcpy into llVal at offset 8 would put it
    // in the wrong place, so a DECIMAL is assigned whole.
    if (base == VT_DECIMAL)
        view.decVal = *static_cast<const DECIMAL*>(pointer);
    else
        std::memcpy(&view.llVal, pointer, ValueSize(base));
    // The tag is set last because storing a DECIMAL overwrote the tag word.
    view.vt = base;
}

HRESULT DereferenceScalar(const VARIANT& source, VARIANT& view)
{
    if (source.byref == nullptr)
        return E_INVALIDARG;
    const VARTYPE target = source.vt & ~VT_BYREF;
    // For a referenced array, the view gets the SAFEARRAY pointer behind pparray. It is shared,
    // not copied, so the view owns nothing.
    if ((target & VT_ARRAY) != 0) {
        view = VARIANT {};
        view.vt = target;
        view.parray = *source.pparray;
        return S_OK;
    }
    ReadReferenced(target, source.byref, view);
    return S_OK;
}

}  // namespace

HRESULT Dereference(const VARIANT& source, VARIANT& view)
{
    if ((source.vt & VT_BYREF) == 0) {
        view = source;
        return S_OK;
    }
    // Every reference other than VT_BYREF | VT_VARIANT is followed here in one step.
    if (source.vt != (VT_BYREF | VT_VARIANT))
        return DereferenceScalar(source, view);
    if (source.pvarVal == nullptr)
        return E_INVALIDARG;
    const VARIANT& inner = *source.pvarVal;
    // A variant that points at another variant reference is refused. The chain therefore stops
    // after one level, and the recursion below is at most two calls deep.
    if (inner.vt == (VT_BYREF | VT_VARIANT))
        return E_INVALIDARG;
    return Dereference(inner, view);
}

HRESULT DeepCopy(const VARIANT& source, VARIANT& copy)
{
    // The copy starts as a bitwise copy, and owned pieces are then replaced. A reference keeps its
    // shared pointer.
    copy = source;
    if ((source.vt & VT_BYREF) != 0)
        return S_OK;
    if ((source.vt & VT_ARRAY) != 0) {
        // The pointer is cleared before SafeArrayCopy so that copy never names the source's array.
        // On failure it is reset to VT_EMPTY.
        copy.parray = nullptr;
        const HRESULT hr = SafeArrayCopy(source.parray, &copy.parray);
        if (FAILED(hr))
            VariantInit(&copy);
        return hr;
    }
    switch (source.vt) {
    case VT_BSTR:
        copy.bstrVal = CopyBstr(source.bstrVal);
        // A null source BSTR copies as null. Only a non-null source that yields null counts as out
        // of memory.
        if (source.bstrVal != nullptr && copy.bstrVal == nullptr) {
            VariantInit(&copy);
            return E_OUTOFMEMORY;
        }
        return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        // The copy holds its own reference, which VariantClear later releases.
        if (source.punkVal != nullptr)
            source.punkVal->AddRef();
        return S_OK;
    default:
        return S_OK;
    }
}

}  // namespace platform::automation

using namespace platform::automation;

void VariantInit(VARIANTARG* variant)
{
    if (variant != nullptr)
        variant->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* variant)
{
    if (variant == nullptr)
        return E_INVALIDARG;
    // The tag is checked before anything is freed, so a variant with an unknown tag is left
    // exactly as it was.
    if (!IsValidVariantType(variant->vt))
        return DISP_E_BADVARTYPE;
    // A reference owns nothing, so only the tag is reset.
    if ((variant->vt & VT_BYREF) == 0) {
        if ((variant->vt & VT_ARRAY) != 0) {
            // If destroying the array fails, the function returns before the tag is reset, and the
            // variant stays unchanged.
            FLX_RETURN_IF_FAILED(SafeArrayDestroy(variant->parray));
        } else if (variant->vt == VT_BSTR) {
            SysFreeString(variant->bstrVal);
        } else if ((variant->vt == VT_UNKNOWN || variant->vt == VT_DISPATCH) && variant->punkVal != nullptr) {
            variant->punkVal->Release();
        }
    }
    variant->vt = VT_EMPTY;
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source)
{
    if (dest == nullptr || source == nullptr)
        return E_INVALIDARG;
    // Copying onto itself returns at once without making a copy.
    if (dest == source)
        return S_OK;
    if (!IsValidVariantType(source->vt))
        return DISP_E_BADVARTYPE;
    VARIANT copy;
    // The copy is built before dest is cleared, so a failed copy leaves dest as it was.
    FLX_RETURN_IF_FAILED(DeepCopy(*source, copy));
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        // If clearing dest fails, the new copy is freed so nothing leaks and dest keeps its value.
        static_cast<void>(VariantClear(&copy));
        return hr;
    }
    *dest = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* source)
{
    if (dest == nullptr || source == nullptr)
        return E_INVALIDARG;
    if (!IsValidVariantType(source->vt))
        return DISP_E_BADVARTYPE;
    VARIANT view;
    FLX_RETURN_IF_FAILED(Dereference(*source, view));
    // The dereferenced value carries its own tag, which the first check did not see. An example is
    // the inner variant of a VT_BYREF | VT_VARIANT.
    if (!IsValidVariantType(view.vt))
        return DISP_E_BADVARTYPE;
    VARIANT copy;
    // The view owns nothing, so the deep copy is what gives dest its own BSTR, reference or array.
    FLX_RETURN_IF_FAILED(DeepCopy(view, copy));
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        static_cast<void>(VariantClear(&copy));
        return hr;
    }
    *dest = copy;
    return S_OK;
}
