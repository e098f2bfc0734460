// Framelynx.so's module: the class table with VideoCapture and the five exported entry points.
#include "atl/atl.h"
#include "control/registration.h"
#include "engine/capture_device.h"
#include "control/video_capture.h"

namespace {

platform::atl::ClassEntry classes[] = {platform::atl::ClassEntryFor<framelynx::VideoCapture>(CLSID_VideoCapture)};
constinit platform::atl::Module module(classes);

}  // namespace

platform::atl::Module& platform::atl::ThisModule()
{
    return module;
}

PLATFORM_API HRESULT DllCanUnloadNow()
{
    return module.CanUnloadNow();
}
PLATFORM_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out)
{
    return module.GetClassObject(clsid, iid, out);
}
PLATFORM_API BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    const BOOL result = module.DllMain(instance, reason, reserved);
    // The loader detaches only a module it unloads, after DllCanUnloadNow found no object, lock or
    // thread of it left: the engine's device table can go with it.
    if (reason == DLL_PROCESS_DETACH)
        framelynx::CaptureDevice::RetireAll();
    return result;
}
PLATFORM_API HRESULT DllRegisterServer()
{
    return framelynx::RegisterFramelynx();
}
PLATFORM_API HRESULT DllUnregisterServer()
{
    return framelynx::UnregisterFramelynx();
}
