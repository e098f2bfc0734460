// Numeric conversions of VariantChangeType (see numeric_coercion.h).
#include "automation/numeric_coercion.h"

#include <cmath>
#include <cstdint>

#include "automation/bstr_internal.h"
#include "automation/date_text.h"
#include "automation/number_text.h"

namespace platform::automation {
namespace {

// The bounds are __int128 so that INT64_MIN and UINT64_MAX both fit, and ToInteger can form max +
// 1 without overflow.
struct IntegerRange {
    __int128 min;
    __int128 max;
};

// VT_INT and VT_UINT share the 32-bit ranges of VT_I4 and VT_UI4; any other type returns false and
// leaves range untouched.
bool IntegerRangeOf(VARTYPE vt, IntegerRange& range)
{
    switch (vt) {
    case VT_I1:
        range = {INT8_MIN, INT8_MAX};
        return true;
    case VT_UI1:
        range = {0, UINT8_MAX};
        return true;
    case VT_I2:
        range = {INT16_MIN, INT16_MAX};
        return true;
    case VT_UI2:
        range = {0, UINT16_MAX};
        return true;
    case VT_I4:
    case VT_INT:
        range = {INT32_MIN, INT32_MAX};
        return true;
    case VT_UI4:
    case VT_UINT:
        range = {0, UINT32_MAX};
        return true;
    case VT_I8:
        range = {INT64_MIN, INT64_MAX};
        return true;
    case VT_UI8:
        range = {0, UINT64_MAX};
        return true;
    default:
        return false;
    }
}

void StoreInteger(VARTYPE vt, __int128 value, VARIANT& result)
{
    // Zeroes all 64 bits of llVal first, so for the narrower types the bytes above the stored
    // member are zero: VT_I1 -1 stores 0xFF followed by zeros.
    result.llVal = 0;
    switch (vt) {
    case VT_I1:
        // These casts do not truncate, because ToInteger has already checked value against the
        // range of vt.
        result.cVal = static_cast<CHAR>(value);
        break;
    case VT_UI1:
        result.bVal = static_cast<BYTE>(value);
        break;
    case VT_I2:
        result.iVal = static_cast<SHORT>(value);
        break;
    case VT_UI2:
        result.uiVal = static_cast<USHORT>(value);
        break;
    case VT_I4:
    case VT_INT:
        result.lVal = static_cast<LONG>(value);
        break;
    case VT_UI4:
    case VT_UINT:
        result.ulVal = static_cast<ULONG>(value);
        break;
    case VT_I8:
        result.llVal = static_cast<LONGLONG>(value);
        break;
    case VT_UI8:
        result.ullVal = static_cast<ULONGLONG>(value);
        break;
    default:
        break;
    }
    result.vt = vt;
}

// Half to even, independent of the floating-point rounding mode.
double RoundHalfEven(double value)
{
    // For an exact half, rounding value / 2 and doubling picks the even neighbour: 2.5 gives
    // round(1.25) = 1, so 2; 3.5 gives 4; -2.5 gives -2. Other values keep std::round.
    const double rounded = std::round(value);  // halves away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return rounded;
}

HRESULT ToInteger(const Numeric& numeric, VARTYPE vt, VARIANT& result)
{
    IntegerRange range {};
    // The result is ignored because NumericTo calls this only after IntegerRangeOf(vt) has
    // succeeded.
    static_cast<void>(IntegerRangeOf(vt, range));
    __int128 value;
    if (numeric.isReal) {
        // The negated comparison below also rejects NaN, for which every comparison is false, as
        // well as both infinities.
        const double rounded = RoundHalfEven(numeric.real);
        // Both bounds are exact doubles: the minimum, and the maximum plus one (a power of two).
        if (!(rounded >= static_cast<double>(range.min) && rounded < static_cast<double>(range.max + 1)))
            return DISP_E_OVERFLOW;
        value = static_cast<__int128>(rounded);
    } else {
        // Exact values round half to even through DecimalNumber ("2.5" gives 2, "-1.5" gives -2),
        // and only overflow past 38 digits is caught here; the range of vt is checked below.
        const RoundedInteger rounded = numeric.exact.RoundToInteger();
        if (rounded.overflow)
            return DISP_E_OVERFLOW;
        value = rounded.negative ? -static_cast<__int128>(rounded.magnitude) : static_cast<__int128>(rounded.magnitude);
    }
    // 255.5 to VT_UI1 rounds to the even 256 and fails here, while 254.5 becomes 254.
    if (value < range.min || value > range.max)
        return DISP_E_OVERFLOW;
    StoreInteger(vt, value, result);
    return S_OK;
}

HRESULT ToDouble(const Numeric& numeric, double& value)
{
    if (numeric.isReal) {
        value = numeric.real;
        return S_OK;
    }
    return numeric.exact.ToDouble(value) ? S_OK : DISP_E_OVERFLOW;
}

HRESULT ToReal(const Numeric& numeric, VARTYPE vt, VARIANT& result)
{
    if (vt == VT_R4) {
        float value;
        if (numeric.isReal) {
            // Narrowing a finite double beyond float's range gives infinity, which is reported as
            // overflow; an infinite source stays infinite, and NaN passes through.
            value = static_cast<float>(numeric.real);
            if (std::isinf(value) && !std::isinf(numeric.real))
                return DISP_E_OVERFLOW;
        } else if (!numeric.exact.ToFloat(value)) {
            return DISP_E_OVERFLOW;
        }
        // Zeroes the 64 bits first so the union's upper half beside the 4-byte float is zero.
        result.llVal = 0;
        result.fltVal = value;
        result.vt = VT_R4;
        return S_OK;
    }
    double value;
    FLX_RETURN_IF_FAILED(ToDouble(numeric, value));
    // A date is a double as well, but it must also pass IsValidDate.
    if (vt == VT_DATE && !IsValidDate(value))
        return DISP_E_OVERFLOW;
    result.dblVal = value;
    result.vt = vt;
    return S_OK;
}

// The exact form of a numeric value; doubles by their printed digits. False for NaN and infinity.
bool ExactOf(const Numeric& numeric, DecimalNumber& exact)
{
    // Doubles go through FromDouble with realDigits (15 or 7), so 0.1 becomes exactly 0.1, not its
    // binary value 0.1000000000000000055…, before currency or DECIMAL rounding.
    if (!numeric.isReal) {
        exact = numeric.exact;
        return true;
    }
    if (!std::isfinite(numeric.real))
        return false;
    exact = DecimalNumber::FromDouble(numeric.real, numeric.realDigits);
    return true;
}

HRESULT ToCurrency(const Numeric& numeric, VARIANT& result)
{
    DecimalNumber exact;
    if (!ExactOf(numeric, exact))
        return DISP_E_OVERFLOW;
    // Currency is a whole count of ten-thousandths: shift 4 turns 1.23456 into 12345.6, which
    // rounds half to even to 12346.
    const RoundedInteger rounded = exact.RoundToInteger(4);
    if (rounded.overflow)
        return DISP_E_OVERFLOW;
    const __int128 value =
        rounded.negative ? -static_cast<__int128>(rounded.magnitude) : static_cast<__int128>(rounded.magnitude);
    // RoundToInteger allows up to 38 digits, so the 64-bit range of currency is checked here.
    if (value < INT64_MIN || value > INT64_MAX)
        return DISP_E_OVERFLOW;
    result.cyVal.int64 = static_cast<LONGLONG>(value);
    result.vt = VT_CY;
    return S_OK;
}

HRESULT ToDecimal(const Numeric& numeric, VARIANT& result)
{
    DecimalNumber exact;
    DECIMAL value;
    // NaN, infinity and an integer part beyond 96 bits all give DISP_E_OVERFLOW.
    if (!ExactOf(numeric, exact) || !exact.ToDecimal(value))
        return DISP_E_OVERFLOW;
    result.decVal = value;
    result.vt = VT_DECIMAL;  // after the DECIMAL, whose reserved word shares the tag's place
    return S_OK;
}

HRESULT ToBool(const Numeric& numeric, VARIANT& result)
{
    // Any non-zero value becomes VARIANT_TRUE, including NaN, which compares unequal to zero.
    const bool nonZero = numeric.isReal ? numeric.real != 0.0 : !numeric.exact.IsZero();
    result.llVal = 0;
    result.boolVal = nonZero ? VARIANT_TRUE : VARIANT_FALSE;
    result.vt = VT_BOOL;
    return S_OK;
}

}  // namespace

HRESULT NumericOf(const VARIANT& value, Numeric& numeric)
{
    // Each helper fills numeric and returns S_OK, so every case below can return its result
    // directly.
    const auto exact = [&numeric](bool negative, Magnitude magnitude, int scale = 0) {
        numeric.exact = DecimalNumber::FromInteger(negative, magnitude, scale);
        return S_OK;
    };
    // Negates through uint64_t so that the magnitude 2^63 of INT64_MIN is formed without signed
    // overflow.
    const auto signedExact = [&exact](int64_t v) { return exact(v < 0, v < 0 ? 0 - static_cast<uint64_t>(v) : v); };
    const auto real = [&numeric](double v, int digits) {
        numeric.isReal = true;
        numeric.real = v;
        numeric.realDigits = digits;
        return S_OK;
    };
    switch (value.vt) {
    case VT_EMPTY:
        return exact(false, 0);
    case VT_I1:
        return signedExact(value.cVal);
    case VT_I2:
        return signedExact(value.iVal);
    case VT_I4:
    case VT_INT:
        return signedExact(value.lVal);
    case VT_I8:
        return signedExact(value.llVal);
    case VT_UI1:
        return exact(false, value.bVal);
    case VT_UI2:
        return exact(false, value.uiVal);
    case VT_UI4:
    case VT_UINT:
        return exact(false, value.ulVal);
    case VT_UI8:
        return exact(false, value.ullVal);
    case VT_BOOL:
        // VARIANT_TRUE is -1, so true becomes -1 and false becomes 0.
        return signedExact(value.boolVal);
    case VT_CY:
        // Currency counts units of 1/10000, hence scale 4: an int64 of 12345 is 1.2345.
        return exact(value.cyVal.int64 < 0,
                     value.cyVal.int64 < 0 ? 0 - static_cast<uint64_t>(value.cyVal.int64) : value.cyVal.int64, 4);
    case VT_DECIMAL:
        // A scale above DECIMAL_MAX_SCALE or a sign byte other than 0 and DECIMAL_NEG is refused
        // before the value is used.
        if (!IsValidDecimal(value.decVal))
            return E_INVALIDARG;
        return exact(value.decVal.sign != 0, DecimalMagnitude(value.decVal), value.decVal.scale);
    case VT_R4:
        // Floats keep kFloatDigits, so ExactOf later reads them back at float precision rather
        // than double's.
        return real(value.fltVal, kFloatDigits);
    case VT_R8:
        return real(value.dblVal, kDoubleDigits);
    case VT_DATE:
        return real(value.date, kDoubleDigits);
    case VT_BSTR:
        // Strings use the shared parser, whose DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW is returned
        // unchanged.
        return ParseNumber(BstrView(value.bstrVal), numeric.exact);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT NumericTo(const Numeric& numeric, VARTYPE vt, VARIANT& result)
{
    // Floating targets, currency, DECIMAL and bool are handled first; any other target must be an
    // integer type, or the result is DISP_E_TYPEMISMATCH (VT_BSTR, for one).
    switch (vt) {
    case VT_R4:
    case VT_R8:
    case VT_DATE:
        return ToReal(numeric, vt, result);
    case VT_CY:
        return ToCurrency(numeric, result);
    case VT_DECIMAL:
        return ToDecimal(numeric, result);
    case VT_BOOL:
        return ToBool(numeric, result);
    default:
        break;
    }
    IntegerRange range;
    // This lookup only decides whether vt is an integer type; ToInteger looks the range up again.
    if (IntegerRangeOf(vt, range))
        return ToInteger(numeric, vt, result);
    return DISP_E_TYPEMISMATCH;
}

}  // namespace platform::automation
