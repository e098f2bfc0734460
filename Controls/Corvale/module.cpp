// Corvale.so's module: the class table with VideoDxPlayer and the five exported entry points.
#include "atl/atl.h"
#include "player/player_control.h"

namespace {

platform::atl::ClassEntry classes[] = {platform::atl::ClassEntryFor<corvale::PlayerControl>(CLSID_VideoDxPlayer)};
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
