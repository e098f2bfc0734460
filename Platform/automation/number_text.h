// Numbers as text: the one parser that every string-to-number conversion uses, and the printers
// for numbers turned into strings.
//
// Numbers read and print like US English in every locale: "," groups thousands, "." separates the
// fraction.
//
// Accepted text (anything else is not a number):
//   blanks* number blanks*, where number is one of
//     [sign] digits [exponent] [sign]  with at most one sign, before or after
//     "(" blanks* digits [exponent] blanks* ")"  a negative number in parentheses
//     "&H" hexdigits | "&O" octdigits  (either case)
//   digits    = d {d | ","} ["." {d}] | "." d {d}   (thousands separators anywhere after the
//               first integer digit; grouping is not checked)
//   exponent  = ("e" | "E") [sign] d {d}
//   blanks are space, tab, CR, LF, VT and FF; a NUL ends the text (BSTRs are read as terminated
//   strings).
// Hexadecimal and octal numbers give a bit pattern, read as a signed number of the smallest of
// 16, 32 or 64 bits that holds it: "&HFFFF" is -1, "&H10000" is 65536, "&HFFFFFFFF" is -1.
#pragma once

#include <string>
#include <string_view>

#include "automation/decimal_number.h"
#include "base/types.h"

namespace platform::automation {

struct NumberFormat {
    char16_t thousands;
    char16_t decimal;
};
inline constexpr NumberFormat kNumberFormat = {u',', u'.'};

// S_OK and the value; DISP_E_TYPEMISMATCH when the text is not a number; DISP_E_OVERFLOW when a
// hexadecimal or octal number needs more than 64 bits.
[[nodiscard]] HRESULT ParseNumber(std::u16string_view text, DecimalNumber& result);

// Whether c is one of the blanks that surround numbers, dates and words.
[[nodiscard]] bool IsBlank(char16_t c);
// text without its leading and trailing blanks, cut at its first NUL.
[[nodiscard]] std::u16string_view TrimBlanks(std::u16string_view text);

// Shortest text that reads back as the value at the type's precision: 15 significant digits for
// a double, 7 for a float; exponent form ("1E+15", "1E-05") as printf's %G chooses it.
[[nodiscard]] std::string FormatDouble(double value);
[[nodiscard]] std::string FormatFloat(float value);
// magnitude / 10^scale with trailing fraction zeros dropped ("1.5", "-0.0001", "12").
[[nodiscard]] std::string FormatScaled(bool negative, Magnitude magnitude, int scale);

}  // namespace platform::automation
