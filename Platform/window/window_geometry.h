// Geometry and visibility changes made on a window's owner thread.
#pragma once

#include "window/window_state.h"

namespace platform::window {

// Shows or hides a window of the calling thread: WM_SHOWWINDOW first, then the style, then the
// back end. Returns whether it was visible before.
BOOL ShowOwnWindow(LockedState& state, HWND hwnd, bool show);

}  // namespace platform::window
