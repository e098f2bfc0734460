// Threads that run the module's code: each holds a lock on the module from its creation until its
// routine has returned, so DllCanUnloadNow answers S_FALSE while any of them still runs.
//
// Hazard, as for every module thread: after the unlock only the return into the platform's thread
// code remains, so the window in which the module could be freed under it is a few instructions.
#pragma once

#include "base/types.h"
#include "kernel/kernel.h"

namespace framelynx {

// Runs `routine(parameter)` on a new thread whose handle is closed at once. False when the thread
// cannot be created (the last error says why); the routine then never runs.
[[nodiscard]] bool StartModuleThread(LPTHREAD_START_ROUTINE routine, void* parameter);

}  // namespace framelynx
