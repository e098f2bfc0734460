// VariantChangeType: the coercion rules, pinned case by case.
//
// Each outcome is written as one string: "I4:42", "R8:0.5", "BSTR:1.5", "DEC:150e-2" (mantissa and
// scale), "CY:15000" (the scaled integer), or the name of the failure ("TYPEMISMATCH").
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "automation/tests/automation_test_support.h"

namespace {

using namespace automation_test;

// Maps failing HRESULTs to the short names used in the expected strings. Any other code prints as
// "0x" plus eight hex digits (11 characters with the NUL, inside the 16-byte buffer), so an
// unexpected failure still shows in the mismatch message.
std::string ErrorName(HRESULT hr)
{
    switch (hr) {
    case DISP_E_TYPEMISMATCH:
        return "TYPEMISMATCH";
    case DISP_E_OVERFLOW:
        return "OVERFLOW";
    case DISP_E_BADVARTYPE:
        return "BADVARTYPE";
    case DISP_E_MEMBERNOTFOUND:
        return "MEMBERNOTFOUND";
    case E_INVALIDARG:
        return "INVALIDARG";
    case E_NOINTERFACE:
        return "NOINTERFACE";
    default: {
        char text[16];
        std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
        return text;
    }
    }
}

// Formats through printf so the outcome compares as exact text. %.17g for doubles and %.9g for
// floats print enough digits to tell any two values of that type apart, so 0.1 shows as the stored
// double 0.10000000000000001.
std::string Number(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Builds the one-string outcome that each case is compared with. VARIANT_BOOL prints as its
// integer, so TRUE is -1. Non-ASCII characters of a BSTR print as '?' so the text stays a narrow
// string.
std::string Describe(const VARIANT& v)
{
    switch (v.vt) {
    case VT_EMPTY:
        return "EMPTY";
    case VT_NULL:
        return "NULL";
    case VT_I1:
        return "I1:" + std::to_string(v.cVal);
    case VT_UI1:
        return "UI1:" + std::to_string(v.bVal);
    case VT_I2:
        return "I2:" + std::to_string(v.iVal);
    case VT_UI2:
        return "UI2:" + std::to_string(v.uiVal);
    case VT_I4:
        return "I4:" + std::to_string(v.lVal);
    case VT_UI4:
        return "UI4:" + std::to_string(v.ulVal);
    case VT_INT:
        return "INT:" + std::to_string(v.intVal);
    case VT_UINT:
        return "UINT:" + std::to_string(v.uintVal);
    case VT_I8:
        return "I8:" + std::to_string(v.llVal);
    case VT_UI8:
        return "UI8:" + std::to_string(v.ullVal);
    case VT_R4:
        return "R4:" + Number("%.9g", v.fltVal);
    case VT_R8:
        return "R8:" + Number("%.17g", v.dblVal);
    case VT_DATE:
        return "DATE:" + Number("%.17g", v.date);
    case VT_CY:
        return "CY:" + std::to_string(v.cyVal.int64);
    case VT_BOOL:
        return "BOOL:" + std::to_string(v.boolVal);
    case VT_ERROR:
        return "ERROR:" + ErrorName(v.scode);
    case VT_BSTR: {
        std::string text;
        for (char16_t c : Text(v.bstrVal))
            text += c < 0x80 ? static_cast<char>(c) : '?';
        return "BSTR:" + text;
    }
    case VT_DECIMAL: {
        // The 96-bit mantissa is Hi32 shifted above Lo64. Its digits come from repeated division
        // by 10, and the do-while makes a zero mantissa print "0". The scale is printed as the
        // negative exponent, so 1.50 is "DEC:150e-2".
        const unsigned __int128 mantissa = (static_cast<unsigned __int128>(v.decVal.Hi32) << 64) | v.decVal.Lo64;
        std::string digits;
        unsigned __int128 rest = mantissa;
        do {
            digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
            rest /= 10;
        } while (rest != 0);
        return std::string("DEC:") + (v.decVal.sign != 0 ? "-" : "") + digits + "e-" + std::to_string(v.decVal.scale);
    }
    case VT_DISPATCH:
        return v.pdispVal != nullptr ? "DISPATCH:object" : "DISPATCH:null";
    case VT_UNKNOWN:
        return v.punkVal != nullptr ? "UNKNOWN:object" : "UNKNOWN:null";
    default:
        return "vt " + std::to_string(v.vt);
    }
}

// Converts into a fresh, initialised holder. On failure it checks that dest is still VT_EMPTY,
// which shows a failed conversion writes nothing. On success it checks that the tag is exactly the
// requested type. The holder clears the result on return.
std::string Convert(const VARIANT& source, VARTYPE vt, USHORT flags = 0)
{
    Variant result;
    const HRESULT hr = VariantChangeType(result.get(), &source, flags, vt);
    if (FAILED(hr)) {
        EXPECT_EQ(VT_EMPTY, result->vt) << "a failed conversion leaves dest alone";
        return ErrorName(hr);
    }
    EXPECT_EQ(vt, result->vt);
    return Describe(*result);
}

// The source string is owned by its holder and freed at the end of the call, after the conversion
// has been read.
std::string ConvertString(std::u16string_view text, VARTYPE vt, USHORT flags = 0)
{
    Variant source;
    SetString(*source, text);
    return Convert(*source, vt, flags);
}

// Value-initialised, so every byte of the union is zero before one member is set by the makers
// below.
VARIANT Scalar(VARTYPE vt)
{
    VARIANT v {};
    v.vt = vt;
    return v;
}
VARIANT I4(LONG value)
{
    VARIANT v = Scalar(VT_I4);
    v.lVal = value;
    return v;
}
VARIANT R8(double value)
{
    VARIANT v = Scalar(VT_R8);
    v.dblVal = value;
    return v;
}
VARIANT R4(float value)
{
    VARIANT v = Scalar(VT_R4);
    v.fltVal = value;
    return v;
}
VARIANT Date(double value)
{
    VARIANT v = Scalar(VT_DATE);
    v.date = value;
    return v;
}
VARIANT Cy(LONGLONG scaled)
{
    VARIANT v = Scalar(VT_CY);
    v.cyVal.int64 = scaled;
    return v;
}
VARIANT Bool(VARIANT_BOOL value)
{
    VARIANT v = Scalar(VT_BOOL);
    v.boolVal = value;
    return v;
}
VARIANT Error(SCODE value)
{
    VARIANT v = Scalar(VT_ERROR);
    v.scode = value;
    return v;
}
// Hi32 stays zero, so the mantissa is at most 2^64 - 1. The scale counts digits after the point:
// Dec(false, 25, 1) is 2.5.
VARIANT Dec(bool negative, ULONGLONG mantissa, BYTE scale)
{
    VARIANT v {};
    v.decVal.Lo64 = mantissa;
    v.decVal.scale = scale;
    v.decVal.sign = negative ? DECIMAL_NEG : 0;
    v.vt = VT_DECIMAL;
    return v;
}

struct StringCase {
    std::u16string_view text;
    VARTYPE vt;
    const char* expected;
};

// Each case is labelled with its text and target tag. EXPECT rather than ASSERT lets every case in
// the list run even after one fails.
void CheckStrings(std::initializer_list<StringCase> cases)
{
    for (const StringCase& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " to vt " + std::to_string(c.vt));
        EXPECT_EQ(c.expected, ConvertString(c.text, c.vt));
    }
}

// The source is copied bitwise into the list and never cleared by the checker. A source that
// points to a string or object leaves that storage owned by the test.
struct ValueCase {
    const char* name;
    VARIANT source;
    VARTYPE vt;
    const char* expected;
    USHORT flags = 0;
};

void CheckValues(std::initializer_list<ValueCase> cases)
{
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Convert(c.source, c.vt, c.flags));
    }
}

// ---------------------------------------------------------------------------------------------
// Strings to numbers

TEST(StringToNumber, ReadsBlanksSignsSeparatorsAndExponents)
{
    // Comma groups are dropped without checking their positions. A trailing sign or enclosing
    // parentheses make the number negative. The exponent is applied before rounding to an integer:
    // 1.5E+2 is 150. Leading zeros are unlimited.
    CheckStrings({
        {u"42", VT_I4, "I4:42"},
        {u"  -17  ", VT_I4, "I4:-17"},
        {u"\t+8\r\n", VT_I4, "I4:8"},
        {u"1,234,567", VT_I4, "I4:1234567"},
        {u"1,2,3", VT_I4, "I4:123"},  // grouping is not checked
        {u"1,000.75", VT_R8, "R8:1000.75"},
        {u"1e3", VT_I4, "I4:1000"},
        {u"1.5E+2", VT_I4, "I4:150"},
        {u"125e-2", VT_R8, "R8:1.25"},
        {u".5", VT_R8, "R8:0.5"},
        {u"7.", VT_I4, "I4:7"},
        {u"(5)", VT_I4, "I4:-5"},
        {u"( 5 )", VT_I4, "I4:-5"},
        {u"5-", VT_I4, "I4:-5"},
        {u"5+", VT_I4, "I4:5"},
        {u"0000000000000000000000000000000000000000000000000000000000000000000000000001", VT_I4, "I4:1"},
    });
}

TEST(StringToNumber, ReadsHexadecimalAndOctalAsSignedBitPatterns)
{
    // The digits are read as a bit pattern and taken as a signed number of the smallest width
    // among 16, 32 and 64 bits that holds them. &HFFFF fits 16 bits, so it is -1 even for I4,
    // while &H10000 needs 32 bits and stays 65536. UI2 overflows because the value is already -1.
    // Leading zeros do not count toward the width, and a sign before & is refused.
    CheckStrings({
        {u"&H1F", VT_I4, "I4:31"},
        {u" &h1f ", VT_I4, "I4:31"},
        {u"&O17", VT_I4, "I4:15"},
        {u"&o777", VT_I2, "I2:511"},
        {u"&HFFFF", VT_I4, "I4:-1"},  // 16 bits read as a signed 16-bit number
        {u"&H8000", VT_I2, "I2:-32768"},
        {u"&HFFFF", VT_UI2, "OVERFLOW"},
        {u"&H10000", VT_I4, "I4:65536"},
        {u"&HFFFFFFFF", VT_I4, "I4:-1"},
        {u"&HFFFFFFFF", VT_I8, "I8:-1"},
        {u"&H100000000", VT_I8, "I8:4294967296"},
        {u"&HFFFFFFFFFFFFFFFF", VT_I8, "I8:-1"},
        {u"&H10000000000000000", VT_I8, "OVERFLOW"},
        {u"&H0000000000000000000001", VT_I4, "I4:1"},
        {u"&H", VT_I4, "TYPEMISMATCH"},
        {u"&H1G", VT_I4, "TYPEMISMATCH"},
        {u"&O8", VT_I4, "TYPEMISMATCH"},
        {u"&X1", VT_I4, "TYPEMISMATCH"},
        {u"-&H1", VT_I4, "TYPEMISMATCH"},
    });
}

// Anything left after the number is refused: letters, a second number, a lone sign, signs on both
// sides, or parentheses mixed with a sign. A comma may not start the number or follow the decimal
// point.
TEST(StringToNumber, RefusesTextThatIsNoNumber)
{
    CheckStrings({
        {u"", VT_I4, "TYPEMISMATCH"},       {u"   ", VT_I4, "TYPEMISMATCH"},
        {u"abc", VT_I4, "TYPEMISMATCH"},    {u"12abc", VT_I4, "TYPEMISMATCH"},
        {u"1 2", VT_I4, "TYPEMISMATCH"},    {u".", VT_R8, "TYPEMISMATCH"},
        {u"-", VT_I4, "TYPEMISMATCH"},      {u"- 5", VT_I4, "TYPEMISMATCH"},
        {u"-5-", VT_I4, "TYPEMISMATCH"},    {u"(-5)", VT_I4, "TYPEMISMATCH"},
        {u"(5", VT_I4, "TYPEMISMATCH"},     {u",5", VT_I4, "TYPEMISMATCH"},
        {u"1.5,0", VT_R8, "TYPEMISMATCH"},  {u"1e", VT_R8, "TYPEMISMATCH"},
        {u"1e+", VT_R8, "TYPEMISMATCH"},    {u"e5", VT_R8, "TYPEMISMATCH"},
        {u"1.2.3", VT_R8, "TYPEMISMATCH"},  {u"\u00A05", VT_I4, "TYPEMISMATCH"},  // only ASCII blanks
        {u"\uFF15", VT_I4, "TYPEMISMATCH"},                                       // only ASCII digits
        {u"True", VT_I4, "TYPEMISMATCH"},
    });
}

// Parsing stops at the first embedded NUL, though the BSTR length counts past it. "12\0x" reads as
// 12, and a leading NUL leaves no digits.
TEST(StringToNumber, StopsAtAnEmbeddedNul)
{
    EXPECT_EQ("I4:12", ConvertString(std::u16string_view(u"12\0x", 4), VT_I4));
    EXPECT_EQ("TYPEMISMATCH", ConvertString(std::u16string_view(u"\0"
                                                                "12",
                                                                3),
                                            VT_I4));
}

TEST(StringToNumber, RoundsHalfToEvenAndChecksEachIntegerRange)
{
    CheckStrings({
        {u"2.5", VT_I4, "I4:2"},
        {u"3.5", VT_I4, "I4:4"},
        {u"-2.5", VT_I4, "I4:-2"},
        {u"0.5", VT_I4, "I4:0"},
        {u"0.6", VT_I4, "I4:1"},
        {u"0.09", VT_I4, "I4:0"},
        {u"2.5000000000000000000000000000000000000000000000000000000000000000000000001", VT_I4, "I4:3"},
        {u"2.4999999999", VT_I4, "I4:2"},
        {u"25e-1", VT_I4, "I4:2"},
        {u"1e-400", VT_I4, "I4:0"},
        {u"-128", VT_I1, "I1:-128"},
        {u"128", VT_I1, "OVERFLOW"},
        {u"255", VT_UI1, "UI1:255"},
        {u"256", VT_UI1, "OVERFLOW"},
        {u"-1", VT_UI1, "OVERFLOW"},
        {u"-0.5", VT_UI1, "UI1:0"},
        {u"-0.6", VT_UI1, "OVERFLOW"},
        {u"32767", VT_I2, "I2:32767"},
        {u"32767.5", VT_I2, "OVERFLOW"},
        {u"65535", VT_UI2, "UI2:65535"},
        {u"2147483647", VT_I4, "I4:2147483647"},
        {u"2147483648", VT_I4, "OVERFLOW"},
        {u"-2147483648", VT_I4, "I4:-2147483648"},
        {u"-2147483649", VT_I4, "OVERFLOW"},
        {u"1e10", VT_I4, "OVERFLOW"},
        {u"4294967295", VT_UI4, "UI4:4294967295"},
        {u"4294967296", VT_UI4, "OVERFLOW"},
        {u"-7", VT_INT, "INT:-7"},
        {u"7", VT_UINT, "UINT:7"},
        {u"9223372036854775807", VT_I8, "I8:9223372036854775807"},
        {u"9223372036854775808", VT_I8, "OVERFLOW"},
        {u"-9223372036854775808", VT_I8, "I8:-9223372036854775808"},
        {u"18446744073709551615", VT_UI8, "UI8:18446744073709551615"},
        {u"18446744073709551616", VT_UI8, "OVERFLOW"},
        {u"1e400", VT_I8, "OVERFLOW"},
    });
}

// CY keeps four decimals with ties to even: 1.23456 is 12345.6 and gives 12346, 0.00005 is 0.5 and
// gives 0, and 0.00015 is 1.5 and gives 2. DECIMAL keeps the written scale, as in 1.50 at scale 2,
// up to scale 28. When digits do not fit, the last one is rounded away: 7.92...336 exceeds the
// 96-bit mantissa at scale 28, so it drops to scale 27 and ...336 rounds to ...34.
TEST(StringToNumber, ReadsFloatingPointCurrencyAndDecimal)
{
    CheckStrings({
        {u"0.1", VT_R8, "R8:0.10000000000000001"},
        {u"-2.5", VT_R8, "R8:-2.5"},
        {u"1.7976931348623157e308", VT_R8, "R8:1.7976931348623157e+308"},
        {u"1e309", VT_R8, "OVERFLOW"},
        {u"1e-400", VT_R8, "R8:0"},
        {u"&H10", VT_R8, "R8:16"},
        {u"3.5", VT_R4, "R4:3.5"},
        {u"0.1", VT_R4, "R4:0.100000001"},
        {u"1e39", VT_R4, "OVERFLOW"},
        {u"1.23456", VT_CY, "CY:12346"},
        {u"0.00005", VT_CY, "CY:0"},
        {u"0.00015", VT_CY, "CY:2"},
        {u"922337203685477.5807", VT_CY, "CY:9223372036854775807"},
        {u"922337203685477.5808", VT_CY, "OVERFLOW"},
        {u"-922337203685477.5808", VT_CY, "CY:-9223372036854775808"},
        {u"1.50", VT_DECIMAL, "DEC:150e-2"},
        {u"-0.001", VT_DECIMAL, "DEC:-1e-3"},
        {u"79228162514264337593543950335", VT_DECIMAL, "DEC:79228162514264337593543950335e-0"},
        {u"79228162514264337593543950336", VT_DECIMAL, "OVERFLOW"},
        {u"0.12345678901234567890123456789", VT_DECIMAL, "DEC:1234567890123456789012345679e-28"},
        {u"7.9228162514264337593543950335", VT_DECIMAL, "DEC:79228162514264337593543950335e-28"},
        {u"7.9228162514264337593543950336", VT_DECIMAL, "DEC:7922816251426433759354395034e-27"},
    });
}

// True and False match in any case after blanks are trimmed. Otherwise the text is read as a
// number, and any nonzero value is TRUE (-1) with no rounding first, so 0.4 is TRUE.
TEST(StringToBool, AcceptsTrueFalseInAnyCaseAndNumbers)
{
    CheckStrings({
        {u"True", VT_BOOL, "BOOL:-1"},
        {u"FALSE", VT_BOOL, "BOOL:0"},
        {u"  tRuE ", VT_BOOL, "BOOL:-1"},
        {u"0", VT_BOOL, "BOOL:0"},
        {u"-1", VT_BOOL, "BOOL:-1"},
        {u"2", VT_BOOL, "BOOL:-1"},
        {u"0.4", VT_BOOL, "BOOL:-1"},
        {u"0.000", VT_BOOL, "BOOL:0"},
        {u"&H0", VT_BOOL, "BOOL:0"},
        {u"yes", VT_BOOL, "TYPEMISMATCH"},
        {u"Truth", VT_BOOL, "TYPEMISMATCH"},
        {u"", VT_BOOL, "TYPEMISMATCH"},
    });
}

TEST(StringToDate, ReadsUsDatesIsoDatesAndTimes)
{
    // Dates count days from 12/30/1899 as day 0, and the time is the fraction of a day: 13:30 is
    // 13.5 / 24 = 0.5625. Before day zero the time is added away from zero: 12/29/1899 6:00 is -1
    // - 0.25 = -1.25. Two-digit years 00 to 29 mean 20xx and 30 to 99 mean 19xx, so 1/1/29 is
    // 47119 and 1/1/30 is 10959. Years run from 100 to 9999, and minutes need two digits.
    CheckStrings({
        {u"12/30/1899", VT_DATE, "DATE:0"},
        {u"12/31/1999", VT_DATE, "DATE:36525"},
        {u"1/1/2000 12:00 PM", VT_DATE, "DATE:36526.5"},
        {u"  1-1-2000  6:00:00 am ", VT_DATE, "DATE:36526.25"},
        {u"2000-01-01 18:00", VT_DATE, "DATE:36526.75"},
        {u"2024/2/29", VT_DATE, "DATE:45351"},
        {u"13:30", VT_DATE, "DATE:0.5625"},
        {u"12:00 AM", VT_DATE, "DATE:0"},
        {u"12/29/1899 6:00", VT_DATE, "DATE:-1.25"},
        {u"1/1/100", VT_DATE, "DATE:-657434"},
        {u"12/31/9999", VT_DATE, "DATE:2958465"},
        {u"1/1/29", VT_DATE, "DATE:47119"},
        {u"1/1/30", VT_DATE, "DATE:10959"},
        {u"2/29/2023", VT_DATE, "TYPEMISMATCH"},
        {u"13/1/2000", VT_DATE, "TYPEMISMATCH"},
        {u"1/1/99999", VT_DATE, "TYPEMISMATCH"},
        {u"1/1/2000/", VT_DATE, "TYPEMISMATCH"},
        {u"1/1-2000", VT_DATE, "TYPEMISMATCH"},
        {u"25:00", VT_DATE, "TYPEMISMATCH"},
        {u"10:60", VT_DATE, "TYPEMISMATCH"},
        {u"0:30 PM", VT_DATE, "TYPEMISMATCH"},
        {u"10:5", VT_DATE, "TYPEMISMATCH"},
        {u"5", VT_DATE, "TYPEMISMATCH"},  // a number is not a date
        {u"", VT_DATE, "TYPEMISMATCH"},
    });
}

// ---------------------------------------------------------------------------------------------
// Numbers to numbers

TEST(NumberToInteger, RoundsFloatingPointHalfToEven)
{
    // Floating-point, CY and DECIMAL sources all round half to even before the range check. -128.5
    // gives -128, which fits I1, while 127.5 gives 128, which overflows. CY 25000 is 2.5 and gives
    // 2. DECIMAL 255.5 gives 256 and overflows UI1. NaN and infinity count as overflow.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    CheckValues({
        {"0.5", R8(0.5), VT_I4, "I4:0"},
        {"1.5", R8(1.5), VT_I4, "I4:2"},
        {"2.5", R8(2.5), VT_I4, "I4:2"},
        {"-0.5", R8(-0.5), VT_I4, "I4:0"},
        {"-1.5", R8(-1.5), VT_I4, "I4:-2"},
        {"-2.5", R8(-2.5), VT_I4, "I4:-2"},
        {"2.4999999", R8(2.4999999), VT_I4, "I4:2"},
        {"2.5000001", R8(2.5000001), VT_I4, "I4:3"},
        {"127.5 to I1", R8(127.5), VT_I1, "OVERFLOW"},
        {"-128.5 to I1", R8(-128.5), VT_I1, "I1:-128"},
        {"32767.5 to I2", R8(32767.5), VT_I2, "OVERFLOW"},
        {"4294967295.4 to UI4", R8(4294967295.4), VT_UI4, "UI4:4294967295"},
        {"2^63 to I8", R8(9223372036854775808.0), VT_I8, "OVERFLOW"},
        {"-2^63 to I8", R8(-9223372036854775808.0), VT_I8, "I8:-9223372036854775808"},
        {"1.8e19 to UI8", R8(1.8e19), VT_UI8, "UI8:18000000000000000000"},
        {"2^64 to UI8", R8(18446744073709551616.0), VT_UI8, "OVERFLOW"},
        {"NaN", R8(nan), VT_I4, "OVERFLOW"},
        {"infinity", R8(infinity), VT_I4, "OVERFLOW"},
        {"R4 3.5", R4(3.5f), VT_I2, "I2:4"},
        {"DATE 2.5", Date(2.5), VT_I4, "I4:2"},
        {"CY 2.5", Cy(25000), VT_I4, "I4:2"},
        {"CY 3.5", Cy(35000), VT_I4, "I4:4"},
        {"CY -2.5", Cy(-25000), VT_I4, "I4:-2"},
        {"DECIMAL 2.5", Dec(false, 25, 1), VT_I4, "I4:2"},
        {"DECIMAL -3.5", Dec(true, 35, 1), VT_I4, "I4:-4"},
        {"DECIMAL 254.5 to UI1", Dec(false, 2545, 1), VT_UI1, "UI1:254"},
        {"DECIMAL 255.5 to UI1", Dec(false, 2555, 1), VT_UI1, "OVERFLOW"},
        {"DECIMAL 256 to UI1", Dec(false, 256, 0), VT_UI1, "OVERFLOW"},
        {"I4 -1 to UI4", I4(-1), VT_UI4, "OVERFLOW"},
        {"I4 70000 to I2", I4(70000), VT_I2, "OVERFLOW"},
        {"I4 -5 to I8", I4(-5), VT_I8, "I8:-5"},
    });
}

TEST(NumberToNumber, ConvertsBetweenFloatingPointCurrencyAndDecimal)
{
    // Converting to CY rounds to four decimals, ties to even: 1.00005 gives 10000 and 1.00015
    // gives 10002. R8 to DECIMAL keeps 15 significant digits, so 0.1 becomes exactly 1e-1 and 1/3
    // becomes fifteen threes. 1e29 exceeds the largest DECIMAL, about 7.9e28. DATE accepts -657434
    // (1/1/100) through 2958465 (12/31/9999), so one day beyond either end overflows. A scale of
    // 29 is refused as an argument error.
    CheckValues({
        {"I4 to R8", I4(-7), VT_R8, "R8:-7"},
        {"R8 to R4", R8(0.5), VT_R4, "R4:0.5"},
        {"R8 beyond R4", R8(1e39), VT_R4, "OVERFLOW"},
        {"R8 0.1 to CY", R8(0.1), VT_CY, "CY:1000"},
        {"R8 ties at the 4th place to even", R8(1.00005), VT_CY, "CY:10000"},
        {"R8 1.00015 to CY", R8(1.00015), VT_CY, "CY:10002"},
        {"R8 beyond CY", R8(1e15), VT_CY, "OVERFLOW"},
        {"R4 0.1 to CY", R4(0.1f), VT_CY, "CY:1000"},
        {"CY to R8", Cy(15000), VT_R8, "R8:1.5"},
        {"CY to DECIMAL", Cy(-15), VT_DECIMAL, "DEC:-15e-4"},
        {"R8 0.1 to DECIMAL", R8(0.1), VT_DECIMAL, "DEC:1e-1"},
        {"R8 1/3 to DECIMAL keeps 15 digits", R8(1.0 / 3.0), VT_DECIMAL, "DEC:333333333333333e-15"},
        {"R8 beyond DECIMAL", R8(1e29), VT_DECIMAL, "OVERFLOW"},
        {"DECIMAL to R8", Dec(true, 125, 2), VT_R8, "R8:-1.25"},
        {"DECIMAL to CY", Dec(false, 123456, 5), VT_CY, "CY:12346"},
        {"I8 to DATE", I4(36526), VT_DATE, "DATE:36526"},
        {"R8 before year 100", R8(-657435.0), VT_DATE, "OVERFLOW"},
        {"R8 after year 9999", R8(2958466.0), VT_DATE, "OVERFLOW"},
        {"DATE to R8", Date(-1.25), VT_R8, "R8:-1.25"},
        {"invalid DECIMAL scale", Dec(false, 1, 29), VT_I4, "INVALIDARG"},
    });
}

// ---------------------------------------------------------------------------------------------
// Booleans

TEST(ChangeTypeBoolCoercion, TrueIsMinusOneAndGoesThroughI2ForUnsignedTargets)
{
    // VARIANT_TRUE is -1, so it overflows every unsigned target, while FALSE gives 0. By default a
    // BSTR gets the number; VARIANT_ALPHABOOL or VARIANT_LOCALBOOL give the words. Any nonzero
    // source, down to CY 1 (0.0001), is TRUE.
    CheckValues({
        {"TRUE to I4", Bool(VARIANT_TRUE), VT_I4, "I4:-1"},
        {"TRUE to I1", Bool(VARIANT_TRUE), VT_I1, "I1:-1"},
        {"TRUE to I8", Bool(VARIANT_TRUE), VT_I8, "I8:-1"},
        {"TRUE to R8", Bool(VARIANT_TRUE), VT_R8, "R8:-1"},
        {"TRUE to CY", Bool(VARIANT_TRUE), VT_CY, "CY:-10000"},
        {"TRUE to DECIMAL", Bool(VARIANT_TRUE), VT_DECIMAL, "DEC:-1e-0"},
        {"TRUE to UI1", Bool(VARIANT_TRUE), VT_UI1, "OVERFLOW"},
        {"TRUE to UI2", Bool(VARIANT_TRUE), VT_UI2, "OVERFLOW"},
        {"TRUE to UI4", Bool(VARIANT_TRUE), VT_UI4, "OVERFLOW"},
        {"TRUE to UI8", Bool(VARIANT_TRUE), VT_UI8, "OVERFLOW"},
        {"FALSE to UI1", Bool(VARIANT_FALSE), VT_UI1, "UI1:0"},
        {"TRUE to BSTR", Bool(VARIANT_TRUE), VT_BSTR, "BSTR:-1"},
        {"FALSE to BSTR", Bool(VARIANT_FALSE), VT_BSTR, "BSTR:0"},
        {"TRUE to BSTR, alpha", Bool(VARIANT_TRUE), VT_BSTR, "BSTR:True", VARIANT_ALPHABOOL},
        {"FALSE to BSTR, alpha", Bool(VARIANT_FALSE), VT_BSTR, "BSTR:False", VARIANT_ALPHABOOL},
        {"TRUE to BSTR, local", Bool(VARIANT_TRUE), VT_BSTR, "BSTR:True", VARIANT_LOCALBOOL},
        {"I4 0", I4(0), VT_BOOL, "BOOL:0"},
        {"I4 5", I4(5), VT_BOOL, "BOOL:-1"},
        {"R8 0", R8(0.0), VT_BOOL, "BOOL:0"},
        {"R8 -0.1", R8(-0.1), VT_BOOL, "BOOL:-1"},
        {"CY 0.0001", Cy(1), VT_BOOL, "BOOL:-1"},
        {"DECIMAL 0", Dec(false, 0, 3), VT_BOOL, "BOOL:0"},
    });
}

// ---------------------------------------------------------------------------------------------
// Numbers to strings

TEST(NumberToString, PrintsTheShortestFormThatReadsBack)
{
    // R8 prints with at most 15 significant digits, so 2/3 rounds its last digit to 7. The
    // exponent form is used from 1e15 up and below 1e-4, with at least two exponent digits
    // ("1E-05"). R4 uses 7 digits: 16777216 becomes 1.677722E+07. CY and DECIMAL drop trailing
    // zeros, and negative zero prints as 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    VARIANT i1 = Scalar(VT_I1);
    i1.cVal = -5;
    VARIANT ui8 = Scalar(VT_UI8);
    ui8.ullVal = UINT64_MAX;
    CheckValues({
        {"I1", i1, VT_BSTR, "BSTR:-5"},
        {"UI8", ui8, VT_BSTR, "BSTR:18446744073709551615"},
        {"I4", I4(-2147483647 - 1), VT_BSTR, "BSTR:-2147483648"},
        {"0.1", R8(0.1), VT_BSTR, "BSTR:0.1"},
        {"1/3", R8(1.0 / 3.0), VT_BSTR, "BSTR:0.333333333333333"},
        {"2/3", R8(2.0 / 3.0), VT_BSTR, "BSTR:0.666666666666667"},
        {"1e14", R8(1e14), VT_BSTR, "BSTR:100000000000000"},
        {"1e15", R8(1e15), VT_BSTR, "BSTR:1E+15"},
        {"1.5e300", R8(-1.5e300), VT_BSTR, "BSTR:-1.5E+300"},
        {"123456789012345678", R8(123456789012345678.0), VT_BSTR, "BSTR:1.23456789012346E+17"},
        {"0.0001", R8(0.0001), VT_BSTR, "BSTR:0.0001"},
        {"0.00001", R8(0.00001), VT_BSTR, "BSTR:1E-05"},
        {"negative zero", R8(-0.0), VT_BSTR, "BSTR:0"},
        {"NaN", R8(nan), VT_BSTR, "BSTR:NaN"},
        {"R4 0.1", R4(0.1f), VT_BSTR, "BSTR:0.1"},
        {"R4 1/3", R4(1.0f / 3.0f), VT_BSTR, "BSTR:0.3333333"},
        {"R4 16777216", R4(16777216.0f), VT_BSTR, "BSTR:1.677722E+07"},
        {"CY 1.5", Cy(15000), VT_BSTR, "BSTR:1.5"},
        {"CY -0.0001", Cy(-1), VT_BSTR, "BSTR:-0.0001"},
        {"CY 0", Cy(0), VT_BSTR, "BSTR:0"},
        {"CY max", Cy(INT64_MAX), VT_BSTR, "BSTR:922337203685477.5807"},
        {"CY min", Cy(INT64_MIN), VT_BSTR, "BSTR:-922337203685477.5808"},
        {"DECIMAL 1.50", Dec(false, 150, 2), VT_BSTR, "BSTR:1.5"},
        {"DECIMAL -0.05", Dec(true, 5, 2), VT_BSTR, "BSTR:-0.05"},
        {"DECIMAL -0", Dec(true, 0, 2), VT_BSTR, "BSTR:0"},
    });
}

TEST(NumberToString, DoublesWithFifteenDigitsReadBackExactly)
{
    // A fixed seed makes each run try the same 2000 values. "%.14e" gives 15 significant digits,
    // which 15-digit printing must carry back to the identical double. The sign alternates on i %
    // 2.
    std::mt19937_64 random(20240601);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 2000; ++i) {
        // A value that has at most 15 significant digits.
        char text[40];
        std::snprintf(text, sizeof(text), "%.14ee%d", mantissa(random), exponent(random));
        const double value = (i % 2 == 0 ? 1 : -1) * std::strtod(text, nullptr);
        SCOPED_TRACE(text);
        VARIANT source = R8(value);
        Variant printed, read;

        ASSERT_EQ(S_OK, VariantChangeType(printed.get(), &source, 0, VT_BSTR));
        ASSERT_EQ(S_OK, VariantChangeType(read.get(), printed.get(), 0, VT_R8));

        EXPECT_EQ(value, read->dblVal) << Describe(*printed);
    }
}

TEST(DateToString, PrintsUsDatesAndTimes)
{
    // Day zero prints only the time, even at midnight. A whole day prints only the date. Seconds
    // round to the nearest: 13.9999 becomes 14, and 86399.6 rounds up to midnight of the next day,
    // so no time is printed. The year is padded to four digits, and a date past 9999 is an
    // argument error rather than an overflow.
    CheckValues({
        {"day zero", Date(0.0), VT_BSTR, "BSTR:12:00:00 AM"},
        {"noon of day zero", Date(0.5), VT_BSTR, "BSTR:12:00:00 PM"},
        {"a date", Date(36526.0), VT_BSTR, "BSTR:1/1/2000"},
        {"date and time", Date(36526.5), VT_BSTR, "BSTR:1/1/2000 12:00:00 PM"},
        {"before day zero", Date(-1.25), VT_BSTR, "BSTR:12/29/1899 6:00:00 AM"},
        {"rounded to the second", Date(36526.0 + 13.9999 / 86400.0), VT_BSTR, "BSTR:1/1/2000 12:00:14 AM"},
        {"rounds into the next day", Date(36526.0 + 86399.6 / 86400.0), VT_BSTR, "BSTR:1/2/2000"},
        {"year 100", Date(-657434.0), VT_BSTR, "BSTR:1/1/0100"},
        {"out of range", Date(3e6), VT_BSTR, "INVALIDARG"},
    });
}

TEST(DateToString, ReadsBackWhatItPrints)
{
    // A printed date holds whole seconds, so reading it back may differ by up to half a second,
    // which is 0.5 / 86400 of a day. 45351.999988425923 lies about one second before the end of
    // its day.
    for (double date : {0.0, 0.25, 1.0, -1.75, 36526.5, 45351.999988425923, -657434.0, 2958465.5}) {
        SCOPED_TRACE(date);
        VARIANT source = Date(date);
        Variant printed, read;

        ASSERT_EQ(S_OK, VariantChangeType(printed.get(), &source, 0, VT_BSTR));
        ASSERT_EQ(S_OK, VariantChangeType(read.get(), printed.get(), 0, VT_DATE)) << Describe(*printed);

        EXPECT_NEAR(date, read->date, 0.5 / 86400.0);
    }
}

// ---------------------------------------------------------------------------------------------
// EMPTY, NULL and ERROR

TEST(ChangeTypeEmptyAndNull, EmptyIsZeroAndNullConvertsOnlyToEmptyOrNull)
{
    // EMPTY converts to zero, an empty string or a null object for every target except ERROR. NULL
    // converts only to NULL or EMPTY. Converting any value to EMPTY succeeds and drops the value.
    CheckValues({
        {"EMPTY to I4", Scalar(VT_EMPTY), VT_I4, "I4:0"},
        {"EMPTY to UI1", Scalar(VT_EMPTY), VT_UI1, "UI1:0"},
        {"EMPTY to R8", Scalar(VT_EMPTY), VT_R8, "R8:0"},
        {"EMPTY to BSTR", Scalar(VT_EMPTY), VT_BSTR, "BSTR:"},
        {"EMPTY to BOOL", Scalar(VT_EMPTY), VT_BOOL, "BOOL:0"},
        {"EMPTY to DATE", Scalar(VT_EMPTY), VT_DATE, "DATE:0"},
        {"EMPTY to CY", Scalar(VT_EMPTY), VT_CY, "CY:0"},
        {"EMPTY to DECIMAL", Scalar(VT_EMPTY), VT_DECIMAL, "DEC:0e-0"},
        {"EMPTY to DISPATCH", Scalar(VT_EMPTY), VT_DISPATCH, "DISPATCH:null"},
        {"EMPTY to UNKNOWN", Scalar(VT_EMPTY), VT_UNKNOWN, "UNKNOWN:null"},
        {"EMPTY to ERROR", Scalar(VT_EMPTY), VT_ERROR, "TYPEMISMATCH"},
        {"EMPTY to NULL", Scalar(VT_EMPTY), VT_NULL, "NULL"},
        {"NULL to I4", Scalar(VT_NULL), VT_I4, "TYPEMISMATCH"},
        {"NULL to BSTR", Scalar(VT_NULL), VT_BSTR, "TYPEMISMATCH"},
        {"NULL to BOOL", Scalar(VT_NULL), VT_BOOL, "TYPEMISMATCH"},
        {"NULL to DISPATCH", Scalar(VT_NULL), VT_DISPATCH, "TYPEMISMATCH"},
        {"NULL to NULL", Scalar(VT_NULL), VT_NULL, "NULL"},
        {"NULL to EMPTY", Scalar(VT_NULL), VT_EMPTY, "EMPTY"},
        {"I4 to EMPTY", I4(5), VT_EMPTY, "EMPTY"},
        {"R8 to NULL", R8(5), VT_NULL, "NULL"},
    });
    // The result holds no string; the source keeps and later frees its own.
    Variant text;
    SetString(*text, u"gone");
    EXPECT_EQ("EMPTY", Convert(*text, VT_EMPTY));
}

TEST(ChangeTypeErrorCoercion, KeepsTheBitsWithThe32BitIntegerTypesOnly)
{
    // ERROR and the 32-bit integers swap bits unchanged. 0x80020004 is 2147614724 as UI4 and that
    // minus 2^32, -2147352572, as I4. Every other pairing is refused, and so is the text "5" at
    // the end, even though it parses as I4.
    CheckValues({
        {"ERROR to I4", Error(DISP_E_PARAMNOTFOUND), VT_I4, "I4:-2147352572"},
        {"ERROR to UI4", Error(DISP_E_PARAMNOTFOUND), VT_UI4, "UI4:2147614724"},
        {"ERROR to ERROR", Error(DISP_E_PARAMNOTFOUND), VT_ERROR, "ERROR:0x80020004"},
        {"I4 to ERROR", I4(static_cast<LONG>(0x80020004u)), VT_ERROR, "ERROR:0x80020004"},
        {"ERROR to I2", Error(5), VT_I2, "TYPEMISMATCH"},
        {"ERROR to R8", Error(5), VT_R8, "TYPEMISMATCH"},
        {"ERROR to BSTR", Error(5), VT_BSTR, "TYPEMISMATCH"},
        {"ERROR to BOOL", Error(5), VT_BOOL, "TYPEMISMATCH"},
        {"R8 to ERROR", R8(5), VT_ERROR, "TYPEMISMATCH"},
        {"ERROR to EMPTY", Error(5), VT_EMPTY, "EMPTY"},
    });
    EXPECT_EQ("TYPEMISMATCH", ConvertString(u"5", VT_ERROR));
}

// ---------------------------------------------------------------------------------------------
// References, in-place conversion, arrays, bad types

TEST(ChangeTypeByReference, FollowsTheReferenceAndLeavesTheReferencedValueAlone)
{
    // By-reference sources are read through their pointers. The checks after the cases show that
    // the number, the BSTR pointer and both strings stay unchanged. inner is cleared by hand
    // because the copied cases do not own it.
    LONG number = 1234;
    UniqueBstr owned = MakeBstr(u" 77 ");
    BSTR text = owned.get();
    DECIMAL decimal = Dec(false, 125, 1).decVal;
    VARIANT inner;
    SetString(inner, u"-3");
    VARIANT innerReference = Scalar(VT_BYREF | VT_I4);
    innerReference.plVal = &number;
    VARIANT byrefNumber = Scalar(VT_BYREF | VT_I4);
    byrefNumber.plVal = &number;
    VARIANT byrefText = Scalar(VT_BYREF | VT_BSTR);
    byrefText.pbstrVal = &text;
    VARIANT byrefDecimal = Scalar(VT_BYREF | VT_DECIMAL);
    byrefDecimal.pdecVal = &decimal;
    VARIANT byrefVariant = Scalar(VT_BYREF | VT_VARIANT);
    byrefVariant.pvarVal = &inner;
    VARIANT byrefToReference = Scalar(VT_BYREF | VT_VARIANT);
    byrefToReference.pvarVal = &innerReference;
    VARIANT byrefToByrefVariant = Scalar(VT_BYREF | VT_VARIANT);
    byrefToByrefVariant.pvarVal = &byrefVariant;
    VARIANT nullReference = Scalar(VT_BYREF | VT_I4);

    // A VARIANT reference may hold one by-reference value (the I4 1234), but a VARIANT reference
    // to another VARIANT reference is refused, as is a BYREF tag with a null pointer.
    CheckValues({
        {"I4 reference to BSTR", byrefNumber, VT_BSTR, "BSTR:1234"},
        {"I4 reference to I4", byrefNumber, VT_I4, "I4:1234"},
        {"BSTR reference to I4", byrefText, VT_I4, "I4:77"},
        {"BSTR reference to BSTR copies", byrefText, VT_BSTR, "BSTR: 77 "},
        {"DECIMAL reference to R8", byrefDecimal, VT_R8, "R8:12.5"},
        {"VARIANT reference", byrefVariant, VT_I2, "I2:-3"},
        {"VARIANT reference to a reference", byrefToReference, VT_R8, "R8:1234"},
        {"reference to a VARIANT reference", byrefToByrefVariant, VT_I4, "INVALIDARG"},
        {"null reference", nullReference, VT_I4, "INVALIDARG"},
    });

    EXPECT_EQ(1234, number);
    EXPECT_EQ(owned.get(), text);
    EXPECT_EQ(u" 77 ", Text(text));
    EXPECT_EQ(u"-3", Text(inner.bstrVal));
    EXPECT_EQ(S_OK, VariantClear(&inner));
}

TEST(ChangeTypeInPlace, ConvertsTheSourceItselfAndKeepsItOnFailure)
{
    Variant v;
    SetString(*v, u" 42 ");

    // With dest and source the same, the conversion reads the string before releasing it. BSTR to
    // BSTR in place keeps the value. On failure the source is left as it was.
    ASSERT_EQ(S_OK, VariantChangeType(v.get(), v.get(), 0, VT_I4));  // the string is freed
    EXPECT_EQ("I4:42", Describe(*v));
    ASSERT_EQ(S_OK, VariantChangeType(v.get(), v.get(), 0, VT_BSTR));
    EXPECT_EQ("BSTR:42", Describe(*v));
    ASSERT_EQ(S_OK, VariantChangeType(v.get(), v.get(), 0, VT_BSTR));
    EXPECT_EQ("BSTR:42", Describe(*v));

    Variant text;
    SetString(*text, u"abc");
    EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(text.get(), text.get(), 0, VT_I4));
    EXPECT_EQ("BSTR:abc", Describe(*text));
}

TEST(ChangeTypeDestination, IsClearedOnlyWhenTheConversionSucceeds)
{
    // dest's old object is released only when the conversion succeeds. The overflow leaves the
    // count at 1 and the tag at VT_UNKNOWN, and the success drops the count to 0 and stores 2.5
    // rounded to 2.
    CountingUnknown object;
    Variant dest;
    dest->vt = VT_UNKNOWN;
    dest->punkVal = &object;
    object.AddRef();
    VARIANT bad = R8(1e300);
    VARIANT good = R8(2.5);

    EXPECT_EQ(DISP_E_OVERFLOW, VariantChangeType(dest.get(), &bad, 0, VT_I4));
    EXPECT_EQ(1u, object.References());
    EXPECT_EQ(VT_UNKNOWN, dest->vt);

    EXPECT_EQ(S_OK, VariantChangeType(dest.get(), &good, 0, VT_I4));
    EXPECT_EQ(0u, object.References());
    EXPECT_EQ("I4:2", Describe(*dest));
}

TEST(ChangeTypeArrays, ConvertOnlyToTheirOwnType)
{
    // An array converts only to its own exact type, which yields a separate copy of the
    // descriptor, or to EMPTY. Every other target is refused in both directions.
    Variant array;
    array->vt = VT_ARRAY | VT_I4;
    array->parray = SafeArrayCreateVector(VT_I4, 0, 3);
    ASSERT_NE(nullptr, array->parray);

    EXPECT_EQ("TYPEMISMATCH", Convert(*array, VT_I4));
    EXPECT_EQ("TYPEMISMATCH", Convert(*array, VT_BSTR));
    EXPECT_EQ("TYPEMISMATCH", Convert(*array, VT_ARRAY | VT_R8));
    EXPECT_EQ("EMPTY", Convert(*array, VT_EMPTY));
    EXPECT_EQ("TYPEMISMATCH", Convert(I4(1), VT_ARRAY | VT_I4));

    Variant copy;
    ASSERT_EQ(S_OK, VariantChangeType(copy.get(), array.get(), 0, VT_ARRAY | VT_I4));
    EXPECT_NE(array->parray, copy->parray);
    EXPECT_EQ(1u, SafeArrayGetDim(copy->parray));
}

TEST(ChangeTypeBadTypes, AreRefusedBeforeAnythingIsConverted)
{
    // Tags are checked before any conversion. Besides the cases, a null dest or source is an
    // argument error, and a dest whose own tag is invalid is refused and left untouched.
    VARIANT unknownTag = Scalar(0x0F);
    VARIANT plainVariant = Scalar(VT_VARIANT);
    VARIANT emptyArray = Scalar(VT_ARRAY | VT_EMPTY);
    VARIANT record = Scalar(VT_RECORD);
    VARIANT vector = Scalar(0x1000 | VT_I4);
    CheckValues({
        {"unknown source tag", unknownTag, VT_I4, "BADVARTYPE"},
        {"VARIANT not by reference", plainVariant, VT_I4, "BADVARTYPE"},
        {"array of EMPTY", emptyArray, VT_I4, "BADVARTYPE"},
        {"record", record, VT_I4, "BADVARTYPE"},
        {"vector flag", vector, VT_I4, "BADVARTYPE"},
        {"target VARIANT", I4(1), VT_VARIANT, "BADVARTYPE"},
        {"target by reference", I4(1), VT_BYREF | VT_I4, "BADVARTYPE"},
        {"target VOID", I4(1), VT_VOID, "BADVARTYPE"},
        {"target LPWSTR", I4(1), VT_LPWSTR, "BADVARTYPE"},
        {"target 0x50", I4(1), 0x50, "BADVARTYPE"},
    });
    Variant dest;
    VARIANT source = I4(1);
    EXPECT_EQ(E_INVALIDARG, VariantChangeType(nullptr, &source, 0, VT_I4));
    EXPECT_EQ(E_INVALIDARG, VariantChangeType(dest.get(), nullptr, 0, VT_I4));
    VARIANT badDest = Scalar(0x0F);
    EXPECT_EQ(DISP_E_BADVARTYPE, VariantChangeType(&badDest, &source, 0, VT_I4));
    EXPECT_EQ(0x0F, badDest.vt);
}

// ---------------------------------------------------------------------------------------------
// Objects

TEST(ChangeTypeObjectSource, UsesTheValuePropertyUnlessToldNotTo)
{
    // An object source is read through Invoke of DISPID_VALUE as a property get, with no
    // arguments, IID_NULL and LOCALE_USER_DEFAULT. Each conversion invokes once, so three
    // conversions give three calls. VARIANT_NOVALUEPROP skips the call and gives a type mismatch.
    // A final count of 0 shows that every reference taken was released.
    ValueObject object;
    SetString(*object.value, u"7");
    VARIANT dispatch = Scalar(VT_DISPATCH);
    dispatch.pdispVal = &object;

    EXPECT_EQ("I4:7", Convert(dispatch, VT_I4));
    EXPECT_EQ(DISPID_VALUE, object.lastMember);
    EXPECT_EQ(DISPATCH_PROPERTYGET, object.lastFlags);
    EXPECT_TRUE(object.lastRiidNull);
    EXPECT_EQ(0u, object.lastArgumentCount);
    EXPECT_EQ(LOCALE_USER_DEFAULT, object.lastLcid);

    EXPECT_EQ("BSTR:7", Convert(dispatch, VT_BSTR));
    EXPECT_EQ("BOOL:-1", Convert(dispatch, VT_BOOL));
    EXPECT_EQ(3, object.invocations.load());

    EXPECT_EQ("TYPEMISMATCH", Convert(dispatch, VT_I4, VARIANT_NOVALUEPROP));
    EXPECT_EQ(3, object.invocations.load());
    EXPECT_EQ(0u, object.References());
}

TEST(ChangeTypeObjectSource, PassesTheLocaleAndFailuresOfTheValueProperty)
{
    ValueObject object;
    object.value->vt = VT_R8;
    object.value->dblVal = 2.5;
    VARIANT dispatch = Scalar(VT_DISPATCH);
    dispatch.pdispVal = &object;
    Variant dest;

    // VariantChangeTypeEx passes its locale on to Invoke, and 2.5 rounds to 2. A failing Invoke's
    // HRESULT comes back unchanged.
    EXPECT_EQ(S_OK, VariantChangeTypeEx(dest.get(), &dispatch, 0x0409, 0, VT_I2));
    EXPECT_EQ("I2:2", Describe(*dest));
    EXPECT_EQ(0x0409u, object.lastLcid);

    object.failure = DISP_E_MEMBERNOTFOUND;
    EXPECT_EQ("MEMBERNOTFOUND", Convert(dispatch, VT_I4));
    EXPECT_EQ(0u, object.References());
}

TEST(ChangeTypeObjectSource, AnUnknownIsAskedForItsDispatchInterface)
{
    // A VT_UNKNOWN source is asked for IDispatch. Without it, numeric targets give a type mismatch
    // but a DISPATCH target gives NOINTERFACE. A null DISPATCH converts only to a null UNKNOWN. 11
    // fits UI1.
    ValueObject dispatchable;
    dispatchable.value->vt = VT_I4;
    dispatchable.value->lVal = 11;
    CountingUnknown plain;
    VARIANT viaUnknown = Scalar(VT_UNKNOWN);
    viaUnknown.punkVal = &dispatchable;
    VARIANT plainUnknown = Scalar(VT_UNKNOWN);
    plainUnknown.punkVal = &plain;
    VARIANT nullDispatch = Scalar(VT_DISPATCH);

    CheckValues({
        {"UNKNOWN with IDispatch", viaUnknown, VT_UI1, "UI1:11"},
        {"UNKNOWN without IDispatch", plainUnknown, VT_I4, "TYPEMISMATCH"},
        {"null DISPATCH", nullDispatch, VT_I4, "TYPEMISMATCH"},
        {"null DISPATCH to UNKNOWN", nullDispatch, VT_UNKNOWN, "UNKNOWN:null"},
        {"UNKNOWN without IDispatch to DISPATCH", plainUnknown, VT_DISPATCH, "NOINTERFACE"},
        {"UNKNOWN with IDispatch to DISPATCH", viaUnknown, VT_DISPATCH, "DISPATCH:object"},
        {"UNKNOWN to UNKNOWN", plainUnknown, VT_UNKNOWN, "UNKNOWN:object"},
        {"I4 to DISPATCH", I4(1), VT_DISPATCH, "TYPEMISMATCH"},
    });
    EXPECT_EQ(0u, dispatchable.References());
    EXPECT_EQ(0u, plain.References());
}

TEST(ChangeTypeObjectSource, AValuePropertyHoldingAnObjectIsNotFollowed)
{
    // A value property that returns an object is not invoked again, so inner is never called. The
    // AddRef gives outer.value the reference it releases when cleared. A count of 1 afterwards
    // shows the conversion released the copy it received.
    ValueObject inner, outer;  // outer holds inner, so it goes first
    inner.value->vt = VT_I4;
    inner.value->lVal = 1;
    outer.value->vt = VT_DISPATCH;
    outer.value->pdispVal = &inner;
    inner.AddRef();
    VARIANT dispatch = Scalar(VT_DISPATCH);
    dispatch.pdispVal = &outer;

    EXPECT_EQ("TYPEMISMATCH", Convert(dispatch, VT_I4));

    EXPECT_EQ(0, inner.invocations.load());
    EXPECT_EQ(1u, inner.References());  // held by outer.value only
}

}  // namespace
