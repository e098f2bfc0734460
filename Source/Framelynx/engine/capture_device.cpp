/*
 * Implements the capture device: a hidden capture window that connects to one capture driver,
 * agrees a frame format with it, and stores the newest delivered frame for readers on other
 * threads. RunCapture drives a whole run on the owner thread. It calls Connect, then
 * NegotiateFormat, sets the pacing and callbacks, and blocks in WM_CAP_SEQUENCE_NOFILE. Meanwhile
 * the static callbacks find the device through the window's user data and feed StoreFrame under
 * the named frame lock. Failures are recorded through Fail and frames that are not stored go to
 * the drop counters, both readable from any thread. Close and ReleaseFormatAndBuffers release
 * everything and may be repeated.
 */
#include "engine/capture_device.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "base/check.h"
#include "engine/format_resize.h"
#include "engine/named_objects.h"
#include "kernel/kernel.h"
#include "window/window.h"

namespace framelynx {

namespace {

constexpr const char* kCaptureWindowName = "CapWnd";
constexpr int kCaptureWindowX = 5000;  // off every screen: the window is never shown
constexpr int kCaptureWindowY = 5000;
constexpr int kCaptureWindowId = 100;
// The frame callback waits this long for the frame lock; a frame that misses it is dropped
// rather than holding up the capture.
constexpr DWORD kFrameLockWaitMs = 10;
// The buffers capGetDriverDescriptionA fills when the device asks whether a driver is installed.
constexpr int kDriverNameBytes = 80;
constexpr int kDriverVersionBytes = 100;

// WAIT_ABANDONED also grants the mutex: its previous owner ended without releasing it, and the
// caller now holds it and must release it.
bool Obtained(DWORD waitResult)
{
    return waitResult == WAIT_OBJECT_0 || waitResult == WAIT_ABANDONED;
}

// Opens a named event for signalling only, signals it and closes the handle; nothing when the
// event cannot be opened.
void SignalNamedEvent(const char* name)
{
    OwnedHandle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, name));
    if (event)
        SetEvent(event.get());
}

// The device stored as the capture window's user data, when it is live.
CaptureDevice* LiveDeviceOf(HWND window)
{
    // The window is checked before any message is sent, because the callback may run after the
    // window has been destroyed.
    if (!IsWindow(window))
        return nullptr;
    auto* device = reinterpret_cast<CaptureDevice*>(SendMessageA(window, WM_CAP_GET_USER_DATA, 0, 0));
    // A device whose window or frame lock is already released is treated like a missing one, so
    // callbacks never touch freed buffers.
    return device && device->IsLive() ? device : nullptr;
}

// Adds one to a counter that only the device's thread writes.
void Count(std::atomic<uint32_t>& counter)
{
    // This is a separate load and store rather than an atomic increment. It is correct only
    // because a single thread writes the counter, while readers on other threads see some recent
    // value.
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// A block of `bytes` bytes, zero-filled when `zeroed`; null when out of memory.
OwnedBytes Allocate(size_t bytes, bool zeroed)
{
    // calloc(1, bytes) zero-fills and malloc does not; both give null on failure, which callers
    // report as NoMemory.
    return OwnedBytes(static_cast<BYTE*>(zeroed ? std::calloc(1, bytes) : std::malloc(bytes)));
}

}  // namespace

void WindowDestroyer::operator()(HWND window) const
{
    DestroyWindow(window);
}
void HandleCloser::operator()(HANDLE handle) const
{
    CloseHandle(handle);
}
void DecompressorCloser::operator()(HIC decompressor) const
{
    ICSendMessage(decompressor, ICM_DECOMPRESS_END, 0, 0);
    ICClose(decompressor);
}
void BlockFreer::operator()(void* block) const
{
    std::free(block);
}

constexpr const char* kOtherThread = "capture device used from a thread other than the one that created it";

// The creating thread becomes the owner that later checks compare against.
CaptureDevice::CaptureDevice(CaptureSettings* settings, NamedObjectNames names)
    : owner_(std::this_thread::get_id()), settings_(settings), names_(std::move(names))
{
}

CaptureDevice::~CaptureDevice()
{
    // Close checks the owner thread only while a window remains, so a closed device can be
    // destroyed on any thread.
    Close();
}

bool CaptureDevice::IsLive() const
{
    return settings_ && frameLock_ && captureWindow_ && IsWindow(captureWindow_.get());
}

CaptureError CaptureDevice::LastFailure() const
{
    // A copy is taken under the guard, so a reader never sees a half-written error.
    return lastFailure_.With([](const CaptureError& error) { return error; });
}

DroppedFrames CaptureDevice::Dropped() const
{
    return {droppedLockTimeout_.load(std::memory_order_relaxed), droppedShortFrame_.load(std::memory_order_relaxed),
            droppedDriverError_.load(std::memory_order_relaxed)};
}

CaptureError CaptureDevice::ErrorOf(CaptureFailure reason) const
{
    if (settings_)
        return ErrorFor(reason, *settings_);
    CaptureError error;
    error.reason = reason;
    return error;
}

// It returns 0 so that a failing path can end with `return Fail(...)` and follow the 0-on-failure
// convention.
int CaptureDevice::Fail(CaptureError error)
{
    lastFailure_.With([&](CaptureError& last) { last = std::move(error); });
    return 0;
}

int CaptureDevice::Fail(CaptureFailure reason)
{
    return Fail(ErrorOf(reason));
}

LRESULT CaptureDevice::Send(UINT message, WPARAM wParam, LPARAM lParam) const
{
    // If the window is gone the message is not sent and the result is 0, which callers read as a
    // refusal.
    if (!IsWindow(captureWindow_.get()))
        return 0;
    return SendMessageA(captureWindow_.get(), message, wParam, lParam);
}

int CaptureDevice::Connect()
{
    FLX_CHECK_MSG(OnOwnerThread(), kOtherThread);
    // A device that is already live refuses without reconnecting, and its counters and failure
    // stay untouched.
    if (IsLive())
        return 0;
    const int32_t width = settings_ ? settings_->width.load() : 0;
    const int32_t height = settings_ ? settings_->height.load() : 0;
    captureWindow_.reset(capCreateCaptureWindowA(kCaptureWindowName, WS_CHILD | WS_CLIPSIBLINGS, kCaptureWindowX,
                                                 kCaptureWindowY, width, height, GetDesktopWindow(), kCaptureWindowId));
    // The mutex is opened, not created: if no object of that name exists, the handle stays null
    // and Connect fails with FrameLockMissing.
    frameLock_.reset(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, names_.frameLock.c_str()));
    // Counters restart at every Connect, so Dropped and frameCount describe only the current
    // connection.
    frameCount_.store(0, std::memory_order_relaxed);
    droppedLockTimeout_.store(0, std::memory_order_relaxed);
    droppedShortFrame_.store(0, std::memory_order_relaxed);
    droppedDriverError_.store(0, std::memory_order_relaxed);
    // What was created is left for Close.
    if (!settings_)
        return Fail(CaptureFailure::NoSettings);
    if (!IsWindow(captureWindow_.get()))
        return Fail(CaptureFailure::WindowNotCreated);
    if (!frameLock_)
        return Fail(CaptureFailure::FrameLockMissing);
    const int32_t driver = settings_->driver.load();
    connected_ = static_cast<int32_t>(Send(WM_CAP_DRIVER_CONNECT, static_cast<WPARAM>(driver)));
    if (connected_ != 0)
        return 1;
    // Tell an empty index from a driver that refused.
    char name[kDriverNameBytes];
    char version[kDriverVersionBytes];
    // capGetDriverDescriptionA succeeds only for an index with an installed driver. Success
    // therefore means the driver exists but refused; failure, or a negative index, means no
    // driver.
    const bool installed = driver >= 0 && capGetDriverDescriptionA(static_cast<UINT>(driver), name, sizeof(name),
                                                                   version, sizeof(version));
    return Fail(installed ? CaptureFailure::ConnectionRefused : CaptureFailure::NoDriver);
}

void CaptureDevice::ReleaseFormatAndBuffers()
{
    readGate_.Shut();
    captureFormat_.reset();
    captureFormatSize_ = 0;
    decompressor_.reset();
    frameBuffer_.reset();
    frameBufferSize_ = 0;
    frameLength_ = 0;
    decompressedBuffer_.reset();
    decompressedBufferSize_ = 0;
}

int CaptureDevice::NegotiateFormat()
{
    FLX_CHECK_MSG(OnOwnerThread(), kOtherThread);
    if (!IsLive())
        return 0;
    // Sent with no buffer, the message only reports the size of the format block.
    const LRESULT formatSize = Send(WM_CAP_GET_VIDEOFORMAT);
    if (formatSize <= 0)
        return Fail(CaptureFailure::NoFormat);
    // Old buffers go before new ones are allocated; the read gate is shut first so no reader is
    // inside while they are freed.
    ReleaseFormatAndBuffers();

    // A block shorter than its header cannot be read as a format.
    if (static_cast<size_t>(formatSize) < sizeof(BITMAPINFOHEADER) ||
        static_cast<uint64_t>(formatSize) > std::numeric_limits<uint32_t>::max())
        return Fail(CaptureFailure::NoFormat);
    // calloc zero-fills the block, so any part of the colour table the driver leaves unwritten
    // reads as zeros.
    captureFormat_.reset(static_cast<BITMAPINFO*>(std::calloc(1, static_cast<size_t>(formatSize))));
    if (!captureFormat_)
        return Fail(CaptureFailure::NoMemory);
    if (!Send(WM_CAP_GET_VIDEOFORMAT, static_cast<WPARAM>(formatSize), reinterpret_cast<LPARAM>(captureFormat_.get())))
        return Fail(CaptureFailure::NoFormat);
    captureFormatSize_ = static_cast<uint32_t>(formatSize);
    BITMAPINFOHEADER& format = captureFormat_->bmiHeader;

    const ResizedFormat resized = ResizeFormat(format, settings_->width.load(), settings_->height.load());
    if (resized.failure != CaptureFailure::None)
        return Fail(resized.failure);
    // The driver's format is rewritten in place to the requested size, with the image size
    // computed by ResizeFormat, and is then offered back.
    format.biWidth = settings_->width.load();
    format.biHeight = settings_->height.load();
    format.biSizeImage = resized.imageBytes;
    if (!Send(WM_CAP_SET_VIDEOFORMAT, static_cast<WPARAM>(formatSize),
              reinterpret_cast<LPARAM>(captureFormat_.get()))) {
        CaptureError error = ErrorOf(CaptureFailure::FormatRefused);
        error.depth = resized.depth;
        // The bit depth ResizeFormat settled on is kept with the error so a caller can see what
        // the driver rejected.
        return Fail(std::move(error));
    }

    uint32_t bufferSize = format.biSizeImage;
    // An uncompressed (BI_RGB) frame is read as stored. Any other compression needs a decompressor
    // that accepts this format as input.
    if (format.biCompression != BI_RGB) {
        decompressor_.reset(ICLocate(ICTYPE_VIDEO, format.biCompression, &format, nullptr, ICMODE_DECOMPRESS));
        if (!decompressor_)
            return Fail(CaptureFailure::NoDecompressor);
        // The decompressor writes a BI_RGB picture of the depth the format declares, with rows
        // padded to 4 bytes like every bitmap; its size must say so, or the codec refuses it.
        outputHeader_ = BitmapHeader(format.biWidth, format.biHeight, format.biBitCount, BI_RGB, resized.outputBytes);
        const LRESULT answer =
            ICSendMessage(decompressor_.get(), ICM_DECOMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(captureFormat_.get()),
                          reinterpret_cast<DWORD_PTR>(&outputHeader_));
        if (answer != ICERR_OK) {
            CaptureError error = ErrorOf(CaptureFailure::DecompressorRefused);
            error.answer = answer;
            return Fail(std::move(error));  // the handle is left for Close
        }
        // For a compressed format, the frame buffer takes the decoded picture's size as its bound.
        // A longer compressed frame is cut at that size in StoreFrame.
        bufferSize = outputHeader_.biSizeImage;
        if (resized.outputBytes != 0) {
            decompressedBuffer_ = Allocate(resized.outputBytes, false);
            if (!decompressedBuffer_)
                return Fail(CaptureFailure::NoMemory);
            decompressedBufferSize_ = resized.outputBytes;
        }
    }

    // With a size of 0 no frame buffer exists, and StoreFrame then refuses every frame.
    if (bufferSize != 0) {
        frameBuffer_ = Allocate(bufferSize, false);
        if (!frameBuffer_)
            return Fail(CaptureFailure::NoMemory);
        frameBufferSize_ = bufferSize;
    }
    // The gate opens only on full success, so readers stay out after any failure above.
    readGate_.Open();
    return 1;
}

int CaptureDevice::RunCapture(CAPVIDEOCALLBACK frameCallback, CAPYIELDCALLBACK yieldCallback)
{
    FLX_CHECK_MSG(OnOwnerThread(), kOtherThread);
    if (IsLive())
        return 0;
    // On a Connect failure the window and lock are left to the caller; CaptureThreadMain calls
    // Close after RunCapture.
    if (!Connect())
        return 0;  // the caller closes the device
    if (!NegotiateFormat()) {
        Close();
        return 0;
    }

    // A run without a positive frame rate cannot be paced.
    const int32_t framesRate = settings_->framesRate.load();
    if (framesRate <= 0) {
        Close();
        return Fail(CaptureFailure::RateNotPositive);
    }
    CAPTUREPARMS parms {};
    CaptureFailure failure = CaptureFailure::None;
    if (Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof(parms), reinterpret_cast<LPARAM>(&parms)) == 0) {
        failure = CaptureFailure::RateRefused;
    } else {
        // The rate becomes microseconds per frame, truncated: 25 fps gives 40000, and 30 fps gives
        // 33333.
        parms.dwRequestMicroSecPerFrame = static_cast<DWORD>(1000000.0 / framesRate);
        // With fYield FALSE the sequence runs on this thread, so the callbacks run here too. With
        // no abort key, no mouse abort and no time limit, only the callbacks can end the run.
        parms.fYield = FALSE;
        parms.fCaptureAudio = FALSE;
        parms.vKeyAbort = 0;
        parms.fAbortLeftMouse = FALSE;
        parms.fAbortRightMouse = FALSE;
        parms.fLimitEnabled = FALSE;
        if (Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof(parms), reinterpret_cast<LPARAM>(&parms)) == 0)
            failure = CaptureFailure::RateRefused;
        else if (Send(WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, reinterpret_cast<LPARAM>(frameCallback)) == 0 ||
                 Send(WM_CAP_SET_CALLBACK_YIELD, 0, reinterpret_cast<LPARAM>(yieldCallback)) == 0 ||
                 Send(WM_CAP_SET_CALLBACK_ERROR, 0, reinterpret_cast<LPARAM>(&CaptureDevice::ErrorCallback)) == 0 ||
                 Send(WM_CAP_SET_USER_DATA, 0, reinterpret_cast<LPARAM>(this)) == 0)
            failure = CaptureFailure::CallbacksRefused;
    }
    if (failure != CaptureFailure::None) {
        Close();
        return Fail(failure);
    }
    Send(WM_CAP_SET_OVERLAY, static_cast<WPARAM>(settings_->overlay.load()));  // a refusal is ignored

    OwnedHandle stopEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, names_.stopEvent.c_str()));
    // Both words are cleared before the run. The first frame callback sets running to 1 and
    // signals the start event.
    settings_->stopRequested = 0;
    settings_->running = 0;
    const LRESULT result = Send(WM_CAP_SEQUENCE_NOFILE);
    // A driver error already recorded by ErrorCallback explains the failure better, so it is not
    // overwritten.
    if (result == 0 && LastFailure().reason != CaptureFailure::DriverError)
        Fail(CaptureFailure::CaptureRefused);
    if (IsWindow(captureWindow_.get())) {
        // Callbacks are unregistered before Close so none can run against a device whose buffers
        // are being released.
        Send(WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, 0);
        Send(WM_CAP_SET_CALLBACK_YIELD, 0, 0);
        Send(WM_CAP_SET_CALLBACK_ERROR, 0, 0);
    }
    settings_->running = 0;
    Close();
    // The stop event is signalled only after Close, so a thread that waits for it finds the device
    // already released.
    if (stopEvent)
        SetEvent(stopEvent.get());
    return static_cast<int>(result);
}

int CaptureDevice::StoreFrame(const void* data, uint32_t length)
{
    if (!IsLive() || !data || !frameBuffer_ || frameBufferSize_ == 0)
        return 0;
    // An uncompressed frame must fill the buffer; a compressed one is as long as it is, and its
    // decoder judges it when it is read. An empty frame is no frame.
    if (length == 0 || (length < frameBufferSize_ && captureFormat_->bmiHeader.biCompression == BI_RGB)) {
        Count(droppedShortFrame_);
        return 0;
    }
    const uint32_t copied = length < frameBufferSize_ ? length : frameBufferSize_;
    std::memcpy(frameBuffer_.get(), data, copied);
    frameLength_ = copied;
    frameCount_.store(frameCount_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    frameTime_.store(GetTickCount(), std::memory_order_relaxed);
    return 1;
}

int CaptureDevice::Close()
{
    // Only a Close that still has a window must run on the owner thread; a repeated Close may run
    // on any.
    FLX_CHECK_MSG(!captureWindow_ || OnOwnerThread(), kOtherThread);
    if (connected_ && IsWindow(captureWindow_.get())) {
        // A disconnect is sent only when Connect succeeded; connected_ is cleared so a repeated
        // Close does not send it again.
        SendMessageA(captureWindow_.get(), WM_CAP_DRIVER_DISCONNECT, 0, 0);
        connected_ = 0;
    }
    ReleaseFormatAndBuffers();
    frameLock_.reset();
    captureWindow_.reset();
    return 1;
}

LRESULT CaptureDevice::StreamCallback(HWND window, VIDEOHDR* header)
{
    if (!header || !header->lpData || !window)
        return 0;
    CaptureDevice* device = LiveDeviceOf(window);
    if (!device)
        return 0;
    CaptureSettings& settings = *device->settings_;
    // A stop request aborts the sequence. Returning 0 also tells the capture service to stop.
    if (settings.stopRequested) {
        SendMessageA(window, WM_CAP_ABORT, 0, 0);
        return 0;
    }
    // The transition from 0 to 1 happens once per run, so the start event is signalled on the
    // first delivered frame only.
    if (settings.running == 0) {
        settings.running = 1;
        SignalNamedEvent(device->names_.startEvent.c_str());
    }
    // The wait is bounded so a reader that holds the lock cannot stall delivery; the frame is
    // counted as dropped instead.
    if (Obtained(WaitForSingleObject(device->frameLock_.get(), kFrameLockWaitMs))) {
        // The smaller of bytes used and buffer length is taken, so the copy never reads past the
        // driver's buffer.
        const uint32_t length =
            header->dwBytesUsed < header->dwBufferLength ? header->dwBytesUsed : header->dwBufferLength;
        device->StoreFrame(header->lpData, length);
        ReleaseMutex(device->frameLock_.get());
    } else {
        Count(device->droppedLockTimeout_);
    }
    // It returns 1 even for a dropped frame, so one missed frame does not end the capture.
    return 1;
}

LRESULT CaptureDevice::YieldCallback(HWND window)
{
    CaptureDevice* device = LiveDeviceOf(window);
    // Capture continues only while the device is live and no stop is requested; otherwise the
    // sequence is aborted.
    if (device && device->settings_->stopRequested == 0)
        return 1;
    if (IsWindow(window))
        SendMessageA(window, WM_CAP_ABORT, 0, 0);
    return 0;
}

LRESULT CaptureDevice::ErrorCallback(HWND window, int id, LPCSTR text)
{
    CaptureDevice* device = LiveDeviceOf(window);
    if (!device || id == 0)  // id 0 clears an earlier error: nothing to count
        return 1;
    // Every nonzero error becomes the last failure, but only the driver-error id is also counted
    // as a dropped frame.
    if (id == IDS_CAP_DRIVER_ERROR)
        Count(device->droppedDriverError_);
    CaptureError error = device->ErrorOf(CaptureFailure::DriverError);
    error.answer = id;
    if (text)
        error.text = text;
    device->Fail(std::move(error));
    // The result is always 1, so a reported error never stops the capture from this callback.
    return 1;
}

DWORD CaptureThreadMain(LPVOID parameter)
{
    // Without names, the fixed object names are used.
    return CaptureThreadMain(static_cast<CaptureSettings*>(parameter), NamedObjectNames {});
}

DWORD CaptureThreadMain(CaptureSettings* settings, const NamedObjectNames& names)
{
    if (!settings)
        return 0;
    std::shared_ptr<CaptureDevice> device;
    try {
        // Running out of memory ends the thread quietly with 0, without touching the settings
        // block.
        device = std::make_shared<CaptureDevice>(settings, names);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The new id is published and the previous run's device is dropped from the table, so one
    // settings block keeps at most one registered device from its runs.
    const uint32_t previous = settings->device.exchange(CaptureDevice::Register(device));
    CaptureDevice::Retire(previous);
    device->RunCapture(&CaptureDevice::StreamCallback, &CaptureDevice::YieldCallback);
    // Close is repeatable and covers the Connect-failure path, where RunCapture leaves the device
    // open.
    device->Close();
    return 0;
}

}  // namespace framelynx
