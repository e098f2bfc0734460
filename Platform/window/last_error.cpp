/*
 * Forwards window-area failures to the kernel's per-thread last-error value.
 */
#include "window/last_error.h"

#include "kernel/kernel.h"

namespace platform::window {

void SetError(DWORD error)
{
    ::SetLastError(error);
}

}  // namespace platform::window
