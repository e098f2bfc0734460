// The capture driver model: what a capture window talks to behind the WM_CAP_* messages.
//
// A driver stands in for one installed video capture device of the platform. The process holds at
// most ten of them, one per driver index 0-9 (see driver_table.h); each is one shared instance,
// whichever windows connect to it. A capture window calls its driver only on the window's owner
// thread, but windows of several threads may share a driver, and tests inspect drivers from their
// own threads, so every implementation serialises its calls itself.
//
// A driver only describes and fills frames: it never paces. The capture window decides when a
// frame is due and asks the driver to fill a buffer that the window owns.
//
// Lifetime: drivers are held by shared_ptr. The driver table holds one reference per installed
// index, and a connected capture window holds another until it disconnects, so replacing or
// removing a driver never pulls it from under a running capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "base/types.h"

namespace platform::capture {

// A format block: a BITMAPINFOHEADER, followed by the colour table for formats of 8 bits or
// fewer per pixel. An empty block means that the driver has no format to offer.
using FormatBlock = std::vector<uint8_t>;

// The answer of CaptureDriver::FillFrame.
enum class FillStatus {
    Delivered,  // the buffer holds a frame of bytesUsed bytes
    NoFrame,    // nothing this time (no frame ready); the capture goes on
    Lost,       // the device lost this frame with an error; the capture goes on
    Failed,     // the device has failed; the capture ends
};

struct FillResult {
    FillStatus status = FillStatus::NoFrame;
    size_t bytesUsed = 0;
};

class PLATFORM_EXPORT CaptureDriver {
public:
    virtual ~CaptureDriver();

    // Description, as capGetDriverDescriptionA reports it. Either text may be of any length.
    [[nodiscard]] virtual std::string Name() const = 0;
    [[nodiscard]] virtual std::string Version() const = 0;

    // A window connects before it uses the device and disconnects afterwards. Connect may refuse;
    // every successful Connect is matched by one Disconnect.
    [[nodiscard]] virtual bool Connect() = 0;
    virtual void Disconnect() = 0;

    // The current format block.
    [[nodiscard]] virtual FormatBlock Format() const = 0;
    // Offers a new format block of `size` bytes; true when the device takes it (and it becomes
    // the current format), false when it refuses (the format is unchanged).
    [[nodiscard]] virtual bool SetFormat(const BITMAPINFO* block, size_t size) = 0;
    // Bytes of buffer that one frame of the current format needs; 0 when there is no format.
    [[nodiscard]] virtual size_t FrameSize() const = 0;
    // Whether the device can deliver a frame every `microSecPerFrame` microseconds. By default any
    // period but 0.
    [[nodiscard]] virtual bool AcceptsFramePeriod(DWORD microSecPerFrame) const;
    // The frame period of the captures to come; false when the device cannot take it. By default
    // the answer of AcceptsFramePeriod.
    [[nodiscard]] virtual bool SetFramePeriod(DWORD microSecPerFrame);

    // Fills `buffer` (`capacity` bytes) with the frame numbered `sequence` (0 for the first frame
    // of a capture, counting up by one for each frame asked for).
    [[nodiscard]] virtual FillResult FillFrame(uint32_t sequence, uint8_t* buffer, size_t capacity) = 0;
    // The capture that asked for frames has ended (a device that streams lets go of its buffers).
    virtual void EndCapture();

    // The device's own source dialog (picture settings). ShowSourceDialog returns true when the
    // dialog was shown; `parent` is the capture window that asked.
    [[nodiscard]] virtual bool HasSourceDialog() const = 0;
    [[nodiscard]] virtual bool ShowSourceDialog(HWND parent) = 0;

    // Whether the device can overlay its picture on the display by itself.
    [[nodiscard]] virtual bool HasOverlay() const = 0;
};

}  // namespace platform::capture
