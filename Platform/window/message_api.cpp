// SendMessageA, PostMessageA, PostThreadMessageA and PostQuitMessage.
#include "window/delivery.h"
#include "window/display_notify.h"
#include "kernel/kernel.h"
#include "window/system_calls.h"

using namespace platform;
using namespace platform::window;

namespace {

// Stamps the message with MessageTime and queues it; when Post refuses it, the call fails with
// ERROR_NOT_ENOUGH_QUOTA and no thread is woken.
BOOL PostTo(LockedState& state, ThreadQueue& queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!queue.Post(MSG {hwnd, message, wParam, lParam, MessageTime(), {}})) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    // Only after queuing: WakeThread signals the condition variable and then the back end, so a
    // reader blocked in either looks at its queue again.
    WakeThread(state, queue);
    return TRUE;
}

}  // namespace

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto state = LockState();
    const Window* window = state->windows.Find(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Owner thread 0 marks the desktop window: a send to it answers 0 without setting an error.
    if (window->ownerThread == 0)  // the desktop window has no procedure here
        return 0;
    if (window->ownerThread == CurrentThreadId())
        return CallProcedure(state, hwnd, message, wParam, lParam);
    return SendToOtherThread(state, hwnd, message, wParam, lParam);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto state = LockState();
    // A null window posts a thread message to the caller's own queue.
    if (!hwnd)
        return PostTo(state, CurrentQueue(state), nullptr, message, wParam, lParam);
    const Window* window = state->windows.Find(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ThreadQueue* queue = state->FindQueue(window->ownerThread);
    if (!queue) {  // the desktop window has no queue here
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return PostTo(state, *queue, hwnd, message, wParam, lParam);
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto state = LockState();
    ThreadQueue* queue = state->FindQueue(threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return PostTo(state, *queue, nullptr, message, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
    auto state = LockState();
    ThreadQueue& queue = CurrentQueue(state);
    // The quit flag is set under the lock, then the thread is woken so that a blocked reader finds
    // WM_QUIT.
    queue.PostQuit(exitCode);
    WakeThread(state, queue);
}
