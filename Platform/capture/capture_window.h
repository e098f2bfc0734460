// The state behind one capture window, and its handling of the WM_CAP_* messages.
//
// Created when the window is (WM_NCCREATE) and kept in the window's extra bytes (not in
// GWLP_USERDATA, which belongs to whoever uses the window). It belongs to the window's owner
// thread: the window procedure is only ever called there, and every entry checks it. A capture
// (WM_CAP_SEQUENCE_NOFILE, sequence_capture.cpp) runs inside the procedure and may re-enter it:
// callbacks send messages to the window, and messages sent from other threads are delivered while
// the capture waits for its next frame.
//
// Lifetime: the state of each thread's capture windows is owned by that thread's list
// (capture_window_class.cpp). It goes when the window is destroyed (WM_NCDESTROY), or, when that
// happens inside a running capture, when the capture has unwound; whatever a thread leaves behind
// goes when the thread ends. The connected driver is held by shared_ptr until disconnection.
#pragma once

#include <memory>
#include <thread>

#include "capture/capture.h"
#include "capture/capture_driver.h"

namespace platform::capture {

class CaptureWindow {
public:
    explicit CaptureWindow(HWND hwnd);
    ~CaptureWindow();
    CaptureWindow(const CaptureWindow&) = delete;
    CaptureWindow& operator=(const CaptureWindow&) = delete;

    [[nodiscard]] HWND Window() const { return hwnd_; }
    [[nodiscard]] bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }
    [[nodiscard]] bool Capturing() const { return capturing_; }

    // A WM_CAP_* message; the answer of the window procedure.
    [[nodiscard]] LRESULT OnCaptureMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // WM_DESTROY: ends a running capture and disconnects the driver.
    void OnDestroy();
    // WM_NCDESTROY: the window is gone. True when the state may go now; false while a capture
    // still runs on it (the capture lets it go when it has unwound).
    [[nodiscard]] bool OnWindowGone();

private:
    [[nodiscard]] bool Connect(WPARAM index);
    bool Disconnect();
    [[nodiscard]] LRESULT GetVideoFormat(WPARAM bytes, LPARAM buffer) const;
    [[nodiscard]] bool SetVideoFormat(WPARAM bytes, LPARAM block);
    [[nodiscard]] bool GetDriverCaps(WPARAM bytes, LPARAM buffer) const;
    [[nodiscard]] bool ShowSourceDialog();
    [[nodiscard]] bool SetOverlay(bool on);
    [[nodiscard]] bool SetPreview(bool on);
    template <typename Callback>
    [[nodiscard]] bool SetCallback(Callback& slot, LPARAM function);

    // The capture itself (sequence_capture.cpp). TRUE when a capture ran.
    [[nodiscard]] LRESULT RunSequence();
    // Between frames: calls the yield callback and serves messages sent from other threads.
    // False when the capture must end.
    [[nodiscard]] bool YieldBetweenFrames();
    [[nodiscard]] bool StopWanted() const { return stopRequested_ || windowGone_; }
    // Calls the status or error callback, when one is set, with an id and its words.
    void ReportStatus(int id, const char* text) const;
    void ReportError(int id, const char* text) const;

    const HWND hwnd_;
    const std::thread::id owner_;

    std::shared_ptr<CaptureDriver> driver_;  // null when not connected
    UINT driverIndex_ = 0;
    CAPTUREPARMS parms_;
    LONG_PTR userData_ = 0;
    bool preview_ = false;
    bool overlay_ = false;
    bool scale_ = false;
    UINT previewRateMs_ = 0;

    CAPVIDEOCALLBACK videoStreamCallback_ = nullptr;
    CAPVIDEOCALLBACK frameCallback_ = nullptr;
    CAPYIELDCALLBACK yieldCallback_ = nullptr;
    CAPERRORCALLBACKA errorCallback_ = nullptr;
    CAPSTATUSCALLBACKA statusCallback_ = nullptr;

    bool capturing_ = false;
    bool stopRequested_ = false;
    bool windowGone_ = false;
};

// The platform's settings of a fresh capture window.
[[nodiscard]] CAPTUREPARMS DefaultCaptureParms();

// Lets go of a window's state once its window is gone (capture_window_class.cpp).
void ReleaseCaptureWindow(CaptureWindow* window);

}  // namespace platform::capture
