// GetModuleHandleA, GetModuleHandleExA, GetModuleFileNameA.
#include <cstring>
#include <mutex>

#include "module/loader.h"

using namespace platform::module;

namespace {

// The only flag bits GetModuleHandleExA accepts; if any other bit is set, the call fails with
// ERROR_INVALID_PARAMETER before any lookup.
constexpr DWORD kKnownFlags = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                              GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;

}  // namespace

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    // A null name means the program's own module. The handle returned here adds no reference, so
    // the caller must not pass it to FreeLibrary on that account.
    auto found = moduleName ? LoadedModuleNamed(moduleName) : ProgramModule();
    if (!found.Ok())
        return FailWith(found.Error(), HMODULE {});
    return found.Value();
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module)
{
    if (!module)
        return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    *module = nullptr;
    constexpr DWORD kPinAndUnchanged = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    // PIN and UNCHANGED_REFCOUNT together are refused. The out handle was already cleared, so it
    // stays null on this and every later failure.
    if ((flags & ~kKnownFlags) != 0 || (flags & kPinAndUnchanged) == kPinAndUnchanged)
        return FailWith(ERROR_INVALID_PARAMETER, FALSE);

    // Held from lookup to count, so that the module cannot be unloaded in between.
    std::lock_guard loader(LoaderLock());
    // With FROM_ADDRESS, moduleName is not a name but an address inside some module, and
    // LoadedModuleAt resolves it.
    platform::Result<HMODULE> found = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0 ? LoadedModuleAt(moduleName)
                                      : moduleName ? LoadedModuleNamed(moduleName)
                                                   : ProgramModule();
    if (!found.Ok())
        return FailWith(found.Error(), FALSE);
    HMODULE handle = found.Value();
    bool counted = true;
    // PIN takes precedence over counting. With neither PIN nor UNCHANGED_REFCOUNT, one reference
    // is added, which the caller balances with FreeLibrary. A false result from either call is
    // reported as ERROR_MOD_NOT_FOUND.
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0)
        counted = ModuleTable::The().Pin(handle);
    else if ((flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0)
        counted = ModuleTable::The().AddReference(handle);
    if (!counted)
        return FailWith(ERROR_MOD_NOT_FOUND, FALSE);
    *module = handle;
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE handle, LPSTR fileName, DWORD size)
{
    auto module = ModuleOrProgram(handle);
    // A data file is no loaded module: it has no file name to give.
    if (!module.Ok() || module.Value()->kind != Module::Kind::Image)
        return FailWith(ERROR_MOD_NOT_FOUND, DWORD {0});
    // Size is checked before the buffer, so a zero size fails with ERROR_INSUFFICIENT_BUFFER even
    // when fileName is null.
    if (size == 0)
        return FailWith(ERROR_INSUFFICIENT_BUFFER, DWORD {0});
    if (!fileName)
        return FailWith(ERROR_INVALID_PARAMETER, DWORD {0});
    const std::string& path = module.Value()->path;
    // The path fits only with room for its NUL: a 10-character path needs size 11 or more, copies
    // 11 bytes and returns 10.
    if (path.size() < size) {
        std::memcpy(fileName, path.c_str(), path.size() + 1);
        ::SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(path.size());
    }
    // Truncated case: with size 5, four characters and a NUL are written, and the call returns 5
    // with ERROR_INSUFFICIENT_BUFFER set.
    std::memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = '\0';
    return FailWith(ERROR_INSUFFICIENT_BUFFER, size);
}
