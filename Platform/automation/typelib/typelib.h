// Type libraries: the platform's description of interfaces, dispinterfaces, classes and
// enumerations, loaded from a .tlb file or a module's "TYPELIB" resource, registered in the
// registry, browsed through ITypeLib and ITypeInfo, and used to call an interface's members from
// a DISPPARAMS (ITypeInfo::Invoke, DispInvoke, CreateStdDispatch).
//
// The libraries are made by the project's IDL compiler (Tools/IdlCompiler) in the binary format of
// format/format.h; every loaded library is checked in full before it is used. The standard
// automation library ("stdole2.tlb": IUnknown, IDispatch) is built into the platform, so loading
// it and resolving references into it need no file and no registration.
//
// A dual interface has two type descriptions, as on the platform: the library hands out its
// dispatch view (TKIND_DISPATCH, every member including the inherited ones as FUNC_DISPATCH
// functions without their [lcid] and [retval] parameters, returning the [retval] type), and
// GetRefTypeOfImplType(-1) on it leads to the vtable view (TKIND_INTERFACE, its own members as
// FUNC_PUREVIRTUAL functions with their vtable offsets).
//
// Threads: a library and its type descriptions are reference-counted atomically and may be used
// from any thread at once; a type description keeps its library alive. Descriptions handed out
// (TYPEATTR, FUNCDESC, VARDESC, TLIBATTR) belong to the caller until it releases them through the
// object that gave them, and stay valid as long as that object lives.
#pragma once

#include <cstddef>

#include "automation/automation.h"
#include "automation/typelib/typelib_kinds.h"
#include "base/unknown.h"

struct ITypeLib;
struct ITypeInfo;
struct ITypeComp;
using LPTYPELIB = ITypeLib*;
using LPTYPEINFO = ITypeInfo*;

// The type-library functions' status codes (TYPE_E_*) are rows of base/result_codes.h.

inline constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ITypeComp = {0x00020403, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The standard automation marshaller, which RegisterTypeLib enters for the library's interfaces.
inline constexpr CLSID CLSID_PSOAInterface = {
    0x00020424, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The standard automation library's LIBID (stdole2.tlb, version 2.0).
inline constexpr GUID LIBID_stdole = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// --- Descriptions ---

struct ARRAYDESC;

// A type: a VARTYPE and, for VT_PTR and VT_SAFEARRAY, the element's description, for VT_CARRAY an
// array description, for VT_USERDEFINED a reference to resolve with GetRefTypeInfo.
struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;
        ARRAYDESC* lpadesc;
        HREFTYPE hreftype;
    };
    VARTYPE vt;
};
static_assert(sizeof(TYPEDESC) == 16 && offsetof(TYPEDESC, vt) == 8, "TYPEDESC layout");

struct ARRAYDESC {
    TYPEDESC tdescElem;
    USHORT cDims;
    SAFEARRAYBOUND rgbounds[1];
};

struct IDLDESC {
    ULONG_PTR dwReserved;
    USHORT wIDLFlags;
};
static_assert(sizeof(IDLDESC) == 16 && offsetof(IDLDESC, wIDLFlags) == 8, "IDLDESC layout");

struct PARAMDESCEX {
    ULONG cBytes;
    VARIANTARG varDefaultValue;
};
static_assert(sizeof(PARAMDESCEX) == 32 && offsetof(PARAMDESCEX, varDefaultValue) == 8, "PARAMDESCEX layout");

struct PARAMDESC {
    PARAMDESCEX* pparamdescex;  // valid with PARAMFLAG_FHASDEFAULT
    USHORT wParamFlags;
};
static_assert(sizeof(PARAMDESC) == 16 && offsetof(PARAMDESC, wParamFlags) == 8, "PARAMDESC layout");

struct ELEMDESC {
    TYPEDESC tdesc;
    union {
        IDLDESC idldesc;
        PARAMDESC paramdesc;
    };
};
static_assert(sizeof(ELEMDESC) == 32 && offsetof(ELEMDESC, paramdesc) == 16, "ELEMDESC layout");

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
};
static_assert(sizeof(TYPEATTR) == 96, "TYPEATTR is 96 bytes on the 64-bit platform");
static_assert(offsetof(TYPEATTR, lcid) == 16 && offsetof(TYPEATTR, memidConstructor) == 24 &&
                  offsetof(TYPEATTR, lpstrSchema) == 32 && offsetof(TYPEATTR, cbSizeInstance) == 40 &&
                  offsetof(TYPEATTR, typekind) == 44 && offsetof(TYPEATTR, cFuncs) == 48 &&
                  offsetof(TYPEATTR, cbSizeVft) == 54 && offsetof(TYPEATTR, wTypeFlags) == 58 &&
                  offsetof(TYPEATTR, wMinorVerNum) == 62 && offsetof(TYPEATTR, tdescAlias) == 64 &&
                  offsetof(TYPEATTR, idldescType) == 80,
              "TYPEATTR field offsets");

struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;  // optional parameters; -1 for [vararg]
    SHORT oVft;        // vtable offset in bytes: slot x pointer size
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};
static_assert(sizeof(FUNCDESC) == 88, "FUNCDESC is 88 bytes on the 64-bit platform");
static_assert(offsetof(FUNCDESC, lprgscode) == 8 && offsetof(FUNCDESC, lprgelemdescParam) == 16 &&
                  offsetof(FUNCDESC, funckind) == 24 && offsetof(FUNCDESC, invkind) == 28 &&
                  offsetof(FUNCDESC, callconv) == 32 && offsetof(FUNCDESC, cParams) == 36 &&
                  offsetof(FUNCDESC, oVft) == 40 && offsetof(FUNCDESC, elemdescFunc) == 48 &&
                  offsetof(FUNCDESC, wFuncFlags) == 80,
              "FUNCDESC field offsets");

struct VARDESC {
    MEMBERID memid;
    LPOLESTR lpstrSchema;
    union {
        ULONG oInst;
        VARIANT* lpvarValue;  // VAR_CONST
    };
    ELEMDESC elemdescVar;
    WORD wVarFlags;
    VARKIND varkind;
};
static_assert(sizeof(VARDESC) == 64 && offsetof(VARDESC, lpvarValue) == 16 && offsetof(VARDESC, elemdescVar) == 24 &&
                  offsetof(VARDESC, wVarFlags) == 56 && offsetof(VARDESC, varkind) == 60,
              "VARDESC layout");

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};
static_assert(sizeof(TLIBATTR) == 32 && offsetof(TLIBATTR, syskind) == 20 && offsetof(TLIBATTR, wLibFlags) == 28,
              "TLIBATTR layout");

union BINDPTR {
    FUNCDESC* lpfuncdesc;
    VARDESC* lpvardesc;
    ITypeComp* lptcomp;
};

// --- Interfaces (slots 0-2 are IUnknown's) ---

struct ITypeComp : IUnknown {
    virtual HRESULT Bind(LPOLESTR name, ULONG hash, WORD flags, ITypeInfo** info, DESCKIND* kind, BINDPTR* bound) = 0;
    virtual HRESULT BindType(LPOLESTR name, ULONG hash, ITypeInfo** info, ITypeComp** comp) = 0;
};

struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;                                       // 3
    virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;                                      // 4
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;                           // 5
    virtual HRESULT GetVarDesc(UINT index, VARDESC** desc) = 0;                             // 6
    virtual HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) = 0;  // 7
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* href) = 0;                   // 8
    virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;                           // 9
    virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* memids) = 0;       // 10
    virtual HRESULT Invoke(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argumentError) = 0;  // 11
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString, DWORD* helpContext,
                                     BSTR* helpFile) = 0;                                                        // 12
    virtual HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND kind, BSTR* dllName, BSTR* name, WORD* ordinal) = 0;  // 13
    virtual HRESULT GetRefTypeInfo(HREFTYPE href, ITypeInfo** info) = 0;                                         // 14
    virtual HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND kind, PVOID* address) = 0;                        // 15
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, PVOID* object) = 0;                             // 16
    virtual HRESULT GetMops(MEMBERID memid, BSTR* mops) = 0;                                                     // 17
    virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;                                   // 18
    virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;                                                            // 19
    virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;                                                            // 20
    virtual void ReleaseVarDesc(VARDESC* desc) = 0;                                                              // 21
};

struct ITypeLib : IUnknown {
    virtual UINT GetTypeInfoCount() = 0;                                    // 3
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;          // 4
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;        // 5
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;  // 6
    virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;                        // 7
    virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;                      // 8
    // index -1 describes the library itself.
    virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext,
                                     BSTR* helpFile) = 0;  // 9
    // Case-insensitive; on a match the name as the library spells it is copied into `name`.
    virtual HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) = 0;                                           // 10
    virtual HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* memids, USHORT* found) = 0;  // 11
    virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;                                                             // 12
};

// --- Loading and registration ---

// A .tlb file; a module file (its "TYPELIB" resource 1, or N with the suffix "\N"); or the bare
// name "stdole2.tlb" for the built-in standard library. A file that is neither a type library nor
// a module carrying one, or that is missing, gives TYPE_E_CANTLOADLIBRARY; damaged data
// TYPE_E_INVDATAREAD; another format version TYPE_E_UNSUPFORMAT. LoadTypeLib registers the library
// too when given a bare file name (REGKIND_DEFAULT), as on the platform.
PLATFORM_API HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** library);
PLATFORM_API HRESULT LoadTypeLibEx(LPCOLESTR file, REGKIND regkind, ITypeLib** library);
// The registered library: the exact version if registered, else the same major version with the
// greatest minor version at least the one asked for; the locale's entry, else the language
// neutral one. TYPE_E_LIBNOTREGISTERED when nothing fits. The standard library needs no entry.
PLATFORM_API HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** library);
PLATFORM_API HRESULT QueryPathOfRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, BSTR* path);
// Writes, in one registry transaction, under HKEY_CLASSES_ROOT: TypeLib\{LIBID}\<maj>.<min> (the
// help string), its FLAGS, HELPDIR (when given) and <lcid>\win32 or win64 (the path), versions and
// LCID in hexadecimal; and for every dispinterface and automation interface (dual or
// oleautomation) Interface\{IID} with its name, ProxyStubClsid and ProxyStubClsid32 (the standard
// automation marshaller, for dispinterfaces too) and TypeLib ({LIBID}, value Version).
PLATFORM_API HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir);
// Removes, in one transaction, what RegisterTypeLib wrote for that version: the library's
// Interface keys that point to it, the version key, and TypeLib\{LIBID} once no version is left.
PLATFORM_API HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);

// --- Dispatch through type information ---

// ITypeInfo::GetIDsOfNames of the description.
PLATFORM_API HRESULT DispGetIDsOfNames(ITypeInfo* info, OLECHAR** names, UINT count, DISPID* dispIds);
// ITypeInfo::Invoke of the description on `instance`, an interface pointer it describes.
PLATFORM_API HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID member, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* exception, UINT* argumentError);
// An IDispatch implementation for `instance` (an interface pointer that `info` describes) that
// delegates IUnknown to `outer`; *stdDispatch receives the new object's own IUnknown.
PLATFORM_API HRESULT CreateStdDispatch(IUnknown* outer, void* instance, ITypeInfo* info, IUnknown** stdDispatch);
