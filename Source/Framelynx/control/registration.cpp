// Framelynx's registry entries and type library registration.
#include "base/guid_text.h"
#include "control/registration.h"

#include <cstdio>

#include "atl/module.h"
#include "atl/registrar.h"
#include "atl/type_library.h"
#include "framelynx.h"
#include "registry/registry.h"

namespace framelynx {

namespace {

using platform::atl::RegistrarMode;
using platform::atl::RegistrarVariables;
using platform::atl::ThisModule;

constexpr const char* kFriendlyName = "VideoCapture Object";
// An in-process server's class key; a program would be registered under "LocalServer32".
constexpr const char* kModuleType = "InprocServer32";

// This runs the script of REGISTRY resource 101 with APPID set to the LIBID's text, the same value
// UpdateClassEntries writes as the class key's AppID. TRUE writes the entries and FALSE removes
// them.
HRESULT UpdateApplicationIdentity(BOOL write)
{
    return ThisModule().UpdateRegistryFromResource(kApplicationIdentityResource, write,
                                                   {{"APPID", platform::GuidToText(LIBID_Framelynx)}});
}

// Whether the type library is registered under its LIBID and version.
bool TypeLibraryRegistered()
{
    // The key only has to exist. It is opened for reading and closed at once, and any failure to
    // open it counts as not registered.
    std::string key = "TypeLib\\" + platform::GuidToText(LIBID_Framelynx) + "\\1.0";
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

}  // namespace

// The class key carries ForceRemove in both modes, so on writing any earlier contents under it are
// cleared first. NoRemove keeps the shared CLSID key itself in removal.
std::string ClassEntriesScript(bool remove)
{
    // In removal the ProgID keys go with everything below them; in writing they are opened.
    std::string progIdModifier = remove ? "ForceRemove " : "";
    return "HKCR\n"
           "{\n"
           "    " +
           progIdModifier +
           "'Framelynx.VideoCapture.1' = s '%FriendlyName%'\n"
           "    {\n"
           "        CLSID = s '%CLSID%'\n"
           "    }\n"
           "    " +
           progIdModifier +
           "'Framelynx.VideoCapture' = s '%FriendlyName%'\n"
           "    {\n"
           "        CLSID = s '%CLSID%'\n"
           "        CurVer = s 'Framelynx.VideoCapture.1'\n"
           "    }\n"
           "    NoRemove CLSID\n"
           "    {\n"
           "        ForceRemove '%CLSID%' = s '%FriendlyName%'\n"
           "        {\n"
           "            ProgID = s 'Framelynx.VideoCapture.1'\n"
           "            VersionIndependentProgID = s 'Framelynx.VideoCapture'\n"
           "            ForceRemove Programmable\n"
           "            '%MODULETYPE%' = s '%MODULE%'\n"
           "            {\n"
           "                val ThreadingModel = s 'apartment'\n"
           "            }\n"
           "            val AppID = s '%APPID%'\n"
           "            TypeLib = s '%MODULEGUID%'\n"
           "        }\n"
           "    }\n"
           "}\n";
}

HRESULT UpdateClassEntries(BOOL write)
{
    std::string path;
    // The module's file path becomes the InprocServer32 default value. If it cannot be read, the
    // function returns before any registry change.
    FLX_RETURN_IF_FAILED(ThisModule().FileName(path));
    RegistrarVariables variables {{"FriendlyName", kFriendlyName},
                                  {"MODULE", path},
                                  {"MODULETYPE", kModuleType},
                                  {"MODULEGUID", platform::GuidToText(LIBID_Framelynx)},
                                  {"APPID", platform::GuidToText(LIBID_Framelynx)},
                                  {"CLSID", platform::GuidToText(CLSID_VideoCapture)}};
    // The script matches the mode: a removal (write FALSE) gets ForceRemove on both ProgID keys,
    // so they go with everything below them.
    return platform::atl::RunRegistrarScript(ClassEntriesScript(!write), variables,
                                             write ? RegistrarMode::Write : RegistrarMode::Remove);
}

HRESULT RegisterFramelynx()
{
    // The application identity comes first. If it fails, no class entries or type library are
    // written.
    FLX_RETURN_IF_FAILED(UpdateApplicationIdentity(TRUE));
    // The class entries, then the type library (loaded from the module, or the .tlb beside it).
    return ThisModule().RegisterServer(TRUE);
}

HRESULT UnregisterFramelynx()
{
    // The class entries go first. A failure here returns at once and leaves the type library and
    // the application identity registered.
    FLX_RETURN_IF_FAILED(UpdateClassEntries(FALSE));
    // The type library is unregistered only when its key exists, so a removal over a registration
    // that never reached the type library still goes on to the identity entries.
    if (TypeLibraryRegistered()) {
        std::string path;
        FLX_RETURN_IF_FAILED(ThisModule().FileName(path));
        FLX_RETURN_IF_FAILED(platform::atl::UnregisterModuleTypeLibrary(path));
    }
    return UpdateApplicationIdentity(FALSE);
}

}  // namespace framelynx
