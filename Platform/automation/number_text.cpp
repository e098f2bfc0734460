// Number parsing and printing (see number_text.h for the accepted forms).
#include "automation/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "automation/automation_errors.h"

namespace platform::automation {
namespace {

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

int HexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// "&H..." or "&O...", the '&' already seen.
HRESULT ParseRadix(std::u16string_view text, DecimalNumber& result)
{
    // The text needs '&', the marker and at least one digit, so "&H" alone is not a number.
    if (text.size() < 3)
        return DISP_E_TYPEMISMATCH;
    const char16_t marker = text[1];
    const int radix = (marker == u'H' || marker == u'h') ? 16 : (marker == u'O' || marker == u'o') ? 8 : 0;
    if (radix == 0)
        return DISP_E_TYPEMISMATCH;
    uint64_t value = 0;
    bool overflow = false;
    // Once overflow is set, the loop still checks the remaining digits, so a bad digit later in
    // "&H" followed by 17 digits and a 'G' gives DISP_E_TYPEMISMATCH rather than overflow.
    for (char16_t c : text.substr(2)) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || digit >= radix)
            return DISP_E_TYPEMISMATCH;
        // value * radix + digit exceeds 64 bits exactly when value > (UINT64_MAX - digit) / radix;
        // the test runs before the multiply.
        if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(radix))
            overflow = true;
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    }
    if (overflow)
        return DISP_E_OVERFLOW;
    int64_t signedValue;
    // Takes the smallest of int16, int32 and int64 that holds the bit pattern: 0xFFFF becomes
    // int16 -1, 0x10000 becomes int32 65536, 0xFFFFFFFF becomes int32 -1.
    if (value <= 0xFFFF)
        signedValue = static_cast<int16_t>(value);
    else if (value <= 0xFFFFFFFF)
        signedValue = static_cast<int32_t>(value);
    else
        signedValue = static_cast<int64_t>(value);
    const bool negative = signedValue < 0;
    // Negating in uint64_t forms the magnitude 2^63 of INT64_MIN (from "&H8000000000000000")
    // without signed overflow.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(signedValue) : static_cast<uint64_t>(signedValue);
    result = DecimalNumber::FromInteger(negative, magnitude);
    return S_OK;
}

// digits [exponent], no signs or blanks.
HRESULT ParseUnsigned(std::u16string_view text, DecimalNumber& result)
{
    size_t i = 0;
    bool sawDigit = false;
    // A thousands separator is taken only after a digit, so ",5" fails; later ones are skipped
    // without checking grouping, so "1,,2" reads as 12.
    while (i < text.size() && (IsDigit(text[i]) || (sawDigit && text[i] == kNumberFormat.thousands))) {
        if (IsDigit(text[i])) {
            result.AppendIntegerDigit(text[i] - u'0');
            sawDigit = true;
        }
        ++i;
    }
    // Fraction digits alone also set sawDigit, so ".5" is accepted while "." alone fails the check
    // below.
    if (i < text.size() && text[i] == kNumberFormat.decimal) {
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            result.AppendFractionDigit(text[i] - u'0');
            sawDigit = true;
        }
    }
    if (!sawDigit)
        return DISP_E_TYPEMISMATCH;
    // The exponent is only looked for after at least one mantissa digit, so "e5" has already
    // failed.
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            negative = text[i++] == u'-';
        if (i == text.size() || !IsDigit(text[i]))
            return DISP_E_TYPEMISMATCH;
        int64_t exponent = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            exponent = std::min<int64_t>(exponent * 10 + (text[i] - u'0'), DecimalNumber::kExponentLimit);
        result.AddToExponent(negative ? -exponent : exponent);
    }
    // Anything left over, such as a second decimal point or a trailing letter, makes the text not
    // a number.
    return i == text.size() ? S_OK : DISP_E_TYPEMISMATCH;
}

bool IsSign(char16_t c)
{
    return c == u'+' || c == u'-';
}

}  // namespace

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

std::u16string_view TrimBlanks(std::u16string_view text)
{
    // Cutting at the first NUL comes before trimming, so blanks just before the NUL are trimmed
    // too and whatever follows it is ignored.
    text = text.substr(0, text.find(u'\0'));
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

HRESULT ParseNumber(std::u16string_view text, DecimalNumber& result)
{
    // ParseUnsigned appends digits to result rather than assigning it, so result must start from
    // zero.
    result = DecimalNumber {};
    text = TrimBlanks(text);
    if (text.empty())
        return DISP_E_TYPEMISMATCH;
    // Radix numbers take no sign or parentheses: "-&H1" fails in ParseUnsigned on '&', and "&H-1"
    // fails on the '-'.
    if (text.front() == u'&')
        return ParseRadix(text, result);
    bool negative = false;
    // Parentheses mean negative; blanks inside are trimmed, and a sign inside, as in "(-5)", fails
    // because ParseUnsigned accepts none.
    if (text.front() == u'(') {
        if (text.back() != u')')
            return DISP_E_TYPEMISMATCH;
        text = TrimBlanks(text.substr(1, text.size() - 2));
        negative = true;
    } else if (IsSign(text.front())) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    } else if (IsSign(text.back())) {
        negative = text.back() == u'-';
        text.remove_suffix(1);
    }
    FLX_RETURN_IF_FAILED(ParseUnsigned(text, result));
    // Zero never carries a sign, so "-0" and "(0)" both give plain zero.
    result.SetNegative(negative && !result.IsZero());
    return S_OK;
}

namespace {

// printf %G with `precision` significant digits: trailing zeros dropped, exponent form outside
// 1E-5 .. 1E+precision.
template <typename Real>
std::string FormatReal(Real value, int precision)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";
    if (value == 0)
        return "0";  // negative zero prints as zero
    char text[48];
    // The general format with a precision behaves like %g: fixed or exponent form, trailing zeros
    // dropped. If to_chars reports an error, the result is empty.
    const auto [end, ec] = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, precision);
    std::string result(text, ec == std::errc {} ? end : text);
    // to_chars writes 'e' and '.', so the letter is raised for %G ("1e+15" becomes "1E+15") and
    // the point becomes kNumberFormat.decimal.
    for (char& c : result) {
        if (c == 'e')
            c = 'E';
        else if (c == '.')
            c = static_cast<char>(kNumberFormat.decimal);
    }
    return result;
}

}  // namespace

std::string FormatDouble(double value)
{
    // At 15 digits, 0.1 + 0.2 prints as "0.3" rather than the 17-digit "0.30000000000000004".
    return FormatReal(value, 15);
}

std::string FormatFloat(float value)
{
    return FormatReal(value, 7);
}

std::string FormatScaled(bool negative, Magnitude magnitude, int scale)
{
    std::string digits;
    // A do-while, so a zero magnitude still yields the digit "0".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    // Pads with leading zeros so one integer digit remains: magnitude 1 with scale 4 becomes
    // "00001", integer "0", fraction "0001", printed "0.0001".
    if (static_cast<int>(digits.size()) <= scale)
        digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
    std::string integer = digits.substr(0, digits.size() - static_cast<size_t>(scale));
    std::string fraction = digits.substr(digits.size() - static_cast<size_t>(scale));
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    // The minus sign appears only when something non-zero remains, so a negative zero prints "0";
    // (true, 15000, 4) gives integer "1", fraction "5" and prints "-1.5".
    std::string result = (negative && (integer != "0" || !fraction.empty())) ? "-" : "";
    result += integer;
    if (!fraction.empty()) {
        result += static_cast<char>(kNumberFormat.decimal);
        result += fraction;
    }
    return result;
}

}  // namespace platform::automation
