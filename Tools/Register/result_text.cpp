#include "result_text.h"

#include <cstdio>

#include "base/errors.h"
#include "base/result_codes.h"

namespace regsvr {
namespace {

// What DllRegisterServer and DllUnregisterServer return for 0x80040200 and 0x80040201 are the
// self-registration codes; the connection-point codes share their numbers.
constexpr std::string_view kRegistrationCodes = "SELFREG_E_";

std::string Hex(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

}  // namespace

std::string ResultText(HRESULT result)
{
    if (const platform::ResultCode* row = platform::FindStatusCode(result, kRegistrationCodes))
        return Hex(result) + " (" + row->sentence + ")";
    auto code = static_cast<DWORD>(result);
    if ((code & 0xFFFF0000u) == 0x80070000u)
        return Hex(result) + " (system error " + std::to_string(code & 0xFFFFu) + ")";
    return Hex(result);
}

std::string SystemErrorText(DWORD error)
{
    const platform::ResultCode* row = platform::FindSystemError(error);
    return std::to_string(error) + " (" + (row ? row->sentence : "system error") + ")";
}

}  // namespace regsvr
