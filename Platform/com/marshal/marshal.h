// Inter-thread marshalling: handing an interface pointer from one apartment to another.
//
// Marshalling exports an object from the calling thread's apartment: the apartment's export table
// keeps one reference to the interface asked for, and a small packet naming that entry is written
// into a stream. Unmarshalling reads the packet on the receiving thread and consumes the entry:
//   - in the exporting apartment, the object itself comes back (the entry's reference is handed
//     over; no proxy);
//   - in another apartment, a proxy comes back. Its function table is built at run time from the
//     interface's registered type information, one libffi closure per method.
// A packet is good for one unmarshal (or one CoReleaseMarshalData); a second use, or a packet
// whose apartment has ended, gives CO_E_OBJNOTCONNECTED.
//
// Which interfaces have proxies. IUnknown and IDispatch always. Any other interface needs
// HKEY_CLASSES_ROOT\Interface\{IID}\ProxyStubClsid32 naming the standard automation marshaller
// (CLSID_PSOAInterface: the description comes from the library that Interface\{IID}\TypeLib and
// its Version name, through LoadRegTypeLib; a dual interface's vtable view is used) or the
// dispatch marshaller (CLSID_PSDispatch: the proxy is an IDispatch). The check happens when
// marshalling, as on the platform: REGDB_E_IIDNOTREG when the interface has no marshaller entry,
// REGDB_E_CLASSNOTREG when it names another one (proxy/stub modules are never loaded), the type
// library's own error when its description cannot be had, DISP_E_BADVARTYPE when a method takes a
// type that cannot be passed (a structure by value, a fixed array) or returns anything but an
// HRESULT or nothing.
//
// Calls on a proxy. The proxy's closure hands the call to the object's apartment and waits: for a
// single-threaded apartment the call is a message sent to its hidden window and runs when that
// thread next looks at its message queue (GetMessageA, PeekMessageA, WaitMessage) or waits in a
// call of its own; there it calls the real method with the caller's own argument values. Memory
// is shared, so [out] and [in, out] pointers point at the caller's variables and BSTR and
// SAFEARRAY ownership follows the usual in/out rules unchanged. While it waits, the calling thread
// runs the calls other threads send to it (and nothing else), so a call back into the caller's
// apartment - directly or around a cycle of apartments - completes. What this buys: the object
// sees every call on its own thread, one at a time, and a caller may be called back. What it
// costs: re-entrancy at those points, and a deadlock if the object's thread waits for the caller
// without pumping messages (the platform's behaviour too). Calls into the multithreaded apartment
// run on the calling thread.
//
// A proxy answers QueryInterface for IUnknown, its interface and the interfaces that one derives
// from (IDispatch for a dual one) with itself; any other IID gives E_NOINTERFACE without asking
// the object. AddRef and Release are counted locally and atomically; the final Release releases
// the exported reference on the object's thread (a synchronous call, with the hazard above).
//
// Disconnection. The exporting apartment's final CoUninitialize releases every object it still
// exports, on its thread; afterwards its proxies fail every call with RPC_E_DISCONNECTED without
// touching the object, a call waiting at that moment fails the same way, and releasing such a
// proxy only frees the proxy.
//
// Every function may be called from any thread that is in an apartment (CO_E_NOTINITIALIZED
// otherwise); proxies may be called and released from any thread.
//
// Where this differs from the platform: only in-process marshalling (MSHCTX_INPROC with
// MSHLFLAGS_NORMAL; other contexts and flags give E_NOTIMPL); a packet is only meaningful in the
// process that wrote it; an unmarshal that fails still consumes the packet (the exported
// reference is released); marshalling a proxy exports the proxy, so calls from a third apartment
// go through the proxy's apartment rather than straight to the object.
// FIXME: interface pointers passed as arguments of a proxied call go through as they are, not
// marshalled: the callee gets the caller's raw pointer (or hands back its own) and must only use
// it on a thread where that is safe.
#pragma once

#include "base/errors.h"
#include "base/guid.h"
#include "base/types.h"
#include "base/unknown.h"

struct IStream;

// Destination contexts and marshalling flags.
constexpr DWORD MSHCTX_LOCAL = 0;
constexpr DWORD MSHCTX_NOSHAREDMEM = 1;
constexpr DWORD MSHCTX_DIFFERENTMACHINE = 2;
constexpr DWORD MSHCTX_INPROC = 3;
constexpr DWORD MSHLFLAGS_NORMAL = 0;
constexpr DWORD MSHLFLAGS_TABLESTRONG = 1;
constexpr DWORD MSHLFLAGS_TABLEWEAK = 2;
constexpr DWORD MSHLFLAGS_NOPING = 4;

// CO_E_OBJNOTCONNECTED (the packet names an export that is no longer there: already unmarshalled
// or released, or its apartment ended) and RPC_E_INVALID_OBJREF (no marshal packet at the stream's
// position) are rows of base/result_codes.h.

// The dispatch marshaller (proxies that are IDispatch). The automation marshaller,
// CLSID_PSOAInterface, is declared with the type libraries.
inline constexpr CLSID CLSID_PSDispatch = {
    0x00020420, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Exports `object`'s `iid` interface from the calling thread's apartment and writes the packet at
// the stream's position. E_INVALIDARG for a null stream or object; E_NOTIMPL for another context
// or flags; CO_E_NOTINITIALIZED; the marshaller errors above; the object's QueryInterface error;
// the stream's write error (nothing stays exported then).
PLATFORM_API HRESULT CoMarshalInterface(IStream* stream, REFIID iid, IUnknown* object, DWORD destContext,
                                        LPVOID destContextData, DWORD flags);
// Reads a packet at the stream's position and hands back `iid` of what it names: the object in
// its own apartment, a proxy elsewhere. E_INVALIDARG for a null stream or `object` (*object is
// null on every failure); CO_E_NOTINITIALIZED; RPC_E_INVALID_OBJREF; CO_E_OBJNOTCONNECTED;
// E_NOINTERFACE when neither the object nor the proxy answers `iid`.
PLATFORM_API HRESULT CoUnmarshalInterface(IStream* stream, REFIID iid, LPVOID* object);
// Reads a packet and releases what it exports, on the exporting apartment's thread.
// E_INVALIDARG, CO_E_NOTINITIALIZED, RPC_E_INVALID_OBJREF, CO_E_OBJNOTCONNECTED.
PLATFORM_API HRESULT CoReleaseMarshalData(IStream* stream);

// CoMarshalInterface into a new stream on global memory, returned positioned at its start
// (*stream is null on failure).
PLATFORM_API HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, LPUNKNOWN object, IStream** stream);
// CoUnmarshalInterface at the stream's position, then releases the stream whatever the outcome
// (a non-null stream is released even when `object` is null).
PLATFORM_API HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, LPVOID* object);
