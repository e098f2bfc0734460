// VARIANT: a tagged value of the automation layer, and the functions that copy, free and convert
// it.
//
// The tag `vt` says which union member is live. A VARIANT owns what its value refers to (the
// BSTR, one reference on the interface, the SAFEARRAY) unless VT_BYREF is set, in which case it
// only points at a value owned elsewhere. VariantClear frees what it owns; VariantCopy makes a deep
// copy; VariantChangeType converts between types by the platform's coercion rules (variant.cpp
// and change_type.cpp describe them). A VARIANT is a plain value: any thread may use one that no
// other thread touches at the same time.
//
// The layout is the platform's 64-bit one: the tag and three reserved words, then a 16-byte value
// union, 24 bytes in all. A DECIMAL overlays the whole VARIANT (its reserved word sits where the
// tag is), so set the tag after storing a DECIMAL.
#pragma once

#include <cstddef>

#include "automation/automation_errors.h"
#include "automation/automation_types.h"
#include "automation/bstr.h"
#include "base/unknown.h"

struct IDispatch;
struct IRecordInfo;
struct SAFEARRAY;

struct VARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                FLOAT fltVal;
                DOUBLE dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                FLOAT* pfltVal;
                DOUBLE* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                VARIANT* pvarVal;
                PVOID byref;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                DECIMAL* pdecVal;
                CHAR* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
                struct {
                    PVOID pvRecord;
                    IRecordInfo* pRecInfo;
                };
            };
        };
        DECIMAL decVal;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;

static_assert(sizeof(VARIANT) == 24 && alignof(VARIANT) == 8, "VARIANT is 24 bytes on the 64-bit platform");
static_assert(offsetof(VARIANT, vt) == 0 && offsetof(VARIANT, wReserved3) == 6 && offsetof(VARIANT, llVal) == 8 &&
                  offsetof(VARIANT, pRecInfo) == 16 && offsetof(VARIANT, decVal) == 0,
              "VARIANT field offsets");

// Accessors in the platform's spelling.
#define V_VT(v) ((v)->vt)
#define V_ISBYREF(v) ((V_VT(v) & VT_BYREF) != 0)
#define V_ISARRAY(v) ((V_VT(v) & VT_ARRAY) != 0)
#define V_I1(v) ((v)->cVal)
#define V_UI1(v) ((v)->bVal)
#define V_I2(v) ((v)->iVal)
#define V_UI2(v) ((v)->uiVal)
#define V_I4(v) ((v)->lVal)
#define V_UI4(v) ((v)->ulVal)
#define V_I8(v) ((v)->llVal)
#define V_UI8(v) ((v)->ullVal)
#define V_INT(v) ((v)->intVal)
#define V_UINT(v) ((v)->uintVal)
#define V_R4(v) ((v)->fltVal)
#define V_R8(v) ((v)->dblVal)
#define V_CY(v) ((v)->cyVal)
#define V_DATE(v) ((v)->date)
#define V_BOOL(v) ((v)->boolVal)
#define V_ERROR(v) ((v)->scode)
#define V_BSTR(v) ((v)->bstrVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_ARRAY(v) ((v)->parray)
#define V_DECIMAL(v) ((v)->decVal)
#define V_BYREF(v) ((v)->byref)
#define V_VARIANTREF(v) ((v)->pvarVal)
#define V_BSTRREF(v) ((v)->pbstrVal)
#define V_I4REF(v) ((v)->plVal)

// Flags of VariantChangeType.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;     // objects are not asked for their value property
constexpr USHORT VARIANT_ALPHABOOL = 0x02;       // BOOL to BSTR gives "True" / "False"
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;  // accepted; there are no user overrides here
constexpr USHORT VARIANT_LOCALBOOL = 0x10;       // BOOL to BSTR gives the locale's words ("True" / "False")

// Sets the tag to VT_EMPTY without looking at the value.
PLATFORM_API void VariantInit(VARIANTARG* variant);
// Frees what the VARIANT owns and leaves it VT_EMPTY. A reference (VT_BYREF) is dropped without
// touching what it points at. DISP_E_BADVARTYPE for a tag this layer does not know (it is left
// as it is), DISP_E_ARRAYISLOCKED for an array that is still locked.
PLATFORM_API HRESULT VariantClear(VARIANTARG* variant);
// Clears dest, then makes it a deep copy of source (a new BSTR, one more reference, a copied
// array). A reference is copied as a reference. On failure dest is left as it was.
PLATFORM_API HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source);
// Like VariantCopy, but a reference is replaced by a deep copy of the value it points at.
PLATFORM_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* source);
// Converts source to type vt into dest (which may be source itself). dest must hold a valid value
// (VT_EMPTY after VariantInit will do); it is cleared only once the conversion has succeeded, and
// left as it was otherwise.
PLATFORM_API HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, USHORT flags, VARTYPE vt);
PLATFORM_API HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* source, LCID lcid, USHORT flags,
                                         VARTYPE vt);
