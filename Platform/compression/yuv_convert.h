// Packed YUV 4:2:2 frames to RGB pictures: plane functions, each a loop around one row kernel
// (yuv_row.h). What the format names mean in memory is written in base/bitmap.h.
//
// Arguments: strides in bytes, width in pixels (even), height in rows. A negative height writes the
// rows in reverse order (the first source row becomes the last destination row), which is how a
// top-down YUV frame becomes a bottom-up bitmap. Results follow the project's one convention for
// plane conversions (ConvertFrame's too): 1 when the picture was converted, 0 with nothing written
// for a null pointer, a width that is not positive and even, or a height of 0. Pure functions; any
// thread.
#pragma once

#include <cstdint>

#include "base/types.h"

namespace platform::compression {

PLATFORM_EXPORT int YUY2ToRGB555(const uint8_t* srcYuy2, int srcStride, uint8_t* dst, int dstStride, int width,
                                 int height);
PLATFORM_EXPORT int YUY2ToRGB24(const uint8_t* srcYuy2, int srcStride, uint8_t* dst, int dstStride, int width,
                                int height);
PLATFORM_EXPORT int YUY2ToRGB32(const uint8_t* srcYuy2, int srcStride, uint8_t* dst, int dstStride, int width,
                                int height);
PLATFORM_EXPORT int UYVYToRGB555(const uint8_t* srcUyvy, int srcStride, uint8_t* dst, int dstStride, int width,
                                 int height);
PLATFORM_EXPORT int UYVYToRGB24(const uint8_t* srcUyvy, int srcStride, uint8_t* dst, int dstStride, int width,
                                int height);
PLATFORM_EXPORT int UYVYToRGB32(const uint8_t* srcUyvy, int srcStride, uint8_t* dst, int dstStride, int width,
                                int height);

}  // namespace platform::compression
