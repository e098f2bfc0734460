// Key paths: "a\b\c" relative to an open key, split into checked components.
//
// Components are separated by single backslashes; one trailing backslash is allowed, an empty
// component (a leading or doubled backslash) is not. Each component is at most 255 UTF-16 code
// units. Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace platform::registry {

// The platform's limits on names, in UTF-16 code units.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

struct PathComponent {
    std::string_view name;  // as given, case preserved
    std::string folded;     // FoldName(name)
};

// The components of `path` (none for a null or empty path). ERROR_BAD_PATHNAME for an empty
// component, ERROR_INVALID_PARAMETER for one that is too long.
[[nodiscard]] Result<std::vector<PathComponent>> SplitKeyPath(const char* path);

// True when `path` names the key itself (null or empty).
[[nodiscard]] inline bool IsEmptyPath(const char* path)
{
    return path == nullptr || *path == '\0';
}

}  // namespace platform::registry
