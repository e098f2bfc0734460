// The calling thread's last error: the system error code a public function reports when it fails.
// One value per thread, ERROR_SUCCESS until a function sets it. kernel/kernel.h offers these with
// the other kernel functions; the lowest areas (code pages) use this header directly.
#pragma once

#include "base/types.h"

PLATFORM_API DWORD GetLastError();
PLATFORM_API void SetLastError(DWORD error);
