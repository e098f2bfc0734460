// A virtual camera: a capture driver that draws the moving test picture (test_pattern.h) with the
// sequence stamp (frame_stamp.h) in one frame format, so that everything runs without a camera.
//
// One instance per installed driver index, shared by every window connected to it and by tests
// that look at it; its own lock serialises all calls, so any thread may call it. The format is the
// device's: a format set through one window is what every window sees. Frames cost little: the two
// kinds of rows of a frame are converted once and copied into place (plus the JPEG compression for
// the MJPEG camera).
//
// The source dialog. On a thread served by a display back end it is a real modal dialog owned by
// the capture window that asked (picture_dialog.h): OK applies the colour scheme picked, Cancel,
// Escape and the close box keep the current one; the camera's lock is not held while it is open.
// Without a display it is answered at once without blocking, counts as shown, and steps the
// picture to its next colour scheme, so that its effect is visible in the frames.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/test_pattern.h"
#include "capture/video_format.h"

namespace platform::compression {
class JpegEncoder;
}

namespace platform::capture {

using compression::JpegEncoder;

// The shortest frame period of a virtual camera: 1000 frames per second. Drawing a large frame takes
// longer than that, so a faster rate could only be met by dropping frames.
inline constexpr DWORD kMinFramePeriodMicroSec = 1000;

class PLATFORM_EXPORT VirtualCamera final : public CaptureDriver {
public:
    // Nothing when the camera cannot be set up (the MJPEG camera needs a JPEG compressor).
    [[nodiscard]] static std::shared_ptr<VirtualCamera> Create(CameraKind kind);
    ~VirtualCamera() override;
    VirtualCamera(const VirtualCamera&) = delete;
    VirtualCamera& operator=(const VirtualCamera&) = delete;

    [[nodiscard]] CameraKind Kind() const { return kind_; }
    // The colour scheme of the picture, 0 to kPictureVariants - 1.
    [[nodiscard]] int PictureVariant() const;
    // Capture windows connected to it now.
    [[nodiscard]] int Connections() const;

    [[nodiscard]] std::string Name() const override;
    [[nodiscard]] std::string Version() const override;
    [[nodiscard]] bool Connect() override;
    void Disconnect() override;
    [[nodiscard]] FormatBlock Format() const override;
    [[nodiscard]] bool SetFormat(const BITMAPINFO* block, size_t size) override;
    [[nodiscard]] size_t FrameSize() const override;
    [[nodiscard]] FillResult FillFrame(uint32_t sequence, uint8_t* buffer, size_t capacity) override;
    [[nodiscard]] bool HasSourceDialog() const override { return true; }
    [[nodiscard]] bool ShowSourceDialog(HWND parent) override;
    [[nodiscard]] bool HasOverlay() const override { return false; }
    // Periods of kMinFramePeriodMicroSec and longer.
    [[nodiscard]] bool AcceptsFramePeriod(DWORD microSecPerFrame) const override
    {
        return microSecPerFrame >= kMinFramePeriodMicroSec;
    }

private:
    VirtualCamera(CameraKind kind, std::unique_ptr<JpegEncoder> encoder);

    [[nodiscard]] FillResult FillRowsLocked(uint8_t* buffer, size_t frameSize);
    [[nodiscard]] FillResult FillJpegLocked(uint8_t* buffer, size_t capacity);

    const CameraKind kind_;
    mutable std::mutex mutex_;
    // Everything below is guarded by mutex_.
    BITMAPINFOHEADER header_;
    int variant_ = 0;
    int connections_ = 0;
    std::unique_ptr<JpegEncoder> encoder_;  // MJPEG only
    // Scratch space reused from frame to frame.
    PictureRows rows_;
    std::vector<uint8_t> plainRow_;
    std::vector<uint8_t> squareRow_;
    std::vector<uint8_t> canvas_;
};

}  // namespace platform::capture
