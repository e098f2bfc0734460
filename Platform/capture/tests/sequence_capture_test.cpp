// Streaming captures (WM_CAP_SEQUENCE_NOFILE) on a worker thread that owns the capture window: the
// frames and their stamps, every way a capture ends, and captures that cannot start.
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture.h"
#include "capture/driver_table.h"
#include "capture/frame_stamp.h"
#include "capture/scripted_driver.h"
#include "capture/virtual_camera.h"
#include "window/window.h"

namespace platform::capture {
namespace {

// Microseconds per frame: 33333 is about 30 frames per second.
constexpr DWORD kThirtyPerSecond = 33333;
// 1000 microseconds per frame, so tests that only count frames finish quickly.
constexpr DWORD kFast = 1000;  // for tests where the frame rate does not matter

// What one frame looked like to the video-stream callback.
struct SeenFrame {
    std::optional<uint32_t> stamp;  // the same in the first, middle and last row, or nothing
    // Compared across frames to check that the capture reuses one buffer.
    const void* data;
    DWORD bufferLength;
    DWORD bytesUsed;
    // In milliseconds, as the timing check in the thirty-frames test assumes.
    DWORD timeCaptured;
    DWORD flags;
};

// One capture run: how the callbacks behave, and what they saw. The callbacks find it through the
// window's user data, as the capture component finds its device. Everything is written on the
// capture thread; the test reads it after joining that thread.
struct CaptureRun {
    // Behaviour.
    DWORD microSecPerFrame = kThirtyPerSecond;
    // When false, no frame callback is installed at all.
    bool setFrameCallback = true;
    int abortFromFrameCallbackAt = -1;             // the frame callback sends WM_CAP_ABORT and returns 0 at this frame
    int streamReturnsZeroAt = -1;                  // the video-stream callback returns 0 at this frame
    int yieldReturnsZeroAt = -1;                   // the yield callback returns 0 at this call
    int destroyWindowAt = -1;                      // the video-stream callback destroys the window at this frame
    std::function<void(HWND, int frame)> atFrame;  // more to do in the video-stream callback
    size_t signalAfterFrames = 0;                  // set `framesReached` once this many frames were seen
    int signalAfterYields = 0;                     // set `yieldsReached` once the yield callback ran this often
    // Each promise can be set only once. The callbacks set it only when their count equals the
    // target exactly, and a target of 0 is never reached because the counts start at 1.
    std::promise<void> framesReached;
    std::promise<void> yieldsReached;

    // Observations.
    FormatBlock format;
    std::vector<SeenFrame> frames;
    int frameCallbacks = 0;
    int yieldCalls = 0;
    // Becomes true if any callback runs on a thread other than `captureThread`.
    bool otherThreadCalledBack = false;
    std::thread::id captureThread;
};

// Turns the window's user data back into the CaptureRun. This is only valid after CaptureHere has
// stored the run with WM_CAP_SET_USER_DATA.
CaptureRun& RunOf(HWND window)
{
    return *reinterpret_cast<CaptureRun*>(SendMessageA(window, WM_CAP_GET_USER_DATA, 0, 0));
}

// Reads the stamp in the first, middle and last rows and returns nullopt unless all three agree.
// With a height of 480, those are rows 0, 240 and 479; a negative (top-down) height is made
// positive first.
std::optional<uint32_t> WholeFrameStamp(const FormatBlock& format, const VIDEOHDR& header)
{
    const auto& info = *reinterpret_cast<const BITMAPINFO*>(format.data());
    const LONG height = info.bmiHeader.biHeight < 0 ? -info.bmiHeader.biHeight : info.bmiHeader.biHeight;
    const auto first = ReadFrameStamp(info, header.lpData, header.dwBytesUsed, 0);
    if (ReadFrameStamp(info, header.lpData, header.dwBytesUsed, height / 2) != first ||
        ReadFrameStamp(info, header.lpData, header.dwBytesUsed, height - 1) != first)
        return std::nullopt;
    return first;
}

// Records the frame before anything else, so `frames.size()` is this frame's 1-based number. That
// number then drives the signal, the atFrame hook, the window destruction and the zero return.
LRESULT StreamCallback(HWND window, VIDEOHDR* header)
{
    CaptureRun& run = RunOf(window);
    run.otherThreadCalledBack |= std::this_thread::get_id() != run.captureThread;
    run.frames.push_back({WholeFrameStamp(run.format, *header), header->lpData, header->dwBufferLength,
                          header->dwBytesUsed, header->dwTimeCaptured, header->dwFlags});
    const int frame = static_cast<int>(run.frames.size());
    // Equality, rather than greater-or-equal, sets the promise exactly once.
    if (run.frames.size() == run.signalAfterFrames)
        run.framesReached.set_value();
    if (run.atFrame)
        run.atFrame(window, frame);
    // Returning TRUE here means the end of the capture is caused by the window's destruction, not
    // by a zero return.
    if (frame == run.destroyWindowAt) {
        EXPECT_TRUE(DestroyWindow(window));
        return TRUE;
    }
    return frame == run.streamReturnsZeroAt ? 0 : TRUE;
}

LRESULT FrameCallback(HWND window, VIDEOHDR* header)
{
    CaptureRun& run = RunOf(window);
    ++run.frameCallbacks;
    // The frame callback runs after the video-stream callback for the same frame, so the last
    // recorded frame must point to the same data.
    EXPECT_EQ(header->lpData, run.frames.back().data) << "the same frame as the video-stream callback";
    // Aborts from inside the capture with a message and also returns 0.
    if (run.frameCallbacks == run.abortFromFrameCallbackAt) {
        EXPECT_EQ(SendMessageA(window, WM_CAP_ABORT, 0, 0), TRUE);
        return 0;
    }
    return TRUE;
}

LRESULT YieldCallback(HWND window)
{
    CaptureRun& run = RunOf(window);
    run.otherThreadCalledBack |= std::this_thread::get_id() != run.captureThread;
    ++run.yieldCalls;
    if (run.yieldCalls == run.signalAfterYields)
        run.yieldsReached.set_value();
    // Returning 0 at the chosen call asks the capture to end.
    return run.yieldCalls == run.yieldReturnsZeroAt ? 0 : TRUE;
}

// Creates a capture window on the calling thread, connects it to `driverIndex`, sets it up as the
// capture component does, runs the capture and cleans up. The answer of WM_CAP_SEQUENCE_NOFILE.
LRESULT CaptureHere(CaptureRun& run, int driverIndex, std::promise<HWND>* window = nullptr)
{
    run.captureThread = std::this_thread::get_id();
    // The window is a 640 x 480 child of the desktop window, so no window of the test's own is
    // needed as its parent.
    const HWND hwnd =
        capCreateCaptureWindowA("CapWnd", WS_CHILD | WS_CLIPSIBLINGS, 5000, 5000, 640, 480, GetDesktopWindow(), 100);
    // The window is published before the null check, so a thread waiting on the future gets an
    // answer (possibly null) instead of hanging.
    if (window)
        window->set_value(hwnd);
    EXPECT_TRUE(hwnd);
    if (!hwnd)
        return FALSE;
    EXPECT_EQ(SendMessageA(hwnd, WM_CAP_DRIVER_CONNECT, static_cast<WPARAM>(driverIndex), 0), TRUE);
    // The first call asks for the format's size; the second fills a block of that size.
    const auto formatSize = static_cast<size_t>(SendMessageA(hwnd, WM_CAP_GET_VIDEOFORMAT, 0, 0));
    run.format.assign(formatSize, 0);
    if (formatSize)
        SendMessageA(hwnd, WM_CAP_GET_VIDEOFORMAT, formatSize, reinterpret_cast<LPARAM>(run.format.data()));
    CAPTUREPARMS parms;
    EXPECT_EQ(SendMessageA(hwnd, WM_CAP_GET_SEQUENCE_SETUP, sizeof(parms), reinterpret_cast<LPARAM>(&parms)), TRUE);
    parms.dwRequestMicroSecPerFrame = run.microSecPerFrame;
    // fYield FALSE makes the capture run inside the SendMessageA call on this thread, which the
    // yield case of CaptureThatCannotStartAnswersFalse shows is required. Audio, abort keys, mouse
    // aborts and the time limit are all off, so only the test's own callbacks and messages end the
    // capture.
    parms.fYield = parms.fCaptureAudio = parms.fAbortLeftMouse = parms.fAbortRightMouse = parms.fLimitEnabled = FALSE;
    parms.vKeyAbort = 0;
    EXPECT_EQ(SendMessageA(hwnd, WM_CAP_SET_SEQUENCE_SETUP, sizeof(parms), reinterpret_cast<LPARAM>(&parms)), TRUE);
    SendMessageA(hwnd, WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, reinterpret_cast<LPARAM>(&StreamCallback));
    if (run.setFrameCallback)
        SendMessageA(hwnd, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&FrameCallback));
    SendMessageA(hwnd, WM_CAP_SET_CALLBACK_YIELD, 0, reinterpret_cast<LPARAM>(&YieldCallback));
    // The user data is set last, so every callback can reach the run from the first frame on.
    SendMessageA(hwnd, WM_CAP_SET_USER_DATA, 0, reinterpret_cast<LPARAM>(&run));

    // Blocks until the capture ends and returns its answer.
    const LRESULT answer = SendMessageA(hwnd, WM_CAP_SEQUENCE_NOFILE, 0, 0);

    // A callback may already have destroyed the window.
    if (IsWindow(hwnd)) {
        // Once the capture is over, callbacks can be changed again; during a capture,
        // SettingsStayFixedWhileACaptureRuns shows the same message answers FALSE.
        EXPECT_EQ(SendMessageA(hwnd, WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, 0), TRUE) << "no capture runs any more";
        EXPECT_EQ(SendMessageA(hwnd, WM_CAP_SET_CALLBACK_YIELD, 0, 0), TRUE);
        EXPECT_TRUE(DestroyWindow(hwnd));
    }
    return answer;
}

// Runs CaptureHere on a worker thread and waits for it.
LRESULT CaptureOnWorker(CaptureRun& run, int driverIndex)
{
    // Written by the worker and read only after join, so no further synchronisation is needed.
    LRESULT answer = FALSE;
    std::thread worker([&] { answer = CaptureHere(run, driverIndex); });
    worker.join();
    return answer;
}

std::vector<std::optional<uint32_t>> Stamps(const CaptureRun& run)
{
    std::vector<std::optional<uint32_t>> stamps;
    for (const SeenFrame& frame : run.frames)
        stamps.push_back(frame.stamp);
    return stamps;
}

// For example, a count of 3 gives {0, 1, 2}, the stamps of an unbroken capture.
std::vector<std::optional<uint32_t>> CountingFrom0(size_t count)
{
    std::vector<std::optional<uint32_t>> stamps;
    for (uint32_t i = 0; i < count; ++i)
        stamps.push_back(i);
    return stamps;
}

class SequenceCaptureTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from an empty table with one scripted Rgb24 driver at index 1, which
        // the tests connect to.
        UninstallAllDrivers();
        scripted_ = ScriptedDriver::OnCamera(CameraKind::Rgb24);
        ASSERT_TRUE(InstallDriver(1, scripted_));
    }
    void TearDown() override { ResetDrivers(); }

    // Changes only the fields `change` touches and keeps the rest of the driver's current script.
    void ScriptDriver(void (*change)(ScriptedDriver::Script&))
    {
        ScriptedDriver::Script script = scripted_->GetScript();
        change(script);
        scripted_->SetScript(script);
    }

    std::shared_ptr<ScriptedDriver> scripted_;
};

// --- frames ----------------------------------------------------------------------------------

TEST_F(SequenceCaptureTest, EveryCameraDeliversCountingStampsAtThirtyFramesPerSecond)
{
    constexpr int kFrames = 6;
    // Each kind is installed at index 0, replacing the previous camera there, and each capture
    // ends when the sixth frame callback aborts.
    for (int k = 0; k < kCameraKindCount; ++k) {
        const auto kind = static_cast<CameraKind>(k);
        SCOPED_TRACE(std::string(CameraKindName(kind)));
        const auto camera = VirtualCamera::Create(kind);
        ASSERT_TRUE(InstallDriver(0, camera));
        CaptureRun run;
        run.abortFromFrameCallbackAt = kFrames;

        const LRESULT answer = CaptureOnWorker(run, 0);

        EXPECT_EQ(answer, TRUE);
        EXPECT_EQ(Stamps(run), CountingFrom0(kFrames));
        EXPECT_EQ(run.frameCallbacks, kFrames);
        EXPECT_FALSE(run.otherThreadCalledBack);
        for (size_t i = 0; i < run.frames.size(); ++i) {
            const SeenFrame& frame = run.frames[i];
            EXPECT_EQ(frame.bufferLength, camera->FrameSize());
            // MJPEG frames are compressed, so they use less than the full buffer.
            if (kind == CameraKind::Mjpeg) {
                EXPECT_LT(frame.bytesUsed, frame.bufferLength);
            } else {
                EXPECT_EQ(frame.bytesUsed, frame.bufferLength);
            }
            EXPECT_EQ(frame.flags, VHDR_DONE | VHDR_KEYFRAME);
            EXPECT_EQ(frame.data, run.frames[0].data) << "one buffer for the whole run";
            // Deadlines are absolute: frame i is never taken before i periods have passed.
            EXPECT_GE(frame.timeCaptured, i * kThirtyPerSecond / 1000) << "frame " << i;
        }
        // Destroying the window in CaptureHere must leave the camera with no open connection.
        EXPECT_EQ(camera->Connections(), 0) << "disconnected with the window";
    }
}

TEST_F(SequenceCaptureTest, ShortFramesReportTheirRealLength)
{
    ScriptDriver([](ScriptedDriver::Script& s) { s.shortBy = 1000; });
    CaptureRun run;
    run.microSecPerFrame = kFast;
    run.streamReturnsZeroAt = 3;

    EXPECT_EQ(CaptureOnWorker(run, 1), TRUE);

    ASSERT_EQ(run.frames.size(), 3u);
    for (const SeenFrame& frame : run.frames) {
        // RGB24 at 640 x 480 uses three bytes per pixel: 921600 bytes, of which the scripted
        // shortBy leaves 920600 used.
        EXPECT_EQ(frame.bufferLength, 640u * 480 * 3);
        EXPECT_EQ(frame.bytesUsed, 640u * 480 * 3 - 1000);
    }
}

// --- how a capture ends ----------------------------------------------------------------------

TEST_F(SequenceCaptureTest, CallbackReturningZeroEndsTheCapture)
{
    CaptureRun run;
    run.microSecPerFrame = kFast;
    run.streamReturnsZeroAt = 3;

    EXPECT_EQ(CaptureOnWorker(run, 1), TRUE);

    EXPECT_EQ(Stamps(run), CountingFrom0(3));
    // The capture ends at the video-stream callback of frame 3, so the frame callback never runs
    // for that frame.
    EXPECT_EQ(run.frameCallbacks, 2) << "the third frame ended at the video-stream callback";
}

TEST_F(SequenceCaptureTest, YieldCallbackReturningZeroEndsTheCapture)
{
    CaptureRun run;
    run.microSecPerFrame = kFast;
    run.yieldReturnsZeroAt = 4;

    EXPECT_EQ(CaptureOnWorker(run, 1), TRUE);

    EXPECT_EQ(run.yieldCalls, 4);
    // The fourth yield ends the capture; only an upper bound on frames is checked.
    EXPECT_LE(run.frames.size(), 3u);
}

TEST_F(SequenceCaptureTest, AbortSentFromAnotherThreadEndsTheCapture)
{
    CaptureRun run;
    // Runs at the default 30 frames per second, so the main thread has time to send the abort
    // while frames are still arriving.
    run.signalAfterFrames = 3;
    std::future<void> threeFrames = run.framesReached.get_future();
    std::promise<HWND> window;
    std::future<HWND> windowMade = window.get_future();
    LRESULT answer = FALSE;
    std::thread worker([&] { answer = CaptureHere(run, 1, &window); });
    // Waits for the window, then for three frames, before aborting from this thread.
    const HWND hwnd = windowMade.get();
    threeFrames.wait();

    const LRESULT aborted = SendMessageA(hwnd, WM_CAP_ABORT, 0, 0);

    worker.join();
    EXPECT_EQ(aborted, TRUE);
    EXPECT_EQ(answer, TRUE);
    ASSERT_GE(run.frames.size(), 3u);
    // The stamps count from 0 without a gap, however many frames arrived before the abort landed.
    EXPECT_EQ(Stamps(run), CountingFrom0(run.frames.size()));
    EXPECT_FALSE(run.otherThreadCalledBack) << "callbacks only on the capture thread";
}

TEST_F(SequenceCaptureTest, DriverThatNeverDeliversStillYieldsAndStops)
{
    // With no frames ever arriving, only the yield callback shows that the capture loop is still
    // running, and only an outside abort can end it.
    ScriptDriver([](ScriptedDriver::Script& s) { s.neverDeliver = true; });
    CaptureRun run;
    run.signalAfterYields = 5;
    std::future<void> yielded = run.yieldsReached.get_future();
    std::promise<HWND> window;
    std::future<HWND> windowMade = window.get_future();
    LRESULT answer = FALSE;
    std::thread worker([&] { answer = CaptureHere(run, 1, &window); });
    const HWND hwnd = windowMade.get();
    yielded.wait();

    EXPECT_EQ(SendMessageA(hwnd, WM_CAP_ABORT, 0, 0), TRUE);

    worker.join();
    EXPECT_EQ(answer, TRUE);
    EXPECT_TRUE(run.frames.empty());
    EXPECT_GE(run.yieldCalls, 5);
    EXPECT_EQ(scripted_->GetCounters().framesDelivered, 0u);
}

TEST_F(SequenceCaptureTest, FailingDriverEndsTheCapture)
{
    ScriptDriver([](ScriptedDriver::Script& s) { s.failAfter = 2; });
    CaptureRun run;
    // failAfter = 2 gives frames 0 and 1, then the driver's failure ends the capture, which still
    // answers TRUE.
    run.microSecPerFrame = kFast;

    EXPECT_EQ(CaptureOnWorker(run, 1), TRUE);

    EXPECT_EQ(Stamps(run), CountingFrom0(2));
}

TEST_F(SequenceCaptureTest, DestroyingTheWindowFromACallbackEndsTheCapture)
{
    CaptureRun run;
    run.microSecPerFrame = kFast;
    // The window is destroyed at frame 2, during the capture.
    run.destroyWindowAt = 2;

    EXPECT_EQ(CaptureOnWorker(run, 1), TRUE);

    EXPECT_EQ(run.frames.size(), 2u);
    const ScriptedDriver::Counters counters = scripted_->GetCounters();
    // Destroying the window mid-capture must still disconnect the driver once for each connect.
    EXPECT_EQ(counters.disconnects, counters.connects);
}

// --- during and before a capture -------------------------------------------------------------

TEST_F(SequenceCaptureTest, SettingsStayFixedWhileACaptureRuns)
{
    CaptureRun run;
    run.microSecPerFrame = kFast;
    // The capture aborts at the first frame callback, which runs after atFrame has already made
    // its five calls during frame 1.
    run.abortFromFrameCallbackAt = 1;
    std::vector<LRESULT> answers;
    run.atFrame = [&answers](HWND window, int) {
        CAPTUREPARMS parms {};
        answers = {
            SendMessageA(window, WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, 0),
            SendMessageA(window, WM_CAP_SET_SEQUENCE_SETUP, sizeof(parms), reinterpret_cast<LPARAM>(&parms)),
            SendMessageA(window, WM_CAP_DRIVER_DISCONNECT, 0, 0),
            SendMessageA(window, WM_CAP_DRIVER_CONNECT, 1, 0),
            SendMessageA(window, WM_CAP_SEQUENCE_NOFILE, 0, 0),
        };
    };

    EXPECT_EQ(CaptureOnWorker(run, 1), TRUE);

    // During a capture, all five messages are refused, including a nested WM_CAP_SEQUENCE_NOFILE.
    EXPECT_EQ(answers, std::vector<LRESULT>(5, FALSE));
    EXPECT_EQ(run.frameCallbacks, 1);
}

TEST_F(SequenceCaptureTest, DriverReplacedMidCaptureKeepsDelivering)
{
    std::weak_ptr<ScriptedDriver> watch = scripted_;
    // Dropping the fixture's reference leaves only the table and then the capture window holding
    // the first driver.
    scripted_.reset();
    CaptureRun run;
    run.microSecPerFrame = kFast;
    run.abortFromFrameCallbackAt = 5;
    run.atFrame = [](HWND, int frame) {
        if (frame == 2) {
            // At frame 2, a YUY2 driver replaces slot 1 while the capture is running.
            EXPECT_TRUE(InstallDriver(1, ScriptedDriver::OnCamera(CameraKind::Yuy2)));
        }
    };

    EXPECT_EQ(CaptureOnWorker(run, 1), TRUE);

    // All five frames still carry the first driver's counting stamps, so the capture kept the
    // driver it connected to.
    EXPECT_EQ(Stamps(run), CountingFrom0(5)) << "the first driver's frames to the end";
    // The first driver is freed only after the window is gone, which shows the window held its own
    // reference.
    EXPECT_TRUE(watch.expired()) << "released with the window";
}

TEST_F(SequenceCaptureTest, CaptureThatCannotStartAnswersFalse)
{
    struct Case {
        const char* what;
        void (*script)(ScriptedDriver::Script&);
        bool yield;
        bool connect;
    };
    // Three cases: no driver connected, a connected driver with no format, and a request to
    // capture with yielding turned on. All three must answer FALSE.
    const Case cases[] = {
        {"not connected", [](ScriptedDriver::Script&) {}, false, false},
        {"no format", [](ScriptedDriver::Script& s) { s.noFormat = true; }, false, true},
        {"background capture", [](ScriptedDriver::Script&) {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDriver::Script script;
        c.script(script);
        scripted_->SetScript(script);
        // A new window for each case, destroyed at the end of the case, so no connection or setup
        // carries over between cases.
        const HWND hwnd = capCreateCaptureWindowA("CapWnd", WS_CHILD, 0, 0, 320, 240, GetDesktopWindow(), 100);
        ASSERT_TRUE(hwnd);
        if (c.connect) {
            ASSERT_EQ(SendMessageA(hwnd, WM_CAP_DRIVER_CONNECT, 1, 0), TRUE);
        }
        CAPTUREPARMS parms;
        SendMessageA(hwnd, WM_CAP_GET_SEQUENCE_SETUP, sizeof(parms), reinterpret_cast<LPARAM>(&parms));
        parms.fYield = c.yield;
        SendMessageA(hwnd, WM_CAP_SET_SEQUENCE_SETUP, sizeof(parms), reinterpret_cast<LPARAM>(&parms));
        SendMessageA(hwnd, WM_CAP_SET_CALLBACK_YIELD, 0, reinterpret_cast<LPARAM>(&YieldCallback));

        EXPECT_EQ(SendMessageA(hwnd, WM_CAP_SEQUENCE_NOFILE, 0, 0), FALSE);

        EXPECT_TRUE(DestroyWindow(hwnd));
    }
}

}  // namespace
}  // namespace platform::capture
