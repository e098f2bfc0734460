// Integer expressions of resource scripts and #if lines: numbers and names combined with || && | ^
// & == != < > <= >= << >> + - * / % and the unary - ~ !, with C precedence and parentheses,
// computed on unsigned 32-bit values. Style expressions add NOT: `A | NOT B` sets A and clears B from the default
// style.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "lexer.h"

namespace flx::rc {

// A read position in a token stream that ends with an End token.
class TokenCursor {
public:
    explicit TokenCursor(const std::vector<Token>& tokens) : tokens_(tokens) {}

    const Token& Peek(size_t ahead = 0) const
    {
        size_t at = position_ + ahead;
        return at < tokens_.size() ? tokens_[at] : tokens_.back();
    }
    const Token& Next()
    {
        const Token& token = Peek();
        if (position_ < tokens_.size() - 1)
            ++position_;
        return token;
    }
    bool Accept(std::string_view punctuator)
    {
        if (!Peek().Is(punctuator))
            return false;
        Next();
        return true;
    }
    size_t Position() const { return position_; }
    const Token& At(size_t position) const { return tokens_[position]; }

private:
    const std::vector<Token>& tokens_;
    size_t position_ = 0;
};

// The value a name stands for, or nothing (an error: unknown name).
using NameResolver = std::function<std::optional<int64_t>(const Token& name)>;

[[nodiscard]] int64_t EvaluateExpression(TokenCursor& cursor, const NameResolver& resolve);

// A style: bits to set and bits to clear from a default.
struct StyleValue {
    uint32_t set = 0;
    uint32_t cleared = 0;

    uint32_t Applied(uint32_t defaults) const { return (defaults & ~cleared) | set; }
};

// Terms joined by |, each an expression or NOT and an operand.
[[nodiscard]] StyleValue EvaluateStyle(TokenCursor& cursor, const NameResolver& resolve);

}  // namespace flx::rc
