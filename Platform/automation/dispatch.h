// IDispatch: late-bound access to an object's members by number (DISPID), with arguments passed
// as VARIANTs.
//
// Invoke receives its arguments in DISPPARAMS in reverse order (the first positional argument has
// the highest index); a property put passes the new value in rgvarg[0] with the one named
// argument DISPID_PROPERTYPUT. Failures are reported as DISP_E_* codes, and DISP_E_EXCEPTION fills
// EXCEPINFO. Implementations decide their own threading; the layer only declares the interface.
// ITypeInfo is declared with the type libraries (automation/typelib/typelib.h).
#pragma once

#include <cstddef>

#include "automation/automation_errors.h"
#include "automation/automation_types.h"
#include "automation/bstr.h"
#include "automation/variant.h"
#include "base/unknown.h"

struct ITypeInfo;

// wFlags of Invoke. METHOD | PROPERTYGET together mean "either".
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;       // all arguments, named ones included
    UINT cNamedArgs;  // named arguments, in rgvarg[0 .. cNamedArgs - 1]
};
static_assert(sizeof(DISPPARAMS) == 24, "DISPPARAMS is 24 bytes on the 64-bit platform");
static_assert(offsetof(DISPPARAMS, rgdispidNamedArgs) == 8 && offsetof(DISPPARAMS, cArgs) == 16 &&
                  offsetof(DISPPARAMS, cNamedArgs) == 20,
              "DISPPARAMS field offsets");

// Filled by Invoke when it returns DISP_E_EXCEPTION; exactly one of wCode and scode is non-zero.
// The caller owns and frees the three BSTRs.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO* info);
    SCODE scode;
};
using LPEXCEPINFO = EXCEPINFO*;
static_assert(sizeof(EXCEPINFO) == 64, "EXCEPINFO is 64 bytes on the 64-bit platform");
static_assert(offsetof(EXCEPINFO, bstrSource) == 8 && offsetof(EXCEPINFO, bstrDescription) == 16 &&
                  offsetof(EXCEPINFO, bstrHelpFile) == 24 && offsetof(EXCEPINFO, dwHelpContext) == 32 &&
                  offsetof(EXCEPINFO, pvReserved) == 40 && offsetof(EXCEPINFO, pfnDeferredFillIn) == 48 &&
                  offsetof(EXCEPINFO, scode) == 56,
              "EXCEPINFO field offsets");

inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT nameCount, LCID lcid, DISPID* dispIds) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argumentError) = 0;
};
using LPDISPATCH = IDispatch*;
