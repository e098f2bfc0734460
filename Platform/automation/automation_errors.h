// Status codes of the automation layer: dispatch (DISP_E_*) and type library (TYPE_E_*) failures.
// They are rows of the platform's one list of codes (base/result_codes.h), defined in base/errors.h.
#pragma once

#include "base/errors.h"
