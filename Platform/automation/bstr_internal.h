// Helpers of the automation layer for making and reading BSTRs from C++ code.
#pragma once

#include <string_view>

#include "automation/bstr.h"

namespace platform::automation {

// A new BSTR of `length` bytes copied from `bytes` (zero-filled when bytes is null); null when
// the length is too large or memory runs out.
[[nodiscard]] BSTR AllocateBstr(const void* bytes, size_t length);
[[nodiscard]] BSTR AllocateBstr(std::u16string_view text);
// A copy with the same byte length (null stays null; null also when memory runs out).
[[nodiscard]] BSTR CopyBstr(BSTR text);
// The whole text, embedded NULs included; empty for a null BSTR.
[[nodiscard]] std::u16string_view BstrView(BSTR text);

}  // namespace platform::automation
