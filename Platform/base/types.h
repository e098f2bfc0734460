// Scalar and handle types of the platform layer.
//
// The platform is a 64-bit LLP64 system seen from a 64-bit LP64 compiler: LONG, ULONG and DWORD
// are 32 bits here (never C++ `long`), pointers and handles are 64 bits, OLECHAR is a UTF-16 code
// unit. There is one calling convention, so the calling-convention macros expand to nothing.
// Every declaration of the layer includes this header first.
#pragma once

#include <cstddef>
#include <cstdint>

// Functions of the platform layer keep their platform names and have C linkage.
#define PLATFORM_API extern "C" __attribute__((visibility("default")))
// C++ entry points of the layer that tests and tools use (scripted drivers, settings).
#define PLATFORM_EXPORT __attribute__((visibility("default")))

#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using INT = int32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using HRESULT = int32_t;
using SCODE = int32_t;
using ATOM = uint16_t;
using LCID = uint32_t;
using LANGID = uint16_t;

using UINT_PTR = uintptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using INT_PTR = intptr_t;
using LONG_PTR = intptr_t;
using SIZE_T = size_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using LPBOOL = BOOL*;

// Opaque handles. Distinct structure types keep handles of different kinds apart at compile time.
using HANDLE = void*;
#define PLATFORM_DECLARE_HANDLE(name)                                                                                  \
    struct name##__ {                                                                                                  \
        int unused;                                                                                                    \
    };                                                                                                                 \
    using name = name##__*
PLATFORM_DECLARE_HANDLE(HWND);
PLATFORM_DECLARE_HANDLE(HINSTANCE);
PLATFORM_DECLARE_HANDLE(HMENU);
PLATFORM_DECLARE_HANDLE(HICON);
PLATFORM_DECLARE_HANDLE(HBRUSH);
PLATFORM_DECLARE_HANDLE(HDRVR);
PLATFORM_DECLARE_HANDLE(HKEY);
PLATFORM_DECLARE_HANDLE(HRSRC);
PLATFORM_DECLARE_HANDLE(HGLOBAL__);
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGLOBAL = HANDLE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr DWORD MAX_PATH = 260;

constexpr WORD LOWORD(DWORD_PTR v)
{
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(DWORD_PTR v)
{
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr LONG MAKELONG(WORD lo, WORD hi)
{
    return static_cast<LONG>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi)
{
    return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi)));
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi)
{
    return static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(lo, hi)));
}

// Four-character codes: c0 in the lowest byte.
constexpr DWORD mmioFOURCC(char c0, char c1, char c2, char c3)
{
    return static_cast<DWORD>(static_cast<BYTE>(c0)) | (static_cast<DWORD>(static_cast<BYTE>(c1)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c2)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(c3)) << 24);
}
using FOURCC = DWORD;

static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(ULONG) == 4, "LONG, DWORD and ULONG are 32-bit");
static_assert(sizeof(HANDLE) == 8 && sizeof(WPARAM) == 8 && sizeof(LPARAM) == 8,
              "handles and message parameters are 64-bit");
static_assert(sizeof(WCHAR) == 2, "OLECHAR is a UTF-16 code unit");
static_assert(mmioFOURCC('M', 'J', 'P', 'G') == 0x47504A4D, "four-character codes put the first character lowest");
