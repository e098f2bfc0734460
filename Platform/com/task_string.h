// Text crossing the runtime's boundary: UTF-16 names turned into UTF-8 for registry lookups, and
// strings handed to callers in task memory (CoTaskMemAlloc, NUL-terminated UTF-16).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/types.h"

namespace platform::com {

// The UTF-8 form of a NUL-terminated UTF-16 string; nothing for ill-formed UTF-16.
[[nodiscard]] std::optional<std::string> Utf8FromOleString(LPCOLESTR text);

// Task-memory copies; null when memory runs out.
[[nodiscard]] LPOLESTR TaskStringFrom16(std::u16string_view text);
[[nodiscard]] LPOLESTR TaskStringFromUtf8(std::string_view text);

}  // namespace platform::com
