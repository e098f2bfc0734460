// The late-bound face of IVideoCapture: the four IDispatch entries of VideoCapture, answered by the
// object's own constant tables rather than by its type description. Threads: the object's apartment
// thread; the tables are constant and nothing is shared.
//
// | Entry            | Rule                                                                          |
// |------------------|-------------------------------------------------------------------------------|
// | GetTypeInfoCount | 1 when the module's own file carries its type library, else 0                 |
// | GetTypeInfo      | IVideoCapture's description, loaded from the module's file                    |
// |                  | (GetModuleFileNameA, LoadTypeLib) on every call; nothing is cached            |
// | GetIDsOfNames    | each name looked up in the member-name table, top to bottom, with lstrcmpiW;  |
// |                  | accessor spellings ("get_captureWidth", "put_eventEnabled") are entries of    |
// |                  | their own; parameter names are not in the table                               |
// | riid, lcid       | not examined                                                                  |
// | EXCEPINFO        | never written, nor the thread's error information                             |
//
// Invoke checks, in this order; the first that fails answers:
//
// | # | Check                                                  | Answer                             |
// |---|--------------------------------------------------------|------------------------------------|
// | 1 | a parameter block at all                               | DISP_E_BADVARTYPE                  |
// | 2 | at most kMostArguments arguments                       | DISP_E_BADPARAMCOUNT               |
// |   | (1 and 2 leave the result VARIANT untouched; then it is emptied)                            |
// | 3 | named arguments: only one DISPID_PROPERTYPUT, and the  | DISP_E_NONAMEDARGS                 |
// |   | arguments are then taken by position                   |                                    |
// | 4 | the member by DISPID (flags matter only for            | DISP_E_MEMBERNOTFOUND              |
// |   | eventEnabled: both flags together mean a put)          |                                    |
// | 5 | the member's exact argument count                      | DISP_E_BADPARAMCOUNT               |
// | 6 | each argument, first declared parameter to last,       | DISP_E_TYPEMISMATCH, its position  |
// |   | converted in place in the caller's VARIANT             | in puArgErr; earlier ones stay     |
// |   |                                                        | converted                          |
// | 7 | the member, called through the function table          | its status; the [out, retval]      |
// |   |                                                        | value goes to the result VARIANT   |
// |   |                                                        | whatever the status, except the    |
// |   |                                                        | name of a failed GetDriverName     |
//
// Argument forms:
//
// | Parameter             | Taken from                                                             |
// |-----------------------|------------------------------------------------------------------------|
// | long, VARIANT_BOOL    | a VARIANT of exactly that type; a reference to a VARIANT, followed one  |
// |                       | level; any other type that is not a reference, converted in place by    |
// |                       | VariantChangeType (no flags): shorts, unsigned and floating-point       |
// |                       | numbers, booleans (2.5 arrives rounded as the platform rounds,          |
// |                       | VARIANT_TRUE as -1, any non-zero number as VARIANT_TRUE); typed         |
// |                       | references are refused                                                  |
// | Index                 | a reference to a long, or to a VARIANT (coerced in place to a long)     |
// | Time                  | a reference to a long, or to a VARIANT (cleared and made a long 0 at    |
// |                       | once); references to other scalar types, even 4 bytes wide, refused     |
// | Image                 | only a reference to an array of unsigned bytes                          |
// | any reference         | refused when it points at nothing                                       |
//
// The object's second dual interface, IVideoCaptureStatus, has an IDispatch of its own over its
// type description (atl/dispatch.h): these tables answer for IVideoCapture only.
#pragma once

#include "framelynx.h"

namespace framelynx {

// Invoke answers more arguments than this with DISP_E_BADPARAMCOUNT before it looks for the member,
// so the answer is the same for every DISPID, known or not.
inline constexpr UINT kMostArguments = 6;

HRESULT DispatchTypeInfoCount(UINT* count);
HRESULT DispatchTypeInfo(UINT index, ITypeInfo** info);
HRESULT DispatchIdsOfNames(LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispatchInvoke(IVideoCapture& target, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                       UINT* argumentError);

// IVideoCapture with its IDispatch entries answered by the tables above: a base of its own, so
// that an object with a second dual interface keeps each interface's IDispatch apart.
class VideoCaptureDispatch : public IVideoCapture {
public:
    HRESULT GetTypeInfoCount(UINT* count) override { return DispatchTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override { return DispatchTypeInfo(index, info); }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return DispatchIdsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT* argumentError) override
    {
        return DispatchInvoke(*this, member, flags, params, result, argumentError);
    }

protected:
    VideoCaptureDispatch() = default;
    ~VideoCaptureDispatch() = default;
};

}  // namespace framelynx
