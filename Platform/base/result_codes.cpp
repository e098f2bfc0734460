// The lookups over the lists of result codes.
#include "base/result_codes.h"

#include <cstdio>

#include "base/errors.h"

namespace platform {
namespace {

// The row macro turns each name into a string literal and casts each value to uint32_t, so both
// lists expand into arrays of the same row type whose strings last for the whole program.
#define FLX_ROW(name, value, sentence) ResultCode {#name, static_cast<uint32_t>(value), sentence},
constexpr ResultCode kSystemErrors[] = {FLX_SYSTEM_ERRORS(FLX_ROW)};
constexpr ResultCode kStatusCodes[] = {FLX_STATUS_CODES(FLX_ROW)};
#undef FLX_ROW

constexpr uint32_t kWin32Mask = 0xFFFF0000u;
// A status code made by HRESULT_FROM_WIN32 carries the severity bit and FACILITY_WIN32 in its
// upper 16 bits and the system error in its lower 16.
constexpr uint32_t kWin32Prefix = 0x80000000u | (uint32_t {FACILITY_WIN32} << 16);

std::string Hex(uint32_t value)
{
    // Sixteen bytes hold "0x", eight hex digits and the terminator for any 32-bit value.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

const ResultCode* FindSystemError(DWORD error)
{
    for (const ResultCode& row : kSystemErrors)
        if (row.value == error)
            return &row;
    return nullptr;
}

const ResultCode* FindStatusCode(HRESULT result, std::string_view preferredPrefix)
{
    const auto value = static_cast<uint32_t>(result);
    const ResultCode* first = nullptr;
    // On a shared value an empty prefix returns the first row at once; with "SELFREG_E_",
    // 0x80040200 skips CONNECT_E_NOCONNECTION, keeps it as the fallback, and returns
    // SELFREG_E_TYPELIB.
    for (const ResultCode& row : kStatusCodes) {
        if (row.value != value)
            continue;
        if (preferredPrefix.empty() || std::string_view(row.name).starts_with(preferredPrefix))
            return &row;
        if (!first)
            first = &row;
    }
    if (first)
        return first;
    // Reached only when no listed status code has the value, so E_ACCESSDENIED wins over
    // ERROR_ACCESS_DENIED; 0x80070002 falls through, and its low bits, 2, find
    // ERROR_FILE_NOT_FOUND.
    if ((value & kWin32Mask) == kWin32Prefix)
        return FindSystemError(value & ~kWin32Mask);
    return nullptr;
}

std::string StatusCodeName(HRESULT result)
{
    // No prefix is passed, so a value shared by two rows is named by the first of them.
    const ResultCode* row = FindStatusCode(result);
    std::string number = Hex(static_cast<uint32_t>(result));
    return row ? std::string(row->name) + " (" + number + ")" : number;
}

std::string SystemErrorName(DWORD error)
{
    const ResultCode* row = FindSystemError(error);
    return row ? std::string(row->name) + " (" + std::to_string(error) + ")" : std::to_string(error);
}

}  // namespace platform
