// SetTimer and KillTimer. Timers live in the queue of the thread that sets them; a window timer
// can only be set by the window's owner thread.
#include "window/display_notify.h"
#include "kernel/kernel.h"
#include "window/system_calls.h"

using namespace platform;
using namespace platform::window;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC timerProc)
{
    auto state = LockState();
    if (hwnd) {
        const Window* window = state->windows.Find(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (window->ownerThread != CurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    ThreadQueue& queue = CurrentQueue(state);
    const UINT_PTR timerId = queue.SetTimer(hwnd, id, elapseMs, timerProc, ThreadQueue::Clock::now());
    // A thread waiting in the display back end must learn of its new deadline.
    WakeThread(state, queue);
    return timerId;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    auto state = LockState();
    if (hwnd && !state->windows.Find(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!CurrentQueue(state).KillTimer(hwnd, id)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
