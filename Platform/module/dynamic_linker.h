// The dynamic linker, each call wrapped once: opening and closing libraries, finding symbols and
// the library an address belongs to. Library identity is the linker's link map, which stays the
// same for a library for as long as it is loaded. Any thread.
#pragma once

#include <string>

namespace platform::module::linker {

// A new reference to the library: loaded now (RTLD_NOW | RTLD_LOCAL), or only if already
// loaded (`alreadyLoadedOnly`, RTLD_NOLOAD), or the program itself for a null name. Null on
// failure.
[[nodiscard]] void* Open(const char* name, bool alreadyLoadedOnly);
// A new reference to the loaded library with that identity; null when it has no file to name it by.
[[nodiscard]] void* Reference(const void* identity);
// Drops a reference from Open or Reference.
void Close(void* library);
// The address of a symbol that the library itself defines (not one of its dependencies).
[[nodiscard]] void* OwnSymbol(void* library, const char* name);
// The identity of the library behind a reference.
[[nodiscard]] const void* Identity(void* library);
// The identity of the loaded library (or program) that contains `address`; null if none does.
[[nodiscard]] const void* IdentityAt(const void* address);
// The file name the linker loaded the library from: absolute for the program and for libraries
// opened by a relative path, empty when it has no file.
[[nodiscard]] std::string FileName(const void* identity);
// The identity of the program.
[[nodiscard]] const void* ProgramIdentity();

}  // namespace platform::module::linker
