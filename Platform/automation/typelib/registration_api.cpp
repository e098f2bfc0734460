// RegisterTypeLib and UnRegisterTypeLib: the registry entries under HKEY_CLASSES_ROOT that let
// LoadRegTypeLib find a library and the component runtime marshal its interfaces.
#include <cstdio>
#include <string>
#include <vector>

#include "automation/typelib/load.h"
#include "automation/typelib/text.h"
#include "base/guid_text.h"
#include "registry/registry.h"

namespace platform::typelib {
namespace {

// One interface a registration writes or removes: the IID names its key under Interface, and the
// name becomes that key's default value.
struct InterfaceEntry {
    GUID iid;
    std::string name;
};

// Lower-case hex with no leading zeros and no prefix: 10 gives "a" and 0x409 gives "409".
// RegisterTypeLib and UnRegisterTypeLib build their key names with this, so both produce the same
// text for the same numbers.
std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Both parts are hex, so version 1.10 becomes the key "1.a" and version 2.0 becomes "2.0".
std::string VersionText(WORD major, WORD minor)
{
    return Hex(major) + "." + Hex(minor);
}

// Gives the platform subkey that sits under the locale key; SYS_WIN32 and any value the switch
// does not list both give "win32".
const char* PlatformKey(SYSKIND syskind)
{
    switch (syskind) {
    case SYS_WIN16:
        return "win16";
    case SYS_MAC:
        return "mac";
    case SYS_WIN64:
        return "win64";
    case SYS_WIN32:
        break;
    }
    return "win32";
}

// A null BSTR, or one that ToUtf8 cannot convert, gives an empty string rather than a failure.
std::string Utf8OrEmpty(BSTR text)
{
    return text ? ToUtf8(text).value_or(std::string()) : std::string();
}

// The interfaces a registration enters: every dispinterface (a dual interface's dispatch view
// included) and every interface marked for automation.
HRESULT CollectInterfaces(ITypeLib* library, std::vector<InterfaceEntry>* entries)
{
    // The walk stops at the first failing GetTypeInfo or GetTypeAttr, and any entries already
    // pushed stay in the vector.
    UINT count = library->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        ITypeInfo* info = nullptr;
        FLX_RETURN_IF_FAILED(library->GetTypeInfo(i, &info));
        TYPEATTR* attr = nullptr;
        HRESULT hr = info->GetTypeAttr(&attr);
        if (SUCCEEDED(hr)) {
            bool automation = attr->typekind == TKIND_DISPATCH ||
                              (attr->typekind == TKIND_INTERFACE && (attr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION));
            if (automation) {
                BSTR name = nullptr;
                // If GetDocumentation fails, the entry is still pushed with an empty name, and the
                // walk then ends with that status after the releases below.
                hr = info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
                entries->push_back({attr->guid, Utf8OrEmpty(name)});
                SysFreeString(name);
            }
            // The attribute block belongs to info, so it is released before info itself.
            info->ReleaseTypeAttr(attr);
        }
        info->Release();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Sets the unnamed default value of key under HKEY_CLASSES_ROOT; RegSetValueA creates the key when
// it does not exist yet.
[[nodiscard]] bool SetDefault(const std::string& key, const std::string& value)
{
    return RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())) ==
           ERROR_SUCCESS;
}

// A named value needs its own key handle, because RegSetValueA only sets default values. The size
// counts the terminating null, so "1.0" is written as 4 bytes. The handle is closed whether or not
// the write succeeds.
[[nodiscard]] bool SetNamed(const std::string& key, const char* name, const std::string& value)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return ok;
}

std::optional<std::string> ReadDefault(const std::string& key)
{
    // The first call only asks for the size, and that size counts the terminator: for "abc" it is
    // 4, and the resize below trims the text to 3. If the value grows between the two calls, the
    // second call fails and the result is nullopt.
    DWORD size = 0;
    if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::string text(size, '\0');
    if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    text.resize(size > 0 ? size - 1 : 0);
    return text;
}

// Whether a key exists and has no subkeys.
bool HasNoSubkeys(const std::string& key)
{
    // A key that cannot be opened or queried gives false, so the caller deletes nothing.
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0;
    LSTATUS status = RegQueryInfoKeyA(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS && subkeys == 0;
}

}  // namespace
}  // namespace platform::typelib

using namespace platform::typelib;

PLATFORM_API HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir)
{
    if (!library || !fullPath)
        return E_INVALIDARG;
    std::optional<std::string> path = ToUtf8(fullPath);
    std::optional<std::string> help = ToUtf8(helpDir);
    // A helpDir that fails to convert rejects the call. A null helpDir only means that HELPDIR is
    // not written.
    if (!path || (helpDir && !help))
        return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    FLX_RETURN_IF_FAILED(library->GetLibAttr(&attr));
    // The attributes are copied so the block can be released at once and no later return has to
    // free it.
    TLIBATTR lib = *attr;
    library->ReleaseTLibAttr(attr);
    BSTR name = nullptr, doc = nullptr;
    HRESULT hr = library->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
    // The version key's default value is the doc string when there is one, and otherwise the
    // library name. Both strings are freed before hr is checked, so the failure path frees them
    // too.
    std::string title = doc ? Utf8OrEmpty(doc) : Utf8OrEmpty(name);
    SysFreeString(name);
    SysFreeString(doc);
    if (FAILED(hr))
        return hr;
    std::vector<InterfaceEntry> interfaces;
    // Interfaces are collected before any registry write, so a failing type description returns
    // with the registry untouched.
    FLX_RETURN_IF_FAILED(CollectInterfaces(library, &interfaces));

    std::string libid = platform::GuidToText(lib.guid);
    std::string version = VersionText(lib.wMajorVerNum, lib.wMinorVerNum);
    std::string versionKey = "TypeLib\\" + libid + "\\" + version;
    std::string marshaller = platform::GuidToText(CLSID_PSOAInterface);
    platform::registry::Transaction transaction;
    // The && chain skips every write after the first failure. FLAGS is decimal while the version
    // and locale keys are hex: wLibFlags 6 is stored as "6", and lcid 0 gives the key "0".
    bool ok = SetDefault(versionKey, title) && SetDefault(versionKey + "\\FLAGS", std::to_string(lib.wLibFlags)) &&
              (!help || SetDefault(versionKey + "\\HELPDIR", *help)) &&
              SetDefault(versionKey + "\\" + Hex(lib.lcid) + "\\" + PlatformKey(lib.syskind), *path);
    for (const InterfaceEntry& entry : interfaces) {
        std::string key = "Interface\\" + platform::GuidToText(entry.iid);
        // Dispinterfaces get the automation marshaller too: it carries IDispatch calls as well.
        ok = ok && SetDefault(key, entry.name) && SetDefault(key + "\\ProxyStubClsid", marshaller) &&
             SetDefault(key + "\\ProxyStubClsid32", marshaller) && SetDefault(key + "\\TypeLib", libid) &&
             SetNamed(key + "\\TypeLib", "Version", version);
    }
    // If any write failed, the function returns before Commit, so Commit runs only after every
    // write has succeeded.
    if (!ok || transaction.Commit() != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    return S_OK;
}

PLATFORM_API HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind)
{
    std::string libidText = platform::GuidToText(libid);
    std::string libraryKey = "TypeLib\\" + libidText;
    std::string versionKey = libraryKey + "\\" + VersionText(major, minor);
    HKEY probe = nullptr;
    // A version that is not registered fails here, before anything is read or deleted.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, versionKey.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    RegCloseKey(probe);
    // The interfaces come from the registered file; a library that no longer loads leaves its
    // Interface keys, as there is no other record of them.
    std::vector<InterfaceEntry> interfaces;
    // The path is read from the same locale and platform key that RegisterTypeLib wrote. If that
    // key is missing or the file does not load, the list stays empty and only the TypeLib keys are
    // removed.
    if (auto path = ReadDefault(versionKey + "\\" + Hex(lcid) + "\\" + PlatformKey(syskind))) {
        TypeLibrary* library = nullptr;
        // The status of CollectInterfaces is ignored, so the interfaces it gathered before any
        // failure are still removed.
        if (SUCCEEDED(LoadLibraryFromPath(*path, &library))) {
            (void)CollectInterfaces(library, &interfaces);
            library->Release();
        }
    }

    platform::registry::Transaction transaction;
    // A missing TypeLib value reads as nullopt, which never equals libidText, so that interface
    // key is left alone.
    for (const InterfaceEntry& entry : interfaces) {
        std::string key = "Interface\\" + platform::GuidToText(entry.iid);
        // Only the entries that point to this library: another may have registered the IID since.
        if (ReadDefault(key + "\\TypeLib") == libidText &&
            RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str()) != ERROR_SUCCESS)
            return TYPE_E_REGISTRYACCESS;
    }
    // Deletes the whole version key, with its FLAGS, HELPDIR and every locale and platform subkey
    // below it.
    if (RegDeleteTreeA(HKEY_CLASSES_ROOT, versionKey.c_str()) != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    // The library key goes only when no other version remains under it. A key that cannot be
    // queried counts as not empty and is kept.
    if (HasNoSubkeys(libraryKey) && RegDeleteKeyA(HKEY_CLASSES_ROOT, libraryKey.c_str()) != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    // All the deletions run inside the transaction; every early return above skips Commit.
    if (transaction.Commit() != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    return S_OK;
}
