// The library's constants (default parameter values, enumeration members) as VARIANTs.
#pragma once

#include "automation/typelib/format/format.h"
#include "automation/variant.h"

namespace platform::typelib {

// A new VARIANT holding the constant (a BSTR is allocated); false when memory runs out.
[[nodiscard]] bool ValueToVariant(const format::Value& value, VARIANT* out);

}  // namespace platform::typelib
