// The words flx-regsvr prints for a status code or a system error code: the code's sentence from
// the platform's list of codes (base/result_codes.h), preferring the self-registration meaning of
// a number that two families share.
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
