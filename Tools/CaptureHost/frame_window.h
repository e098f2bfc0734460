// The live preview of `capture --show`: a top-level window on the display that hosts the Glassmere
// display control (Glassmere.VideoView.1) by its ProgID through the framework's containment, and
// shows each frame the host reads in it (IFrameDisplay::DisplayFrame, scaled keeping the aspect
// ratio). Closing the window (WM_CLOSE: the close box) or Escape calls the handler the host gave,
// which ends the capture.
//
// Lives on the apartment thread that serves the display; the host's message loop dispatches its
// window's messages.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Glassmere.h"
#include "mfc/afxwin.h"

namespace framelynx::capture_host {

// The largest size the window opens at; a larger frame is shown scaled down into it.
inline constexpr LONG kMaxWindowWidth = 1280;
inline constexpr LONG kMaxWindowHeight = 720;

class FrameWindow {
public:
    ~FrameWindow();
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;

    // Opens the window for frames of `width` x `height` with the caption and hosts the control in
    // it. Null, with the sentence that says why, when the window or the control cannot be made.
    static std::unique_ptr<FrameWindow> Open(const std::string& caption, LONG width, LONG height,
                                             std::function<void()> onClose, std::string& why);

    // Shows the frame (a FrameArray); the control's error code when it refuses it.
    HRESULT Show(SAFEARRAY* frame);

private:
    FrameWindow() = default;
    static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    CWnd frame_;                  // the top-level window
    std::unique_ptr<CWnd> view_;  // the hosted control's window object
    IFrameDisplay* display_ = nullptr;
    std::function<void()> onClose_;
};

}  // namespace framelynx::capture_host
