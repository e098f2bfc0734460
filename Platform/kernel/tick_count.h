// The tick count's bias: the FLX_TICK_BIAS platform setting, added to GetTickCount so that tests
// can run across the 2^32 wrap.
//
// The setting is read once per process, at the first GetTickCount.
#pragma once

#include <optional>
#include <string_view>

#include "base/types.h"

namespace platform::kernel {

// A bias written in decimal (optionally negative) or as 0x-hexadecimal, taken modulo 2^32;
// nothing for any other text.
PLATFORM_EXPORT std::optional<DWORD> ParseTickBias(std::string_view text);

}  // namespace platform::kernel
