// Text of the type-library code: the library stores UTF-8, the interfaces speak UTF-16 BSTRs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "automation/bstr.h"

namespace platform::typelib {

// A new BSTR with the text (null for an absent text, or when memory runs out).
[[nodiscard]] BSTR ToBstr(const std::optional<std::string>& text);
[[nodiscard]] std::u16string ToUtf16(std::string_view text);
// The terminated UTF-16 text as UTF-8, or nothing for a null pointer or ill-formed text.
[[nodiscard]] std::optional<std::string> ToUtf8(LPCOLESTR text);
// Case-insensitive comparison with the platform's folding (lstrcmpiW).
[[nodiscard]] bool SameName(std::string_view stored, LPCOLESTR asked);

// Stores a new BSTR in *out when out is not null.
void SetBstr(BSTR* out, const std::optional<std::string>& text);

}  // namespace platform::typelib
