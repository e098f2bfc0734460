// The late-bound face of IVideoCapture: the four IDispatch entries of VideoCapture, answered by the
// object's own constant tables rather than by its type description.
//
// Type information. TypeInfoCount and TypeInfo load the type library from the module's own file
// (GetModuleFileNameA, then LoadTypeLib) on every call and ask it for IVideoCapture; nothing is
// cached, so a module that lacks its TYPELIB resource offers no type information (count 0).
//
// Names. IdsOfNames looks every name up in the member-name table, top to bottom, with lstrcmpiW;
// accessor spellings ("get_captureWidth", "put_eventEnabled") are entries of their own. Parameter
// names are not in the table.
//
// Invoke. Checks in this order: a parameter block at all (DISP_E_BADVARTYPE), at most
// kMostArguments arguments (DISP_E_BADPARAMCOUNT) -- both before the result VARIANT is touched --,
// then the result VARIANT is emptied; named arguments (only one DISPID_PROPERTYPUT is tolerated,
// and arguments are then taken by position), the member by DISPID (flags matter only for
// eventEnabled), its exact argument count, then every argument from the first declared parameter
// to the last, converted in place in the caller's VARIANTs. The first argument refused stops the
// call with DISP_E_TYPEMISMATCH and its position in puArgErr; the ones before it stay converted.
// The member is called through the interface's function table; its [out, retval] value goes to the
// result VARIANT whatever the status, except the name of a failed GetDriverName. Nothing writes
// EXCEPINFO or the thread's error information.
//
// Argument forms. A long or VARIANT_BOOL by value: a VARIANT of exactly that type; a reference to a
// VARIANT is followed one level; any other type that is not a reference is converted in place by
// VariantChangeType (no flags) -- this also covers shorts, unsigned and floating-point numbers and
// booleans given for a long, so 2.5 arrives rounded as the platform rounds and VARIANT_TRUE as -1,
// and any non-zero number given for a VARIANT_BOOL arrives as VARIANT_TRUE. Typed references are
// refused. Index and Time: a reference to a long, or a reference to a VARIANT (Index coerced in
// place to a long, Time cleared and made a long 0 at once); references to other scalar types, even
// four bytes wide, are refused. Image: only a reference to an array of unsigned bytes. A reference
// that points at nothing is refused wherever it stands.
//
// Threads: the object's apartment thread; the tables are constant and nothing is shared.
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

}  // namespace framelynx
