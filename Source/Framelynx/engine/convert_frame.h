// Frame conversion: an uncompressed picture of 8, 16, 24 or 32 bits (base/bitmap.h) into the
// 4-byte pixels of a FrameArray (frame_array.h).
//
// The rules, for a picture w = biWidth pixels wide, |biHeight| rows high, of depth biBitCount:
//   - Source row r starts r x RowStride(w x depth) bytes into `data`; rows are taken in memory
//     order, whatever the sign of biHeight (no flip). Destination pixel (x, r) starts at byte
//     (r x w + x) x 4. Bytes 0, 1, 2 receive blue, green and red; byte 3 is never written.
//   - 24 and 32 bits: the pixel's first three bytes (the fourth byte of a 32-bit pixel ignored).
//   - 8 bits: entry i of the colour table passed in, for the index i. The table is not part of the
//     frame data (a frame buffer holds pixel rows from its first byte): the caller passes the
//     entries it has, and an index beyond them gives black. Without a table every pixel is black.
//   - 16 bits and any other multiple of 8: the little-endian word at the pixel's first byte as
//     RGB555, each component scaled by 8 (low three bits 0), bit 15 ignored.
// Results: 0 when header, data or destination is missing; 0 with nothing written when the depth
// is not a multiple of 8; otherwise 1 (nothing to write when there are no rows or no columns).
// The caller provides FrameSourceBytes(*header) bytes at `data` and FrameDestinationBytes(*header)
// bytes at `destination`.
//
// ConvertFrame validates and runs a plane loop that passes each row (or, when rows are packed
// without padding, the whole picture as one long row) to one row kernel of the active set
// (row_kernel_set.h). Pure functions; any thread.
#pragma once

#include <cstdint>

#include "base/bitmap.h"
#include "engine/row_kernel_set.h"

namespace framelynx {

// Entries of an 8-bit picture's colour table: `count` RGBQUADs at `entries` (more than 256 are
// never looked at).
struct ColourTable {
    const RGBQUAD* entries = nullptr;
    uint32_t count = 0;
};

[[nodiscard]] int ConvertFrame(const BITMAPINFOHEADER* header, const BYTE* data, BYTE* destination,
                               ColourTable table = {});
// The same with a given kernel set; tests compare the sets with it.
[[nodiscard]] int ConvertFrameWith(const RowKernels& kernels, const BITMAPINFOHEADER* header, const BYTE* data,
                                   BYTE* destination, ColourTable table = {});

// Bytes that ConvertFrame reads from `data` for a picture of `header`; 0 when it reads none.
[[nodiscard]] uint64_t FrameSourceBytes(const BITMAPINFOHEADER& header);
// Bytes that ConvertFrame writes within at `destination`: 4 x w x rows; 0 when it writes none.
[[nodiscard]] uint64_t FrameDestinationBytes(const BITMAPINFOHEADER& header);

}  // namespace framelynx
