// The capture window class: its registration, its window procedure, capCreateCaptureWindowA, and
// the per-thread list that owns the state of each capture window.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "capture/capture_window.h"
#include "window/window.h"

static_assert(WM_CAP_START == WM_USER, "capture messages start at WM_USER");

namespace platform::capture {

namespace {

constexpr const char* kClassName = "PlatformCaptureWindow";
// The window's extra bytes hold a pointer to its CaptureWindow.
constexpr int kStateSlot = 0;

// The states of the capture windows the current thread created. Whatever is left when the thread
// ends goes with it (the window area drops a thread's windows without calling their procedures),
// so a thread that never destroys its capture window still disconnects its driver.
class ThreadCaptureWindows {
public:
    CaptureWindow* Add(HWND hwnd)
    {
        windows_.push_back(std::make_unique<CaptureWindow>(hwnd));
        return windows_.back().get();
    }

    void Remove(CaptureWindow* window)
    {
        std::erase_if(windows_, [window](const auto& owned) { return owned.get() == window; });
    }

private:
    std::vector<std::unique_ptr<CaptureWindow>> windows_;
};

thread_local ThreadCaptureWindows threadWindows;

CaptureWindow* StateOf(HWND hwnd)
{
    return reinterpret_cast<CaptureWindow*>(GetWindowLongPtrA(hwnd, kStateSlot));
}

LRESULT CaptureWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        CaptureWindow* state = nullptr;
        try {
            state = threadWindows.Add(hwnd);
        } catch (const std::bad_alloc&) {
            return FALSE;  // the window is not created
        }
        SetWindowLongPtrA(hwnd, kStateSlot, reinterpret_cast<LONG_PTR>(state));
        if (StateOf(hwnd) != state) {
            ReleaseCaptureWindow(state);
            return FALSE;
        }
        return TRUE;
    }
    CaptureWindow* state = StateOf(hwnd);
    if (!state || !state->OnOwnerThread())
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY:
        state->OnDestroy();
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrA(hwnd, kStateSlot, 0);
        if (state->OnWindowGone())
            ReleaseCaptureWindow(state);
        return 0;
    default:
        if (message >= WM_CAP_START && message <= WM_CAP_END)
            return state->OnCaptureMessage(message, wParam, lParam);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// Registers the class once per process; false when that failed.
bool RegisterCaptureClass()
{
    static const ATOM atom = [] {
        WNDCLASSA windowClass {};
        windowClass.lpfnWndProc = CaptureWindowProc;
        windowClass.cbWndExtra = sizeof(CaptureWindow*);
        windowClass.lpszClassName = kClassName;
        return RegisterClassA(&windowClass);
    }();
    return atom != 0;
}

}  // namespace

void ReleaseCaptureWindow(CaptureWindow* window)
{
    threadWindows.Remove(window);
}

}  // namespace platform::capture

using namespace platform;
using namespace platform::capture;

HWND capCreateCaptureWindowA(LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND parent, int id)
{
    if (!RegisterCaptureClass())
        return nullptr;
    return CreateWindowExA(0, kClassName, windowName, style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}
