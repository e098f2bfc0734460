// Loading a type library from bytes in memory, for tests and the loader's fuzz target: the same
// checks and objects as LoadTypeLib, without a file.
#pragma once

#include <cstdint>
#include <span>

#include "automation/typelib/typelib.h"

namespace platform::typelib {

PLATFORM_EXPORT HRESULT LoadTypeLibFromMemory(std::span<const uint8_t> data, ITypeLib** library);

}  // namespace platform::typelib
