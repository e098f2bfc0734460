// EnableWindow, IsWindowEnabled, SetFocus, GetFocus and GetKeyState.
//
// Enabling is the WS_DISABLED style bit, changed on the owner thread like every style change so
// that the display back end hears of it there. The focus is the calling thread's own: a window of
// that thread, remembered per thread and forgotten when the window goes. The key state is the
// process's one keyboard (window.h).
#include <array>
#include <atomic>

#include "window/delivery.h"
#include "window/display_notify.h"
#include "kernel/kernel.h"
#include "window/system_calls.h"

using namespace platform;
using namespace platform::window;

namespace {

thread_local HWND t_focus = nullptr;

// Down flags of the 256 virtual keys; relaxed: each flag stands alone.
std::array<std::atomic<bool>, 256> g_keysDown {};

}  // namespace

namespace platform::window {

void ReportKeyState(WPARAM virtualKey, bool down)
{
    if (virtualKey < g_keysDown.size())
        g_keysDown[virtualKey].store(down, std::memory_order_relaxed);
}

void NoteKeyMessage(const MSG& msg)
{
    if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP)
        ReportKeyState(msg.wParam, msg.message == WM_KEYDOWN);
}

}  // namespace platform::window

SHORT GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || static_cast<size_t>(virtualKey) >= g_keysDown.size())
        return 0;
    return g_keysDown[static_cast<size_t>(virtualKey)].load(std::memory_order_relaxed) ? static_cast<SHORT>(0x8000u)
                                                                                        : 0;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    auto state = LockState();
    const Window* found = state->windows.Find(hwnd);
    if (!found || hwnd == state->windows.Desktop()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (found->ownerThread != CurrentThreadId())
        return static_cast<BOOL>(RunOnOwnerThread(
            state, hwnd, [=] { return static_cast<LRESULT>(EnableWindow(hwnd, enable)); }, Completion::Wait));
    Window* window = state->windows.Find(hwnd);
    const bool wasDisabled = (window->style & WS_DISABLED) != 0;
    if (wasDisabled == !enable)
        return wasDisabled ? TRUE : FALSE;
    window->style = enable ? (window->style & ~WS_DISABLED) : (window->style | WS_DISABLED);
    NotifyChanged(state, hwnd, kStyleChanged);
    if (!enable && t_focus == hwnd) {
        // A disabled window cannot keep the focus.
        t_focus = nullptr;
        CallProcedure(state, hwnd, WM_KILLFOCUS, 0, 0);
    }
    CallProcedure(state, hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    auto state = LockState();
    const Window* window = state->windows.Find(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return (window->style & WS_DISABLED) ? FALSE : TRUE;
}

HWND GetFocus()
{
    auto state = LockState();
    if (t_focus && !state->windows.Find(t_focus))
        t_focus = nullptr;
    return t_focus;
}

HWND SetFocus(HWND hwnd)
{
    HWND previous = GetFocus();
    if (hwnd) {
        auto state = LockState();
        const Window* window = state->windows.Find(hwnd);
        if (!window || window->ownerThread != CurrentThreadId() || hwnd == state->windows.Desktop()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (window->style & WS_DISABLED)
            return nullptr;
    }
    if (previous == hwnd)
        return previous;
    t_focus = hwnd;
    auto state = LockState();
    if (previous)
        CallProcedure(state, previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && t_focus == hwnd) {
        CallProcedure(state, hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
        if (DisplayBackend* backend = CurrentDisplayBackend())
            state.Unlocked([&] { backend->FocusChanged(hwnd); });
    }
    return previous;
}
