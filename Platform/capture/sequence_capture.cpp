// WM_CAP_SEQUENCE_NOFILE: a streaming capture without a file, run on the window's owner thread.
//
// Frame k is due at start + k x the requested period (absolute deadlines, so no drift builds up).
// A frame that is late is taken at once, and the deadlines it missed are skipped rather than
// caught up in a burst. The status callback hears IDS_CAP_BEGIN and IDS_CAP_END; the error callback
// hears of a frame the driver lost and of a driver failure (IDS_CAP_DRIVER_ERROR), and of a buffer
// that cannot be allocated (IDS_CAP_OUTOFMEM). While waiting the loop calls the yield callback and serves messages sent
// to this thread from other threads at least every kYieldInterval, so a stop request, from a
// callback or from another thread, is seen within that time even when the driver never delivers.
#include <algorithm>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "capture/capture_window.h"
#include "window/window.h"

namespace platform::capture {

namespace {

using Clock = std::chrono::steady_clock;

// How long the loop waits at most without calling the yield callback and serving sent messages:
// short enough that a stop is noticed quickly, long enough not to spin.
constexpr std::chrono::milliseconds kYieldInterval {10};

}  // namespace

bool CaptureWindow::YieldBetweenFrames()
{
    if (StopWanted())
        return false;
    if (yieldCallback_ && yieldCallback_(hwnd_) == 0)
        return false;
    if (StopWanted())
        return false;
    // Peeking serves the messages other threads have sent to this thread (a WM_CAP_ABORT among
    // them); posted messages stay queued for the thread's own loop.
    MSG ignored;
    PeekMessageA(&ignored, nullptr, 0, 0, PM_NOREMOVE);
    return !StopWanted();
}

void CaptureWindow::ReportStatus(int id, const char* text) const
{
    if (statusCallback_)
        statusCallback_(hwnd_, id, text);
}

void CaptureWindow::ReportError(int id, const char* text) const
{
    if (errorCallback_)
        errorCallback_(hwnd_, id, text);
}

LRESULT CaptureWindow::RunSequence()
{
    // A background capture (fYield) is not offered: the capture always runs on this thread.
    if (capturing_ || !driver_ || parms_.fYield)
        return FALSE;
    const std::shared_ptr<CaptureDriver> driver = driver_;  // alive even if replaced meanwhile
    const size_t frameSize = driver->FrameSize();
    if (frameSize == 0)
        return FALSE;
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(frameSize, 0);
    } catch (const std::bad_alloc&) {
        ReportError(IDS_CAP_OUTOFMEM, "Out of memory for the capture buffer");
        return FALSE;
    }

    capturing_ = true;
    ReportError(0, nullptr);
    ReportStatus(IDS_CAP_BEGIN, "Capture begins");
    stopRequested_ = false;
    const std::chrono::microseconds period {parms_.dwRequestMicroSecPerFrame};
    const Clock::time_point start = Clock::now();
    int64_t due = 0;  // number of the deadline waited for
    uint32_t sequence = 0;
    for (bool running = true; running;) {
        const Clock::time_point deadline = start + due * period;
        for (;;) {
            running = YieldBetweenFrames();
            const Clock::time_point now = Clock::now();
            if (!running || now >= deadline)
                break;
            std::this_thread::sleep_until(std::min(deadline, now + kYieldInterval));
        }
        if (!running)
            break;

        const FillResult result = driver->FillFrame(sequence++, buffer.data(), buffer.size());
        if (result.status == FillStatus::Failed) {
            ReportError(IDS_CAP_DRIVER_ERROR, "The capture driver failed; the capture ends");
            break;
        }
        if (result.status == FillStatus::Lost)
            ReportError(IDS_CAP_DRIVER_ERROR, "The capture driver lost a frame");
        if (result.status == FillStatus::Delivered) {
            VIDEOHDR header {};
            header.lpData = buffer.data();
            header.dwBufferLength = static_cast<DWORD>(buffer.size());
            header.dwBytesUsed = static_cast<DWORD>(std::min(result.bytesUsed, buffer.size()));
            header.dwTimeCaptured =
                static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
            header.dwFlags = VHDR_DONE | VHDR_KEYFRAME;
            if (videoStreamCallback_ && (videoStreamCallback_(hwnd_, &header) == 0 || StopWanted()))
                break;
            if (frameCallback_ && (frameCallback_(hwnd_, &header) == 0 || StopWanted()))
                break;
        }

        // The next deadline, or, when late, the latest one already passed.
        const auto elapsed = Clock::now() - start;
        const int64_t passed = period.count() > 0 ? static_cast<int64_t>(elapsed / period) : due + 1;
        due = std::max(due + 1, passed);
    }
    driver->EndCapture();
    capturing_ = false;
    if (!windowGone_)
        ReportStatus(IDS_CAP_END, "Capture ended");

    if (windowGone_)
        ReleaseCaptureWindow(this);  // destroyed by a callback or a sent message; nothing of it is used below
    return TRUE;
}

}  // namespace platform::capture
