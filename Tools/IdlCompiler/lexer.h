// Splits IDL text into tokens: identifiers, numbers (decimal, hexadecimal, with a fraction for
// versions and floating-point defaults), string literals, and single punctuation characters.
// Comments (// and /* */) and white space are skipped. The parser pulls one token at a time, so it
// can switch to reading the raw text of a uuid(...) argument, which is not made of tokens.
#pragma once

#include <string>
#include <string_view>

#include "diagnostic.h"

namespace idl {

enum class TokenKind { Identifier, Number, String, Punct, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // identifier, number as written, string contents, or the punctuation character
    int line = 0;
};

// How a token is named in error messages: 'x', identifier 'x', number 12, string "x", end of file.
std::string Describe(const Token& token);

class Lexer {
public:
    Lexer(std::string_view text, std::string file) : text_(text), file_(std::move(file)) {}

    Token Next();
    // The text up to the next ')' (which is consumed), without surrounding blanks; for uuid(...).
    std::string RawUntilCloseParen();

    Location Here() const { return {file_, line_}; }
    const std::string& file() const { return file_; }

private:
    void SkipBlanksAndComments();
    char Peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

    std::string_view text_;
    std::string file_;
    size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace idl
