// UTF-8 <-> UTF-16 for the platform's own C++ code: the platform's "ANSI" code page is UTF-8 here,
// its wide text (resource strings and names, BSTRs, registry text) UTF-16. Header-only, so that the
// build tools share it. The platform's conversion functions with their flags are in codepage.h.
//
// Malformed input (a bad UTF-8 sequence, an unpaired surrogate) becomes U+FFFD; nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point at `text[i]`, advancing i past it.
inline char32_t DecodeUtf8(std::string_view text, size_t& i)
{
    auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
    uint8_t lead = byte(i++);
    if (lead < 0x80)
        return lead;
    int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4)
        return kReplacementCharacter;
    char32_t point = lead & (0x3F >> (length - 1));
    for (int k = 1; k < length; ++k) {
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80)
            return kReplacementCharacter;
        point = (point << 6) | (byte(i++) & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return kReplacementCharacter;
    return point;
}

inline std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t point = DecodeUtf8(text, i);
        if (point >= 0x10000) {
            point -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(point));
        }
    }
    return out;
}

// The code point at `text[i]`, advancing i past it.
inline char32_t DecodeUtf16(std::u16string_view text, size_t& i)
{
    char16_t unit = text[i++];
    if (unit >= 0xD800 && unit <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
        return 0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) | (text[i++] - 0xDC00));
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return kReplacementCharacter;
    return unit;
}

inline void AppendUtf8(std::string& out, char32_t point)
{
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// At most `limit` bytes of UTF-8, cut only between whole characters.
inline std::string Utf16ToUtf8(std::u16string_view text, size_t limit = SIZE_MAX)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t before = out.size();
        AppendUtf8(out, DecodeUtf16(text, i));
        if (out.size() > limit) {
            out.resize(before);
            break;
        }
    }
    return out;
}

// ASCII letters folded to upper case, as resource names are compared.
inline std::u16string UpperCaseAscii(std::u16string text)
{
    for (char16_t& unit : text)
        if (unit >= u'a' && unit <= u'z')
            unit = static_cast<char16_t>(unit - u'a' + u'A');
    return text;
}

// ASCII letters folded to lower case, as window class names are compared.
inline std::string LowerCaseAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace platform
