// Threads that run a module's code: each holds a lock on the module (ThisModule()) from its launch
// until its body has returned, so the module's DllCanUnloadNow answers S_FALSE while any of them
// still runs.
//
// Hazard, as for every module thread: after the unlock only the return into the platform's thread
// code remains, so the window in which the module could be freed under it is a few instructions.
#pragma once

#include <functional>
#include <utility>

#include "atl/module.h"
#include "kernel/launch_thread.h"

namespace platform::atl {

// Runs `body` on a new detached thread (kernel/launch_thread.h) that keeps the module locked while
// it runs. False when the thread cannot be created (the last error says why); the body then never
// runs and the module is not left locked.
[[nodiscard]] inline bool LaunchModuleThread(std::function<void()> body)
{
    ThisModule().Lock();
    const bool launched = kernel::LaunchThread([body = std::move(body)]() mutable {
        body();
        body = nullptr;  // what the body holds goes while the module is still locked
        ThisModule().Unlock();
    });
    if (!launched) {
        const DWORD error = GetLastError();
        ThisModule().Unlock();
        SetLastError(error);
    }
    return launched;
}

}  // namespace platform::atl
