// Case rules of registry names.
//
// Key and value names compare without regard to case, the way the platform compares them: each
// UTF-16 code unit is mapped to upper case through a one-to-one table (Unicode's simple uppercase
// mapping), so "Ä" matches "ä" and "Σ" matches "ς", while "ß" never matches "SS" and characters
// beyond the Basic Multilingual Plane match only themselves. Names arrive as UTF-8 (the platform's
// "ANSI" code page here); bytes that are not valid UTF-8 are kept as they are, ASCII letters
// folded. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::registry {

// The upper-case form under which a name is stored and looked up.
[[nodiscard]] std::string FoldName(std::string_view name);

// The length of a name in UTF-16 code units, the unit of the platform's name limits.
[[nodiscard]] size_t Utf16Length(std::string_view name);

}  // namespace platform::registry
