// Row conversions from B, G, R pixels into the virtual cameras' frame formats, and the luma of one
// pixel of each format (what the stamp reader looks at). Layouts as base/bitmap.h defines them.
//
// Each function converts `width` pixels; destinations hold the row's bytes without padding. Pure
// functions; callable from any thread.
#pragma once

#include <cstdint>

#include "base/bitmap.h"
#include "capture/test_pattern.h"

namespace platform::capture {

void BgrToRgb24Row(const Bgr* src, uint8_t* dst, LONG width);
void BgrToRgb555Row(const Bgr* src, uint8_t* dst, LONG width);
void BgrToBgrxRow(const Bgr* src, uint8_t* dst, LONG width);
// Indexes into CameraPalette(): each channel rounded to the nearest level of the colour cube.
void BgrToPal8Row(const Bgr* src, uint8_t* dst, LONG width);
// BT.601 limited range; each pair of pixels shares the mean of their chroma. `width` is even.
void BgrToYuy2Row(const Bgr* src, uint8_t* dst, LONG width);

// Luma of a colour on the full 0-255 scale (BT.601 weights).
[[nodiscard]] constexpr uint8_t Luma(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

}  // namespace platform::capture
