// A capture driver for a V4L2 video capture device (a webcam or a capture card), through the
// system calls of v4l2_system.h, written against linux/videodev2.h alone.
//
// Description: the device's card name, and the kernel driver's name with its version. Connecting
// opens the node; the first connection finds the device's current format and takes it when it is
// YUYV (offered as YUY2), MJPEG, or RGB24/BGR24 (offered as 24-bit RGB, bottom-up); otherwise it
// switches the device to the first of those it lists, at the current size, and refuses the
// connection when it lists none. A device that another program streams from (EBUSY) or that is
// no capture device is refused too; Problem() keeps the reason. Further connections share the
// open device; the last Disconnect closes it.
//
// SetFormat asks VIDIOC_TRY_FMT for the offered size and pixel format and sets it with
// VIDIOC_S_FMT only when the device would give exactly that; SetFramePeriod is VIDIOC_S_PARM (the
// device picks its nearest rate). FillFrame streams with kBufferCount memory-mapped buffers,
// started at the capture's first frame: it waits for a frame at most kFrameWaitMs, takes the
// buffers the device has filled (at most one dequeue per buffer, so a device that refills them as
// fast as they go back cannot hold the call), hands on only the newest and queues the others
// again at once, so no stale frames pile up. A frame flagged as an error, or shorter than its
// format needs, is lost; a device gone (ENODEV) or failing fails the capture, and nothing but
// munmap and close is called on it afterwards. RGB rows are copied bottom-up (and RGB24's red and
// blue swapped) into the platform's bitmap order; YUYV and MJPEG are copied as they are.
//
// Threads: one lock serialises all calls, as the driver model asks; FillFrame holds it while it
// waits for a frame (at most kFrameWaitMs).
#pragma once

#include <linux/videodev2.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/v4l2_system.h"

namespace platform::capture {

// Buffers the device fills in turn: one being read, one being filled, and spares so that a frame
// finished while the reader is late still has a buffer.
inline constexpr uint32_t kBufferCount = 4;
// The longest FillFrame waits for a frame: longer than the period of the slowest usual rate
// (15 frames per second), short enough that a stop is seen soon when the device stalls.
inline constexpr int kFrameWaitMs = 100;

// One user control of a device (VIDIOC_QUERYCTRL), for the source dialog.
struct V4l2Control {
    uint32_t id = 0;
    std::string name;
    int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0, value = 0;
    bool boolean = false;  // on (1) or off (0) rather than a number in the range
};

class PLATFORM_EXPORT V4l2Camera final : public CaptureDriver {
public:
    // The camera at `node`, or nothing when the node does not open or is no video capture device.
    [[nodiscard]] static std::shared_ptr<V4l2Camera> Create(const std::string& node,
                                                            std::shared_ptr<V4l2System> system);
    ~V4l2Camera() override;
    V4l2Camera(const V4l2Camera&) = delete;
    V4l2Camera& operator=(const V4l2Camera&) = delete;

    [[nodiscard]] const std::string& Node() const { return node_; }
    // Why the last Connect or capture failed, in words; empty when nothing failed.
    [[nodiscard]] std::string Problem() const;
    // The device's integer and boolean user controls with their values (connected only), and a
    // change of one; false when the device refuses it.
    [[nodiscard]] std::vector<V4l2Control> Controls();
    [[nodiscard]] bool SetControl(uint32_t id, int32_t value);

    [[nodiscard]] std::string Name() const override;
    [[nodiscard]] std::string Version() const override;
    [[nodiscard]] bool Connect() override;
    void Disconnect() override;
    [[nodiscard]] FormatBlock Format() const override;
    [[nodiscard]] bool SetFormat(const BITMAPINFO* block, size_t size) override;
    [[nodiscard]] size_t FrameSize() const override;
    [[nodiscard]] bool SetFramePeriod(DWORD microSecPerFrame) override;
    [[nodiscard]] FillResult FillFrame(uint32_t sequence, uint8_t* buffer, size_t capacity) override;
    void EndCapture() override;
    // The dialog of control_dialog.h over Controls() on a display; headless it is answered at
    // once, as there is nothing to show and no one to close it.
    [[nodiscard]] bool HasSourceDialog() const override { return true; }
    [[nodiscard]] bool ShowSourceDialog(HWND parent) override;
    [[nodiscard]] bool HasOverlay() const override { return false; }

private:
    struct Mapping {
        void* address = nullptr;
        size_t length = 0;
    };

    V4l2Camera(std::string node, std::shared_ptr<V4l2System> system, std::string card, std::string version);

    [[nodiscard]] bool OpenLocked();
    void CloseLocked();
    [[nodiscard]] bool StartStreamingLocked();
    void StopStreamingLocked();
    [[nodiscard]] bool ApplyPeriodLocked();
    [[nodiscard]] int IoctlLocked(unsigned long request, void* argument, const char* what);
    [[nodiscard]] FillResult FailLocked(const std::string& problem);
    void CopyFrameLocked(const uint8_t* data, uint8_t* buffer) const;

    const std::string node_;
    const std::shared_ptr<V4l2System> system_;
    const std::string card_;
    const std::string version_;

    mutable std::mutex mutex_;
    // Everything below is guarded by mutex_.
    int fd_ = -1;
    int connections_ = 0;
    bool gone_ = false;  // the device answered ENODEV: only munmap and close from now on
    v4l2_pix_format format_ {};
    DWORD periodMicroSec_ = 0;
    bool streaming_ = false;
    std::vector<Mapping> mappings_;
    std::string problem_;
};

}  // namespace platform::capture
