// The automation layer in one include: BSTR, VARIANT and its conversions, SAFEARRAY, IDispatch
// and error objects. Type libraries are declared in automation/typelib/typelib.h.
#pragma once

#include "automation/automation_errors.h"
#include "automation/automation_types.h"
#include "automation/bstr.h"
#include "automation/dispatch.h"
#include "automation/error_info.h"
#include "automation/safearray.h"
#include "automation/variant.h"
