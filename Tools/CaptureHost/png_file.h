// Frames written as PNG files through libpng: 8-bit RGB, taken from the B, G, R, X pixels of a
// FrameArray (the fourth byte dropped, blue and red swapped into the PNG's order).
//
// A file is written under a temporary name beside its final one and renamed once complete, so a
// failed write leaves nothing half-written. Callable from any thread; no state.
#pragma once

#include <cstdint>
#include <string>

#include "base/types.h"

namespace framelynx::capture_host {

// zlib's fastest level: a 640 x 480 frame takes a few milliseconds instead of tens at the default
// level, so saving every frame keeps up with the camera; the test picture compresses well anyway.
inline constexpr int kPngCompressionLevel = 1;

// Writes `width` x `height` pixels of 4 bytes (B, G, R, X) from `bgrx` to `path`; with
// `lastRowFirst` the rows go into the file in reverse order. An empty string, or the sentence
// that says why the file was not written.
[[nodiscard]] std::string WriteFramePng(const std::string& path, const uint8_t* bgrx, LONG width, LONG height,
                                        bool lastRowFirst);

}  // namespace framelynx::capture_host
