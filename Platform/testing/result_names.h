// Status-code comparisons whose failure messages name the codes: "expected S_OK (0x00000000),
// got E_NOINTERFACE (0x80004002)" instead of two bare numbers. The names come from the platform's
// list of codes (base/result_codes.h).
//
//     EXPECT_HRESULT_EQ(object->QueryInterface(IID_IFirst, &out), S_OK);
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "base/result_codes.h"

namespace platform::testing {

// A predicate formatter for two codes of one family, named with `Name`.
template <typename Code, std::string (*Name)(Code)>
::testing::AssertionResult SameCode(const char* actualText, const char* expectedText, Code actual, Code expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualText << " is " << Name(actual) << ", expected " << expectedText
                                         << " = " << Name(expected);
}

inline constexpr auto SameStatusCode = SameCode<HRESULT, StatusCodeName>;
inline constexpr auto SameSystemError = SameCode<DWORD, SystemErrorName>;

}  // namespace platform::testing

#define EXPECT_HRESULT_EQ(actual, expected) EXPECT_PRED_FORMAT2(::platform::testing::SameStatusCode, actual, expected)
#define ASSERT_HRESULT_EQ(actual, expected) ASSERT_PRED_FORMAT2(::platform::testing::SameStatusCode, actual, expected)
#define EXPECT_SYSTEM_ERROR_EQ(actual, expected)                                                                       \
    EXPECT_PRED_FORMAT2(::platform::testing::SameSystemError, actual, expected)
