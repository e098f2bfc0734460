/*
 * Converts between the library's stored UTF-8 and the UTF-16 that the interfaces take and return,
 * including BSTR allocation and case-insensitive name comparison.
 */
#include "automation/typelib/text.h"

#include "base/codepage.h"
#include "base/utf.h"

namespace platform::typelib {

std::u16string ToUtf16(std::string_view text)
{
    return Utf8ToUtf16(text);
}

BSTR ToBstr(const std::optional<std::string>& text)
{
    if (!text)
        return nullptr;
    std::u16string wide = ToUtf16(*text);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::optional<std::string> ToUtf8(LPCOLESTR text)
{
    if (!text)
        return std::nullopt;
    // A length of -1 includes the terminator in needed, so it is popped after the second call.
    // WC_ERR_INVALID_CHARS makes an unpaired surrogate fail rather than be replaced.
    int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::nullopt;
    std::string narrow(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, narrow.data(), needed, nullptr, nullptr);
    narrow.pop_back();  // the terminator
    return narrow;
}

bool SameName(std::string_view stored, LPCOLESTR asked)
{
    // A null asked name never matches.
    return asked && lstrcmpiW(ToUtf16(stored).c_str(), asked) == 0;
}

void SetBstr(BSTR* out, const std::optional<std::string>& text)
{
    if (out)
        *out = ToBstr(text);
}

}  // namespace platform::typelib
