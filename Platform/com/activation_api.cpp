// CoGetClassObject, CoCreateInstance, CoFreeUnusedLibraries(Ex) and OleRun.
#include "com/apartment.h"
#include "com/class_registry.h"
#include "com/com.h"
#include "com/server_table.h"
#include "kernel/kernel.h"

using namespace platform;
using namespace platform::com;

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID iid, LPVOID* object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    // *object is already cleared, so every failure after the pointer check leaves the caller a
    // null output.
    if (context == 0)
        return E_INVALIDARG;
    const std::shared_ptr<Apartment> apartment = Apartment::Current();
    if (!apartment)
        return CO_E_NOTINITIALIZED;
    // Only in-process servers are served; a context without CLSCTX_INPROC_SERVER answers as if the
    // class were not registered.
    if ((context & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;

    const Result<std::string> path = ReadClassesRootString(ClassKeyPath(clsid, "InprocServer32"));
    if (!path.Ok())
        return IsRegistryFailure(path.Error()) ? REGDB_E_READREGDB : REGDB_E_CLASSNOTREG;
    if (path.Value().empty())
        return REGDB_E_CLASSNOTREG;
    return ServerTable::The().GetClassObject(*apartment, path.Value(), clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    FLX_RETURN_IF_FAILED(
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    if (!factory)  // a server that claims success without an object
        return E_UNEXPECTED;
    const HRESULT created = factory->CreateInstance(outer, iid, object);
    // The factory is released whether creation succeeds or fails; a failed creation also clears
    // *object in case the server wrote to it.
    factory->Release();
    if (FAILED(created))
        *object = nullptr;
    return created;
}

void CoFreeUnusedLibraries()
{
    CoFreeUnusedLibrariesEx(INFINITE, 0);
}

void CoFreeUnusedLibrariesEx(DWORD unloadDelay, DWORD)
{
    // A thread in no apartment has loaded nothing, so it has nothing to free.
    const std::shared_ptr<Apartment> apartment = Apartment::Current();
    if (!apartment)
        return;
    // INFINITE selects kDefaultUnloadDelay; any other value is taken as milliseconds, so 500 waits
    // 500 ms.
    ServerTable::The().FreeUnused(*apartment, unloadDelay == INFINITE ? kDefaultUnloadDelay
                                                                      : std::chrono::milliseconds(unloadDelay));
}

HRESULT OleRun(LPUNKNOWN object)
{
    if (!object)
        return E_INVALIDARG;
    IRunnableObject* runnable = nullptr;
    // An object without IRunnableObject is treated as already running, so the call answers S_OK.
    if (FAILED(object->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable))) || !runnable)
        return S_OK;
    const HRESULT result = runnable->Run(nullptr);
    runnable->Release();
    return result;
}
