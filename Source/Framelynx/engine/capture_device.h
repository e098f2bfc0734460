// A capture device: one hidden capture window connected to one capture driver.
//
// Threads. A device is created, driven and closed on one thread: the capture thread of a run
// (CaptureThreadMain), or the caller's thread for a short-lived probe. Connect, NegotiateFormat,
// RunCapture and a Close that still has a window to release check it (a contract violation
// aborts); a closed device may be destroyed on any thread, by its last holder. Every message to its
// capture window is sent from that thread. The platform's capture service calls StreamCallback
// and YieldCallback on that same thread while WM_CAP_SEQUENCE_NOFILE runs. Other threads meet a
// running capture only through the settings words (CaptureSettings), the named frame lock
// "mutex", and frame reads made through a device found by its id (Find).
//
// Frame buffer. The device keeps only the newest raw frame, with the count of frames stored since
// Connect and the tick count at which the newest one was stored. The frame lock guards the
// buffer's content, `frameCount` and `frameTime`: StoreFrame runs only while the frame callback
// holds it, readers take it or have it held for them.
//
// Lifetime and readers. A capture thread registers its device in a process-wide table and
// publishes the id in its settings block. The table keeps the device until the next run on the
// same settings block replaces it or the owner of the block calls Retire, so that the count and
// time of a finished run stay readable; Find hands out shared ownership, so a device is never
// freed under a reader on another thread. What a read touches (the format, the decompressor and
// both buffers) is released only through a ReadGate: Close and a repeated format negotiation shut
// the gate and wait until readers inside it have left, which a reader does without ever waiting on
// the capture thread, so the wait is short and cannot deadlock. Close never takes the frame lock:
// a thread holding that lock may be waiting for the thread that waits for the capture to stop.
//
// Frame reads. ReadFrame runs on the reader's thread, inside the read gate: it decompresses and
// converts the stored frame into a FrameArray (frame_array.h) only when a reader asks for it. The
// frame lock keeps a read apart from StoreFrame and from other reads (the device has one
// decompressor and one decompression buffer). With `lock` 0 a read relies on a hold of the frame
// lock made on its behalf; a read with `lock` 0 outside such a hold is not kept apart.
//
// Results follow one convention: 1 for success, 0 for failure; an operation refuses (0, nothing
// changed) when the device is not in the state it needs. A failure of Connect, NegotiateFormat or
// RunCapture, and a driver error during the capture, is kept as the device's last failure with its
// reason (capture_failure.h); frames that are not stored are counted by reason. Both may be read
// from any thread.
//
// Ownership. The window, the frame lock handle, the format block, the decompressor and both
// buffers are owning members; Close releases them in one fixed order (driver disconnected, format,
// decompressor, frame buffer, decompression buffer, frame lock, window), and the destructor
// closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>

#include "base/bitmap.h"
#include "base/types.h"
#include "capture/capture.h"
#include "compression/compression.h"
#include "base/guarded.h"
#include "engine/capture_failure.h"
#include "engine/capture_settings.h"
#include "engine/named_objects.h"
#include "engine/read_gate.h"

struct SAFEARRAY;

namespace framelynx {

// The bitmap row rule (base/bitmap.h), under the name the engine's callers know.
using ::RowStride;

// Owning forms of what a device holds; each releases its object as Close does.
struct WindowDestroyer {
    void operator()(HWND window) const;
};
struct HandleCloser {
    void operator()(HANDLE handle) const;
};
struct DecompressorCloser {
    void operator()(HIC decompressor) const;  // ICM_DECOMPRESS_END, then ICClose
};
struct BlockFreer {
    void operator()(void* block) const;
};
using OwnedWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;
using OwnedDecompressor = std::unique_ptr<std::remove_pointer_t<HIC>, DecompressorCloser>;
using OwnedFormat = std::unique_ptr<BITMAPINFO, BlockFreer>;
using OwnedBytes = std::unique_ptr<BYTE, BlockFreer>;

class CaptureDevice {
public:
    // `names`: the kernel objects of the object whose settings these are (named_objects.h).
    explicit CaptureDevice(CaptureSettings* settings, NamedObjectNames names = {});
    ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // Creates the capture window, opens the frame lock, connects the driver.
    int Connect();
    // Reads the driver's format, resizes it to the settings (format_resize.h), writes it back;
    // prepares the decompressor for a compressed format, whose output rows are padded to 4 bytes,
    // and allocates the buffers.
    int NegotiateFormat();
    // One whole capture run; returns the answer of WM_CAP_SEQUENCE_NOFILE, or 0 when set-up fails.
    int RunCapture(CAPVIDEOCALLBACK frameCallback, CAPYIELDCALLBACK yieldCallback);
    // Stores one delivered frame of `length` bytes; the caller holds the frame lock. A frame of an
    // uncompressed format shorter than the frame buffer, and an empty frame, are dropped (0) and
    // counted; more bytes than the buffer holds are cut at the buffer.
    int StoreFrame(const void* data, uint32_t length);
    // Releases everything in a fixed order; always 1; may be repeated.
    int Close();

    // Puts the newest frame into the FrameArray in `*array`, or into a new one stored there when
    // `*array` is null (the caller's from then on, whatever the result), and moves `*index` and
    // `*time` to the frame's count and time. 1 when a frame newer than `*index` was put into the
    // array; 0 when there is none, the device cannot be read, `lock` is nonzero and the frame lock
    // is not obtained within 100 ms, the array in `*array` does not have the frame's shape, or the
    // decompressor refuses the frame (index and time still move on then). See read_frame.cpp.
    int ReadFrame(LONG* index, DWORD* time, SAFEARRAY** array, int lock);

    // The callbacks registered with the capture service; nonzero lets the capture go on.
    static LRESULT StreamCallback(HWND window, VIDEOHDR* header);
    static LRESULT YieldCallback(HWND window);
    // The capture service's error callback: an error during the capture (id not 0) becomes the
    // device's last failure; a driver error (IDS_CAP_DRIVER_ERROR) also counts a dropped frame.
    static LRESULT ErrorCallback(HWND window, int id, LPCSTR text);

    // Settings, frame lock and capture window all set, and the window still exists.
    bool IsLive() const;

    // The failure of the last operation that failed (reason None when none has); any thread.
    [[nodiscard]] CaptureError LastFailure() const;
    // Frames not stored since the last Connect, by reason; any thread.
    [[nodiscard]] DroppedFrames Dropped() const;

    // The device registered under `id`, or none.
    static std::shared_ptr<CaptureDevice> Find(uint32_t id);
    // Drops the table's hold on the device registered under `id` (the device goes when its last
    // holder lets go).
    static void Retire(uint32_t id);
    // Drops every device and frees the table. Only for a module that holds the engine and is being
    // unloaded: no thread may use the engine any more (the table is not made again).
    static void RetireAll();

    CaptureSettings* settings() const { return settings_; }
    HWND captureWindow() const { return captureWindow_.get(); }
    const BITMAPINFO* captureFormat() const { return captureFormat_.get(); }
    uint32_t captureFormatSize() const { return captureFormatSize_; }
    const BITMAPINFOHEADER& outputHeader() const { return outputHeader_; }
    HIC decompressor() const { return decompressor_.get(); }
    const BYTE* frameBuffer() const { return frameBuffer_.get(); }
    uint32_t frameBufferSize() const { return frameBufferSize_; }
    uint32_t frameLength() const { return frameLength_; }
    int32_t frameCount() const { return frameCount_.load(std::memory_order_relaxed); }
    uint32_t frameTime() const { return frameTime_.load(std::memory_order_relaxed); }
    int32_t connected() const { return connected_; }
    const BYTE* decompressedBuffer() const { return decompressedBuffer_.get(); }
    uint32_t decompressedBufferSize() const { return decompressedBufferSize_; }
    ReadGate& readGate() { return readGate_; }

private:
    friend DWORD CaptureThreadMain(CaptureSettings* settings, const NamedObjectNames& names);

    // Sends a message to the capture window once IsWindow has confirmed it; 0 otherwise.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Shuts the read gate, then frees the format, the decompressor and both buffers.
    void ReleaseFormatAndBuffers();
    // Keeps `reason` as the last failure, with the numbers of the settings; returns 0.
    int Fail(CaptureFailure reason);
    int Fail(CaptureError error);
    // The last failure's numbers from the settings.
    CaptureError ErrorOf(CaptureFailure reason) const;
    // The id under which `device` is registered; 0 (none) when the table is full.
    static uint32_t Register(std::shared_ptr<CaptureDevice> device);

    [[nodiscard]] bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }

    const std::thread::id owner_;          // the thread that creates, drives and closes the device
    CaptureSettings* settings_;            // the block in use; not owned
    const NamedObjectNames names_;         // of the frame lock and the start and stop events
    OwnedWindow captureWindow_;            // the capture window; destroyed by Close
    OwnedHandle frameLock_;                // own handle to "mutex"; closed by Close
    OwnedFormat captureFormat_;            // the driver's format as negotiated
    uint32_t captureFormatSize_ = 0;       // bytes of the captureFormat_ block (header and colour table)
    BITMAPINFOHEADER outputHeader_ {};     // what the decompressor produces; valid with decompressor_
    OwnedDecompressor decompressor_;       // ended and closed by Close
    OwnedBytes frameBuffer_;               // the newest frame as delivered
    uint32_t frameBufferSize_ = 0;         // size of frameBuffer_
    std::atomic<int32_t> frameCount_ {0};  // frames stored since the last Connect
    std::atomic<uint32_t> frameTime_ {0};  // GetTickCount when the newest frame was stored
    int32_t connected_ = 0;                // answer of WM_CAP_DRIVER_CONNECT, or 0
    OwnedBytes decompressedBuffer_;        // the decompressor's output picture (padded rows)
    uint32_t decompressedBufferSize_ = 0;  // size of decompressedBuffer_
    uint32_t frameLength_ = 0;             // bytes of the newest frame that the driver delivered
    ReadGate readGate_;

    // Written by the device's thread, read by any.
    platform::Guarded<CaptureError> lastFailure_;
    std::atomic<uint32_t> droppedLockTimeout_ {0};
    std::atomic<uint32_t> droppedShortFrame_ {0};
    std::atomic<uint32_t> droppedDriverError_ {0};
};

// The capture thread's procedure; `settings` is the CaptureSettings block of the run. The kernel
// objects are those of `names` (the fixed names when none are given).
DWORD CaptureThreadMain(LPVOID settings);
DWORD CaptureThreadMain(CaptureSettings* settings, const NamedObjectNames& names);

}  // namespace framelynx
