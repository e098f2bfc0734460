// Device-independent bitmap headers and the pixel formats that the capture and compression areas
// exchange.
//
// Pixel formats, as bytes in memory (the one place where they are defined):
//   RGB24   (BI_RGB, 24 bits)  B, G, R per pixel.
//   RGB32   (BI_RGB, 32 bits)  B, G, R, X per pixel; X is not a colour.
//   RGB555  (BI_RGB, 16 bits)  little-endian 16-bit word: blue bits 0-4, green 5-9, red 10-14, bit 15 unused.
//   PAL8    (BI_RGB, 8 bits)   one index per pixel into a table of RGBQUAD (B, G, R, reserved).
//   YUY2    (FOURCC 'YUY2')    Y0, U, Y1, V for each pair of pixels; BT.601 limited range.
//   UYVY    (FOURCC 'UYVY')    U, Y0, V, Y1 for each pair of pixels; BT.601 limited range.
//   MJPG    (FOURCC 'MJPG')    one baseline JPEG image per frame.
// Rows of an RGB bitmap are padded to a multiple of 4 bytes. A positive biHeight means the first
// row in memory is the bottom line of the picture (bottom-up), a negative one top-down. Packed YUV
// frames are always top-down, whatever the sign of biHeight.
#pragma once

#include <cstdint>

#include "base/types.h"

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;
constexpr DWORD BI_JPEG = 4;
constexpr DWORD BI_PNG = 5;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// A header followed by its colour table (or bit masks); the table's length is known from the
// header, so the declared single entry is only the start of it.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
using LPBITMAPINFO = BITMAPINFO*;

static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16 && offsetof(BITMAPINFOHEADER, biClrImportant) == 36,
              "BITMAPINFOHEADER field offsets");
static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is 4 bytes");
static_assert(sizeof(BITMAPINFO) == 44, "BITMAPINFO is the header and the first colour entry");

// Bytes in one row of `bits` bits of an uncompressed bitmap: rows are padded to whole 4-byte words.
// The one statement of the rule; every row stride and image size of the project comes from it.
constexpr uint64_t RowStride(uint64_t bits)
{
    return ((bits + 31) >> 5) << 2;
}
// The same for a row of `width` pixels of `bitCount` bits.
constexpr uint64_t RowStride(LONG width, WORD bitCount)
{
    return RowStride(static_cast<uint64_t>(static_cast<uint32_t>(width)) * bitCount);
}
static_assert(RowStride(321 * 24) == 964 && RowStride(322, 24) == 968 && RowStride(0) == 0, "rows end on 4-byte words");

// The header of a `width` x `height` picture (negative height: top-down) of `bitCount` bits per
// pixel: one plane, no colour table counts, no resolution. `sizeImage` 0 is allowed for BI_RGB.
constexpr BITMAPINFOHEADER BitmapHeader(LONG width, LONG height, WORD bitCount, DWORD compression = BI_RGB,
                                        DWORD sizeImage = 0)
{
    BITMAPINFOHEADER header {};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = compression;
    header.biSizeImage = sizeImage;
    return header;
}
