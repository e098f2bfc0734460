// The five exported entry points of an in-process server (DllCanUnloadNow, DllGetClassObject,
// DllMain, DllRegisterServer, DllUnregisterServer) and platform::atl::ThisModule(), written once.
// A server's module file defines its class table and module and then names them in one line:
//
//     namespace {
//     platform::atl::ClassEntry classes[] = {platform::atl::ClassEntryFor<Sample>(CLSID_Sample)};
//     constinit platform::atl::Module module(classes);
//     }
//     FLX_SERVER_ENTRY_POINTS(module);
//
// After the module, designated hooks (ServerHooks below) replace or extend the defaults:
//
//     FLX_SERVER_ENTRY_POINTS(module, .registerServer = RegisterSample, .unregisterServer = UnregisterSample,
//                             .detach = ReleaseSampleTables);
//
// Defaults: registration writes or removes each class's entries and the module's type library
// (Module::RegisterServer/UnregisterServer; `.typeLibrary = FALSE` for a server without one).
// DllMain answers as Module::DllMain does, then on DLL_PROCESS_DETACH unregisters the window
// classes its controls left registered without windows (atl/window_class.h) and runs `detach` when
// given: the loader detaches only a module it unloads, so `detach` may free what the module's
// objects shared. The macro is used once, at namespace scope outside any namespace.
#pragma once

#include "atl/module.h"
#include "atl/window_class.h"
#include "base/types.h"

namespace platform::atl {

// What a server adds to its entry points; a null hook keeps the default.
struct ServerHooks {
    HRESULT (*registerServer)() = nullptr;
    HRESULT (*unregisterServer)() = nullptr;
    void (*detach)() = nullptr;
    // Whether the default registration includes the module's type library.
    BOOL typeLibrary = TRUE;
};

namespace server_entry_points {

inline BOOL Main(Module& module, const ServerHooks& hooks, HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    const BOOL result = module.DllMain(instance, reason, reserved);
    if (reason == DLL_PROCESS_DETACH) {
        UnregisterUnusedWindowClasses(instance);
        if (hooks.detach)
            hooks.detach();
    }
    return result;
}

inline HRESULT Register(Module& module, const ServerHooks& hooks)
{
    return hooks.registerServer ? hooks.registerServer() : module.RegisterServer(hooks.typeLibrary);
}

inline HRESULT Unregister(Module& module, const ServerHooks& hooks)
{
    return hooks.unregisterServer ? hooks.unregisterServer() : module.UnregisterServer(hooks.typeLibrary);
}

}  // namespace server_entry_points
}  // namespace platform::atl

#define FLX_SERVER_ENTRY_POINTS(moduleObject, ...)                                                                     \
    namespace {                                                                                                        \
    constexpr ::platform::atl::ServerHooks flx_server_hooks_ {__VA_ARGS__};                                            \
    }                                                                                                                  \
    platform::atl::Module& platform::atl::ThisModule()                                                                 \
    {                                                                                                                  \
        return moduleObject;                                                                                           \
    }                                                                                                                  \
    PLATFORM_API HRESULT DllCanUnloadNow()                                                                             \
    {                                                                                                                  \
        return (moduleObject).CanUnloadNow();                                                                          \
    }                                                                                                                  \
    PLATFORM_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out)                                    \
    {                                                                                                                  \
        return (moduleObject).GetClassObject(clsid, iid, out);                                                         \
    }                                                                                                                  \
    PLATFORM_API BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)                                       \
    {                                                                                                                  \
        return ::platform::atl::server_entry_points::Main(moduleObject, flx_server_hooks_, instance, reason,           \
                                                          reserved);                                                   \
    }                                                                                                                  \
    PLATFORM_API HRESULT DllRegisterServer()                                                                           \
    {                                                                                                                  \
        return ::platform::atl::server_entry_points::Register(moduleObject, flx_server_hooks_);                        \
    }                                                                                                                  \
    PLATFORM_API HRESULT DllUnregisterServer()                                                                         \
    {                                                                                                                  \
        return ::platform::atl::server_entry_points::Unregister(moduleObject, flx_server_hooks_);                      \
    }                                                                                                                  \
    static_assert(true, "a use of FLX_SERVER_ENTRY_POINTS ends with a semicolon")
