// Glassmere.so: the in-process server of the VideoView control, exporting exactly the five entry
// points.
#include "video_view.h"

namespace {

// One entry, mapping CLSID_VideoView to the VideoView class; the module answers class-object
// requests from this table alone.
platform::atl::ClassEntry classes[] = {platform::atl::ClassEntryFor<glassmere::VideoView>(CLSID_VideoView)};
// constinit builds the module during static initialisation, before DllMain or any other entry
// point below can reach it.
constinit platform::atl::Module module(classes);

}  // namespace

// Other code, such as VideoView::UpdateRegistry, reaches the module through this.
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
    return module.DllMain(instance, reason, reserved);
}
PLATFORM_API HRESULT DllRegisterServer()
{
    return module.RegisterServer(TRUE);
}
PLATFORM_API HRESULT DllUnregisterServer()
{
    return module.UnregisterServer(TRUE);
}
