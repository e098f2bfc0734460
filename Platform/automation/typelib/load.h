// Loading type libraries inside the platform: from a file or module path, from the registry, and
// the registry lookups that LoadRegTypeLib and QueryPathOfRegTypeLib share.
#pragma once

#include <string>

#include "automation/typelib/type_library.h"

namespace platform::typelib {

// Tuned for safety only: a real library is a few kilobytes; anything past this is refused as
// damaged rather than read into memory.
inline constexpr size_t kMaxTypeLibraryBytes = 64u << 20;

// LoadTypeLibEx without registration, for a UTF-8 path (see LoadTypeLib in typelib.h).
[[nodiscard]] HRESULT LoadLibraryFromPath(const std::string& path, TypeLibrary** library);
// The registered path of a library version (the version and locale rules of LoadRegTypeLib).
[[nodiscard]] HRESULT FindRegisteredPath(const GUID& libid, WORD major, WORD minor, LCID lcid, std::string* path);
// LoadRegTypeLib; the standard library needs no registration.
[[nodiscard]] HRESULT LoadRegisteredLibrary(const GUID& libid, WORD major, WORD minor, LCID lcid,
                                            TypeLibrary** library);

// The bare name "stdole2.tlb" (any case): the built-in standard library.
[[nodiscard]] bool IsStandardLibraryName(const std::string& path);

}  // namespace platform::typelib
