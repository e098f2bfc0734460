// Reporting a failure through the calling thread's last-error value.
#pragma once

#include "base/types.h"

namespace platform::window {

// Sets the calling thread's last error (what GetLastError returns).
void SetError(DWORD error);

}  // namespace platform::window
