// The sequence stamp that every virtual camera frame carries, and the helpers that read it back.
//
// Each row of a frame begins with the frame's 32-bit sequence number, most significant bit
// first, as 32 cells of black (bit 0) or white (bit 1). A cell is 8 pixels wide, or width / 32
// pixels when the frame is narrower than 256 pixels; a frame narrower than 32 pixels carries no
// stamp. With 8-pixel cells every cell fills whole 8 x 8 blocks, so the stamp survives JPEG and the
// halved chroma of packed YUV intact. A row of a torn or stale frame reads back as another number.
//
// The readers are pure functions, callable from any thread; tests use them on raw frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/bitmap.h"

namespace platform::capture {

inline constexpr int kStampBits = 32;
inline constexpr LONG kStampCellWidth = 8;

// Width in pixels of one stamp cell in a frame `width` pixels wide (0: no stamp).
[[nodiscard]] constexpr LONG StampCellWidth(LONG width)
{
    return width >= kStampBits * kStampCellWidth ? kStampCellWidth : width / kStampBits;
}

// Reads the stamp of row `row` (in memory order: 0 is the first row in the buffer) of a frame of
// `size` bytes in `format`: uncompressed RGB of 8 (the colour table must follow the header, as in
// a format block), 16 (5-5-5), 24 or 32 bits, packed YUY2 or UYVY (luma), or MJPEG (decoded first;
// row 0 is the top row). Nothing when the format is not one of these, the frame is too short for
// it or does not decode, the row is out of range, or the frame is too narrow for a stamp.
[[nodiscard]] PLATFORM_EXPORT std::optional<uint32_t> ReadFrameStamp(const BITMAPINFO& format, const uint8_t* frame,
                                                                     size_t size, int row);

// Reads the stamp from one row of `width` pixels stored as B, G, R bytes, `pixelBytes` apart: 3 for
// packed B, G, R, 4 for the B, G, R, X pixels of a FrameArray.
[[nodiscard]] PLATFORM_EXPORT std::optional<uint32_t> ReadBgrRowStamp(const uint8_t* bgr, LONG width,
                                                                      size_t pixelBytes = 3);

}  // namespace platform::capture
