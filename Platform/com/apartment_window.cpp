#include "com/apartment_window.h"

#include "com/apartment_lifecycle.h"
#include "kernel/kernel.h"
#include "window/window.h"

namespace platform::com {
namespace {

constexpr char kClassName[] = "PlatformApartmentWindow";
// The class is private to the runtime, so any message number serves.
constexpr UINT kCallMessage = WM_USER + 1;

LRESULT ApartmentWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kCallMessage) {
        ApartmentLifecycle::RunSentCall(*reinterpret_cast<CallRequest*>(lParam));
        return 0;
    }
    // Only the apartment's end destroys its window.
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Registers the class once per process; the result of that one attempt is kept.
Result<ATOM> WindowClass()
{
    static const Result<ATOM> registered = []() -> Result<ATOM> {
        WNDCLASSA definition {};
        definition.lpfnWndProc = &ApartmentWindowProcedure;
        definition.lpszClassName = kClassName;
        const ATOM atom = RegisterClassA(&definition);
        if (atom == 0)
            return Failure {GetLastError()};
        return atom;
    }();
    return registered;
}

}  // namespace

Result<HWND> CreateApartmentWindow()
{
    ATOM atom = FLX_TRY(WindowClass());
    HWND window =
        CreateWindowExA(0, MAKEINTATOM(atom), "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!window)
        return Failure {GetLastError()};
    return window;
}

void DestroyApartmentWindow(HWND window)
{
    // Fails only when the window is already gone (its thread is ending): nothing left to do then.
    const DWORD lastError = GetLastError();
    (void)DestroyWindow(window);
    SetLastError(lastError);
}

bool SendCall(HWND window, CallRequest& request)
{
    const DWORD lastError = GetLastError();
    (void)SendMessageA(window, kCallMessage, 0, reinterpret_cast<LPARAM>(&request));
    SetLastError(lastError);
    return request.ran;
}

}  // namespace platform::com
