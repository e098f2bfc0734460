// The arithmetic of format negotiation: a driver's format resized to the requested size.
//
// The depth comes from the driver's own numbers, not from biBitCount: (biSizeImage x 8) /
// (biWidth x biHeight), with the pixel count an unsigned 32-bit product. The resized image has
// rows of RowStride(width x depth) bytes (base/bitmap.h). A compressed format is decompressed into
// a picture of the depth biBitCount declares, with rows padded the same way. Every byte count must
// fit 32 bits and none may be negative.
//
// A pure function; any thread.
#pragma once

#include <cstdint>

#include "base/bitmap.h"
#include "engine/capture_failure.h"

namespace framelynx {

struct ResizedFormat {
    CaptureFailure failure = CaptureFailure::None;  // NoDepth or SizeOutOfRange; the rest is 0 then
    uint32_t depth = 0;                             // bits per pixel derived from the driver's format
    DWORD imageBytes = 0;   // biSizeImage of the resized format: RowStride(width x depth) x height
    DWORD outputBytes = 0;  // of a compressed format: the decompressed picture, RowStride(width x biBitCount) x height
};

[[nodiscard]] ResizedFormat ResizeFormat(const BITMAPINFOHEADER& driverFormat, int32_t width, int32_t height);

}  // namespace framelynx
