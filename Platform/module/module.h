// Modules and their resources: loading a library, finding its functions, its file name and its
// resources.
//
// A module is an ELF shared library (or the program itself). LoadLibraryExA loads one with the
// dynamic linker (RTLD_NOW | RTLD_LOCAL) and calls its exported DllMain, if any, with
// DLL_PROCESS_ATTACH on the first load and DLL_PROCESS_DETACH before the last FreeLibrary
// unloads it; DllMain runs under the loader lock, which is recursive, so it may call these
// functions itself. LOAD_LIBRARY_AS_DATAFILE reads the file and runs nothing: such a handle
// (its low bit is set, as the platform's are) serves resources only.
//
// Resources are compiled by the project's resource compiler (Tools/ResourceCompiler) into a
// blob that the build attaches to the module file as the non-loaded section ".flxrsrc"
// (cmake/FlxResources.cmake). The loader reads and checks that blob from the file when it
// first creates a module's entry; resource data stays valid until the module's last FreeLibrary.
//
// Every HMODULE is an entry in this process's module table (slot and generation, so a freed or
// made-up handle is refused, never followed). A library that is already in the process when it
// is first named (linked into the program, or found through GetModuleHandleExA from an address
// inside it) gets a pinned entry: it is never unloaded and its DllMain is not called. Any thread
// may call any of these functions.
#pragma once

#include "base/errors.h"
#include "base/types.h"

using FARPROC = INT_PTR (*)();

// The entry point a module may export under the name "DllMain"; FALSE on attach fails the load.
using DllMainFunction = BOOL (*)(HINSTANCE instance, DWORD reason, LPVOID reserved);
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;  // not delivered: threads are not announced to modules
constexpr DWORD DLL_THREAD_DETACH = 3;  // not delivered

// LoadLibraryExA flags. LOAD_WITH_ALTERED_SEARCH_PATH is accepted and changes nothing: the
// dynamic linker finds a library's dependencies by its own rules.
constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;
constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;

// GetModuleHandleExA flags.
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

// Resource names and types: an integer id travels in the pointer itself.
inline LPSTR MAKEINTRESOURCEA(WORD id)
{
    return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(id));
}
inline LPWSTR MAKEINTRESOURCEW(WORD id)
{
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(id));
}
#define MAKEINTRESOURCE MAKEINTRESOURCEA
inline bool IS_INTRESOURCE(const void* name)
{
    return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0;
}

// Resource types.
#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEA(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)
#define RT_HTML MAKEINTRESOURCEA(23)
#define RT_MANIFEST MAKEINTRESOURCEA(24)

// Languages: LANGID = sublanguage << 10 | primary language.
constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_GERMAN = 0x07;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD LANG_FRENCH = 0x0C;
constexpr WORD SUBLANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD SUBLANG_SYS_DEFAULT = 0x02;
constexpr WORD SUBLANG_ENGLISH_US = 0x01;
constexpr WORD SUBLANG_ENGLISH_UK = 0x02;
constexpr WORD SUBLANG_GERMAN = 0x01;
constexpr WORD SUBLANG_FRENCH = 0x01;
constexpr LANGID MAKELANGID(WORD primary, WORD sub)
{
    return static_cast<LANGID>((sub << 10) | primary);
}
constexpr WORD PRIMARYLANGID(LANGID language)
{
    return static_cast<WORD>(language & 0x3FF);
}
constexpr WORD SUBLANGID(LANGID language)
{
    return static_cast<WORD>(language >> 10);
}
static_assert(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US) == 0x409, "en-US is 1033");

// Loading. A name with a '/' is a path (relative to the working directory); a name without one is
// looked up as the dynamic linker does (for a data file: the loaded modules, then the
// directories of LD_LIBRARY_PATH, then the program's directory). Never through a shell.
// Failures: ERROR_MOD_NOT_FOUND (no such file, or a dependency is missing), ERROR_BAD_EXE_FORMAT
// (not a loadable module, or its resources are malformed), ERROR_DLL_INIT_FAILED (DllMain
// refused), ERROR_INVALID_PARAMETER (null name, reserved handle not null, unknown flags).
PLATFORM_API HMODULE LoadLibraryA(LPCSTR fileName);
PLATFORM_API HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags);
PLATFORM_API BOOL FreeLibrary(HMODULE module);
// A function or variable the module itself defines and exports (ordinals do not exist here).
PLATFORM_API FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// Loaded modules. A null name is the program. The count is not changed by GetModuleHandleA.
PLATFORM_API HMODULE GetModuleHandleA(LPCSTR moduleName);
PLATFORM_API BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module);
// The module's full path. Too small a buffer gets size - 1 characters and a NUL, the result is
// `size` and the last error ERROR_INSUFFICIENT_BUFFER.
PLATFORM_API DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// Resources. Names and types are integer ids (MAKEINTRESOURCEA), "#<decimal id>", or names
// compared without regard to ASCII case. A null module is the program. Languages are tried in
// the order: the one asked for, its primary language with SUBLANG_NEUTRAL, LANG_NEUTRAL, the
// platform's UI language en-US (0x409), LANG_ENGLISH, then any.
PLATFORM_API HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
PLATFORM_API HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
PLATFORM_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
PLATFORM_API LPVOID LockResource(HGLOBAL resourceData);
PLATFORM_API DWORD SizeofResource(HMODULE module, HRSRC resource);
// Nothing to free: resource data lives as long as its module. Always FALSE.
PLATFORM_API BOOL FreeResource(HGLOBAL resourceData);

// A string of the module's string table. The result counts characters (W) or bytes of UTF-8 (A)
// without the NUL; a longer string is cut to fit, never inside a UTF-8 sequence. LoadStringW with
// bufferMax 0 stores a read-only pointer to the (not NUL-terminated) text in *buffer instead.
PLATFORM_API int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
PLATFORM_API int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
