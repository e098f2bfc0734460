/*
 * Opens a top-level window that holds a display control created by ProgID, and shows captured
 * frames through the control's IFrameDisplay interface. Open builds the window, stores the object
 * pointer in the window's user data for WindowProc, and then creates the child control and queries
 * its interface. Any failure returns null with a sentence in why, and the destructor tears down
 * the partly built object. Closing the window only calls onClose; the window itself is destroyed
 * along with the object.
 */
#include "frame_window.h"

#include <algorithm>

#include "base/result_codes.h"
#include "kernel/kernel.h"

namespace framelynx::capture_host {

namespace {

constexpr char kWindowClass[] = "FramelynxCapturePreview";
constexpr char kControlProgId[] = "Glassmere.VideoView.1";
constexpr UINT kControlId = 1;

}  // namespace

std::unique_ptr<FrameWindow> FrameWindow::Open(const std::string& caption, LONG width, LONG height,
                                               std::function<void()> onClose, std::string& why)
{
    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);  // once per process; a second window finds it registered
    // The frame's own size, scaled down to fit the largest window size when it is bigger.
    const double scale = std::min({1.0, double(kMaxWindowWidth) / width, double(kMaxWindowHeight) / height});
    // max keeps at least one pixel, so a frame scaled far down in one direction still gets a
    // window.
    const int clientWidth = std::max(1, static_cast<int>(width * scale));
    const int clientHeight = std::max(1, static_cast<int>(height * scale));

    std::unique_ptr<FrameWindow> window(new FrameWindow());
    window->onClose_ = std::move(onClose);
    window->frame_.m_hWnd =
        CreateWindowExA(0, kWindowClass, caption.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                        CW_USEDEFAULT, clientWidth, clientHeight, nullptr, nullptr, nullptr, nullptr);
    if (!window->frame_.m_hWnd) {
        why = "--show: cannot open a window (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    // Set only after creation, so messages sent during CreateWindowExA find no object and go to
    // DefWindowProcA.
    SetWindowLongPtrA(window->frame_.m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
    window->view_ = std::make_unique<CWnd>();
    if (!window->view_->CreateControl(kControlProgId, nullptr, WS_CHILD | WS_VISIBLE,
                                      RECT {0, 0, clientWidth, clientHeight}, &window->frame_, kControlId)) {
        why = std::string("--show: cannot create the display control ") + kControlProgId +
              " (register Glassmere.so with flx-regsvr)";
        return nullptr;
    }
    const HRESULT hr = window->view_->GetControlUnknown()->QueryInterface(IID_IFrameDisplay,
                                                                          reinterpret_cast<void**>(&window->display_));
    if (FAILED(hr)) {
        why = "--show: the display control does not offer IFrameDisplay: " + platform::StatusCodeName(hr);
        return nullptr;
    }
    ShowWindow(window->frame_.m_hWnd, SW_SHOW);
    UpdateWindow(window->frame_.m_hWnd);
    return window;
}

FrameWindow::~FrameWindow()
{
    if (display_)
        display_->Release();
    view_.reset();  // the control goes first, while its container window still exists
    if (frame_.m_hWnd) {
        // Cleared first, so messages that arrive during DestroyWindow no longer reach this object.
        SetWindowLongPtrA(frame_.m_hWnd, GWLP_USERDATA, 0);
        DestroyWindow(frame_.m_hWnd);
        frame_.m_hWnd = nullptr;
    }
}

HRESULT FrameWindow::Show(SAFEARRAY* frame)
{
    // DisplayFrame takes the array by address, so the address of this local copy of the pointer is
    // passed.
    return display_->DisplayFrame(&frame);
}

LRESULT FrameWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* window = reinterpret_cast<FrameWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (window && (message == WM_CLOSE || (message == WM_KEYDOWN && wParam == VK_ESCAPE))) {
        // The close box or Escape: the capture ends; the window goes with the host's teardown.
        if (window->onClose_)
            window->onClose_();
        // Returning 0 keeps DefWindowProcA from destroying the window on WM_CLOSE.
        return 0;
    }
    if (window && message == WM_SIZE && window->view_ && window->view_->m_hWnd) {
        RECT client {};
        GetClientRect(hwnd, &client);
        // Keeps the control filling the client area whenever the frame window is resized.
        window->view_->MoveWindow(0, 0, client.right, client.bottom);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace framelynx::capture_host
