/*
 * Converts text between UTF-16 and UTF-8 with WideCharToMultiByte and MultiByteToWideChar, each
 * used twice: once to measure, once to fill a buffer of that size. Results for callers are
 * NUL-terminated UTF-16 copies in CoTaskMemAlloc memory, which the caller frees with
 * CoTaskMemFree.
 */
#include "com/task_string.h"

#include <climits>
#include <cstring>

#include "base/codepage.h"
#include "com/com.h"

namespace platform::com {

std::optional<std::string> Utf8FromOleString(LPCOLESTR text)
{
    // With length -1 the count includes the NUL ("ab" needs 3), and WC_ERR_INVALID_CHARS makes
    // ill-formed UTF-16 fail instead of being replaced.
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::nullopt;
    std::string utf8(static_cast<size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(), needed, nullptr, nullptr) != needed)
        return std::nullopt;
    utf8.pop_back();  // the NUL
    return utf8;
}

LPOLESTR TaskStringFrom16(std::u16string_view text)
{
    // One extra OLECHAR for the terminator, so an empty view still gets a one-char block holding
    // just the NUL.
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!copy)
        return nullptr;
    // Skipped for empty text, whose data pointer may be null.
    if (!text.empty())
        std::memcpy(copy, text.data(), text.size() * sizeof(OLECHAR));
    copy[text.size()] = u'\0';
    return copy;
}

LPOLESTR TaskStringFromUtf8(std::string_view text)
{
    // Handled first, since a zero-length conversion would report 0 and count as failure.
    if (text.empty())
        return TaskStringFrom16({});
    // The conversion API takes an int length, so longer input is refused.
    if (text.size() > static_cast<size_t>(INT_MAX))
        return nullptr;
    const int length = static_cast<int>(text.size());
    // With an explicit length the count excludes any NUL; TaskStringFrom16 adds the terminator.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (needed <= 0)
        return nullptr;
    std::u16string wide(static_cast<size_t>(needed), u'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed) != needed)
        return nullptr;
    return TaskStringFrom16(wide);
}

}  // namespace platform::com
