#include "lexer.h"

namespace flx::rc {

namespace {

// Only ASCII letters and underscore start a name; a byte of a UTF-8 name outside a string falls
// through LexLine to the unexpected-character error.
bool IsIdentifierStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsIdentifierPart(char c)
{
    return IsIdentifierStart(c) || IsDigit(c);
}

// Callers test the result with >= 0 to end a run of digits, so -1 marks any character that is not
// a hexadecimal digit in either case.
int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Appends a code point as UTF-8 (escapes such as \x and octal give code units, kept below 0x110000).
void AppendCodePoint(std::string& out, uint32_t point)
{
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        // Two bytes hold 11 bits: for 0xE9, 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29,
        // giving 0xA9.
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        // Three bytes are enough here, as callers pass at most 0xFFFF from four hex digits or 0777
        // from three octal digits.
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// A string literal starting at line[i] == '"'; i ends past the closing quote.
std::string LexString(std::string_view line, size_t& i, const Location& where)
{
    std::string value;
    // Skips the opening quote, which the caller has checked.
    ++i;
    while (true) {
        if (i >= line.size())
            throw ScriptError(where, "unterminated string");
        // Bytes other than a quote or a backslash are copied unchanged, so UTF-8 text inside the
        // string passes through as written.
        char c = line[i++];
        if (c == '"') {
            if (i < line.size() && line[i] == '"') {  // "" is a quote inside the string
                value.push_back('"');
                ++i;
                continue;
            }
            // A single quote ends the string, and i is left just past it for LexLine to continue.
            return value;
        }
        if (c != '\\') {
            value.push_back(c);
            continue;
        }
        if (i >= line.size())
            throw ScriptError(where, "unterminated string");
        char escape = line[i++];
        switch (escape) {
        case 'n':
            value.push_back('\n');
            break;
        case 't':
            value.push_back('\t');
            break;
        case 'r':
            value.push_back('\r');
            break;
        case 'a':
            value.push_back('\a');
            break;
        case 'b':
            value.push_back('\b');
            break;
        case 'f':
            value.push_back('\f');
            break;
        case 'v':
            value.push_back('\v');
            break;
        case '\\':
            value.push_back('\\');
            break;
        case '"':
            value.push_back('"');
            break;
        case '\'':
            value.push_back('\'');
            break;
        case 'x': {
            uint32_t point = 0;
            int digits = 0;
            // At most four hex digits are read, so \x41BC9 gives 0x41BC followed by a plain '9'.
            while (i < line.size() && digits < 4 && HexValue(line[i]) >= 0) {
                point = point * 16 + static_cast<uint32_t>(HexValue(line[i++]));
                ++digits;
            }
            if (digits == 0)
                throw ScriptError(where, "\\x without hexadecimal digits");
            AppendCodePoint(value, point);
            break;
        }
        default:
            // One to three octal digits are read: \101 gives 65, and \1018 gives 65 followed by a
            // plain '8'.
            if (escape >= '0' && escape <= '7') {
                uint32_t point = static_cast<uint32_t>(escape - '0');
                for (int digits = 1; digits < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++digits)
                    point = point * 8 + static_cast<uint32_t>(line[i++] - '0');
                AppendCodePoint(value, point);
                break;
            }
            // Any other escaped character is an error rather than being kept literally.
            throw ScriptError(where, std::string("unknown escape sequence '\\") + escape + "'");
        }
    }
}

Token LexNumber(std::string_view line, size_t& i, const Location& where)
{
    Token token {Token::Kind::Number, {}, 0, false, false, where};
    size_t start = i;
    uint64_t value = 0;
    // Checking after each digit stops at the first one that passes 0xFFFFFFFF, long before 64 bits
    // could overflow; 4294967296 fails on its last digit, since 429496729 * 10 + 6 exceeds the
    // limit. The message shows the literal up to and including that digit, because i has not yet
    // moved past it.
    auto accumulate = [&](uint64_t digit, uint64_t base) {
        value = value * base + digit;
        if (value > 0xFFFFFFFFu)
            throw ScriptError(where, "number '" + std::string(line.substr(start, i + 1 - start)) +
                                         "' does not fit in 32 bits");
    };
    // Without a following x the literal is read as decimal, leading zeros included, so 010 is 10.
    if (line[i] == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
        i += 2;
        size_t digitsStart = i;
        while (i < line.size() && HexValue(line[i]) >= 0) {
            accumulate(static_cast<uint64_t>(HexValue(line[i])), 16);
            ++i;
        }
        if (i == digitsStart)
            throw ScriptError(where, "0x without hexadecimal digits");
    } else {
        while (i < line.size() && IsDigit(line[i])) {
            accumulate(static_cast<uint64_t>(line[i] - '0'), 10);
            ++i;
        }
    }
    // Suffix letters may come in any order and number, so 1UL, 1LU and 1LL all lex; only L or l
    // sets isLong.
    while (i < line.size() && (line[i] == 'L' || line[i] == 'l' || line[i] == 'U' || line[i] == 'u')) {
        token.isLong = token.isLong || line[i] == 'L' || line[i] == 'l';
        ++i;
    }
    // Digits running straight into letters, as in 12ab or 0x1G, are rejected instead of being
    // split into two tokens.
    if (i < line.size() && IsIdentifierPart(line[i]))
        throw ScriptError(where, "malformed number '" + std::string(line.substr(start, i + 1 - start)) + "'");
    token.number = static_cast<uint32_t>(value);
    // text keeps the literal as written, suffixes included, while number holds its value.
    token.text = std::string(line.substr(start, i - start));
    return token;
}

std::string_view TwoCharacterPunctuator(std::string_view next)
{
    // Called with line.substr(i, 2), which is one character long at the end of the line and then
    // matches nothing.
    for (std::string_view two : {"<<", ">>", "==", "!=", "<=", ">=", "&&", "||"})
        if (next == two)
            return two;
    return {};
}

}  // namespace

std::string StripComments(std::string_view text, const std::string& file)
{
    std::string out;
    out.reserve(text.size());
    int line = 1;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '"' || c == '\'') {  // a literal: copied as is, comment markers inside included
            out.push_back(text[i++]);
            // A backslash copies the character after it too, so an escaped quote does not end the
            // literal; a literal missing its closing quote stops at the newline and is left for
            // the lexer to report.
            while (i < text.size() && text[i] != c && text[i] != '\n') {
                // A backslash just before a newline is copied alone, so the newline still reaches
                // the outer loop and is counted.
                if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n')
                    out.push_back(text[i++]);
                out.push_back(text[i++]);
            }
            if (i < text.size() && text[i] == c)
                out.push_back(text[i++]);
            continue;
        }
        // The comment is dropped up to, but not including, its newline, which the main loop then
        // copies and counts.
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            int startLine = line;
            i += 2;
            out.push_back(' ');
            while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) {
                if (text[i] == '\n') {
                    out.push_back('\n');
                    ++line;
                }
                ++i;
            }
            if (i + 1 >= text.size())
                throw ScriptError(Location {file, startLine}, "unterminated comment");
            i += 2;
            continue;
        }
        if (c == '\n')
            ++line;
        out.push_back(c);
        ++i;
    }
    return out;
}

void LexLine(std::string_view line, const Location& where, std::vector<Token>& out)
{
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        // Checked before identifiers so that L"x" becomes one wide String token; an L followed by
        // anything else lexes as part of an identifier.
        if ((c == 'L' || c == 'l') && i + 1 < line.size() && line[i + 1] == '"') {
            ++i;
            Token token {Token::Kind::String, LexString(line, i, where), 0, false, true, where};
            out.push_back(std::move(token));
            continue;
        }
        if (IsIdentifierStart(c)) {
            size_t start = i;
            while (i < line.size() && IsIdentifierPart(line[i]))
                ++i;
            out.push_back(
                Token {Token::Kind::Identifier, std::string(line.substr(start, i - start)), 0, false, false, where});
            continue;
        }
        if (IsDigit(c)) {
            out.push_back(LexNumber(line, i, where));
            continue;
        }
        if (c == '"') {
            out.push_back(Token {Token::Kind::String, LexString(line, i, where), 0, false, false, where});
            continue;
        }
        // Two-character operators are matched first, so <= is one token rather than < and =; a
        // lone = appears in neither set and is rejected below.
        if (std::string_view two = TwoCharacterPunctuator(line.substr(i, 2)); !two.empty()) {
            out.push_back(Token {Token::Kind::Punctuator, std::string(two), 0, false, false, where});
            i += 2;
            continue;
        }
        if (std::string_view("{}(),|&^~+-*/%!<>").find(c) != std::string_view::npos) {
            out.push_back(Token {Token::Kind::Punctuator, std::string(1, c), 0, false, false, where});
            ++i;
            continue;
        }
        // Printable ASCII characters are quoted in the message, and any other byte, such as a
        // UTF-8 lead byte, is shown by its number.
        auto shown = static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F
                         ? "'" + std::string(1, c) + "'"
                         : "byte " + std::to_string(static_cast<unsigned char>(c));
        throw ScriptError(where, "unexpected character " + shown);
    }
}

}  // namespace flx::rc
