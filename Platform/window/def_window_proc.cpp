// DefWindowProcA and CallWindowProcA.
#include "window/window.h"
#include "window/window_text.h"

using namespace platform;
using namespace platform::window;

// Default handling for messages a procedure passes on: WM_NCCREATE accepts the window, WM_CLOSE
// destroys it, the three text messages use the stored window text, and any other message answers
// 0.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        return TRUE;  // anything else would refuse the window
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT:
        return StoreWindowText(hwnd, reinterpret_cast<LPCSTR>(lParam));
    case WM_GETTEXT:
        // wParam carries the size of the caller's buffer, as WM_GETTEXT defines it.
        return CopyWindowText(hwnd, reinterpret_cast<LPSTR>(lParam), wParam);
    case WM_GETTEXTLENGTH:
        return WindowTextLength(hwnd);
    default:
        return 0;
    }
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null procedure is not called and the answer is 0.
    return procedure ? procedure(hwnd, message, wParam, lParam) : 0;
}
