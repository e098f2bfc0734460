// Lookups over a window's children for the dialog code.
#pragma once

#include <vector>

#include "window/window.h"

namespace platform::window {

// The window's children, oldest first (a dialog's controls in template order).
[[nodiscard]] std::vector<HWND> ChildrenInCreationOrder(HWND parent);
// Whether the window's class has this name (ASCII case ignored).
[[nodiscard]] bool ClassNameIs(HWND hwnd, const char* className);

}  // namespace platform::window
