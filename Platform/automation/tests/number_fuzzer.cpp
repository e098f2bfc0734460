// Fuzzes the string-to-number coercion: a BSTR made from the input is converted to every numeric
// type, DATE and BOOL. Besides the sanitizers' checks, the results must agree with each other:
// only the three expected outcomes, a value that fits a narrower integer type converts to it with
// the same value, and a converted integer prints and reads back unchanged.
//
// Input: a first byte of 0xFF makes the rest UTF-16 code units (little-endian); otherwise every
// byte is one character (Latin-1), which keeps the seed corpus readable.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "automation/automation.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

BSTR MakeString(const uint8_t* data, size_t size)
{
    std::u16string text;
    if (size > 0 && data[0] == 0xFF) {
        for (size_t i = 1; i + 1 < size; i += 2)
            text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    } else {
        for (size_t i = 0; i < size; ++i)
            text += static_cast<char16_t>(data[i]);
    }
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

struct Outcome {
    HRESULT hr;
    VARIANT value;
};

Outcome Convert(const VARIANT& source, VARTYPE vt)
{
    Outcome outcome;
    VariantInit(&outcome.value);
    outcome.hr = VariantChangeType(&outcome.value, &source, 0, vt);
    Check(outcome.hr == S_OK || outcome.hr == DISP_E_TYPEMISMATCH || outcome.hr == DISP_E_OVERFLOW);
    Check(FAILED(outcome.hr) ? outcome.value.vt == VT_EMPTY : outcome.value.vt == vt);
    return outcome;
}

// An integer converts to text and back to the same value.
void CheckPrintsAndReadsBack(const VARIANT& value)
{
    VARIANT text, back;
    VariantInit(&text);
    VariantInit(&back);
    Check(VariantChangeType(&text, &value, 0, VT_BSTR) == S_OK);
    Check(VariantChangeType(&back, &text, 0, value.vt) == S_OK);
    Check(back.llVal == value.llVal);
    Check(VariantClear(&text) == S_OK);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    VARIANT source;
    source.vt = VT_BSTR;
    source.bstrVal = MakeString(data, size);
    if (source.bstrVal == nullptr)
        return 0;

    const VARTYPE targets[] = {VT_I1,  VT_I2,   VT_I4, VT_I8, VT_UI1, VT_UI2,     VT_UI4,  VT_UI8,
                               VT_INT, VT_UINT, VT_R4, VT_R8, VT_CY,  VT_DECIMAL, VT_DATE, VT_BOOL};
    Outcome outcomes[sizeof(targets) / sizeof(targets[0])];
    for (size_t i = 0; i < sizeof(targets) / sizeof(targets[0]); ++i)
        outcomes[i] = Convert(source, targets[i]);
    const Outcome& i8 = outcomes[3];
    const Outcome& i4 = outcomes[2];
    const Outcome& r8 = outcomes[11];
    const Outcome& boolean = outcomes[15];

    // Whatever reads as a number of one type reads as a number of all of them.
    const bool isNumber = i8.hr != DISP_E_TYPEMISMATCH;
    for (size_t i = 0; i < 14; ++i)
        Check((outcomes[i].hr != DISP_E_TYPEMISMATCH) == isNumber);
    if (isNumber)
        Check(boolean.hr != DISP_E_TYPEMISMATCH);
    if (i8.hr == S_OK && i8.value.llVal >= INT32_MIN && i8.value.llVal <= INT32_MAX) {
        Check(i4.hr == S_OK && i4.value.lVal == i8.value.llVal);
        Check(r8.hr == S_OK);
        CheckPrintsAndReadsBack(i4.value);
    }
    if (i8.hr == S_OK)
        CheckPrintsAndReadsBack(i8.value);
    if (boolean.hr == S_OK && i8.hr == S_OK && i8.value.llVal != 0)
        Check(boolean.value.boolVal == VARIANT_TRUE);

    for (Outcome& outcome : outcomes)
        Check(VariantClear(&outcome.value) == S_OK);
    Check(VariantClear(&source) == S_OK);
    return 0;
}
