/*
 * Splits a backslash-separated key path into components, refusing empty or overlong ones, and
 * pairs each name as given with its folded form.
 */
#include "registry/key_path.h"

#include "registry/case_fold.h"
#include "registry/registry.h"

namespace platform::registry {

Result<std::vector<PathComponent>> SplitKeyPath(const char* path)
{
    std::vector<PathComponent> components;
    if (IsEmptyPath(path))
        return components;
    std::string_view rest(path);
    // A trailing backslash leaves an empty rest and ends the loop: "a\" gives one component.
    // "a\\b" meets an empty name and fails.
    while (!rest.empty()) {
        size_t separator = rest.find('\\');
        std::string_view name = rest.substr(0, separator);
        if (name.empty())
            return Failure {ERROR_BAD_PATHNAME};
        // The length is counted in UTF-16 units of the UTF-8 name, matching the platform's limit.
        if (Utf16Length(name) > kMaxKeyNameLength)
            return Failure {ERROR_INVALID_PARAMETER};
        // `name` is a view into the caller's path and is valid only while that string lives.
        components.push_back({name, FoldName(name)});
        rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    }
    return components;
}

}  // namespace platform::registry
