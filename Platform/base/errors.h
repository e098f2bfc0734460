// Error numbers of the platform layer: system error codes (what GetLastError reports) and status
// codes (HRESULT), generated from the one list in base/result_codes.h; every area reports through
// these.
#pragma once

#include "base/result_codes.h"
#include "base/types.h"

// The constants, one for each row of the lists in base/result_codes.h.
#define FLX_DEFINE_SYSTEM_ERROR(name, value, sentence) constexpr DWORD name = value;
FLX_SYSTEM_ERRORS(FLX_DEFINE_SYSTEM_ERROR)
#undef FLX_DEFINE_SYSTEM_ERROR

#define FLX_DEFINE_STATUS_CODE(name, value, sentence)                                                                  \
    constexpr HRESULT name = static_cast<HRESULT>(static_cast<DWORD>(value));
FLX_STATUS_CODES(FLX_DEFINE_STATUS_CODE)
#undef FLX_DEFINE_STATUS_CODE

constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}

constexpr WORD FACILITY_WIN32 = 7;

// A system error code as a status code: zero and negative values pass unchanged, others keep their
// low 16 bits under the failure bit and the system facility.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error)
{
    return static_cast<HRESULT>(error) <= 0
               ? static_cast<HRESULT>(error)
               : static_cast<HRESULT>((error & 0x0000FFFFu) | (static_cast<DWORD>(FACILITY_WIN32) << 16) | 0x80000000u);
}

static_assert(HRESULT_FROM_WIN32(2) == static_cast<HRESULT>(0x80070002u), "system errors map into facility 7");
static_assert(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) == static_cast<HRESULT>(0x800700B7u), "low 16 bits are kept");

// Propagates a failed status code: evaluates `expression` once and returns it from the enclosing
// function (which returns HRESULT) when it is a failure.
#define FLX_RETURN_IF_FAILED(expression)                                                                               \
    do {                                                                                                               \
        const HRESULT flx_hr_ = (expression);                                                                          \
        if (FAILED(flx_hr_))                                                                                           \
            return flx_hr_;                                                                                            \
    } while (0)

static_assert(E_ACCESSDENIED == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "the list keeps the facility rule");
static_assert(E_OUTOFMEMORY == HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY), "the list keeps the facility rule");
static_assert(E_INVALIDARG == HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), "the list keeps the facility rule");
