// The text form of GUIDs, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", in UTF-16 and in UTF-8.
//
// Formatting writes upper-case hexadecimal; parsing accepts either case and nothing but the exact
// braced form (no blanks, no missing braces, no trailing characters). Stateless.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/guid.h"

namespace platform::com {

[[nodiscard]] std::u16string GuidToText16(const GUID& guid);
[[nodiscard]] std::string GuidToText(const GUID& guid);

[[nodiscard]] std::optional<GUID> GuidFromText(std::u16string_view text);
[[nodiscard]] std::optional<GUID> GuidFromText(std::string_view text);

}  // namespace platform::com
