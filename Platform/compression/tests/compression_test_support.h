// Helpers shared by the compression tests: bitmap headers, a handle that closes itself, test
// pictures and reading pixels back from a decoded bitmap.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "compression/compression.h"

namespace compression_test {

constexpr DWORD kMjpg = mmioFOURCC('M', 'J', 'P', 'G');
constexpr DWORD kYuy2 = mmioFOURCC('Y', 'U', 'Y', '2');
constexpr DWORD kUyvy = mmioFOURCC('U', 'Y', 'V', 'Y');

struct HicCloser {
    void operator()(HIC hic) const { ICClose(hic); }
};
using UniqueHic = std::unique_ptr<HIC__, HicCloser>;

inline size_t Stride(LONG width, WORD bits)
{
    return RowStride(width, bits);
}

inline BITMAPINFOHEADER Header(DWORD compression, LONG width, LONG height, WORD bitCount, DWORD sizeImage)
{
    return BitmapHeader(width, height, bitCount, compression, sizeImage);
}

// A BI_RGB output header whose biSizeImage is exactly its picture's size.
inline BITMAPINFOHEADER RgbHeader(LONG width, LONG height, WORD bitCount)
{
    return Header(BI_RGB, width, height, bitCount, static_cast<DWORD>(Stride(width, bitCount) * std::abs(height)));
}

// A packed YUV input header with an exact byte count.
inline BITMAPINFOHEADER YuvHeader(DWORD layout, LONG width, LONG height)
{
    return Header(layout, width, height, 16, static_cast<DWORD>(width * std::abs(height) * 2));
}

struct Rgb {
    int r;
    int g;
    int b;
};

// The pixel (x, y) of a decoded BI_RGB bitmap, y counted from the top of the picture.
inline Rgb PixelAt(const std::vector<uint8_t>& bits, const BITMAPINFOHEADER& h, int x, int y)
{
    const int rows = std::abs(h.biHeight);
    const int row = h.biHeight > 0 ? rows - 1 - y : y;
    const uint8_t* p = bits.data() + Stride(h.biWidth, h.biBitCount) * row;
    switch (h.biBitCount) {
    case 16: {
        const unsigned word = p[2 * x] | (p[2 * x + 1] << 8);
        return {static_cast<int>((word >> 10) & 31), static_cast<int>((word >> 5) & 31), static_cast<int>(word & 31)};
    }
    case 24:
        return {p[3 * x + 2], p[3 * x + 1], p[3 * x]};
    default:
        return {p[4 * x + 2], p[4 * x + 1], p[4 * x]};
    }
}

// Decodes one frame the way the capture code does (ICLocate, BEGIN, ICDecompress, END, ICClose)
// into a buffer of exactly the output picture's size, first filled with `fill`.
struct Decoded {
    DWORD result;
    std::vector<uint8_t> bits;
};
inline Decoded Decode(BITMAPINFOHEADER in, const void* data, BITMAPINFOHEADER out, DWORD flags, uint8_t fill = 0xA5)
{
    Decoded decoded {static_cast<DWORD>(ICERR_ERROR),
                     std::vector<uint8_t>(Stride(out.biWidth, out.biBitCount) * std::abs(out.biHeight), fill)};
    UniqueHic hic(ICLocate(ICTYPE_VIDEO, in.biCompression, &in, nullptr, ICMODE_DECOMPRESS));
    if (!hic) {
        ADD_FAILURE() << "no codec for the input";
        return decoded;
    }
    if (ICDecompressBegin(hic.get(), &in, &out) != ICERR_OK) {
        ADD_FAILURE() << "the codec refused the output";
        return decoded;
    }
    decoded.result = ICDecompress(hic.get(), flags, &in, const_cast<void*>(data), &out, decoded.bits.data());
    EXPECT_EQ(ICERR_OK, ICDecompressEnd(hic.get()));
    return decoded;
}

}  // namespace compression_test
