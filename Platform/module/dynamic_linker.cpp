/*
 * Wraps dlopen, dlinfo and dladdr1 so that a library's identity is its link_map pointer, obtained
 * from a handle by Identity or from an address by IdentityAt. Reference and OwnSymbol compare
 * these identities to refuse any object other than the one meant, and ProgramIdentity computes the
 * program's identity once and reuses it.
 */
#include "module/dynamic_linker.h"

#include <filesystem>
#include <system_error>

#include <dlfcn.h>
#include <link.h>

namespace platform::module::linker {

namespace {

const link_map* AsLinkMap(const void* identity)
{
    return static_cast<const link_map*>(identity);
}

}  // namespace

void* Open(const char* name, bool alreadyLoadedOnly)
{
    // RTLD_NOLOAD only takes a new reference to an object that is already loaded, so a probe never
    // loads anything.
    int flags = alreadyLoadedOnly ? (RTLD_LAZY | RTLD_NOLOAD) : (RTLD_NOW | RTLD_LOCAL);
    return ::dlopen(name, flags);
}

void* Reference(const void* identity)
{
    // The program is reopened with a null name rather than by its l_name.
    if (identity == ProgramIdentity())
        return Open(nullptr, false);
    const char* name = AsLinkMap(identity)->l_name;
    if (!name || !*name)
        return nullptr;
    void* library = Open(name, true);
    // The file at l_name may now be a different object, so a reference whose identity differs is
    // dropped.
    if (library && Identity(library) != identity) {
        Close(library);
        return nullptr;
    }
    return library;
}

void Close(void* library)
{
    // A failed close leaves the library loaded, which is harmless; there is nobody to tell.
    (void)::dlclose(library);
}

void* OwnSymbol(void* library, const char* name)
{
    void* symbol = ::dlsym(library, name);
    // dlsym also finds symbols in the library's dependencies; a symbol whose address lies in
    // another object is refused.
    if (!symbol || IdentityAt(symbol) != Identity(library))
        return nullptr;
    return symbol;
}

const void* Identity(void* library)
{
    link_map* map = nullptr;
    if (::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0)
        return nullptr;
    return map;
}

const void* IdentityAt(const void* address)
{
    Dl_info info {};
    link_map* map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return map;
}

std::string FileName(const void* identity)
{
    std::error_code error;
    if (identity == ProgramIdentity()) {
        auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : program.string();
    }
    const char* name = AsLinkMap(identity)->l_name;
    // A relative name such as "lib/x.so" is resolved against the working directory; if that fails
    // it is returned unchanged.
    if (!name || *name != '/') {
        if (!name || !*name)
            return {};
        auto absolute = std::filesystem::absolute(name, error);
        return error ? std::string(name) : absolute.lexically_normal().string();
    }
    return name;
}

const void* ProgramIdentity()
{
    // The program is loaded for the life of the process; its link map never changes.
    static const void* program = [] {
        void* self = ::dlopen(nullptr, RTLD_LAZY);
        return self ? Identity(self) : nullptr;
    }();
    return program;
}

}  // namespace platform::module::linker
