/*
 * Handles the WM_CAP_* messages for one capture window: OnCaptureMessage routes each message to a
 * helper that reads or changes this window's fields. A driver is taken from the driver table by
 * index into driver_ and released through Disconnect, which the destructor and OnDestroy also
 * call. While capturing_ is set, callbacks, the connection, the format and the sequence settings
 * cannot change, and stop or abort only set stopRequested_. Preview and overlay exclude each
 * other, and a disconnect clears both.
 */
#include "capture/capture_window.h"

#include <algorithm>
#include <cstring>

#include "capture/driver_table.h"
#include "capture/text_copy.h"

namespace platform::capture {

namespace {

// The key that aborts a capture by default (the platform's VK_ESCAPE).
constexpr UINT kAbortKeyEscape = 0x1B;
// The frame period of a fresh window: 15 frames per second.
constexpr DWORD kDefaultMicroSecPerFrame = 66667;
constexpr UINT kDefaultPercentDropForError = 10;
constexpr UINT kDefaultVideoBuffers = 5;

// Copies at most `bytes` bytes of `object` to a caller's buffer.
template <typename T>
void CopyOut(const T& object, WPARAM bytes, LPARAM buffer)
{
    // The copy is cut to the smaller of the caller's size and the object, so a short buffer gets a
    // prefix: bytes = 40 copies the first ten CAPTUREPARMS members, stopping just before vKeyAbort
    // at offset 40.
    std::memcpy(reinterpret_cast<void*>(buffer), &object, std::min<size_t>(bytes, sizeof(T)));
}

}  // namespace

CAPTUREPARMS DefaultCaptureParms()
{
    // Value-initialisation zeroes every member, so the fields not set below, such as the index
    // size, time limit and MCI times, start at 0.
    CAPTUREPARMS parms {};
    parms.dwRequestMicroSecPerFrame = kDefaultMicroSecPerFrame;
    parms.wPercentDropForError = kDefaultPercentDropForError;
    parms.fYield = FALSE;
    parms.wNumVideoRequested = kDefaultVideoBuffers;
    parms.fCaptureAudio = FALSE;
    parms.vKeyAbort = kAbortKeyEscape;
    parms.fAbortLeftMouse = TRUE;
    parms.fAbortRightMouse = TRUE;
    parms.fLimitEnabled = FALSE;
    return parms;
}

// owner_ records the creating thread, since the window belongs to the thread that created it.
CaptureWindow::CaptureWindow(HWND hwnd) : hwnd_(hwnd), owner_(std::this_thread::get_id()), parms_(DefaultCaptureParms())
{
}

CaptureWindow::~CaptureWindow()
{
    // Disconnect answers false without doing anything when no driver is connected.
    Disconnect();
}

LRESULT CaptureWindow::OnCaptureMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CAP_SET_CALLBACK_ERRORA:
        return SetCallback(errorCallback_, lParam);
    case WM_CAP_SET_CALLBACK_STATUSA:
        return SetCallback(statusCallback_, lParam);
    case WM_CAP_SET_CALLBACK_YIELD:
        return SetCallback(yieldCallback_, lParam);
    case WM_CAP_SET_CALLBACK_FRAME:
        return SetCallback(frameCallback_, lParam);
    case WM_CAP_SET_CALLBACK_VIDEOSTREAM:
        return SetCallback(videoStreamCallback_, lParam);
    case WM_CAP_GET_USER_DATA:
        return userData_;
    case WM_CAP_SET_USER_DATA:
        userData_ = lParam;
        return TRUE;
    case WM_CAP_DRIVER_CONNECT:
        return Connect(wParam);
    case WM_CAP_DRIVER_DISCONNECT:
        // A running capture keeps its driver, so this answers FALSE while capturing; it also
        // answers FALSE when nothing was connected.
        return !capturing_ && Disconnect();
    case WM_CAP_DRIVER_GET_NAMEA:
        // FALSE without a driver; otherwise wParam is the size of the caller's buffer in bytes.
        return driver_ && CopyTextCut(driver_->Name(), reinterpret_cast<char*>(lParam), wParam);
    case WM_CAP_DRIVER_GET_VERSIONA:
        return driver_ && CopyTextCut(driver_->Version(), reinterpret_cast<char*>(lParam), wParam);
    case WM_CAP_DRIVER_GET_CAPS:
        return GetDriverCaps(wParam, lParam);
    case WM_CAP_DLG_VIDEOSOURCE:
        return ShowSourceDialog();
    case WM_CAP_GET_VIDEOFORMAT:
        return GetVideoFormat(wParam, lParam);
    case WM_CAP_SET_VIDEOFORMAT:
        return SetVideoFormat(wParam, lParam);
    case WM_CAP_SET_PREVIEW:
        return SetPreview(wParam != 0);
    case WM_CAP_SET_OVERLAY:
        return SetOverlay(wParam != 0);
    case WM_CAP_SET_PREVIEWRATE:
        previewRateMs_ = static_cast<UINT>(wParam);
        return TRUE;
    case WM_CAP_SET_SCALE:
        scale_ = wParam != 0;
        return TRUE;
    case WM_CAP_GET_SEQUENCE_SETUP:
        // A null buffer or a size of 0 fails before any copy, and a short buffer receives only the
        // leading members.
        if (!lParam || wParam == 0)
            return FALSE;
        CopyOut(parms_, wParam, lParam);
        return TRUE;
    case WM_CAP_SET_SEQUENCE_SETUP: {
        if (!lParam || wParam == 0 || capturing_)
            return FALSE;
        // Starting from the current settings means a caller passing fewer bytes changes only the
        // leading members: wParam = 4 replaces just dwRequestMicroSecPerFrame.
        CAPTUREPARMS parms = parms_;
        std::memcpy(&parms, reinterpret_cast<const void*>(lParam), std::min<size_t>(wParam, sizeof(parms)));
        // A connected driver judges the frame period; the others are taken as they come.
        if (driver_ && !driver_->SetFramePeriod(parms.dwRequestMicroSecPerFrame))
            return FALSE;
        // Committed only after the driver has taken the period, so a refusal leaves parms_ as it
        // was.
        parms_ = parms;
        return TRUE;
    }
    case WM_CAP_SEQUENCE_NOFILE:
        return RunSequence();
    case WM_CAP_STOP:
    case WM_CAP_ABORT:
        // Stop and abort only request the end of a capture, and they answer TRUE even when none is
        // running.
        if (capturing_)
            stopRequested_ = true;
        return TRUE;
    default:
        // Capturing to a file, single frames, palettes, audio, the format and display dialogs and
        // the status block are not offered.
        return FALSE;
    }
}

template <typename Callback>
bool CaptureWindow::SetCallback(Callback& slot, LPARAM function)
{
    // Callbacks cannot be swapped during a capture.
    if (capturing_)
        return false;
    slot = reinterpret_cast<Callback>(function);
    return true;
}

bool CaptureWindow::Connect(WPARAM index)
{
    if (capturing_)
        return false;
    // The old driver is released before the index is checked, so a failed connect still leaves the
    // window disconnected: asking for an index at or above kMaxDrivers drops the current driver
    // and returns false.
    Disconnect();
    if (index >= static_cast<WPARAM>(kMaxDrivers))
        return false;
    std::shared_ptr<CaptureDriver> driver = FindDriver(static_cast<int>(index));
    // A driver is stored only after its own Connect has succeeded, which keeps each stored driver
    // matched by exactly one Disconnect call.
    if (!driver || !driver->Connect())
        return false;
    driver_ = std::move(driver);
    driverIndex_ = static_cast<UINT>(index);
    return true;
}

bool CaptureWindow::Disconnect()
{
    if (!driver_)
        return false;
    driver_->Disconnect();
    // This drops only the window's reference; the driver table keeps its own.
    driver_.reset();
    preview_ = overlay_ = false;
    return true;
}

LRESULT CaptureWindow::GetVideoFormat(WPARAM bytes, LPARAM buffer) const
{
    if (!driver_)
        return 0;
    // The copy is cut to `bytes`, but the full block size is returned either way, so a null buffer
    // can be passed to learn the size needed.
    const FormatBlock block = driver_->Format();
    if (buffer)
        std::memcpy(reinterpret_cast<void*>(buffer), block.data(), std::min<size_t>(bytes, block.size()));
    return static_cast<LRESULT>(block.size());
}

bool CaptureWindow::SetVideoFormat(WPARAM bytes, LPARAM block)
{
    // A block shorter than a BITMAPINFOHEADER is refused before the driver sees it.
    if (!driver_ || capturing_ || !block || bytes < sizeof(BITMAPINFOHEADER))
        return false;
    return driver_->SetFormat(reinterpret_cast<const BITMAPINFO*>(block), bytes);
}

bool CaptureWindow::GetDriverCaps(WPARAM bytes, LPARAM buffer) const
{
    if (!driver_ || !buffer || bytes == 0)
        return false;
    // Zeroing leaves the format and display dialog flags FALSE and all four handles null.
    CAPDRIVERCAPS caps {};
    caps.wDeviceIndex = driverIndex_;
    caps.fHasOverlay = driver_->HasOverlay();
    caps.fHasDlgVideoSource = driver_->HasSourceDialog();
    caps.fCaptureInitialized = TRUE;
    CopyOut(caps, bytes, buffer);
    return true;
}

bool CaptureWindow::ShowSourceDialog()
{
    // The driver stays alive through the dialog even if the dialog's owner disconnects meanwhile.
    const std::shared_ptr<CaptureDriver> driver = driver_;
    return driver && driver->HasSourceDialog() && driver->ShowSourceDialog(hwnd_);
}

bool CaptureWindow::SetOverlay(bool on)
{
    // Overlay needs a driver that has it; turning overlay on switches preview off, while turning
    // it off leaves preview as it was.
    if (!driver_ || !driver_->HasOverlay())
        return false;
    overlay_ = on;
    if (on)
        preview_ = false;
    return true;
}

bool CaptureWindow::SetPreview(bool on)
{
    // FIXME: nothing is drawn: the capture area has no display back end yet.
    if (!driver_)
        return false;
    // Turning preview on switches overlay off; turning it off leaves overlay as it was.
    preview_ = on;
    if (on)
        overlay_ = false;
    return true;
}

void CaptureWindow::OnDestroy()
{
    // A running capture is asked to stop before the driver is dropped.
    if (capturing_)
        stopRequested_ = true;
    Disconnect();
}

bool CaptureWindow::OnWindowGone()
{
    // windowGone_ is recorded either way, and the answer is true only when no capture is running.
    windowGone_ = true;
    return !capturing_;
}

}  // namespace platform::capture
