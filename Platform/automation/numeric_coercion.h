// Numeric conversions of VariantChangeType: a source value read as a number, and that number
// rounded into a numeric target type.
//
// Integers, BOOL (-1 / 0), CY, DECIMAL, EMPTY (0) and strings become an exact DecimalNumber; R4,
// R8 and DATE stay doubles. Every target rounds from that one form, half to even, and reports
// DISP_E_OVERFLOW when the value does not fit. Doubles reach CY and DECIMAL through their printed
// form (15 significant digits, 7 for R4), so 0.1 becomes exactly 0.1 there.
#pragma once

#include "automation/decimal_number.h"
#include "automation/variant.h"

namespace platform::automation {

// Significant digits a double source carries into CY and DECIMAL.
inline constexpr int kDoubleDigits = 15;
inline constexpr int kFloatDigits = 7;

// A numeric source value: exact, or a double with the precision of its type.
struct Numeric {
    bool isReal = false;
    double real = 0.0;
    int realDigits = kDoubleDigits;
    DecimalNumber exact;
};

// Reads a source value (not a reference, not an object) as a number: DISP_E_TYPEMISMATCH for
// types that are no numbers and strings that are none, E_INVALIDARG for an invalid DECIMAL.
[[nodiscard]] HRESULT NumericOf(const VARIANT& value, Numeric& numeric);

// Stores the number as vt (an integer type, R4, R8, DATE, CY, DECIMAL or BOOL) into result;
// DISP_E_TYPEMISMATCH for any other vt.
[[nodiscard]] HRESULT NumericTo(const Numeric& numeric, VARTYPE vt, VARIANT& result);

}  // namespace platform::automation
