// The component runtime of the platform: apartments, activation of in-process servers from the
// registry, GUID and class-name text, task memory, global memory blocks and streams on them.
//
// Threading model. A thread takes part in the runtime once it has entered an apartment with
// CoInitialize, CoInitializeEx or OleInitialize, and until its matching final CoUninitialize. The
// first call of a thread returns S_OK, each further call S_FALSE, and every successful call must be
// balanced by one CoUninitialize; asking for the other model while inside an apartment fails with
// RPC_E_CHANGED_MODE and counts nothing.
//   - A single-threaded apartment (STA, COINIT_APARTMENTTHREADED) is one thread. It owns a hidden
//     window on that thread through which other threads' calls reach it: such a call is a message
//     sent to that window, and it runs when the apartment's thread next looks at its message queue
//     (GetMessageA, PeekMessageA, WaitMessage) or while that thread itself waits in a sent message
//     or a call into another apartment. An STA thread must therefore pump messages.
//   - The multithreaded apartment (MTA, COINIT_MULTITHREADED) is shared by every thread that
//     entered it; it exists from the first such thread's entry to the last one's CoUninitialize.
// The apartment's final CoUninitialize disconnects it: the hooks registered with it run on that
// thread (the marshalling layer releases what the apartment exported), calls still waiting for it
// and any later ones fail as disconnected, and an STA's hidden window is destroyed. A thread
// (other than the process's main thread) that ends inside an apartment leaves it in the same way.
// The C++ side of apartments, for the platform's own marshalling layer, is com/apartment.h.
//
// Activation. CoGetClassObject and CoCreateInstance find a class's in-process server under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (its unnamed value: the module's path), load it
// with LoadLibraryExA - as a path, never through a shell - and call its exported
// DllGetClassObject. Only in-process servers exist: a context without CLSCTX_INPROC_SERVER finds
// no class (REGDB_E_CLASSNOTREG).
//
// Unloading. A server module is loaded for each apartment that activates from it, and unloading
// is decided per apartment, for the modules that apartment used: the module's code leaves the
// process only when every apartment that loaded it has let it go, so no apartment can unmap code
// that another apartment's threads run. DllCanUnloadNow answering S_OK means that no object or
// lock remains, not that no thread is still inside the module (a thread returning from an
// object's last Release is), so an apartment lets a module go only at a moment when none of its
// threads can be there:
//   - An STA, at CoFreeUnusedLibraries(Ex) on its thread, as soon as DllCanUnloadNow answers S_OK:
//     its objects run only on that thread, the one that asks.
//   - The MTA, at CoFreeUnusedLibraries(Ex) on any of its threads, once the module has answered
//     S_OK at each of its frees for the unload delay and answers S_OK again; an S_FALSE, or an
//     activation from the module in the MTA, starts the delay anew. The delay (ten minutes; for
//     CoFreeUnusedLibrariesEx the one it is given) gives the MTA's other threads the time to
//     return from the module's code after their last release.
//   - Any apartment, at its final CoUninitialize (after what it exported was released), for each
//     module that answers S_OK then, or that another apartment holds too. A module that answers
//     S_FALSE and that no other apartment holds stays loaded until the process ends, since its
//     objects outlived their apartment and may still run its code.
// A thread in no apartment frees nothing, and a module without DllCanUnloadNow stays for good.
//
// Streams. CreateStreamOnHGlobal makes an IStream over a global memory block (GlobalAlloc); any
// thread may use a stream and its clones, and their reference counts are thread-safe.
//
// Where this differs from the platform: there is no implicit MTA (a thread that has not entered an
// apartment cannot activate, and CoFreeUnusedLibraries on it frees nothing, even while an MTA
// exists); a class's ThreadingModel is not looked at:
// objects are always made in the caller's apartment; a thread waiting for a call into an STA
// serves only the messages other threads send to it (calls into its own apartment included),
// never its posted messages; a call into the MTA from outside runs on the calling thread (there
// are no worker threads); a thread that ends inside an apartment leaves it; a module whose objects
// outlive the last apartment that used it stays loaded for good, where the platform unloads it
// with the apartment; a registered path is used as written
// (REG_EXPAND_SZ is not expanded); global memory blocks are never discarded (a moveable block of
// 0 bytes can still be locked).
#pragma once

#include <cstddef>

#include "base/errors.h"
#include "base/guid.h"
#include "base/guid_text.h"
#include "base/types.h"
#include "base/unknown.h"
#include "registry/registry.h"

// --- Status codes ------------------------------------------------------------------------------

// RPC_E_*, CO_E_*, REGDB_E_*, CLASS_E_* and STG_E_* are rows of base/result_codes.h.

// --- Apartments --------------------------------------------------------------------------------

// CoInitializeEx flags. COINIT_MULTITHREADED is the absence of COINIT_APARTMENTTHREADED; the last
// two are accepted and change nothing.
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// Enters a single-threaded apartment. `reserved` must be null (E_INVALIDARG otherwise).
PLATFORM_API HRESULT CoInitialize(LPVOID reserved);
// Enters the apartment `coInit` asks for: S_OK for the thread's first entry, S_FALSE when it is
// already in that kind of apartment, RPC_E_CHANGED_MODE when it is in the other kind, E_INVALIDARG
// for a non-null `reserved` or unknown flags.
PLATFORM_API HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// Balances one successful CoInitialize(Ex); the last one leaves the apartment. Does nothing on a
// thread that is in no apartment.
PLATFORM_API void CoUninitialize();
// CoInitializeEx for a single-threaded apartment, counted separately so that OleUninitialize
// calls without a matching OleInitialize are ignored.
PLATFORM_API HRESULT OleInitialize(LPVOID reserved);
PLATFORM_API void OleUninitialize();

// --- Task memory -------------------------------------------------------------------------------

// Memory that one side allocates and the other frees (strings returned by the runtime). The C
// library heap: CoTaskMemAlloc(0) returns a valid block, CoTaskMemRealloc(p, 0) frees p and
// returns null, CoTaskMemFree(null) does nothing.
PLATFORM_API LPVOID CoTaskMemAlloc(SIZE_T size);
PLATFORM_API LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
PLATFORM_API void CoTaskMemFree(LPVOID block);

// --- GUID and class-name text ------------------------------------------------------------------

// Writes the GUID's text and a NUL; returns the characters written including the NUL (39), or 0
// when `text` is null or `capacity` is below 39.
PLATFORM_API int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
// The GUID's text in a CoTaskMemAlloc'd string. E_INVALIDARG for a null `text`.
PLATFORM_API HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
// Braced GUID text (hexadecimal in either case) or, for text that does not start with a brace, a
// registered ProgID. Null text gives CLSID_NULL. CO_E_CLASSSTRING for malformed text or an
// unknown ProgID; E_INVALIDARG for a null `clsid`.
PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
// Braced GUID text only; null text gives IID_NULL. E_INVALIDARG for malformed text.
PLATFORM_API HRESULT IIDFromString(LPCOLESTR text, LPIID iid);
// HKEY_CLASSES_ROOT\<progId>\CLSID's unnamed value. CO_E_CLASSSTRING when the ProgID is not
// registered or names no valid class identifier; E_INVALIDARG for null arguments.
PLATFORM_API HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
// HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID's unnamed value in a CoTaskMemAlloc'd string.
// REGDB_E_CLASSNOTREG when there is none.
PLATFORM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

// --- Activation --------------------------------------------------------------------------------

// Class contexts. Only CLSCTX_INPROC_SERVER finds anything here; the others are accepted in a mask.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
static_assert(CLSCTX_ALL == 0x17, "CLSCTX_ALL covers the four server kinds");

// What an in-process server exports.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID iid, LPVOID* object);
using DllCanUnloadNowFunction = HRESULT (*)();

// The class object of `clsid`, asked for `iid` (normally IID_IClassFactory); `serverInfo` is
// ignored. Fails with E_INVALIDARG (null `object`, empty context), CO_E_NOTINITIALIZED (the
// calling thread is in no apartment), REGDB_E_CLASSNOTREG (no in-process server registered, or
// no CLSCTX_INPROC_SERVER in the context), REGDB_E_READREGDB (the registry could not be read),
// CO_E_DLLNOTFOUND (the module does not load), CO_E_ERRORINDLL (it exports no
// DllGetClassObject), or whatever DllGetClassObject returns (CLASS_E_CLASSNOTAVAILABLE, ...).
PLATFORM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID iid, LPVOID* object);
// CoGetClassObject for IClassFactory, then its CreateInstance(outer, iid). E_POINTER for a null
// `object`; the server decides about aggregation (an outer object asking for anything but
// IUnknown gets CLASS_E_NOAGGREGATION from a well-behaved one).
PLATFORM_API HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);
// Lets go of the server modules that the calling thread's apartment loaded and may let go by the
// rule above (an STA: those whose DllCanUnloadNow answers S_OK; the MTA: those that have answered
// S_OK for the ten-minute unload delay); a module's DllMain sees the detach once no apartment
// holds it. Does nothing on a thread in no apartment.
PLATFORM_API void CoFreeUnusedLibraries();
// The same with the MTA's unload delay in milliseconds: INFINITE for the default ten minutes,
// 0 for none (the module goes at its first S_OK - for a caller that knows no other thread of the
// MTA can still be inside it). An STA never waits. The reserved value is ignored.
PLATFORM_API void CoFreeUnusedLibrariesEx(DWORD unloadDelay, DWORD reserved);

// Objects that can be put into their running state.
struct IBindCtx;
struct IRunnableObject : IUnknown {
    virtual HRESULT GetRunningClass(LPCLSID clsid) = 0;
    virtual HRESULT Run(IBindCtx* bindContext) = 0;
    virtual BOOL IsRunning() = 0;
    virtual HRESULT LockRunning(BOOL lock, BOOL lastUnlockCloses) = 0;
    virtual HRESULT SetContainedObject(BOOL contained) = 0;
};
inline constexpr IID IID_IRunnableObject = {
    0x00000126, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// IRunnableObject::Run(null) when the object has that interface, otherwise S_OK. E_INVALIDARG for
// a null object.
PLATFORM_API HRESULT OleRun(LPUNKNOWN object);

// --- Global memory -----------------------------------------------------------------------------

// GlobalAlloc flags. A fixed block's handle is its address; a moveable block's handle is a token
// that GlobalLock turns into the address. GMEM_NOCOMPACT, GMEM_NODISCARD and GMEM_SHARE are
// accepted and change nothing; other flags are refused (ERROR_INVALID_PARAMETER).
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_NOCOMPACT = 0x0010;
constexpr UINT GMEM_NODISCARD = 0x0020;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A block of `bytes` bytes (zeroed with GMEM_ZEROINIT); null with ERROR_NOT_ENOUGH_MEMORY or
// ERROR_INVALID_PARAMETER. Any thread may use any block. Unknown or freed handles give
// ERROR_INVALID_HANDLE, never a crash.
PLATFORM_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address; a moveable block's lock count goes up by one. Null for a bad handle.
PLATFORM_API LPVOID GlobalLock(HGLOBAL block);
// Takes one lock off a moveable block: nonzero while it stays locked, otherwise 0 with the last
// error ERROR_SUCCESS, or ERROR_NOT_LOCKED when it was not locked (a fixed block never is).
PLATFORM_API BOOL GlobalUnlock(HGLOBAL block);
// The block's size in bytes; 0 with ERROR_INVALID_HANDLE for a bad handle.
PLATFORM_API SIZE_T GlobalSize(HGLOBAL block);
// Frees the block (also a locked one): null on success (and for null), the handle itself on failure.
PLATFORM_API HGLOBAL GlobalFree(HGLOBAL block);

// --- Streams -----------------------------------------------------------------------------------

// 64-bit offsets and sizes as the stream interfaces pass them.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(ULARGE_INTEGER) == 8, "64-bit integers as unions");

// Seek origins.
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

// Stat flags, storage kinds and access modes.
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;

// Commit flags and region lock kinds.
constexpr DWORD STGC_DEFAULT = 0;
constexpr DWORD LOCK_WRITE = 1;
constexpr DWORD LOCK_EXCLUSIVE = 2;
constexpr DWORD LOCK_ONLYONCE = 4;

struct STATSTG {
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};
static_assert(offsetof(STATSTG, type) == 8 && offsetof(STATSTG, cbSize) == 16 && offsetof(STATSTG, mtime) == 24 &&
                  offsetof(STATSTG, atime) == 40 && offsetof(STATSTG, grfMode) == 48 &&
                  offsetof(STATSTG, clsid) == 56 && offsetof(STATSTG, grfStateBits) == 72 && sizeof(STATSTG) == 80,
              "STATSTG layout");

struct ISequentialStream : IUnknown {
    virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;
};

struct IStream : ISequentialStream {
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
    virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) = 0;
    virtual HRESULT Stat(STATSTG* statistics, DWORD flags) = 0;
    virtual HRESULT Clone(IStream** clone) = 0;
};
using LPSTREAM = IStream*;

inline constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// A stream over `block` (null: a new, empty moveable block). Its size is the block's size; writes
// past the end grow the block. With `deleteOnRelease` the block is freed when the last stream on
// it (clones included) is released. E_INVALIDARG for a null `stream` or an unknown block;
// E_OUTOFMEMORY.
PLATFORM_API HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, LPSTREAM* stream);
// The block under a stream made by CreateStreamOnHGlobal; E_INVALIDARG for any other stream.
PLATFORM_API HRESULT GetHGlobalFromStream(LPSTREAM stream, HGLOBAL* block);
#include "com/marshal/marshal.h"
