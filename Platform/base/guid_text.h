// The text form of GUIDs, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", in UTF-16 and in UTF-8: the
// one formatter and parser of GUID text, for the platform, the registry keys of servers and the
// tools.
//
// Formatting writes upper-case hexadecimal; parsing accepts either case and nothing but the exact
// braced form (no blanks, no missing braces, no trailing characters). Stateless, header-only (the
// tools that do not load the platform library use it too).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/guid.h"

// The text form of a GUID: braces, upper-case hexadecimal, 38 characters.
constexpr int kGuidTextLength = 38;

namespace platform {
namespace guid_text_detail {

// Hexadecimal digits of each field, in text order: Data1, Data2, Data3, then Data4 as 2 + 6 bytes.
inline constexpr char kDigits[] = "0123456789ABCDEF";
static_assert(kGuidTextLength == 1 + 8 + 1 + 4 + 1 + 4 + 1 + 4 + 1 + 12 + 1, "braces, four hyphens, 32 digits");

template <typename Char>
inline std::basic_string<Char> Format(const GUID& guid)
{
    std::basic_string<Char> text;
    text.reserve(kGuidTextLength);
    auto hex = [&text](uint64_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            text.push_back(static_cast<Char>(kDigits[(value >> shift) & 0xF]));
    };
    text.push_back('{');
    hex(guid.Data1, 8);
    text.push_back('-');
    hex(guid.Data2, 4);
    text.push_back('-');
    hex(guid.Data3, 4);
    text.push_back('-');
    for (int i = 0; i < 2; ++i)
        hex(guid.Data4[i], 2);
    text.push_back('-');
    for (int i = 2; i < 8; ++i)
        hex(guid.Data4[i], 2);
    text.push_back('}');
    return text;
}

template <typename Char>
inline int DigitValue(Char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

template <typename Char>
inline std::optional<GUID> Parse(std::basic_string_view<Char> text)
{
    if (text.size() != static_cast<size_t>(kGuidTextLength) || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    size_t at = 1;
    bool ok = true;
    auto hex = [&](int digits) {
        uint64_t value = 0;
        for (int i = 0; i < digits; ++i) {
            const int digit = DigitValue(text[at++]);
            ok = ok && digit >= 0;
            value = (value << 4) | static_cast<uint64_t>(digit & 0xF);
        }
        return value;
    };
    auto hyphen = [&] { ok = ok && text[at++] == '-'; };

    GUID guid {};
    guid.Data1 = static_cast<DWORD>(hex(8));
    hyphen();
    guid.Data2 = static_cast<WORD>(hex(4));
    hyphen();
    guid.Data3 = static_cast<WORD>(hex(4));
    hyphen();
    for (int i = 0; i < 2; ++i)
        guid.Data4[i] = static_cast<BYTE>(hex(2));
    hyphen();
    for (int i = 2; i < 8; ++i)
        guid.Data4[i] = static_cast<BYTE>(hex(2));
    if (!ok)
        return std::nullopt;
    return guid;
}

}  // namespace guid_text_detail

[[nodiscard]] inline std::u16string GuidToText16(const GUID& guid)
{
    return guid_text_detail::Format<char16_t>(guid);
}

[[nodiscard]] inline std::string GuidToText(const GUID& guid)
{
    return guid_text_detail::Format<char>(guid);
}

[[nodiscard]] inline std::optional<GUID> GuidFromText(std::u16string_view text)
{
    return guid_text_detail::Parse(text);
}

[[nodiscard]] inline std::optional<GUID> GuidFromText(std::string_view text)
{
    return guid_text_detail::Parse(text);
}

}  // namespace platform
