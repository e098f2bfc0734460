// The system services the window area relies on, each wrapped once.
#pragma once

#include "base/types.h"

namespace platform::window {

// The calling thread's system thread id (the same number the kernel area reports).
[[nodiscard]] DWORD CurrentThreadId();
[[nodiscard]] DWORD CurrentProcessId();
// The tick count (GetTickCount): MSG::time and the time a TIMERPROC receives.
[[nodiscard]] DWORD MessageTime();

}  // namespace platform::window
