// How the window area reaches the display back end (display_backend.h).
//
// Each helper does nothing headless. With a back end installed it takes what it needs from the
// table under the lock, then releases the lock for the call into the back end and takes it again:
// window pointers found before the call must be looked up again after it.
#pragma once

#include "window/display_backend.h"
#include "window/window_state.h"

namespace platform::window {

[[nodiscard]] DisplayBackend* CurrentDisplayBackend();
// Asked without the lock, at the start of a message wait.
[[nodiscard]] bool DisplayServesCurrentThread();

void NotifyCreated(LockedState& state, HWND hwnd);
void NotifyChanged(LockedState& state, HWND hwnd, unsigned changes);
void NotifyDestroyed(LockedState& state, HWND hwnd);

// A key message taken from a queue changes the key state (GetKeyState).
void NoteKeyMessage(const MSG& msg);

// Wakes a thread for something just queued for it: its condition variable, then the back end.
void WakeThread(LockedState& state, ThreadQueue& queue);

}  // namespace platform::window
