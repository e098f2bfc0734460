// Tokens of a resource script, and the lexer that cuts one line of text into them.
//
// Comments are removed beforehand (StripComments), keeping every newline so that line numbers
// stay right. Strings are UTF-8 with C escapes and "" for a quote inside, as resource scripts
// write them; L"..." marks a wide string. Numbers are decimal or 0x hexadecimal with optional
// L and U suffixes, kept to 32 bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"

namespace flx::rc {

struct Token {
    enum class Kind { Identifier, Number, String, Punctuator, End };

    Kind kind = Kind::End;
    std::string text;     // identifier, punctuator, or the string's value (escapes resolved, UTF-8)
    uint32_t number = 0;  // Number
    bool isLong = false;  // Number with an L suffix (a DWORD in raw data)
    bool wide = false;    // String written L"..."
    Location where;

    bool Is(std::string_view punctuator) const { return kind == Kind::Punctuator && text == punctuator; }
};

// The text with comments replaced by spaces, newlines kept. Throws on an unterminated /* */.
[[nodiscard]] std::string StripComments(std::string_view text, const std::string& file);

// The tokens of one logical line, appended to `out`.
void LexLine(std::string_view line, const Location& where, std::vector<Token>& out);

}  // namespace flx::rc
