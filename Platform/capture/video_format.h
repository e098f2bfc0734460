// The frame formats of the virtual cameras: their default format blocks, the sizes their frames
// need, and which offered formats each accepts.
//
// One camera kind per pixel format of base/bitmap.h that the capture area produces. Pure
// functions of their arguments; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bitmap.h"
#include "capture/capture_driver.h"

namespace platform::capture {

enum class CameraKind {
    Rgb24,   // BI_RGB, 24 bits
    Rgb555,  // BI_RGB, 16 bits (5-5-5)
    Rgb32,   // BI_RGB, 32 bits
    Pal8,    // BI_RGB, 8 bits with a colour table of 256 entries
    Yuy2,    // 'YUY2', 16 bits
    Mjpeg,   // 'MJPG', 24 bits after decoding
};
inline constexpr int kCameraKindCount = 6;

inline constexpr DWORD kFourccYuy2 = mmioFOURCC('Y', 'U', 'Y', '2');
inline constexpr DWORD kFourccUyvy = mmioFOURCC('U', 'Y', 'V', 'Y');
inline constexpr DWORD kFourccMjpg = mmioFOURCC('M', 'J', 'P', 'G');

// The size a camera starts with.
inline constexpr LONG kDefaultWidth = 640;
inline constexpr LONG kDefaultHeight = 480;
// The frame sizes a camera accepts, in pixels, for width and height alike. The lower bound
// leaves room for the picture; the upper bound keeps one frame below 64 MiB.
inline constexpr LONG kMinDimension = 16;
inline constexpr LONG kMaxDimension = 4096;
// The largest frame buffer a camera asks for: a 4096 x 4096 frame of 32 bits. An offered
// biSizeImage above it is refused rather than allocated.
inline constexpr size_t kMaxFrameBytes = size_t {kMaxDimension} * kMaxDimension * 4;
// Entries of the 8-bit camera's colour table.
inline constexpr DWORD kPaletteEntries = 256;

// The setting names of the kinds ("rgb24", "rgb555", "rgb32", "pal8", "yuy2", "mjpeg").
[[nodiscard]] PLATFORM_EXPORT std::string_view CameraKindName(CameraKind kind);
[[nodiscard]] PLATFORM_EXPORT std::optional<CameraKind> CameraKindFromName(std::string_view name);

// Bytes in one row of an uncompressed RGB bitmap: rows are padded to a multiple of 4 bytes.
[[nodiscard]] constexpr size_t RgbRowStride(LONG width, WORD bitCount)
{
    return ((static_cast<size_t>(width) * bitCount + 31) & ~size_t {31}) >> 3;
}

// Bytes of colour table that follow the header for `header`'s format.
[[nodiscard]] PLATFORM_EXPORT size_t ColourTableBytes(const BITMAPINFOHEADER& header);

// Bytes that one frame of `kind` at width x |height| needs at most: the padded image for the
// uncompressed formats, width x height x 3 (the largest picture) for MJPEG.
[[nodiscard]] PLATFORM_EXPORT size_t RequiredImageBytes(CameraKind kind, LONG width, LONG height);

// The camera's default format: 640 x 480, positive height, biSizeImage filled in, and for the
// 8-bit kind biClrUsed 256 (the block adds the 256-entry colour table).
[[nodiscard]] PLATFORM_EXPORT BITMAPINFOHEADER DefaultHeader(CameraKind kind);
[[nodiscard]] PLATFORM_EXPORT FormatBlock DefaultFormatBlock(CameraKind kind);

// Whether a camera of `kind` takes the offered block of `size` bytes: a 40-byte header with one
// plane, the camera's own compression and bit count, width and height in [16, 4096] (a negative
// height, top-down, only for RGB), an even width for YUY2 and MJPEG, biSizeImage 0 or from
// RequiredImageBytes to kMaxFrameBytes, and for the 8-bit kind biClrUsed 0 or 256 with the
// colour table in the block. The camera keeps its own colour table.
[[nodiscard]] PLATFORM_EXPORT bool AcceptsFormat(CameraKind kind, const BITMAPINFO* block, size_t size);

// The header a camera keeps after accepting `offered`: biSizeImage filled in when it was 0, and
// biClrUsed 256 for the 8-bit kind.
[[nodiscard]] BITMAPINFOHEADER AcceptedHeader(CameraKind kind, const BITMAPINFOHEADER& offered);

// The format block of a camera of `kind` with `header`: the header, and for the 8-bit kind the
// camera's colour table after it.
[[nodiscard]] FormatBlock MakeFormatBlock(CameraKind kind, const BITMAPINFOHEADER& header);

}  // namespace platform::capture
