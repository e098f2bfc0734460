// GetWindowLongPtrA and SetWindowLongPtrA: the window's procedure, instance, id, styles, user
// data and the extra bytes its class reserves.
#include <cstring>

#include "window/delivery.h"
#include "window/display_notify.h"
#include "kernel/kernel.h"
#include "window/system_calls.h"

using namespace platform;
using namespace platform::window;

namespace {

// The extra bytes a LONG_PTR at this index occupies, or null when it does not fit.
unsigned char* ExtraBytesAt(Window& window, int index)
{
    // With 16 extra bytes and an 8-byte LONG_PTR, indices 0 through 8 fit, and 12 fails because
    // 12+8 exceeds 16. Unaligned indices are accepted, since reads and writes go through memcpy.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > window.extraBytes.size())
        return nullptr;
    return window.extraBytes.data() + index;
}

// Styles are 32-bit values; they come back sign-extended like every LONG.
LONG_PTR FromStyle(DWORD style)
{
    // WS_POPUP, the top bit, comes back negative through the LONG cast.
    return static_cast<LONG>(style);
}

}  // namespace

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index)
{
    auto state = LockState();
    Window* window = state->windows.Find(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The fixed indices are matched first; any other value is taken as an offset into the extra
    // bytes.
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_ID:
        return window->id;
    case GWL_STYLE:
        return FromStyle(window->style);
    case GWL_EXSTYLE:
        return FromStyle(window->exStyle);
    case GWLP_USERDATA:
        return window->userData;
    default:
        break;
    }
    const unsigned char* bytes = ExtraBytesAt(*window, index);
    if (!bytes) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    auto state = LockState();
    Window* window = state->windows.Find(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The desktop refuses every change, its extra bytes included.
    if (hwnd == state->windows.Desktop()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
    case GWLP_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(window->procedure);
        window->procedure = reinterpret_cast<WNDPROC>(value);
        return previous;
    case GWLP_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(window->instance);
        window->instance = reinterpret_cast<HINSTANCE>(value);
        return previous;
    case GWLP_ID:
        previous = window->id;
        window->id = value;
        return previous;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
        // Style changes reach the display back end on the owner thread.
        if (window->ownerThread != CurrentThreadId())
            return RunOnOwnerThread(
                state, hwnd, [=] { return SetWindowLongPtrA(hwnd, index, value); }, Completion::Wait);
        DWORD& style = index == GWL_STYLE ? window->style : window->exStyle;
        const DWORD old = style;
        // Only the low 32 bits of the value are kept.
        style = static_cast<DWORD>(value);
        // Toggling WS_VISIBLE here flags the change to the display but sends no WM_SHOWWINDOW,
        // unlike ShowWindow.
        const bool visibility = index == GWL_STYLE && ((old ^ style) & WS_VISIBLE);
        NotifyChanged(state, hwnd, kStyleChanged | (visibility ? kVisibilityChanged : 0u));
        return FromStyle(old);
    }
    case GWLP_USERDATA:
        previous = window->userData;
        window->userData = value;
        return previous;
    default:
        break;
    }
    unsigned char* bytes = ExtraBytesAt(*window, index);
    if (!bytes) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // The old bytes are read out before they are overwritten, so the call returns the previous
    // value.
    std::memcpy(&previous, bytes, sizeof previous);
    std::memcpy(bytes, &value, sizeof value);
    return previous;
}
