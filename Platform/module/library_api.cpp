// LoadLibraryA, LoadLibraryExA, FreeLibrary, GetProcAddress.
#include <mutex>

#include "module/dynamic_linker.h"
#include "module/loader.h"

using namespace platform::module;

namespace {

// Any one of these three flags selects a data-file load.
constexpr DWORD kDataFileFlags =
    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
// Any flag outside this set, DONT_RESOLVE_DLL_REFERENCES included, is refused with
// ERROR_INVALID_PARAMETER.
constexpr DWORD kKnownFlags = kDataFileFlags | LOAD_WITH_ALTERED_SEARCH_PATH;

}  // namespace

HMODULE LoadLibraryA(LPCSTR fileName)
{
    return LoadLibraryExA(fileName, nullptr, 0);
}

HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags)
{
    if (!fileName || reserved || (flags & ~kKnownFlags) != 0)
        return FailWith(ERROR_INVALID_PARAMETER, HMODULE {});
    // An empty name is reported as not found rather than as a bad argument.
    if (*fileName == '\0')
        return FailWith(ERROR_MOD_NOT_FOUND, HMODULE {});
    // Data-file flags take precedence: combined with LOAD_WITH_ALTERED_SEARCH_PATH they still only
    // read the file.
    auto loaded = (flags & kDataFileFlags) != 0 ? LoadDataFile(fileName) : LoadImage(fileName);
    if (!loaded.Ok())
        return FailWith(loaded.Error(), HMODULE {});
    return loaded.Value();
}

BOOL FreeLibrary(HMODULE module)
{
    auto unloaded = Unload(module);
    if (!unloaded.Ok())
        return FailWith(unloaded.Error(), FALSE);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR procName)
{
    // Under the loader lock, so that the library cannot be unloaded while it is searched.
    std::lock_guard loader(LoaderLock());
    auto module = ModuleOrProgram(handle);
    // A data-file handle has no linked library, so asking it for a function reports the module as
    // not found.
    if (!module.Ok() || module.Value()->kind != Module::Kind::Image)
        return FailWith(ERROR_MOD_NOT_FOUND, FARPROC {});
    // ELF has no export ordinals: an integer name never matches.
    if (IS_INTRESOURCE(procName) || !module.Value()->library)
        return FailWith(ERROR_PROC_NOT_FOUND, FARPROC {});
    // OwnSymbol refuses symbols found only in the library's dependencies.
    void* symbol = linker::OwnSymbol(module.Value()->library, procName);
    if (!symbol)
        return FailWith(ERROR_PROC_NOT_FOUND, FARPROC {});
    return reinterpret_cast<FARPROC>(symbol);
}
