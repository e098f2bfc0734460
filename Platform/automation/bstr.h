// BSTR: the automation layer's length-prefixed UTF-16 string.
//
// A BSTR points at its first code unit. The four bytes just before it hold the length in bytes
// (the terminator not counted), and one 16-bit zero follows the data, so a BSTR can be read as a
// terminated string as long as it holds no NULs; embedded NULs are allowed and the length comes
// from the prefix. A null BSTR is valid and means the empty string.
//
// A BSTR is owned by whoever holds it and freed with SysFreeString; the functions allocate from
// the process heap and may be called from any thread. Lengths whose byte count does not fit the
// prefix (or exceeds kMaxBstrBytes) are refused with a null result, never wrapped.
#pragma once

#include "base/types.h"

using BSTR = OLECHAR*;
using LPBSTR = BSTR*;

namespace platform::automation {
// Longest BSTR in bytes. Callers commonly hold string lengths in a signed 32-bit integer, so the
// byte count stays within one.
inline constexpr UINT kMaxBstrBytes = 0x7FFFFFFF;
}  // namespace platform::automation

PLATFORM_API BSTR SysAllocString(const OLECHAR* text);
PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
PLATFORM_API BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);
PLATFORM_API void SysFreeString(BSTR text);
PLATFORM_API UINT SysStringLen(BSTR text);
PLATFORM_API UINT SysStringByteLen(BSTR text);
PLATFORM_API INT SysReAllocString(BSTR* text, const OLECHAR* source);
PLATFORM_API INT SysReAllocStringLen(BSTR* text, const OLECHAR* source, UINT length);
