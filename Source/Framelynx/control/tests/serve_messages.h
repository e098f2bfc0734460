// Waiting in a single-threaded apartment: serves the thread's messages (the calls other threads
// send to it included) until a condition holds or a deadline passes. For the host tests and the
// host benchmark.
#pragma once

#include <functional>

#include "kernel/kernel.h"
#include "window/window.h"

namespace framelynx::testing {

// Serves messages until `done` holds or `timeoutMs` has passed; whether `done` held. A timer
// wakes the wait every `wakeMs`, so the deadline is kept and `done` looked at even when nothing
// arrives.
inline bool ServeUntil(const std::function<bool()>& done, DWORD timeoutMs, UINT wakeMs = 10)
{
    UINT_PTR timer = SetTimer(nullptr, 0, wakeMs, nullptr);
    DWORD begin = GetTickCount();
    bool held = done();
    while (!held && static_cast<DWORD>(GetTickCount() - begin) < timeoutMs) {
        MSG message;
        if (GetMessageA(&message, nullptr, 0, 0) <= 0)
            break;
        DispatchMessageA(&message);
        held = done();
    }
    KillTimer(nullptr, timer);
    return held;
}

}  // namespace framelynx::testing
