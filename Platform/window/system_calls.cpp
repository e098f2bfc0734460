/*
 * Wraps gettid, getpid and the kernel area's GetTickCount, casting each result to the DWORD that
 * window messages carry.
 */
#include "window/system_calls.h"

#include <unistd.h>

#include "kernel/kernel.h"

namespace platform::window {

DWORD CurrentThreadId()
{
    // gettid cannot fail.
    return static_cast<DWORD>(::gettid());
}

DWORD CurrentProcessId()
{
    return static_cast<DWORD>(::getpid());
}

DWORD MessageTime()
{
    return ::GetTickCount();
}

}  // namespace platform::window
