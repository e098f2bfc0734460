// The names a resource script may use without defining them: window, dialog and control styles
// (WS_*, WS_EX_*, DS_*, ES_*, BS_*, CBS_*, SS_*, LBS_*, SBS_*, TBS_*), dialog command ids (IDOK
// ...), IDC_STATIC, languages (LANG_*, SUBLANG_*), font weights and character sets, and the
// RT_* resource types. Values are the platform's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace flx::rc {

[[nodiscard]] std::optional<int64_t> BuiltinValue(std::string_view name);

}  // namespace flx::rc
