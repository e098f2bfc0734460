/*
 * Turns a constant from a type library record into a VARIANT. The record's vt picks the union
 * member, and its integer or real field is narrowed to that member's width; text becomes a newly
 * allocated BSTR. Any vt not listed is stored as a LONG.
 */
#include "automation/typelib/constant.h"

#include "automation/typelib/text.h"

namespace platform::typelib {

// The tag is written only after the switch, so a failed BSTR allocation leaves out as VT_EMPTY
// from VariantInit. The caller owns the BSTR in a successful result. CY, I8 and UI8 take the raw
// 64-bit integer unchanged.
bool ValueToVariant(const format::Value& value, VARIANT* out)
{
    VariantInit(out);
    switch (value.vt) {
    case VT_R4:
        out->fltVal = static_cast<float>(value.real);
        break;
    case VT_R8:
        out->dblVal = value.real;
        break;
    case VT_DATE:
        out->date = value.real;
        break;
    case VT_BSTR:
        out->bstrVal = ToBstr(value.text);
        if (!out->bstrVal)
            return false;
        break;
    case VT_I1:
        out->cVal = static_cast<CHAR>(value.integer);
        break;
    case VT_UI1:
        out->bVal = static_cast<BYTE>(value.integer);
        break;
    case VT_I2:
        out->iVal = static_cast<SHORT>(value.integer);
        break;
    case VT_UI2:
        out->uiVal = static_cast<USHORT>(value.integer);
        break;
    case VT_BOOL:
        out->boolVal = static_cast<VARIANT_BOOL>(value.integer);
        break;
    case VT_UI4:
    case VT_UINT:
        out->ulVal = static_cast<ULONG>(value.integer);
        break;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
        out->llVal = value.integer;
        break;
    default:
        out->lVal = static_cast<LONG>(value.integer);
        break;  // VT_I4, VT_INT, VT_ERROR
    }
    out->vt = value.vt;
    return true;
}

}  // namespace platform::typelib
