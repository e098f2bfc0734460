// Helpers of the automation layer shared by the VARIANT and SAFEARRAY code: which tags are valid,
// how large a value of each type is, shallow views through references, deep copies, and an owning
// VARIANT for C++ code.
#pragma once

#include "automation/dispatch_arguments.h"
#include "automation/variant.h"

namespace platform::automation {

// Whether vt is a tag a VARIANT may carry: a base type this layer knows, optionally with VT_ARRAY
// and/or VT_BYREF. VT_EMPTY and VT_NULL only alone, VT_VARIANT only by reference or as array
// elements. Records (VT_RECORD) are not supported by this layer.
[[nodiscard]] bool IsValidVariantType(VARTYPE vt);

// Whether vt can be an element type of a SAFEARRAY made here; also the value types a member of a
// type description may take or return.
[[nodiscard]] bool IsArrayElementType(VARTYPE vt);

// Bytes that one value of base type vt occupies (in a SAFEARRAY or behind a VT_BYREF pointer);
// 0 for types without a fixed size.
[[nodiscard]] ULONG ValueSize(VARTYPE vt);

// Fills `view` with the value `source` refers to, without taking ownership of anything: a
// VT_BYREF tag is followed (through at most one VT_BYREF | VT_VARIANT), anything else is copied
// bit for bit. E_INVALIDARG for a null reference or a reference to a variant reference.
[[nodiscard]] HRESULT Dereference(const VARIANT& source, VARIANT& view);

// Makes `copy` (whose previous content is ignored) an owning deep copy of `source`. A reference
// stays a reference. On failure `copy` is VT_EMPTY.
[[nodiscard]] HRESULT DeepCopy(const VARIANT& source, VARIANT& copy);

}  // namespace platform::automation
