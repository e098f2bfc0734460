/*
 * CaptureSession runs one capture through a VideoCaptureClient on the calling thread's message
 * loop. Run picks polling or event mode, connects the OnCapture sink when needed and starts the
 * driver. ServeUntilFinished then pumps messages until finished_ is set. Frames come in through
 * ReadFrame, called by the sink handler or a poll timer, and Account turns each one into stamps, a
 * tear check, statistics, optional printing and queued saves. Fail and Finish end the loop; Run
 * then reads the status, stops the capture, saves the last frame if asked and prints the summary.
 */
#include "capture_session.h"

#include <algorithm>
#include <cinttypes>
#include <csignal>

#include <unistd.h>
#include <zlib.h>

#include "capture/frame_stamp.h"
#include "engine/frame_array.h"
#include "event_sink.h"
#include "kernel/kernel.h"
#include "png_file.h"
#include "window/window.h"

namespace framelynx::capture_host {

namespace {

using platform::atl::Object;
using platform::atl::RefPtr;

// The thread message that wakes the loop to write the frames queued for saving.
constexpr UINT kWriteSavesMessage = WM_APP + 1;

// Set by SIGINT (Ctrl-C): the capture ends at the next tick, stopped and summed up as usual.
volatile std::sig_atomic_t interrupted = 0;

// The shell's status for a program ended by SIGINT.
constexpr int kExitInterrupted = 128 + SIGINT;

// Only stores the flag; OnTick sees it on the next tick and calls Finish, so an interrupted
// capture still goes through the usual stop and summary.
void OnInterrupt(int)
{
    interrupted = 1;
}

// Zero-pads the index to six digits, so index 42 gives frame-000042.png; larger indices simply get
// more digits, and the 32-byte buffer fits any int32 value.
std::string FramePath(const std::string& directory, LONG index)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06" PRId32 ".png", static_cast<int32_t>(index));
    return directory + "/" + name;
}

}  // namespace

// terminal_ picks between progress lines that overwrite themselves with a carriage return and
// plain lines, one per interval.
CaptureSession::CaptureSession(VideoCaptureClient& client, const Options& options, std::string driverName)
    : client_(client), options_(options), driverName_(std::move(driverName)), terminal_(::isatty(STDOUT_FILENO) == 1)
{
}

// image_ is the array GetCurrentArray fills and refills across reads; the session destroys it
// once, here.
CaptureSession::~CaptureSession()
{
    if (image_)
        (void)SafeArrayDestroy(image_);
}

int CaptureSession::Run()
{
    const bool polling = options_.pollMs.has_value();
    RefPtr<Object<CaptureEventSink>> sink;
    EventConnection connection;
    // Event delivery is switched on exactly when no poll interval was given, so only one of the
    // two ways of reading frames is active.
    if (HRESULT hr = client_.PutEventEnabled(!polling); FAILED(hr)) {
        std::fprintf(stderr, "framelynx-capture: eventEnabled could not be set: %s\n",
                     platform::StatusCodeName(hr).c_str());
        return 1;
    }
    if (!polling) {
        HRESULT hr = Object<CaptureEventSink>::New(sink);
        if (SUCCEEDED(hr)) {
            // The handler captures this; it is cleared after the run so that no later event
            // reaches the session.
            sink->SetHandler([this] { ReadFrame(); });
            hr = connection.Connect(client_.Object(), sink.Get());
        }
        if (FAILED(hr)) {
            std::fprintf(stderr, "framelynx-capture: cannot connect to OnCapture: %s\n",
                         platform::StatusCodeName(hr).c_str());
            return 1;
        }
    }

    std::printf("Capturing from driver %d (%s) at %d x %d, %d frames per second, %s, %s\n", options_.driver,
                driverName_.c_str(), options_.width, options_.height, options_.framesRate,
                polling ? ("polling every " + std::to_string(*options_.pollMs) + " ms").c_str() : "on OnCapture",
                options_.lateBound ? "late-bound" : "early-bound");
    std::fflush(stdout);

    // Start reports success as 0, so the preset 1 counts a call that leaves the value unchanged as
    // a failed start.
    LONG started = 1;
    if (HRESULT hr = client_.Start(options_.driver, options_.width, options_.height, options_.framesRate, started);
        FAILED(hr) || started != 0) {
        if (FAILED(hr)) {
            std::fprintf(stderr, "framelynx-capture: Start failed: %s\n", platform::StatusCodeName(hr).c_str());
            return 1;
        }
        CaptureStatus status;
        if (HRESULT statusRead = client_.GetStatus(status); FAILED(statusRead))
            std::fprintf(stderr, "framelynx-capture: the capture did not start (its status cannot be read: %s)\n",
                         platform::StatusCodeName(statusRead).c_str());
        else
            std::fprintf(stderr, "framelynx-capture: the capture did not start: %s\n", status.failureText.c_str());
        return 1;
    }
    // All three ticks begin at the start, so the no-frame limit and the progress interval both
    // count from the moment the capture began.
    startTick_ = lastFrameTick_ = lastProgressTick_ = GetTickCount();
    struct sigaction interrupt = {};
    interrupt.sa_handler = OnInterrupt;
    struct sigaction previous = {};
    ::sigaction(SIGINT, &interrupt, &previous);
    ServeUntilFinished();
    ::sigaction(SIGINT, &previous, nullptr);

    // Read before Stop: a failure of the run itself (a driver error) is what the host reports.
    CaptureStatus runStatus;
    // Read before Stop, so a driver failure during the run is still reported even if stopping
    // changes the status.
    const HRESULT runStatusRead = client_.GetStatus(runStatus);
    LONG stopped = 1;
    const HRESULT stopStatus = client_.Stop(stopped);
    // A failed first read is reused rather than read again; otherwise status_ takes the status
    // after Stop, which the summary prints.
    const HRESULT statusRead = FAILED(runStatusRead) ? runStatusRead : client_.GetStatus(status_);
    connection.Disconnect();
    if (sink)
        sink->SetHandler(nullptr);
    // A failed Stop call names its error code; a refused stop names the capture's failure text, if
    // there is one.
    if (FAILED(stopStatus) || stopped != 0)
        Fail("the capture did not stop" + (FAILED(stopStatus) ? ": " + platform::StatusCodeName(stopStatus)
                                           : SUCCEEDED(statusRead) && status_.failureCode != 0
                                               ? ": " + status_.failureText
                                               : std::string()));
    if (FAILED(statusRead))
        Fail("the capture's status cannot be read: " + platform::StatusCodeName(statusRead));
    else if (runStatus.failureCode != 0)
        runFailure_ = runStatus.failureText;
    if (statistics_.Received() == 0)
        Fail("no frame was received");

    WritePendingSaves();
    // Without --save-every, the last frame: still in the array the reads filled.
    if (options_.saveDirectory && options_.saveEvery == 0 && statistics_.Received() > 0) {
        FrameArrayAccess data(image_);
        if (data.data())
            (void)Save(index_, data.data());
    }
    ShowProgress(true);
    PrintSummary();
    if (!failure_.empty()) {
        std::fprintf(stderr, "framelynx-capture: %s\n", failure_.c_str());
        return 1;
    }
    return interrupted ? kExitInterrupted : 0;
}

void CaptureSession::ServeUntilFinished()
{
    // Thread timers with no window arrive as WM_TIMER messages whose hwnd is null and whose wParam
    // is the timer id, which is how the loop tells the two apart.
    const UINT_PTR tickTimer = SetTimer(nullptr, 0, kTickMs, nullptr);
    const UINT_PTR pollTimer = options_.pollMs ? SetTimer(nullptr, 0, static_cast<UINT>(*options_.pollMs), nullptr) : 0;
    if (!tickTimer || (options_.pollMs && !pollTimer)) {
        Fail("cannot set a timer (error " + std::to_string(GetLastError()) + ")");
        return;
    }
    MSG message;
    // finished_ is checked before each wait; Finish posts WM_NULL so that this wait returns.
    // GetMessageA returning 0 (WM_QUIT) or -1 (error) also ends the loop.
    while (!finished_ && GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == WM_TIMER) {
            if (message.wParam == tickTimer)
                OnTick();
            else if (message.wParam == pollTimer)
                ReadFrame();
        } else if (message.hwnd == nullptr && message.message == kWriteSavesMessage) {
            WritePendingSaves();
        } else {
            DispatchMessageA(&message);
        }
    }
    KillTimer(nullptr, tickTimer);
    if (pollTimer)
        KillTimer(nullptr, pollTimer);
}

void CaptureSession::ReadFrame()
{
    // Events or poll ticks that arrive after Finish are ignored, so the statistics stop at the end
    // of the run.
    if (finished_)
        return;
    LONG time = 0;
    LONG result = 1;
    const HRESULT hr = client_.GetCurrentArray(index_, time, image_, result);
    const DWORD readTick = GetTickCount();
    if (FAILED(hr)) {
        Fail("GetCurrentArray failed: " + platform::StatusCodeName(hr));
        return;
    }
    // Only a result of 0 is counted; any other result leaves the statistics unchanged.
    if (result == 0)
        Account(index_, time, readTick);
}

void CaptureSession::Account(LONG index, LONG time, DWORD readTick)
{
    // The array's shape is checked once, on the first frame counted, and is then assumed for every
    // later read.
    if (!shapeChecked_) {
        if (!HasFrameShape(image_, static_cast<uint32_t>(options_.width), static_cast<uint32_t>(options_.height))) {
            Fail("the frame array does not hold 4 x " + std::to_string(options_.width) + " x " +
                 std::to_string(options_.height) + " bytes");
            return;
        }
        shapeChecked_ = true;
    }
    FrameArrayAccess data(image_);
    if (!data.data()) {
        Fail("the frame array's data cannot be reached");
        return;
    }
    // Four bytes per pixel, so a width of 640 gives rows of 2560 bytes.
    const size_t rowBytes = static_cast<size_t>(options_.width) * 4;
    auto stampOfRow = [&](LONG row) {
        return platform::capture::ReadBgrRowStamp(data.data() + rowBytes * static_cast<size_t>(row), options_.width, 4);
    };
    ReceivedFrame frame;
    frame.index = index;
    frame.stamp = stampOfRow(0);
    // A frame counts as torn when the middle or last row carries a different stamp than the first;
    // at height 480 the rows compared are 0, 240 and 479.
    frame.torn = stampOfRow(options_.height / 2) != frame.stamp || stampOfRow(options_.height - 1) != frame.stamp;
    // The subtraction is unsigned, so the age stays correct across a tick-count wraparound.
    frame.ageMs = readTick - static_cast<DWORD>(time);
    frame.readTick = readTick;
    statistics_.Record(frame);
    lastFrameTick_ = readTick;

    if (options_.verbose) {
        const uLong crc = crc32(0L, data.data(), static_cast<uInt>(rowBytes * static_cast<size_t>(options_.height)));
        std::printf("frame %d  time %u  age %u ms  sequence %s  crc32 %08lx\n", index, static_cast<DWORD>(time),
                    frame.ageMs, frame.stamp ? std::to_string(*frame.stamp).c_str() : "-", crc);
        std::fflush(stdout);
    }
    // With saveEvery 10, the 10th, 20th, 30th and so on received frames are queued for saving.
    if (options_.saveDirectory && options_.saveEvery != 0 && statistics_.Received() % options_.saveEvery == 0) {
        // Copied now, written once the event has returned.
        pendingSaves_.push_back(
            {index, std::vector<uint8_t>(data.data(), data.data() + rowBytes * static_cast<size_t>(options_.height))});
        // Posting the message moves the PNG write out of the event callback and into the loop.
        PostThreadMessageA(GetCurrentThreadId(), kWriteSavesMessage, 0, 0);
    }
    if (options_.frames && statistics_.Received() >= *options_.frames)
        Finish();
}

void CaptureSession::OnTick()
{
    const DWORD now = GetTickCount();
    if (interrupted) {
        Finish();
        return;
    }
    // seconds may be fractional; 2.5 gives a limit of 2500 ms.
    if (options_.seconds && (now - startTick_) >= static_cast<DWORD>(*options_.seconds * 1000.0)) {
        Finish();
        return;
    }
    // The limit is kNoFrameLimitMs, or three poll intervals when that is longer, so slow polling
    // is not taken for a stalled capture.
    const DWORD noFrameLimit = std::max<DWORD>(kNoFrameLimitMs, 3 * static_cast<DWORD>(options_.pollMs.value_or(0)));
    if (now - lastFrameTick_ >= noFrameLimit) {
        Fail("no new frame arrived for " + std::to_string(noFrameLimit / 1000) + " s");
        return;
    }
    if (!options_.verbose && now - lastProgressTick_ >= (terminal_ ? kTerminalProgressMs : kPlainProgressMs)) {
        lastProgressTick_ = now;
        ShowProgress(false);
    }
}

void CaptureSession::ShowProgress(bool final)
{
    if (options_.verbose)
        return;
    // On a terminal the line rewrites itself in place, and the trailing spaces cover any longer
    // earlier text; the final call ends it with a newline. Plain output prints nothing on the
    // final call, since the summary follows.
    if (terminal_) {
        std::printf("\rframes %d  %.1f fps  dropped %" PRIu64 "   ", statistics_.Received(),
                    statistics_.FramesPerSecond(), statistics_.Dropped());
        if (final)
            std::printf("\n");
    } else if (!final) {
        std::printf("frames %d  %.1f fps  dropped %" PRIu64 "\n", statistics_.Received(), statistics_.FramesPerSecond(),
                    statistics_.Dropped());
    }
    std::fflush(stdout);
}

// Only the first failure is kept; later calls still end the run but leave the message unchanged.
void CaptureSession::Fail(std::string sentence)
{
    if (failure_.empty())
        failure_ = std::move(sentence);
    Finish();
}

void CaptureSession::Finish()
{
    // Calling this more than once has no further effect, so only one wake-up message is posted.
    if (finished_)
        return;
    finished_ = true;
    // Wakes GetMessageA when this runs inside an event it was serving.
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
}

void CaptureSession::WritePendingSaves()
{
    while (!pendingSaves_.empty()) {
        PendingSave save = std::move(pendingSaves_.front());
        pendingSaves_.pop_front();
        // Save has already called Fail, so the rest of the queue is dropped and no more files are
        // tried after the first write error.
        if (!Save(save.index, save.pixels.data()))
            pendingSaves_.clear();
    }
}

bool CaptureSession::Save(LONG index, const uint8_t* pixels)
{
    const std::string path = FramePath(*options_.saveDirectory, index);
    const std::string error = WriteFramePng(path, pixels, options_.width, options_.height, options_.flip);
    if (!error.empty()) {
        Fail(error);
        return false;
    }
    // On a terminal the line replaces the progress line, which the next refresh writes again.
    std::printf("%ssaved %s\n", terminal_ && !options_.verbose ? "\r\033[K" : "", path.c_str());
    std::fflush(stdout);
    return true;
}

void CaptureSession::PrintSummary() const
{
    std::printf("frames captured: %d\n", status_.framesCaptured);
    // The first figure is the sum of the three drop causes that follow it.
    std::printf("dropped in capture: %d (frame lock busy %d, short frame %d, driver error %d)\n",
                status_.droppedLockBusy + status_.droppedShort + status_.droppedDriverError, status_.droppedLockBusy,
                status_.droppedShort, status_.droppedDriverError);
    if (!runFailure_.empty())
        std::printf("capture failure: %s\n", runFailure_.c_str());
    std::printf("frames received: %d\n", statistics_.Received());
    std::printf("frames per second: %.1f\n", statistics_.FramesPerSecond());
    std::printf("frame age p50: %u ms\n", statistics_.AgePercentile(50));
    std::printf("frame age p99: %u ms\n", statistics_.AgePercentile(99));
    std::printf("dropped: %" PRIu64 "\n", statistics_.Dropped());
    std::printf("torn: %d\n", statistics_.Torn());
    std::fflush(stdout);
}

}  // namespace framelynx::capture_host
