/*
 * Turns IDL source into tokens on demand. Next skips white space and comments while counting
 * lines, then reads one identifier, number, string literal or punctuation character and stamps it
 * with the line it starts on. A '#', an unterminated comment or string, an unknown escape or any
 * other stray character ends lexing through Fail. RawUntilCloseParen moves the same position and
 * line counter, so the parser can take the bare text of a uuid argument and then carry on with
 * Next. Describe names a token for error messages.
 */
#include "lexer.h"

#include <cstdio>
#include <cstring>

namespace idl {
namespace {

bool IsIdentifierStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsIdentifierChar(char c)
{
    return IsIdentifierStart(c) || IsDigit(c);
}

// Each of these characters becomes its own one-character Punct token, so two-character operators
// are never formed.
constexpr const char* kPunctuation = "{}[]();,:=*-+|&~<>.";

std::string Printable(char c)
{
    // Printable ASCII is shown as itself; anything else is shown as \xNN, so a tab is shown as
    // \x09.
    if (c >= 0x20 && c < 0x7F)
        return std::string(1, c);
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(c));
    return buffer;
}

}  // namespace

std::string Describe(const Token& token)
{
    switch (token.kind) {
    case TokenKind::Identifier:
        return "identifier '" + token.text + "'";
    case TokenKind::Number:
        return "number " + token.text;
    case TokenKind::String:
        return "string \"" + token.text + "\"";
    case TokenKind::Punct:
        return "'" + token.text + "'";
    case TokenKind::End:
        break;
    }
    // End breaks out of the switch to reach this line, as does any value outside the enumeration.
    return "end of file";
}

void Lexer::SkipBlanksAndComments()
{
    // Runs until a character that can start a token; at the end of the text Peek returns '\0',
    // which reaches the final branch.
    for (;;) {
        char c = Peek();
        if (c == '\n') {
            ++line_;
            ++pos_;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++pos_;
        } else if (c == '/' && Peek(1) == '/') {
            // Stops before the newline, so the next pass of the loop counts that line.
            while (pos_ < text_.size() && text_[pos_] != '\n')
                ++pos_;
        } else if (c == '/' && Peek(1) == '*') {
            int startLine = line_;
            pos_ += 2;
            for (;;) {
                // Reported at the line where the comment opened, not where the text ran out.
                if (pos_ >= text_.size())
                    Fail({file_, startLine}, "unterminated comment");
                if (text_[pos_] == '*' && Peek(1) == '/') {
                    pos_ += 2;
                    break;
                }
                if (text_[pos_] == '\n')
                    ++line_;
                ++pos_;
            }
        } else {
            return;
        }
    }
}

// A token's text is copied out of the source, so the token stays valid after the lexer moves on.
Token Lexer::Next()
{
    SkipBlanksAndComments();
    Token token;
    // The line is taken after skipping, so it is the line where the token starts; at end of text
    // the default End token is returned with that line.
    token.line = line_;
    if (pos_ >= text_.size())
        return token;
    char c = text_[pos_];
    if (IsIdentifierStart(c)) {
        size_t start = pos_;
        while (IsIdentifierChar(Peek()))
            ++pos_;
        token.kind = TokenKind::Identifier;
        token.text = std::string(text_.substr(start, pos_ - start));
        return token;
    }
    if (IsDigit(c)) {
        size_t start = pos_;
        // "0x" counts as hexadecimal only when a hex digit follows: "0x1F" is one number, while
        // "0xg" is the number "0" followed by the identifier "xg".
        if (c == '0' && (Peek(1) == 'x' || Peek(1) == 'X') && IsHexDigit(Peek(2))) {
            pos_ += 2;
            while (IsHexDigit(Peek()))
                ++pos_;
        } else {
            while (IsDigit(Peek()))
                ++pos_;
            // A fraction needs a digit after the dot, so "1.2" is one number but "1." is the
            // number "1" followed by the punctuation '.'.
            if (Peek() == '.' && IsDigit(Peek(1))) {
                ++pos_;
                while (IsDigit(Peek()))
                    ++pos_;
            }
        }
        token.kind = TokenKind::Number;
        token.text = std::string(text_.substr(start, pos_ - start));
        return token;
    }
    if (c == '"') {
        ++pos_;
        std::string value;
        for (;;) {
            // A literal may not cross a line; a newline before the closing quote fails at the line
            // of the opening quote.
            if (pos_ >= text_.size() || text_[pos_] == '\n')
                Fail({file_, token.line}, "unterminated string");
            char s = text_[pos_++];
            if (s == '"')
                break;
            if (s == '\\') {
                if (pos_ >= text_.size())
                    Fail({file_, token.line}, "unterminated string");
                char e = text_[pos_++];
                switch (e) {
                case 'n':
                    value += '\n';
                    break;
                case 't':
                    value += '\t';
                    break;
                case '\\':
                    value += '\\';
                    break;
                case '"':
                    value += '"';
                    break;
                case '\'':
                    value += '\'';
                    break;
                default:
                    // Only the five escapes above are accepted; "\a" fails here.
                    Fail({file_, line_}, "unknown escape sequence '\\" + Printable(e) + "' in string");
                }
                continue;
            }
            value += s;
        }
        token.kind = TokenKind::String;
        token.text = std::move(value);
        return token;
    }
    if (c == '#')
        Fail({file_, line_}, "preprocessor directives are not supported");
    // strchr also matches the string's terminator, so a NUL byte is excluded here and reported as
    // an unexpected character.
    if (c != '\0' && std::strchr(kPunctuation, c)) {
        ++pos_;
        token.kind = TokenKind::Punct;
        token.text = std::string(1, c);
        return token;
    }
    Fail({file_, line_}, "unexpected character '" + Printable(c) + "'");
}

std::string Lexer::RawUntilCloseParen()
{
    SkipBlanksAndComments();
    size_t start = pos_;
    int startLine = line_;
    // A raw scan with no comment or string handling: the first ')' ends it, even inside quotes.
    while (pos_ < text_.size() && text_[pos_] != ')') {
        if (text_[pos_] == '\n')
            ++line_;
        ++pos_;
    }
    // Reported at the line where the argument began.
    if (pos_ >= text_.size())
        Fail({file_, startLine}, "expected ')', found end of file");
    std::string raw(text_.substr(start, pos_ - start));
    // Consumes the ')' itself.
    ++pos_;
    // Trailing blanks are trimmed here; leading ones were skipped by SkipBlanksAndComments.
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r'))
        raw.pop_back();
    return raw;
}

}  // namespace idl
