// Serving the test thread's messages while waiting for a condition, up to a deadline: windows of
// the thread (a player's frames, a dialog's timer) do their work meanwhile.
#pragma once

#include <chrono>
#include <functional>

#include "window/window.h"

namespace corvale::testing {

// Serves messages until `done` answers true or `timeoutMs` has passed; returns `done`'s last answer.
inline bool ServeUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const UINT_PTR timer = SetTimer(nullptr, 0, 5, nullptr);  // wakes the wait below
    bool answer = done();
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        MSG message;
        if (GetMessageA(&message, nullptr, 0, 0) > 0)
            DispatchMessageA(&message);
        answer = done();
    }
    KillTimer(nullptr, timer);
    return answer;
}

// Serves messages for `ms` milliseconds.
inline void ServeFor(int ms)
{
    ServeUntil([] { return false; }, ms);
}

}  // namespace corvale::testing
