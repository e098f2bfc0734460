// One capture run of framelynx-capture: starts the component's capture, takes frames on OnCapture
// (or by polling on a timer), reports them, saves the ones asked for, stops and sums up.
//
// Threading: everything runs on the apartment thread that created the client. While capturing,
// that thread serves its message queue (GetMessageA / DispatchMessageA): the component's OnCapture
// calls arrive as messages sent to the apartment and run the sink there; the host's own timers
// (progress, deadline, polling) and its wake-up for pending saves are thread messages of the same
// queue. A frame is read inside OnCapture, while the component holds the frame lock for it, so
// the read is kept whole; PNG files are written after the event has returned, so the capture
// thread is not kept from storing frames meanwhile.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "command_line.h"
#include "frame_statistics.h"
#include "video_capture_client.h"

namespace framelynx::capture_host {

// How long the capture may go without a new frame before the host gives up on it: generous next
// to any frame period the command line allows (at least 1 frame per second), yet a fault shows
// within seconds.
inline constexpr DWORD kNoFrameLimitMs = 5000;
// How often the host looks at its deadline and refreshes its progress line.
inline constexpr UINT kTickMs = 100;
// Progress refresh: on a terminal five times a second; otherwise a line every second.
inline constexpr DWORD kTerminalProgressMs = 200;
inline constexpr DWORD kPlainProgressMs = 1000;

class CaptureSession {
public:
    CaptureSession(VideoCaptureClient& client, const Options& options, std::string driverName);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Runs the capture to its end: the process exit status (0, or 1 after a failure, which has
    // then been reported on standard error).
    [[nodiscard]] int Run();

private:
    struct PendingSave {
        LONG index;
        std::vector<uint8_t> pixels;
    };

    void ServeUntilFinished();
    void ReadFrame();
    void Account(LONG index, LONG time, DWORD readTick);
    void OnTick();
    void ShowProgress(bool final);
    void Fail(std::string sentence);
    void Finish();
    void WritePendingSaves();
    bool Save(LONG index, const uint8_t* pixels);
    void PrintSummary() const;

    VideoCaptureClient& client_;
    const Options& options_;
    const std::string driverName_;
    const bool terminal_;

    LONG index_ = 0;
    SAFEARRAY* image_ = nullptr;  // the array the component fills, created by the first read
    bool shapeChecked_ = false;
    FrameStatistics statistics_;
    std::deque<PendingSave> pendingSaves_;
    DWORD startTick_ = 0;
    DWORD lastFrameTick_ = 0;
    DWORD lastProgressTick_ = 0;
    bool finished_ = false;
    std::string failure_;
    CaptureStatus status_;    // the component's account of the run, read once it has stopped
    std::string runFailure_;  // the run's own failure (a driver error), read before the stop
};

}  // namespace framelynx::capture_host
