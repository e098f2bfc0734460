// Copying text into a caller's fixed-size buffer, as the platform's functions and messages that
// return text do: cut to fit and always NUL-ended.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::capture {

// Copies at most bytes - 1 characters of `text` and a NUL into `buffer`. False (and nothing
// written) for a null buffer or no bytes.
bool CopyTextCut(std::string_view text, char* buffer, size_t bytes);

}  // namespace platform::capture
