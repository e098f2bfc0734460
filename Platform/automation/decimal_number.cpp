// DecimalNumber: building from integers, doubles and digits; rounding into the target types.
#include "automation/decimal_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace platform::automation {
namespace {

// The most digits a Magnitude holds for any value of that many digits (10^38 < 2^128).
constexpr int kMagnitudeDigits = 38;
// The most significant digits a DECIMAL holds (2^96 has 29 digits).
constexpr int kDecimalDigits = 29;

}  // namespace

// Digits are produced least significant first into text, then appended most significant first so
// that AppendIntegerDigit sees them in reading order. The do-while emits a single 0 for a zero
// magnitude, which AppendIntegerDigit drops, leaving the number empty. Subtracting scale then
// places the decimal point: magnitude 12345 with scale 2 becomes 12345e-2, which is 123.45.
DecimalNumber DecimalNumber::FromInteger(bool negative, Magnitude magnitude, int scale)
{
    DecimalNumber number;
    char text[40];
    int length = 0;
    do {
        text[length++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    for (int i = length - 1; i >= 0; --i)
        number.AppendIntegerDigit(text[i] - '0');
    number.exponent_ -= scale;
    number.negative_ = negative && !number.IsZero();
    return number;
}

DecimalNumber DecimalNumber::FromDouble(double value, int significantDigits)
{
    // "-d.ddd...e+XX": the digits, then the decimal exponent of the first one.
    char text[64];
    // A precision of significantDigits - 1 after the point gives significantDigits digits in all:
    // one before the point and the rest after it.
    const auto [end, ec] =
        std::to_chars(text, text + sizeof(text), value, std::chars_format::scientific, significantDigits - 1);
    DecimalNumber number;
    if (ec != std::errc {})
        return number;
    const char* p = text;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    bool fraction = false;
    // The single digit before the point is an integer digit. Each digit after it is a fraction
    // digit that lowers the exponent by one. So 1.25e+02 becomes 125 with exponent -2, and adding
    // the printed exponent 2 then gives 125e0.
    for (; p != end && *p != 'e'; ++p) {
        if (*p == '.') {
            fraction = true;
            continue;
        }
        if (fraction) {
            number.AppendFractionDigit(*p - '0');
        } else {
            number.AppendIntegerDigit(*p - '0');
        }
    }
    int exponent = 0;
    if (p != end)
        std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    number.AddToExponent(exponent);
    // The printed form's trailing zeros carry no precision: 0.1 is 1e-1, not 100000000000000e-15.
    while (number.count_ > 0 && number.digits_[number.count_ - 1] == 0) {
        --number.count_;
        number.AddToExponent(1);
    }
    number.negative_ = negative && !number.IsZero();
    return number;
}

void DecimalNumber::AppendIntegerDigit(int digit)
{
    // Leading zeros are dropped because they add no value. Once kMaxDigits digits are held, each
    // further integer digit raises the exponent instead, and the only thing kept of it is whether
    // it was non-zero.
    if (count_ == 0 && digit == 0)
        return;
    if (count_ < kMaxDigits) {
        digits_[count_++] = static_cast<uint8_t>(digit);
        return;
    }
    AddToExponent(1);
    droppedNonZero_ = droppedNonZero_ || digit != 0;
}

void DecimalNumber::AppendFractionDigit(int digit)
{
    // Once the digits are full, fraction digits are dropped without changing the exponent, because
    // they lie to the right of the last digit kept.
    if (count_ == kMaxDigits) {
        droppedNonZero_ = droppedNonZero_ || digit != 0;
        return;
    }
    // Leading zeros after the point only lower the exponent: 0.05 stores the single digit 5 with
    // exponent -2.
    AddToExponent(-1);
    if (count_ != 0 || digit != 0)
        digits_[count_++] = static_cast<uint8_t>(digit);
}

void DecimalNumber::AddToExponent(int64_t amount)
{
    // Both the step and the sum are clamped to the limit, so repeated calls can never overflow the
    // 64-bit exponent.
    exponent_ =
        std::clamp(exponent_ + std::clamp(amount, -kExponentLimit, kExponentLimit), -kExponentLimit, kExponentLimit);
}

// Rounds the value times 10^shift to an integer, with halves going to the even neighbour.
// integerDigits counts the digits left of the point, padded with zeros when the exponent is
// positive. With digits 125 and exponent -2 (1.25), shift 1 gives 12 with a dropped 5 and nothing
// after it; 12 is even, so it stays 12. The value 1.35 would give 13 and round to 14.
RoundedInteger DecimalNumber::RoundToInteger(int shift) const
{
    RoundedInteger result;
    result.negative = negative_;
    if (count_ == 0)
        return result;
    const int64_t exponent = exponent_ + shift;
    const int64_t integerDigits = count_ + exponent;
    if (integerDigits > kMagnitudeDigits) {
        result.overflow = true;
        return result;
    }
    if (integerDigits < 0)
        return result;  // below 0.1: the first dropped digit is an implied zero
    Magnitude magnitude = 0;
    for (int64_t i = 0; i < integerDigits; ++i)
        magnitude = magnitude * 10 + (i < count_ ? digits_[i] : 0);
    if (integerDigits < count_) {
        const int first = digits_[integerDigits];
        // Digits dropped while the number was built count as a non-zero tail, so a value just
        // above a tie still rounds up.
        bool rest = droppedNonZero_;
        for (int i = static_cast<int>(integerDigits) + 1; i < count_ && !rest; ++i)
            rest = digits_[i] != 0;
        if (first > 5 || (first == 5 && (rest || (magnitude & 1) != 0)))
            ++magnitude;
    }
    result.magnitude = magnitude;
    return result;
}

// Writes the digits as one integer followed by its exponent, such as 125e-2 for 1.25, which is the
// form from_chars reads back. Returns the length written.
int DecimalNumber::Scientific(char* buffer, int size) const
{
    int length = 0;
    for (int i = 0; i < count_; ++i)
        buffer[length++] = static_cast<char>('0' + digits_[i]);
    int64_t exponent = exponent_;
    if (droppedNonZero_) {
        // A trailing 1 stands for the dropped digits, so that a tie in the first kept digits is
        // not mistaken for an exact tie.
        buffer[length++] = '1';
        --exponent;
    }
    return length + std::snprintf(buffer + length, static_cast<size_t>(size - length), "e%lld",
                                  static_cast<long long>(exponent));
}

bool DecimalNumber::ToDouble(double& result) const
{
    result = 0.0;
    if (count_ == 0)
        return true;
    char text[kMaxDigits + 32];
    const int length = Scientific(text, sizeof(text));
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text, text + length, value);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range when the first digit is far left of the point; tiny otherwise.
        if (count_ + exponent_ > 0)
            return false;
        value = 0.0;
    } else if (ec != std::errc {} || std::isinf(value)) {
        return false;
    }
    // An underflowed result still takes the sign, so a tiny negative value yields -0.0.
    result = negative_ ? -value : value;
    return true;
}

bool DecimalNumber::ToFloat(float& result) const
{
    result = 0.0f;
    if (count_ == 0)
        return true;
    char text[kMaxDigits + 32];
    const int length = Scientific(text, sizeof(text));
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(text, text + length, value);
    if (ec == std::errc::result_out_of_range) {
        if (count_ + exponent_ > 0)
            return false;
        value = 0.0f;
    } else if (ec != std::errc {} || std::isinf(value)) {
        return false;
    }
    result = negative_ ? -value : value;
    return true;
}

bool DecimalNumber::ToDecimal(DECIMAL& result) const
{
    std::memset(&result, 0, sizeof(result));
    if (count_ == 0)
        return true;
    // integerDigits counts the digits before the point; more than 29 cannot fit a DECIMAL at any
    // scale.
    const int64_t integerDigits = count_ + exponent_;
    if (integerDigits > kDecimalDigits)
        return false;
    // The starting scale keeps every fraction digit up to the 28 allowed, but no more than leaves
    // room for the integer digits within 29 digits in all. For example, 123.456 (digits 123456,
    // exponent -3) starts at scale 3.
    int64_t scale = std::min<int64_t>(DECIMAL_MAX_SCALE, std::max<int64_t>(0, -exponent_));
    scale = std::min<int64_t>(scale, kDecimalDigits - std::max<int64_t>(0, integerDigits));
    // A 29-digit magnitude can still reach kDecimalLimit, so each failure retries with one
    // fraction digit fewer. Each retry rounds again from the stored digits, not from the previous
    // rounded result. Only a failure at scale 0 means the value does not fit.
    for (;; --scale) {
        const RoundedInteger rounded = RoundToInteger(static_cast<int>(scale));
        if (!rounded.overflow && rounded.magnitude < kDecimalLimit) {
            result.scale = static_cast<BYTE>(scale);
            // Rounding can give zero, as for 1e-40 at scale 28, and the sign is then cleared.
            result.sign = (negative_ && rounded.magnitude != 0) ? DECIMAL_NEG : 0;
            result.Hi32 = static_cast<ULONG>(rounded.magnitude >> 64);
            result.Lo64 = static_cast<ULONGLONG>(rounded.magnitude);
            return true;
        }
        if (scale == 0)
            return false;
    }
}

}  // namespace platform::automation
