// Text conversions of VariantChangeType: values printed into BSTRs, and the string readings that
// are not plain numbers (BOOL words, dates).
//
// Numbers print in the shortest form that reads back at their type's precision (number_text.h);
// BOOL prints as "-1" / "0", or "True" / "False" with VARIANT_ALPHABOOL or VARIANT_LOCALBOOL, and
// reads from "True" / "False" in any case or from any number (non-zero is true); dates print and
// read as date_text.h describes.
#pragma once

#include "automation/variant.h"

namespace platform::automation {

// value (not a reference, not an object) as a new BSTR in result; DISP_E_TYPEMISMATCH for
// types without a text form (ERROR, NULL, arrays).
[[nodiscard]] HRESULT ToString(const VARIANT& value, USHORT flags, VARIANT& result);
[[nodiscard]] HRESULT StringToBool(BSTR text, VARIANT& result);
[[nodiscard]] HRESULT StringToDate(BSTR text, VARIANT& result);

}  // namespace platform::automation
