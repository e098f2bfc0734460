// UTF-8 / UTF-16 conversion and lstrcmpiW.
#include "base/codepage.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "base/errors.h"
#include "base/last_error.h"

namespace platform::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsAnsiCodePage(UINT codePage)
{
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP;
}
bool IsKnownCodePage(UINT codePage)
{
    return IsAnsiCodePage(codePage) || codePage == CP_UTF8;
}

// Decodes one UTF-8 sequence at text[i]; advances i past it, or past its maximal ill-formed
// prefix (at least one byte) and returns false.
bool DecodeUtf8(const unsigned char* text, size_t size, size_t& i, char32_t& code)
{
    const unsigned char lead = text[i++];
    if (lead < 0x80) {
        code = lead;
        return true;
    }
    int trail;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the first trail byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing past U+10FFFF
    } else {
        return false;
    }
    for (int k = 0; k < trail; ++k) {
        if (i == size || text[i] < low || text[i] > high)
            return false;
        code = (code << 6) | (text[i++] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return true;
}

// Runs `emit` for each UTF-16 code unit of the UTF-8 text; false at the first ill-formed
// sequence when `strict`.
template <typename Emit>
bool Utf8ToUtf16(const unsigned char* text, size_t size, bool strict, Emit&& emit)
{
    for (size_t i = 0; i < size;) {
        char32_t code;
        if (!DecodeUtf8(text, size, i, code)) {
            if (strict)
                return false;
            code = kReplacement;
        }
        if (code >= 0x10000) {
            emit(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            emit(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            emit(static_cast<char16_t>(code));
        }
    }
    return true;
}

// Runs `emit` for each UTF-8 byte of the UTF-16 text; false at the first unpaired surrogate when
// `strict`. `replaced` tells whether one was replaced.
template <typename Emit>
bool Utf16ToUtf8(const char16_t* text, size_t size, bool strict, bool& replaced, Emit&& emit)
{
    replaced = false;
    for (size_t i = 0; i < size; ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDFFF) {
            if (code <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
            } else {
                if (strict)
                    return false;
                code = kReplacement;
                replaced = true;
            }
        }
        if (code < 0x80) {
            emit(static_cast<char>(code));
        } else if (code < 0x800) {
            emit(static_cast<char>(0xC0 | (code >> 6)));
            emit(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            emit(static_cast<char>(0xE0 | (code >> 12)));
            emit(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            emit(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            emit(static_cast<char>(0xF0 | (code >> 18)));
            emit(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            emit(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            emit(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return true;
}

size_t WideLength(const char16_t* text)
{
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

int Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

// Checks the arguments shared by both directions; returns the source length in units, or -1
// after setting the last error.
template <typename Char>
int64_t SourceLength(UINT codePage, const Char* source, int length, const void* target, int targetSize,
                     size_t (*terminatedLength)(const Char*))
{
    if (!IsKnownCodePage(codePage) || source == nullptr || length == 0 || length < -1 || targetSize < 0 ||
        (targetSize > 0 && target == nullptr) || static_cast<const void*>(source) == target) {
        Fail(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (length != -1)
        return length;
    const size_t terminated = terminatedLength(source) + 1;
    if (terminated > INT_MAX) {
        Fail(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return static_cast<int64_t>(terminated);
}

size_t NarrowLength(const char* text)
{
    return std::strlen(text);
}

}  // namespace
}  // namespace platform::text

using namespace platform::text;

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide, int wideSize)
{
    const int64_t size = SourceLength<char>(codePage, text, length, wide, wideSize, NarrowLength);
    if (size < 0)
        return 0;
    const DWORD allowed =
        MB_ERR_INVALID_CHARS | (IsAnsiCodePage(codePage) ? MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS : 0);
    if ((flags & ~allowed) != 0 || (flags & (MB_PRECOMPOSED | MB_COMPOSITE)) == (MB_PRECOMPOSED | MB_COMPOSITE))
        return Fail(ERROR_INVALID_FLAGS);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    // Every byte yields at most one code unit, so the count fits an int.
    int64_t needed = 0;
    if (!Utf8ToUtf16(bytes, static_cast<size_t>(size), strict, [&needed](char16_t) { ++needed; }))
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (wideSize == 0)
        return static_cast<int>(needed);
    if (needed > wideSize)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    size_t written = 0;
    static_cast<void>(
        Utf8ToUtf16(bytes, static_cast<size_t>(size), strict, [&](char16_t unit) { wide[written++] = unit; }));
    return static_cast<int>(written);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text, int size, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar)
{
    const int64_t units = SourceLength<char16_t>(codePage, wide, length, text, size, WideLength);
    if (units < 0)
        return 0;
    const DWORD ansiOnly = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS;
    const DWORD allowed = WC_ERR_INVALID_CHARS | (IsAnsiCodePage(codePage) ? ansiOnly : 0);
    if ((flags & ~allowed) != 0)
        return Fail(ERROR_INVALID_FLAGS);
    if (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    const bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
    int64_t needed = 0;
    bool replaced = false;
    if (!Utf16ToUtf8(wide, static_cast<size_t>(units), strict, replaced, [&needed](char) { ++needed; }))
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (needed > INT_MAX)
        return Fail(ERROR_INSUFFICIENT_BUFFER);  // no buffer an int can describe holds it
    if (usedDefaultChar != nullptr)
        *usedDefaultChar = replaced ? TRUE : FALSE;
    if (size == 0)
        return static_cast<int>(needed);
    if (needed > size)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    size_t written = 0;
    static_cast<void>(
        Utf16ToUtf8(wide, static_cast<size_t>(units), strict, replaced, [&](char byte) { text[written++] = byte; }));
    return static_cast<int>(written);
}

namespace platform::text {
namespace {

// Simple lower-case mapping of the letters the comparison folds.
char16_t FoldCase(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) ||     // Latin-1 capitals, not the multiplication sign
        (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||  // Greek capitals
        (c >= 0x410 && c <= 0x42F))                  // Cyrillic capitals
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x400 && c <= 0x40F)  // Cyrillic capitals with marks
        return static_cast<char16_t>(c + 0x50);
    if (c == 0x178)  // Y with diaeresis, whose small form is in Latin-1
        return 0xFF;
    // Latin Extended-A pairs: capital on even code points, except 0x139-0x148 and 0x179-0x17E
    // where the capital is odd. 0x130, 0x131 (dotted and dotless I) and 0x138 (kra) have no pair
    // here.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
    return c;
}

}  // namespace
}  // namespace platform::text

int lstrcmpiW(LPCWSTR first, LPCWSTR second)
{
    if (first == nullptr || second == nullptr)
        return first == second ? 0 : (first == nullptr ? -1 : 1);
    for (size_t i = 0;; ++i) {
        const char16_t a = FoldCase(first[i]);
        const char16_t b = FoldCase(second[i]);
        if (a != b)
            return a < b ? -1 : 1;
        if (a == 0)
            return 0;
    }
}
