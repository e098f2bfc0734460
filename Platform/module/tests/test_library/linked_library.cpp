// A library linked into the module tests' executable (not loaded by LoadLibrary): it finds its own
// HMODULE from an address inside it, as a component linked into a program does for its resources.
#include "module/module.h"

extern "C" __attribute__((visibility("default"))) HMODULE LinkedLibraryModule()
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&LinkedLibraryModule), &self))
        return nullptr;
    return self;
}
