// The module state of the host test executables: no classes of their own; their sinks lock it.
#include "atl/module.h"

namespace {
constinit platform::atl::Module module(std::span<platform::atl::ClassEntry> {});
}

platform::atl::Module& platform::atl::ThisModule()
{
    return module;
}
