// Row kernels of the packed YUV 4:2:2 to RGB conversions: each converts one row of `width` pixels
// (width even) from YUY2 (Y0,U,Y1,V) or UYVY (U,Y0,V,Y1) to one RGB format, with BT.601
// limited-range coefficients in integer arithmetic. The _C kernels are the portable reference that
// any faster kernel must match byte for byte. Pure functions; any thread.
#pragma once

#include <cstdint>

namespace platform::compression {

using PackedYuvRow = void (*)(const uint8_t* src, uint8_t* dst, int width);

// RGB555: a little-endian word per pixel, blue in bits 0-4, green 5-9, red 10-14, bit 15 clear.
void YUY2ToRGB555Row_C(const uint8_t* srcYuy2, uint8_t* dstRgb555, int width);
void UYVYToRGB555Row_C(const uint8_t* srcUyvy, uint8_t* dstRgb555, int width);
// RGB24: B, G, R.
void YUY2ToRGB24Row_C(const uint8_t* srcYuy2, uint8_t* dstRgb24, int width);
void UYVYToRGB24Row_C(const uint8_t* srcUyvy, uint8_t* dstRgb24, int width);
// RGB32: B, G, R, X with X = 255.
void YUY2ToRGB32Row_C(const uint8_t* srcYuy2, uint8_t* dstRgb32, int width);
void UYVYToRGB32Row_C(const uint8_t* srcUyvy, uint8_t* dstRgb32, int width);

}  // namespace platform::compression
