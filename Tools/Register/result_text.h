// The words flx-regsvr prints for a status code: a table of the codes that registration commonly
// ends with, and the system error text for any other code of the system facility.
#pragma once

#include <string>

#include "base/types.h"

namespace regsvr {

// "0x80070005 (access denied)"; a code outside the table is given by its number alone, or as
// "system error N" for one made from a system error code.
[[nodiscard]] std::string ResultText(HRESULT result);

// "126 (the module or one it needs was not found)" for a system error code from the loader.
[[nodiscard]] std::string SystemErrorText(DWORD error);

}  // namespace regsvr
