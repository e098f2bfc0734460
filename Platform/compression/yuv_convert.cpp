/*
 * Runs the packed 4:2:2 row kernels over a whole picture. Each entry point supplies its output's
 * bytes per pixel and its kernel; ConvertPlane checks the arguments, turns a negative height into
 * a bottom-to-top walk of the destination, and calls the kernel once per row, merging back-to-back
 * rows into one.
 */
#include "compression/yuv_convert.h"

#include <climits>
#include <cstddef>

#include "compression/yuv_row.h"

namespace platform::compression {

namespace {

constexpr int kPackedYuvBytesPerPixel = 2;

int ConvertPlane(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                 int dstBytesPerPixel, PackedYuvRow row)
{
    // INT_MIN is refused because negating it would overflow; odd widths because the kernels
    // convert whole pixel pairs.
    if (!src || !dst || width <= 0 || (width % 2) != 0 || height == 0 || height == INT_MIN) {
        return 0;
    }
    ptrdiff_t srcStep = srcStride;
    ptrdiff_t dstStep = dstStride;
    if (height < 0) {
        height = -height;
        // Starts at the last destination row and steps back: height -3 with stride 12 starts 24
        // bytes in.
        dst += static_cast<ptrdiff_t>(height - 1) * dstStep;
        dstStep = -dstStep;
    }
    // Rows that follow each other without padding, in both images, are one long row.
    const int64_t pixels = static_cast<int64_t>(width) * height;
    // A reversed destination has a negative step and never merges. Example: 64 by 9 to 32-bit,
    // strides 128 and 256, becomes one even row of 576 pixels; the INT_MAX check keeps that count
    // in the kernel's int.
    if (srcStep == static_cast<int64_t>(width) * kPackedYuvBytesPerPixel &&
        dstStep == static_cast<int64_t>(width) * dstBytesPerPixel && pixels <= INT_MAX) {
        width = static_cast<int>(pixels);
        height = 1;
    }
    for (int y = 0; y < height; ++y) {
        row(src, dst, width);
        src += srcStep;
        dst += dstStep;
    }
    return 1;
}

}  // namespace

int YUY2ToRGB555(const uint8_t* srcYuy2, int srcStride, uint8_t* dst, int dstStride, int width, int height)
{
    return ConvertPlane(srcYuy2, srcStride, dst, dstStride, width, height, 2, &YUY2ToRGB555Row_C);
}
int YUY2ToRGB24(const uint8_t* srcYuy2, int srcStride, uint8_t* dst, int dstStride, int width, int height)
{
    return ConvertPlane(srcYuy2, srcStride, dst, dstStride, width, height, 3, &YUY2ToRGB24Row_C);
}
int YUY2ToRGB32(const uint8_t* srcYuy2, int srcStride, uint8_t* dst, int dstStride, int width, int height)
{
    return ConvertPlane(srcYuy2, srcStride, dst, dstStride, width, height, 4, &YUY2ToRGB32Row_C);
}
int UYVYToRGB555(const uint8_t* srcUyvy, int srcStride, uint8_t* dst, int dstStride, int width, int height)
{
    return ConvertPlane(srcUyvy, srcStride, dst, dstStride, width, height, 2, &UYVYToRGB555Row_C);
}
int UYVYToRGB24(const uint8_t* srcUyvy, int srcStride, uint8_t* dst, int dstStride, int width, int height)
{
    return ConvertPlane(srcUyvy, srcStride, dst, dstStride, width, height, 3, &UYVYToRGB24Row_C);
}
int UYVYToRGB32(const uint8_t* srcUyvy, int srcStride, uint8_t* dst, int dstStride, int width, int height)
{
    return ConvertPlane(srcUyvy, srcStride, dst, dstStride, width, height, 4, &UYVYToRGB32Row_C);
}

}  // namespace platform::compression
