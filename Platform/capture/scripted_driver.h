// A capture driver whose behaviour a test scripts: the frames and format of a virtual camera (or
// a fixed format block), plus faults that can be switched on and off at any time.
//
// Tests create one, install it with InstallDriver (driver_table.h) at the indexes they want to
// answer, and read back what the windows did with it. Like every driver it may be called from
// any thread; its lock guards the script and the counters.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/video_format.h"

namespace platform::capture {

class VirtualCamera;

class PLATFORM_EXPORT ScriptedDriver final : public CaptureDriver {
public:
    // What the driver does. The defaults behave like the underlying camera.
    struct Script {
        std::string name = "Scripted Driver";
        std::string version = "Version 1.0";
        bool refuseConnect = false;    // Connect fails
        bool noFormat = false;         // the format block is empty and the frame size 0
        bool refuseSetFormat = false;  // SetFormat refuses every block
        // When not empty, SetFormat refuses every frame size (width x height) not in the list.
        std::vector<std::pair<LONG, LONG>> onlySizes;
        bool neverDeliver = false;            // FillFrame never has a frame
        size_t shortBy = 0;                   // delivered frames report this many bytes fewer
        std::optional<uint32_t> failAfter;    // FillFrame fails once this many frames were delivered
        std::optional<uint32_t> loseEvery;    // every n-th frame asked for is lost with an error
        std::optional<DWORD> minFramePeriod;  // shorter frame periods are refused (else as the camera)
        bool sourceDialog = true;             // the driver has a source dialog
        bool overlay = false;                 // the driver can overlay
        // Called first in every FillFrame, without the driver's lock, with the sequence number
        // asked for: a test that blocks in it holds the capture inside the driver.
        std::function<void(uint32_t sequence)> beforeFill;
    };

    // What happened to the driver.
    struct Counters {
        int connects = 0;
        int disconnects = 0;
        int setFormatCalls = 0;
        int dialogsShown = 0;
        uint32_t framesDelivered = 0;
        uint32_t lastSequence = 0;  // of the last FillFrame call
    };

    // Format and frames of a virtual camera of `kind`. Nothing when the camera cannot be made.
    [[nodiscard]] static std::shared_ptr<ScriptedDriver> OnCamera(CameraKind kind);
    // A format block of its own (copied; SetFormat replaces it with any block of a valid
    // header); every byte of a frame is the low byte of its sequence number. Nothing when the
    // block has no valid header: 40 bytes, width and height not 0, and a frame size (biSizeImage,
    // or the padded image for BI_RGB) from 1 byte to kMaxFrameBytes.
    [[nodiscard]] static std::shared_ptr<ScriptedDriver> OnFormat(const BITMAPINFO* block, size_t size);

    ~ScriptedDriver() override;

    void SetScript(Script script);
    [[nodiscard]] Script GetScript() const;
    [[nodiscard]] Counters GetCounters() const;

    [[nodiscard]] std::string Name() const override;
    [[nodiscard]] std::string Version() const override;
    [[nodiscard]] bool Connect() override;
    void Disconnect() override;
    [[nodiscard]] FormatBlock Format() const override;
    [[nodiscard]] bool SetFormat(const BITMAPINFO* block, size_t size) override;
    [[nodiscard]] size_t FrameSize() const override;
    [[nodiscard]] bool AcceptsFramePeriod(DWORD microSecPerFrame) const override;
    [[nodiscard]] FillResult FillFrame(uint32_t sequence, uint8_t* buffer, size_t capacity) override;
    [[nodiscard]] bool HasSourceDialog() const override;
    [[nodiscard]] bool ShowSourceDialog(HWND parent) override;
    [[nodiscard]] bool HasOverlay() const override;

private:
    ScriptedDriver(std::shared_ptr<VirtualCamera> camera, FormatBlock block);

    [[nodiscard]] size_t FrameSizeLocked() const;

    // The camera, or null when the driver has a block of its own. Calls into it are made with
    // mutex_ held (this lock first, then the camera's).
    const std::shared_ptr<VirtualCamera> camera_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    FormatBlock block_;
    Script script_;
    Counters counters_;
};

}  // namespace platform::capture
