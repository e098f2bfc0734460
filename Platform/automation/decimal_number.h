// An exact decimal number, the common ground of the numeric conversions.
//
// Integers, currency, DECIMAL values and parsed strings all become a DecimalNumber before they are
// rounded into their target, so that every target type is reached by one rounding rule (half to
// even) from the exact value. Only the first kMaxDigits significant digits are kept; whether any
// dropped digit was non-zero is remembered, which keeps rounding to integers, currency and DECIMAL
// exact (all need far fewer digits).
#pragma once

#include <array>
#include <cstdint>

#include "automation/automation_types.h"

namespace platform::automation {

using Magnitude = unsigned __int128;

// An integer result of rounding: its sign and size, or an overflow.
struct RoundedInteger {
    bool overflow = false;
    bool negative = false;
    Magnitude magnitude = 0;
};

class DecimalNumber {
public:
    static constexpr int kMaxDigits = 64;
    // Exponents beyond this are saturated; they are far outside every target's range.
    static constexpr int64_t kExponentLimit = 1'000'000;

    // magnitude / 10^scale, negated when `negative`.
    [[nodiscard]] static DecimalNumber FromInteger(bool negative, Magnitude magnitude, int scale = 0);
    // A finite double as printed with `significantDigits` significant digits.
    [[nodiscard]] static DecimalNumber FromDouble(double value, int significantDigits);

    // Building, digit by digit (the parser's interface). Leading zeros are dropped.
    void AppendIntegerDigit(int digit);
    void AppendFractionDigit(int digit);
    void AddToExponent(int64_t amount);
    void SetNegative(bool negative) { negative_ = negative; }

    [[nodiscard]] bool IsZero() const { return count_ == 0; }
    [[nodiscard]] bool Negative() const { return negative_; }

    // The value times 10^shift, rounded half to even to an integer; overflow past 38 digits.
    [[nodiscard]] RoundedInteger RoundToInteger(int shift = 0) const;
    // The nearest double / float; false when the value is beyond their range (tiny values
    // become zero).
    [[nodiscard]] bool ToDouble(double& result) const;
    [[nodiscard]] bool ToFloat(float& result) const;
    // The nearest DECIMAL: as many fraction digits as fit (at most 28), rounded half to even;
    // false when the integer part does not fit 96 bits.
    [[nodiscard]] bool ToDecimal(DECIMAL& result) const;

private:
    // Writes digits and exponent in the form "<digits>e<exponent>" for the floating-point reader.
    [[nodiscard]] int Scientific(char* buffer, int size) const;

    bool negative_ = false;
    bool droppedNonZero_ = false;  // a digit past kMaxDigits was not zero
    int count_ = 0;
    int64_t exponent_ = 0;  // value = digits * 10^exponent
    std::array<uint8_t, kMaxDigits> digits_ {};
};

// 2^96, the first magnitude a DECIMAL cannot hold.
inline constexpr Magnitude kDecimalLimit = Magnitude {1} << 96;

[[nodiscard]] inline Magnitude DecimalMagnitude(const DECIMAL& value)
{
    return (Magnitude {value.Hi32} << 64) | value.Lo64;
}

[[nodiscard]] inline bool IsValidDecimal(const DECIMAL& value)
{
    return value.scale <= DECIMAL_MAX_SCALE && (value.sign == 0 || value.sign == DECIMAL_NEG);
}

}  // namespace platform::automation
