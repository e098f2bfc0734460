#include "engine/capture_device.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "kernel/kernel.h"
#include "window/window.h"

namespace framelynx {

namespace {

constexpr const char* kCaptureWindowName = "CapWnd";
constexpr int kCaptureWindowX = 5000;  // off every screen: the window is never shown
constexpr int kCaptureWindowY = 5000;
constexpr int kCaptureWindowId = 100;
constexpr const char* kFrameLockName = "mutex";
constexpr const char* kStartEventName = "start";
constexpr const char* kStopEventName = "stop";
// The frame callback waits this long for the frame lock; a frame that misses it is dropped
// rather than holding up the capture.
constexpr DWORD kFrameLockWaitMs = 10;

constexpr uint64_t kMaxByteCount = std::numeric_limits<uint32_t>::max();

bool Obtained(DWORD waitResult)
{
    return waitResult == WAIT_OBJECT_0 || waitResult == WAIT_ABANDONED;
}

// Opens a named event for signalling only, signals it and closes the handle; nothing when the
// event cannot be opened.
void SignalNamedEvent(const char* name)
{
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (!event)
        return;
    SetEvent(event);
    CloseHandle(event);
}

// The device stored as the capture window's user data, when it is live.
CaptureDevice* LiveDeviceOf(HWND window)
{
    if (!IsWindow(window))
        return nullptr;
    auto* device = reinterpret_cast<CaptureDevice*>(SendMessageA(window, WM_CAP_GET_USER_DATA, 0, 0));
    return device && device->IsLive() ? device : nullptr;
}

}  // namespace

CaptureDevice::CaptureDevice(CaptureSettings* settings) : settings_(settings) {}

CaptureDevice::~CaptureDevice()
{
    Close();
}

bool CaptureDevice::IsLive() const
{
    return settings_ && frameLock_ && captureWindow_ && IsWindow(captureWindow_);
}

LRESULT CaptureDevice::Send(UINT message, WPARAM wParam, LPARAM lParam) const
{
    if (!IsWindow(captureWindow_))
        return 0;
    return SendMessageA(captureWindow_, message, wParam, lParam);
}

int CaptureDevice::Connect()
{
    if (IsLive())
        return 0;
    int32_t width = settings_ ? settings_->width.load() : 0;
    int32_t height = settings_ ? settings_->height.load() : 0;
    captureWindow_ = capCreateCaptureWindowA(kCaptureWindowName, WS_CHILD | WS_CLIPSIBLINGS, kCaptureWindowX,
                                             kCaptureWindowY, width, height, GetDesktopWindow(), kCaptureWindowId);
    frameLock_ = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kFrameLockName);
    frameCount_.store(0, std::memory_order_relaxed);
    if (!settings_ || !frameLock_ || !IsWindow(captureWindow_))
        return 0;  // what was created is left for Close
    connected_ = static_cast<int32_t>(Send(WM_CAP_DRIVER_CONNECT, static_cast<WPARAM>(settings_->driver.load())));
    return connected_ != 0 ? 1 : 0;
}

void CaptureDevice::ReleaseFormatAndBuffers()
{
    readGate_.Shut();
    std::free(captureFormat_);
    captureFormat_ = nullptr;
    captureFormatSize_ = 0;
    if (decompressor_) {
        ICSendMessage(decompressor_, ICM_DECOMPRESS_END, 0, 0);
        ICClose(decompressor_);
        decompressor_ = nullptr;
    }
    std::free(frameBuffer_);
    frameBuffer_ = nullptr;
    frameBufferSize_ = 0;
    frameLength_ = 0;
    std::free(decompressedBuffer_);
    decompressedBuffer_ = nullptr;
}

int CaptureDevice::NegotiateFormat()
{
    if (!IsLive())
        return 0;
    LRESULT formatSize = Send(WM_CAP_GET_VIDEOFORMAT);
    if (formatSize <= 0)
        return 0;
    ReleaseFormatAndBuffers();

    // A block shorter than its header cannot be read as a format.
    if (static_cast<size_t>(formatSize) < sizeof(BITMAPINFOHEADER) || static_cast<uint64_t>(formatSize) > kMaxByteCount)
        return 0;
    captureFormat_ = static_cast<BITMAPINFO*>(std::calloc(1, static_cast<size_t>(formatSize)));
    if (!captureFormat_ ||
        !Send(WM_CAP_GET_VIDEOFORMAT, static_cast<WPARAM>(formatSize), reinterpret_cast<LPARAM>(captureFormat_)))
        return 0;
    captureFormatSize_ = static_cast<uint32_t>(formatSize);
    BITMAPINFOHEADER& format = captureFormat_->bmiHeader;

    // The depth comes from the driver's own numbers, not from biBitCount. The pixel count is the
    // unsigned 32-bit product; a product of 0 has no depth. The bit count is taken in 64 bits so
    // that a large image does not wrap.
    uint32_t pixels = static_cast<uint32_t>(format.biWidth) * static_cast<uint32_t>(format.biHeight);
    if (pixels == 0)
        return 0;
    uint64_t depth = static_cast<uint64_t>(format.biSizeImage) * 8 / pixels;

    // Resize; every byte count must fit 32 bits and none may be negative.
    int64_t width = settings_->width.load();
    int64_t height = settings_->height.load();
    int64_t rowBits = width * static_cast<int64_t>(depth);
    if (rowBits < 0 || static_cast<uint64_t>(rowBits) > kMaxByteCount - 31)
        return 0;
    int64_t imageBytes = static_cast<int64_t>(RowStride(static_cast<uint32_t>(rowBits))) * height;
    int64_t decompressedBytes = width * height * 4;
    if (imageBytes < 0 || static_cast<uint64_t>(imageBytes) > kMaxByteCount)
        return 0;
    if (decompressedBytes < 0)
        decompressedBytes = -decompressedBytes;
    if (static_cast<uint64_t>(decompressedBytes) > kMaxByteCount)
        return 0;
    format.biWidth = static_cast<LONG>(width);
    format.biHeight = static_cast<LONG>(height);
    format.biSizeImage = static_cast<DWORD>(imageBytes);
    if (!Send(WM_CAP_SET_VIDEOFORMAT, static_cast<WPARAM>(formatSize), reinterpret_cast<LPARAM>(captureFormat_)))
        return 0;

    uint32_t bufferSize = format.biSizeImage;
    if (format.biCompression != BI_RGB) {
        decompressor_ = ICLocate(ICTYPE_VIDEO, format.biCompression, &format, nullptr, ICMODE_DECOMPRESS);
        int64_t outputBytes = static_cast<int64_t>(format.biBitCount) * width * height / 8;
        if (outputBytes < 0 || static_cast<uint64_t>(outputBytes) > kMaxByteCount)
            return 0;
        outputHeader_ = BITMAPINFOHEADER {};
        outputHeader_.biSize = sizeof(BITMAPINFOHEADER);
        outputHeader_.biWidth = format.biWidth;
        outputHeader_.biHeight = format.biHeight;
        outputHeader_.biPlanes = 1;
        outputHeader_.biBitCount = format.biBitCount;
        outputHeader_.biCompression = BI_RGB;
        outputHeader_.biSizeImage = static_cast<DWORD>(outputBytes);
        // A missing decompressor answers with an error as well.
        if (ICSendMessage(decompressor_, ICM_DECOMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(captureFormat_),
                          reinterpret_cast<DWORD_PTR>(&outputHeader_)) != ICERR_OK)
            return 0;  // the handle is left for Close
        bufferSize = outputHeader_.biSizeImage;
    }

    // Failed allocations are not reported here: without a frame buffer StoreFrame and reads refuse.
    frameBuffer_ = bufferSize ? static_cast<BYTE*>(std::malloc(bufferSize)) : nullptr;
    frameBufferSize_ = frameBuffer_ ? bufferSize : 0;
    decompressedBuffer_ =
        decompressedBytes ? static_cast<BYTE*>(std::malloc(static_cast<size_t>(decompressedBytes))) : nullptr;
    readGate_.Open();
    return 1;
}

int CaptureDevice::RunCapture(CAPVIDEOCALLBACK frameCallback, CAPYIELDCALLBACK yieldCallback)
{
    if (IsLive())
        return 0;
    if (!Connect())
        return 0;  // the caller closes the device
    if (!NegotiateFormat()) {
        Close();
        return 0;
    }

    // A run without a positive frame rate cannot be paced.
    int32_t framesRate = settings_->framesRate.load();
    CAPTUREPARMS parms {};
    bool ready =
        framesRate > 0 && Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof(parms), reinterpret_cast<LPARAM>(&parms)) != 0;
    if (ready) {
        parms.dwRequestMicroSecPerFrame = static_cast<DWORD>(1000000.0 / framesRate);
        parms.fYield = FALSE;
        parms.fCaptureAudio = FALSE;
        parms.vKeyAbort = 0;
        parms.fAbortLeftMouse = FALSE;
        parms.fAbortRightMouse = FALSE;
        parms.fLimitEnabled = FALSE;
        ready = Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof(parms), reinterpret_cast<LPARAM>(&parms)) != 0 &&
                Send(WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, reinterpret_cast<LPARAM>(frameCallback)) != 0 &&
                Send(WM_CAP_SET_CALLBACK_YIELD, 0, reinterpret_cast<LPARAM>(yieldCallback)) != 0 &&
                Send(WM_CAP_SET_USER_DATA, 0, reinterpret_cast<LPARAM>(this)) != 0;
    }
    if (!ready) {
        Close();
        return 0;
    }
    Send(WM_CAP_SET_OVERLAY, static_cast<WPARAM>(settings_->overlay.load()));  // a refusal is ignored

    HANDLE stopEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, kStopEventName);
    settings_->stopRequested = 0;
    settings_->running = 0;
    LRESULT result = Send(WM_CAP_SEQUENCE_NOFILE);
    if (IsWindow(captureWindow_)) {
        Send(WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, 0);
        Send(WM_CAP_SET_CALLBACK_YIELD, 0, 0);
    }
    settings_->running = 0;
    Close();
    if (stopEvent) {
        SetEvent(stopEvent);
        CloseHandle(stopEvent);
    }
    return static_cast<int>(result);
}

int CaptureDevice::StoreFrame(const void* data, uint32_t length)
{
    if (!IsLive() || !data || !frameBuffer_ || frameBufferSize_ == 0)
        return 0;
    // A frame shorter than the buffer is copied as far as it goes; an uncompressed picture's
    // missing rows become black instead of showing the rows of an older frame.
    uint32_t copied = length < frameBufferSize_ ? length : frameBufferSize_;
    std::memcpy(frameBuffer_, data, copied);
    if (copied < frameBufferSize_ && captureFormat_->bmiHeader.biCompression == BI_RGB)
        std::memset(frameBuffer_ + copied, 0, frameBufferSize_ - copied);
    frameLength_ = copied;
    frameCount_.store(frameCount_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    frameTime_.store(GetTickCount(), std::memory_order_relaxed);
    return 1;
}

int CaptureDevice::Close()
{
    if (connected_ && IsWindow(captureWindow_)) {
        SendMessageA(captureWindow_, WM_CAP_DRIVER_DISCONNECT, 0, 0);
        connected_ = 0;
    }
    ReleaseFormatAndBuffers();
    if (frameLock_) {
        CloseHandle(frameLock_);
        frameLock_ = nullptr;
    }
    if (captureWindow_) {
        DestroyWindow(captureWindow_);
        captureWindow_ = nullptr;
    }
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
    if (settings.stopRequested) {
        SendMessageA(window, WM_CAP_ABORT, 0, 0);
        return 0;
    }
    if (settings.running == 0) {
        settings.running = 1;
        SignalNamedEvent(kStartEventName);
    }
    if (Obtained(WaitForSingleObject(device->frameLock_, kFrameLockWaitMs))) {
        uint32_t length = header->dwBytesUsed < header->dwBufferLength ? header->dwBytesUsed : header->dwBufferLength;
        device->StoreFrame(header->lpData, length);
        ReleaseMutex(device->frameLock_);
    }
    return 1;
}

LRESULT CaptureDevice::YieldCallback(HWND window)
{
    CaptureDevice* device = LiveDeviceOf(window);
    if (device && device->settings_->stopRequested == 0)
        return 1;
    if (IsWindow(window))
        SendMessageA(window, WM_CAP_ABORT, 0, 0);
    return 0;
}

DWORD CaptureThreadMain(LPVOID parameter)
{
    auto* settings = static_cast<CaptureSettings*>(parameter);
    if (!settings)
        return 0;
    auto device = std::make_shared<CaptureDevice>(settings);
    uint32_t previous = settings->device.exchange(CaptureDevice::Register(device));
    CaptureDevice::Retire(previous);
    device->RunCapture(&CaptureDevice::StreamCallback, &CaptureDevice::YieldCallback);
    device->Close();
    return 0;
}

}  // namespace framelynx
