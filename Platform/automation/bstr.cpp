// BSTR allocation. Each string is one heap block: four bytes of padding (so the text is 8-byte
// aligned), the 32-bit byte length, the text, and a 16-bit zero.
#include "automation/bstr.h"

#include <cstdlib>
#include <cstring>

#include "automation/bstr_internal.h"

namespace platform::automation {
namespace {

constexpr size_t kHeaderBytes = 8;      // padding + length prefix
constexpr size_t kTerminatorBytes = 2;  // one 16-bit zero after the text

BYTE* BlockOf(BSTR text)
{
    return reinterpret_cast<BYTE*>(text) - kHeaderBytes;
}

}  // namespace

BSTR AllocateBstr(const void* bytes, size_t length)
{
    if (length > kMaxBstrBytes)
        return nullptr;
    auto* block = static_cast<BYTE*>(std::malloc(kHeaderBytes + length + kTerminatorBytes));
    if (block == nullptr)
        return nullptr;
    const UINT prefix = static_cast<UINT>(length);
    std::memset(block, 0, kHeaderBytes - sizeof(prefix));
    std::memcpy(block + kHeaderBytes - sizeof(prefix), &prefix, sizeof(prefix));
    BYTE* text = block + kHeaderBytes;
    if (bytes != nullptr)
        std::memcpy(text, bytes, length);
    else
        std::memset(text, 0, length);
    text[length] = 0;
    text[length + 1] = 0;
    return reinterpret_cast<BSTR>(text);
}

BSTR AllocateBstr(std::u16string_view text)
{
    return AllocateBstr(text.data(), text.size() * sizeof(OLECHAR));
}

BSTR CopyBstr(BSTR text)
{
    if (text == nullptr)
        return nullptr;
    return AllocateBstr(text, SysStringByteLen(text));
}

std::u16string_view BstrView(BSTR text)
{
    if (text == nullptr)
        return {};
    return {text, SysStringLen(text)};
}

namespace {

size_t TerminatedLength(const OLECHAR* text)
{
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

// The byte count of `length` code units, or a value past kMaxBstrBytes when it does not fit.
size_t UnitsToBytes(UINT length)
{
    return static_cast<size_t>(length) * sizeof(OLECHAR);
}

// Replaces *text with a new string; the source may lie inside the old one.
INT Reallocate(BSTR* text, const OLECHAR* source, size_t bytes)
{
    if (text == nullptr)
        return FALSE;
    BSTR replacement = AllocateBstr(source, bytes);
    if (replacement == nullptr)
        return FALSE;
    SysFreeString(*text);
    *text = replacement;
    return TRUE;
}

}  // namespace
}  // namespace platform::automation

using namespace platform::automation;

BSTR SysAllocString(const OLECHAR* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = TerminatedLength(text);
    if (length > kMaxBstrBytes / sizeof(OLECHAR))
        return nullptr;
    return AllocateBstr(text, length * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    return AllocateBstr(text, UnitsToBytes(length));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length)
{
    return AllocateBstr(bytes, length);
}

void SysFreeString(BSTR text)
{
    if (text != nullptr)
        std::free(BlockOf(text));
}

UINT SysStringByteLen(BSTR text)
{
    if (text == nullptr)
        return 0;
    UINT prefix;
    std::memcpy(&prefix, reinterpret_cast<BYTE*>(text) - sizeof(prefix), sizeof(prefix));
    return prefix;
}

UINT SysStringLen(BSTR text)
{
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

INT SysReAllocString(BSTR* text, const OLECHAR* source)
{
    if (source == nullptr) {
        if (text == nullptr)
            return FALSE;
        SysFreeString(*text);
        *text = nullptr;
        return TRUE;
    }
    const size_t length = TerminatedLength(source);
    if (length > kMaxBstrBytes / sizeof(OLECHAR))
        return FALSE;
    return Reallocate(text, source, length * sizeof(OLECHAR));
}

INT SysReAllocStringLen(BSTR* text, const OLECHAR* source, UINT length)
{
    return Reallocate(text, source, UnitsToBytes(length));
}
