// The text of a window as DefWindowProcA keeps it (WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH).
#pragma once

#include "base/types.h"

namespace platform::window {

// Stores the text (null: empty) and tells the display back end. TRUE on success.
LRESULT StoreWindowText(HWND hwnd, LPCSTR text);
// Copies at most bufferSize - 1 characters and a terminating zero; returns the characters copied.
LRESULT CopyWindowText(HWND hwnd, LPSTR buffer, WPARAM bufferSize);
LRESULT WindowTextLength(HWND hwnd);

}  // namespace platform::window
