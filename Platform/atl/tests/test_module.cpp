// The module state of the template tests' executable: no classes of its own (the class-object
// tests make modules of their own); the objects the tests create lock it.
#include "atl/module.h"

namespace {
constinit platform::atl::Module module(std::span<platform::atl::ClassEntry> {});
}

platform::atl::Module& platform::atl::ThisModule()
{
    return module;
}
