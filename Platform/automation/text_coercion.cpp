// Text conversions of VariantChangeType (see text_coercion.h).
#include "automation/text_coercion.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/bstr_internal.h"
#include "automation/date_text.h"
#include "automation/number_text.h"
#include "automation/numeric_coercion.h"

namespace platform::automation {
namespace {

// Only text is folded to lower case, so word must already be lower-case ASCII. Any non-ASCII
// character never matches. Lengths must be equal, so "TRUE" matches "true" but "truer" does not.
bool EqualsIgnoringAsciiCase(std::u16string_view text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(word[i]))
            return false;
    }
    return true;
}

// Each char is widened to a single char16_t. vt is set only after allocation succeeds, so a
// failure leaves result's tag as it was.
HRESULT StoreText(const std::string& text, VARIANT& result)
{
    const std::u16string wide(text.begin(), text.end());  // the printers write ASCII only
    result.bstrVal = AllocateBstr(wide);
    if (result.bstrVal == nullptr)
        return E_OUTOFMEMORY;
    result.vt = VT_BSTR;
    return S_OK;
}

}  // namespace

HRESULT ToString(const VARIANT& value, USHORT flags, VARIANT& result)
{
    switch (value.vt) {
    case VT_EMPTY:
        return StoreText("", result);
    case VT_I1:
        return StoreText(std::to_string(static_cast<int>(value.cVal)), result);
    case VT_UI1:
        return StoreText(std::to_string(static_cast<unsigned>(value.bVal)), result);
    case VT_I2:
        return StoreText(std::to_string(static_cast<int>(value.iVal)), result);
    case VT_UI2:
        return StoreText(std::to_string(static_cast<unsigned>(value.uiVal)), result);
    case VT_I4:
    case VT_INT:
        return StoreText(std::to_string(value.lVal), result);
    case VT_UI4:
    case VT_UINT:
        return StoreText(std::to_string(value.ulVal), result);
    case VT_I8:
        return StoreText(std::to_string(static_cast<long long>(value.llVal)), result);
    case VT_UI8:
        return StoreText(std::to_string(static_cast<unsigned long long>(value.ullVal)), result);
    case VT_R4:
        return StoreText(FormatFloat(value.fltVal), result);
    case VT_R8:
        return StoreText(FormatDouble(value.dblVal), result);
    case VT_CY: {
        // CY holds the value times 10000, hence scale 4. The magnitude is negated in unsigned
        // arithmetic, so the most negative int64 does not overflow.
        const LONGLONG cy = value.cyVal.int64;
        return StoreText(FormatScaled(cy < 0, cy < 0 ? 0 - static_cast<uint64_t>(cy) : static_cast<uint64_t>(cy), 4),
                         result);
    }
    case VT_DECIMAL:
        // Malformed decimals are refused before they reach the formatter.
        if (!IsValidDecimal(value.decVal))
            return E_INVALIDARG;
        return StoreText(FormatScaled(value.decVal.sign != 0, DecimalMagnitude(value.decVal), value.decVal.scale),
                         result);
    case VT_DATE: {
        std::string text;
        const HRESULT hr = FormatDate(value.date, text);
        return FAILED(hr) ? hr : StoreText(text, result);
    }
    case VT_BOOL:
        // Either flag gives the English words. Otherwise the raw value prints, so VARIANT_TRUE
        // becomes "-1".
        if ((flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) != 0)
            return StoreText(value.boolVal != 0 ? "True" : "False", result);
        return StoreText(std::to_string(static_cast<int>(value.boolVal)), result);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// The trimmed text is matched against the two words ignoring case. Anything else is parsed as a
// number and converted to BOOL, where non-zero is true.
HRESULT StringToBool(BSTR text, VARIANT& result)
{
    const std::u16string_view word = TrimBlanks(BstrView(text));
    if (EqualsIgnoringAsciiCase(word, "true") || EqualsIgnoringAsciiCase(word, "false")) {
        // Zeroing the wider member first leaves the union bytes beyond the two-byte boolVal at
        // zero.
        result.llVal = 0;
        result.boolVal = EqualsIgnoringAsciiCase(word, "true") ? VARIANT_TRUE : VARIANT_FALSE;
        result.vt = VT_BOOL;
        return S_OK;
    }
    Numeric numeric;
    FLX_RETURN_IF_FAILED(ParseNumber(BstrView(text), numeric.exact));
    return NumericTo(numeric, VT_BOOL, result);
}

HRESULT StringToDate(BSTR text, VARIANT& result)
{
    DATE value;
    // result is written only after the parse succeeds.
    FLX_RETURN_IF_FAILED(ParseDate(BstrView(text), value));
    result.date = value;
    result.vt = VT_DATE;
    return S_OK;
}

}  // namespace platform::automation
