// Dates as text, US English in every locale.
//
// Printing: "M/D/YYYY" for a date at midnight, "h:mm:ss AM" for a time on day zero (1899-12-30,
// which includes DATE 0 itself: "12:00:00 AM"), "M/D/YYYY h:mm:ss PM" otherwise; the time is
// rounded to the second.
//
// Reading: blanks* (date [blanks time] | time) blanks*, where
//   date = M/D/Y or M-D-Y (month first), or YYYY-M-D / YYYY/M/D (a four-digit year first); a one- or
//          two-digit year means 2000-2029 for 00-29 and 1930-1999 for 30-99
//   time = H:MM[:SS] [blanks] [AM | PM | A | P] (either case); 0-23 hours, or 1-12 with AM/PM
// Years run from 100 to 9999, which is the range of DATE this layer accepts.
#pragma once

#include <string>
#include <string_view>

#include "automation/automation_types.h"

namespace platform::automation {

// The valid DATE range: 0100-01-01 00:00 up to, but not including, 10000-01-01.
inline constexpr double kMinDate = -657435.0;  // exclusive: dates run backwards below zero
inline constexpr double kMaxDate = 2958466.0;  // exclusive
[[nodiscard]] inline bool IsValidDate(double value)
{
    return value > kMinDate && value < kMaxDate;
}

// S_OK and the text; E_INVALIDARG for a value outside the valid range (NaN included).
[[nodiscard]] HRESULT FormatDate(DATE value, std::string& text);
// S_OK and the value; DISP_E_TYPEMISMATCH when the text is not a date or time this reader takes.
[[nodiscard]] HRESULT ParseDate(std::u16string_view text, DATE& value);

}  // namespace platform::automation
