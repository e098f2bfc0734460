// Window geometry and visibility: GetWindowRect, GetClientRect, MoveWindow, ShowWindow,
// IsWindowVisible. Changes run on the owner thread, which sends the window its WM_SIZE, WM_MOVE and
// WM_SHOWWINDOW and tells the display back end.
#include "window/window_geometry.h"

#include <algorithm>

#include "window/delivery.h"
#include "window/display_notify.h"
#include "kernel/kernel.h"
#include "window/system_calls.h"

using namespace platform;
using namespace platform::window;

namespace platform::window {

// Nothing is sent when the window is already in the requested state. The procedure can change the
// table during WM_SHOWWINDOW, so the record is fetched again and a destroyed window is left alone.
BOOL ShowOwnWindow(LockedState& state, HWND hwnd, bool show)
{
    const Window* window = state->windows.Find(hwnd);
    if (!window)
        return FALSE;
    const bool wasVisible = (window->style & WS_VISIBLE) != 0;
    if (wasVisible == show)
        return wasVisible;
    CallProcedure(state, hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    Window* shown = state->windows.Find(hwnd);
    if (!shown)
        return wasVisible;
    shown->style = show ? (shown->style | WS_VISIBLE) : (shown->style & ~WS_VISIBLE);
    NotifyChanged(state, hwnd, kVisibilityChanged);
    return wasVisible;
}

}  // namespace platform::window

namespace {

// The window for a change: valid, and not the desktop window, which nothing changes.
const Window* WindowToChange(LockedState& state, HWND hwnd)
{
    const Window* window = state->windows.Find(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Validity is checked first, so an unknown handle reports ERROR_INVALID_WINDOW_HANDLE rather
    // than access denied.
    if (hwnd == state->windows.Desktop()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return window;
}

}  // namespace

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    auto state = LockState();
    const Window* window = state->windows.Find(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Child positions are relative to the parent; without frames the parent's client area starts
    // at its window's corner.
    LONG left = window->x;
    LONG top = window->y;
    // Each child level adds its parent's offset. A child at (10,20) inside a top-level window at
    // (100,50) yields left 110 and top 70. The climb stops at the first non-child or at a missing
    // parent record.
    for (const Window* up = window; up->style & WS_CHILD;) {
        up = state->windows.Find(up->parent);
        if (!up)
            break;
        left += up->x;
        top += up->y;
    }
    *rect = RECT {left, top, left + window->width, top + window->height};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    auto state = LockState();
    const Window* window = state->windows.Find(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *rect = RECT {0, 0, window->width, window->height};
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    auto state = LockState();
    const Window* found = WindowToChange(state, hwnd);
    if (!found)
        return FALSE;
    // A call from another thread reruns this function on the owner thread and waits for its
    // result. The rerun validates the window again.
    if (found->ownerThread != CurrentThreadId())
        return static_cast<BOOL>(RunOnOwnerThread(
            state, hwnd, [=] { return static_cast<LRESULT>(MoveWindow(hwnd, x, y, width, height, repaint)); },
            Completion::Wait));

    // A mutable pointer is fetched because WindowToChange hands out a const one.
    Window* window = state->windows.Find(hwnd);
    width = std::max(width, 0);
    height = std::max(height, 0);
    const bool moved = window->x != x || window->y != y;
    const bool sized = window->width != width || window->height != height;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    // The record is updated and the display told before any message goes out. Setting the same
    // values returns TRUE and sends nothing. Only the parts that changed produce WM_SIZE and
    // WM_MOVE, in that order.
    if (moved || sized)
        NotifyChanged(state, hwnd, kGeometryChanged);
    if (sized)
        CallProcedure(state, hwnd, WM_SIZE, SIZE_RESTORED,
                      MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
    if (moved)
        CallProcedure(state, hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    return TRUE;
}

BOOL ShowWindow(HWND hwnd, int command)
{
    auto state = LockState();
    const Window* window = WindowToChange(state, hwnd);
    if (!window)
        return FALSE;
    if (window->ownerThread != CurrentThreadId())
        return static_cast<BOOL>(RunOnOwnerThread(
            state, hwnd, [=] { return static_cast<LRESULT>(ShowWindow(hwnd, command)); }, Completion::Wait));
    // Minimised and maximised states are not kept: every command but SW_HIDE shows the window.
    return ShowOwnWindow(state, hwnd, command != SW_HIDE);
}

BOOL IsWindowVisible(HWND hwnd)
{
    auto state = LockState();
    // Walks up the chain until the first non-child window. Any hidden window on the way gives
    // FALSE. A child whose parent record is missing also gives FALSE.
    for (const Window* window = state->windows.Find(hwnd); window; window = state->windows.Find(window->parent)) {
        if (!(window->style & WS_VISIBLE))
            return FALSE;
        if (!(window->style & WS_CHILD))
            return TRUE;
    }
    return FALSE;
}
