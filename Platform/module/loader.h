// The loader: what LoadLibraryExA, FreeLibrary and GetModuleHandle(Ex)A do behind their
// argument checks. Each function takes the loader lock itself (module/module_table.h); results
// carry the system error code that the public function reports.
#pragma once

#include <cstddef>
#include <memory>

#include "base/result.h"
#include "kernel/kernel.h"
#include "module/module.h"
#include "module/module_table.h"

namespace platform::module {

// A real load: the dynamic linker maps and runs the library, then DllMain attaches it.
[[nodiscard]] Result<HMODULE> LoadImage(const char* name);
// A data-file load: the file is read, nothing runs. A library already loaded for real gives its
// own handle, counted.
[[nodiscard]] Result<HMODULE> LoadDataFile(const char* name);
// One FreeLibrary: the last one detaches and unloads the module.
[[nodiscard]] Result<void> Unload(HMODULE module);

// The program's own module.
[[nodiscard]] Result<HMODULE> ProgramModule();
// A module already in the process, by path or file name, not counted.
[[nodiscard]] Result<HMODULE> LoadedModuleNamed(const char* name);
// The module (program or library) holding `address`, not counted.
[[nodiscard]] Result<HMODULE> LoadedModuleAt(const void* address);

// The module a handle argument stands for: the program for null. ERROR_INVALID_HANDLE when stale.
[[nodiscard]] Result<std::shared_ptr<const Module>> ModuleOrProgram(HMODULE module);

// A data-file module made from a file image in memory, as LoadLibraryExA(LOAD_LIBRARY_AS_DATAFILE)
// would make it from a file; free it with FreeLibrary. Null with the last error set on failure.
PLATFORM_EXPORT HMODULE LoadDataFileFromMemory(const void* bytes, size_t size);

// Sets the calling thread's last error and gives the failure value back.
template <class T>
T FailWith(DWORD error, T value)
{
    ::SetLastError(error);
    return value;
}

}  // namespace platform::module
