/*
 * Converts rows of B, G, R pixels into the byte layouts of the camera formats, one function per
 * layout, using integer arithmetic only. The Y, U and V helpers are fixed-point BT.601
 * limited-range formulas clamped into a byte, and the static_asserts pin their end points.
 */
#include "capture/pixel_rows.h"

#include <cstring>

namespace platform::capture {

namespace {

// Nearest of the six levels 0, 51, ..., 255 of the colour cube.
constexpr int CubeLevel(uint8_t value)
{
    // Adding 25 rounds to the nearest multiple of 51: 25 gives 0, 26 gives 1 and 255 gives 5.
    return (value + 25) / 51;
}

constexpr uint8_t ClampByte(int value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

constexpr uint8_t YFromRgb(int r, int g, int b)
{
    return ClampByte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
constexpr uint8_t UFromRgb(int r, int g, int b)
{
    return ClampByte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
constexpr uint8_t VFromRgb(int r, int g, int b)
{
    return ClampByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

static_assert(YFromRgb(0, 0, 0) == 16 && YFromRgb(255, 255, 255) == 235, "limited-range luma");
static_assert(UFromRgb(255, 255, 255) == 128 && VFromRgb(0, 0, 0) == 128, "greys carry no chroma");

}  // namespace

void BgrToRgb24Row(const Bgr* src, uint8_t* dst, LONG width)
{
    std::memcpy(dst, src, static_cast<size_t>(width) * sizeof(Bgr));
}

void BgrToRgb555Row(const Bgr* src, uint8_t* dst, LONG width)
{
    for (LONG x = 0; x < width; ++x) {
        const Bgr& p = src[x];
        // Each channel keeps its top 5 bits: red in bits 10-14, green in 5-9 and blue in 0-4, with
        // bit 15 clear. Pure white gives 0x7FFF, stored low byte first.
        const uint16_t word = static_cast<uint16_t>((p.r >> 3) << 10 | (p.g >> 3) << 5 | (p.b >> 3));
        dst[2 * x] = static_cast<uint8_t>(word & 0xFF);
        dst[2 * x + 1] = static_cast<uint8_t>(word >> 8);
    }
}

void BgrToBgrxRow(const Bgr* src, uint8_t* dst, LONG width)
{
    for (LONG x = 0; x < width; ++x) {
        dst[4 * x] = src[x].b;
        dst[4 * x + 1] = src[x].g;
        dst[4 * x + 2] = src[x].r;
        dst[4 * x + 3] = 0;
    }
}

void BgrToPal8Row(const Bgr* src, uint8_t* dst, LONG width)
{
    for (LONG x = 0; x < width; ++x)
        dst[x] = static_cast<uint8_t>(36 * CubeLevel(src[x].r) + 6 * CubeLevel(src[x].g) + CubeLevel(src[x].b));
}

void BgrToYuy2Row(const Bgr* src, uint8_t* dst, LONG width)
{
    // Works in pairs, as the header requires an even width; an odd last pixel is not written.
    for (LONG x = 0; x + 1 < width; x += 2) {
        const Bgr& p0 = src[x];
        const Bgr& p1 = src[x + 1];
        // Each pair's chroma comes from the rounded mean of the two colours, while each pixel
        // keeps its own luma.
        const int r = (p0.r + p1.r + 1) / 2;
        const int g = (p0.g + p1.g + 1) / 2;
        const int b = (p0.b + p1.b + 1) / 2;
        uint8_t* out = dst + 2 * x;
        out[0] = YFromRgb(p0.r, p0.g, p0.b);
        out[1] = UFromRgb(r, g, b);
        out[2] = YFromRgb(p1.r, p1.g, p1.b);
        out[3] = VFromRgb(r, g, b);
    }
}

}  // namespace platform::capture
