// Destroying windows: on request (DestroyWindow, DefWindowProcA's WM_CLOSE, a failed WM_CREATE)
// and when their owner thread ends.
//
// DestroyWindow on the owner thread destroys, in order: the windows this one owns (each
// completely), then sends WM_DESTROY to the window and its descendants parent first, then
// WM_NCDESTROY children first, removing each record right after its WM_NCDESTROY. A descendant or
// owned window of another thread is destroyed by its own thread, the destroying thread waiting
// for it as for a sent message. When a thread ends, its windows are removed without calling their
// procedures; windows of other threads that they parent or own are handed to their owner threads
// for destruction, without waiting.
#pragma once

#include <memory>

#include "window/delivery.h"
#include "window/window_state.h"

namespace platform::window {

// Destroys a window of the calling thread. Returns TRUE also when its destruction is already under
// way.
BOOL DestroyOwnWindow(LockedState& state, HWND hwnd);

// Destroys a window on its owner thread: directly when that is the calling thread.
void DestroyAnyWindow(LockedState& state, HWND hwnd, Completion completion);

// Removes a window's record without calling its procedure or telling the back end: its posted
// messages and timers are forgotten and messages sent to it complete with 0.
void UnlinkWindow(LockedState& state, HWND hwnd);

// Cleans up after a thread that ends: called from the thread's exit handler.
void EndThread(const std::shared_ptr<ThreadQueue>& queue);

}  // namespace platform::window
