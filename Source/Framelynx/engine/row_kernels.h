// Row kernels of the frame conversion (convert_frame.h): each turns one row of `width` source
// pixels into 4-byte destination pixels.
//
// Names are SrcToDstRow_<ISA>. Source formats are those of base/bitmap.h (RGB24, RGB555, RGB32,
// PAL8). BGRX is the destination: bytes 0, 1, 2 of each pixel receive blue, green and red, and
// byte 3 (X) keeps the value it had, whatever the kernel. RGB555 components are scaled by 8 with
// their low three bits 0 and bit 15 ignored; the fourth byte of an RGB32 source pixel is ignored.
//
// `_C` kernels are the reference: portable and per pixel. The SIMD kernels produce the same bytes
// and only ever see whole blocks: they take a width that is a multiple of their block size and
// read and write nothing beyond the row. Their `_Any_` wrappers (row_any.h) take any width and are
// what the conversion installs. Pure functions; any thread. Rows never overlap.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define FLX_HAS_X86_ROW_KERNELS 1
#else
#define FLX_HAS_X86_ROW_KERNELS 0
#endif

namespace framelynx {

using RowFunction = void (*)(const uint8_t* src, uint8_t* dst, size_t width);
// `table` holds 256 entries, each the destination pixel's B, G, R bytes followed by a 0 byte.
using PaletteRowFunction = void (*)(const uint8_t* src, uint8_t* dst, const uint32_t* table, size_t width);

// Portable reference kernels.
void RGB24ToBGRXRow_C(const uint8_t* src, uint8_t* dst, size_t width);
void RGB555ToBGRXRow_C(const uint8_t* src, uint8_t* dst, size_t width);
void RGB32ToBGRXRow_C(const uint8_t* src, uint8_t* dst, size_t width);
void PAL8ToBGRXRow_C(const uint8_t* src, uint8_t* dst, const uint32_t* table, size_t width);
// The RGB555 rule for pixels `step` bytes apart (any depth that is a multiple of 8 other than 8, 24
// and 32): the little-endian word at each pixel's first byte. A step of 0 reads the first word of
// the row for every pixel.
void RGB555StepToBGRXRow_C(const uint8_t* src, uint8_t* dst, size_t width, size_t step);

#if FLX_HAS_X86_ROW_KERNELS

// The 8-bit row in 64-bit words, for any width (no vector instructions: it meets its goal without).
void PAL8ToBGRXRow_X86(const uint8_t* src, uint8_t* dst, const uint32_t* table, size_t width);

// 128-bit kernels; they need SSSE3.
inline constexpr size_t kRGB24BlockSSSE3 = 16;
inline constexpr size_t kRGB555BlockSSSE3 = 8;
inline constexpr size_t kRGB32BlockSSSE3 = 8;
void RGB24ToBGRXRow_SSSE3(const uint8_t* src, uint8_t* dst, size_t width);
void RGB555ToBGRXRow_SSSE3(const uint8_t* src, uint8_t* dst, size_t width);
void RGB32ToBGRXRow_SSSE3(const uint8_t* src, uint8_t* dst, size_t width);
void RGB24ToBGRXRow_Any_SSSE3(const uint8_t* src, uint8_t* dst, size_t width);
void RGB555ToBGRXRow_Any_SSSE3(const uint8_t* src, uint8_t* dst, size_t width);
void RGB32ToBGRXRow_Any_SSSE3(const uint8_t* src, uint8_t* dst, size_t width);

// 256-bit kernels; they need AVX2.
inline constexpr size_t kRGB24BlockAVX2 = 32;
inline constexpr size_t kRGB555BlockAVX2 = 16;
inline constexpr size_t kRGB32BlockAVX2 = 16;
void RGB24ToBGRXRow_AVX2(const uint8_t* src, uint8_t* dst, size_t width);
void RGB555ToBGRXRow_AVX2(const uint8_t* src, uint8_t* dst, size_t width);
void RGB32ToBGRXRow_AVX2(const uint8_t* src, uint8_t* dst, size_t width);
void RGB24ToBGRXRow_Any_AVX2(const uint8_t* src, uint8_t* dst, size_t width);
void RGB555ToBGRXRow_Any_AVX2(const uint8_t* src, uint8_t* dst, size_t width);
void RGB32ToBGRXRow_Any_AVX2(const uint8_t* src, uint8_t* dst, size_t width);

#endif

}  // namespace framelynx
