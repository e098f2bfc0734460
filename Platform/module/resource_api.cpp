// FindResourceA, FindResourceExA, LoadResource, LockResource, SizeofResource, FreeResource.
#include "module/loader.h"

using namespace platform::module;

namespace {

// The resource entry an HRSRC stands for, if it is one of that module's.
const ResourceTable::Entry* EntryOf(const Module& module, HRSRC resource)
{
    // Owns compares only the address against this module's entry array, so a pointer into another
    // module's table, or into the middle of an entry, is rejected without being read.
    if (!resource || !module.resources.Owns(resource))
        return nullptr;
    return reinterpret_cast<const ResourceTable::Entry*>(resource);
}

}  // namespace

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    // FindResourceExA takes the type before the name. The neutral language requested here is
    // expanded by the lookup's language order.
    return FindResourceExA(module, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

HRSRC FindResourceExA(HMODULE handle, LPCSTR type, LPCSTR name, WORD language)
{
    auto module = ModuleOrProgram(handle);
    if (!module.Ok())
        return FailWith(module.Error(), HRSRC {});
    auto found = module.Value()->resources.Find(KeyFromArgument(type), KeyFromArgument(name), language);
    if (!found.Ok())
        return FailWith(found.Error(), HRSRC {});
    // The HRSRC is the entry's own address in the module's table, which Owns later checks.
    return reinterpret_cast<HRSRC>(const_cast<ResourceTable::Entry*>(found.Value()));
}

HGLOBAL LoadResource(HMODULE handle, HRSRC resource)
{
    auto module = ModuleOrProgram(handle);
    if (!module.Ok())
        return FailWith(module.Error(), HGLOBAL {});
    const ResourceTable::Entry* entry = EntryOf(*module.Value(), resource);
    if (!entry)
        return FailWith(ERROR_INVALID_HANDLE, HGLOBAL {});
    // The module's blob outlives this shared reference: it goes with the module's last FreeLibrary.
    return const_cast<uint8_t*>(module.Value()->resources.Data(*entry).data());
}

LPVOID LockResource(HGLOBAL resourceData)
{
    // The HGLOBAL from LoadResource already points at the resource bytes, so locking returns it
    // unchanged.
    return resourceData;
}

DWORD SizeofResource(HMODULE handle, HRSRC resource)
{
    auto module = ModuleOrProgram(handle);
    if (!module.Ok())
        return FailWith(module.Error(), DWORD {0});
    const ResourceTable::Entry* entry = EntryOf(*module.Value(), resource);
    if (!entry)
        return FailWith(ERROR_INVALID_HANDLE, DWORD {0});
    return entry->size;
}

BOOL FreeResource(HGLOBAL)
{
    // Resource bytes belong to the module's blob and are not freed here, so this always returns
    // FALSE.
    return FALSE;
}
