/*
 * Implements the YUY2 and UYVY decoder on top of the Decoder base. AcceptsInput admits either
 * layout with an even width and enough bytes. Prepare picks a conversion function for the depth
 * accepted at Begin, and DecodeFrame calls it once per frame.
 */
#include "compression/packed_yuv_decoder.h"

#include <new>

#include "compression/decoder.h"
#include "compression/yuv_convert.h"

namespace platform::compression {

namespace {

constexpr DWORD kYuy2 = mmioFOURCC('Y', 'U', 'Y', '2');
constexpr DWORD kUyvy = mmioFOURCC('U', 'Y', 'V', 'Y');
constexpr uint64_t kBytesPerPixel = 2;

using PackedYuvPlane = int (*)(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height);

[[nodiscard]] uint64_t FrameBytes(const BITMAPINFOHEADER& in)
{
    const uint64_t rows = in.biHeight < 0 ? -static_cast<int64_t>(in.biHeight) : in.biHeight;
    // The product is computed in 64 bits, and the negation goes through int64_t. Example: width
    // 640 and biHeight -480 give 640 × 480 × 2 = 614400 bytes.
    return static_cast<uint64_t>(in.biWidth) * rows * kBytesPerPixel;
}

[[nodiscard]] PackedYuvPlane SelectPlane(DWORD layout, WORD bitCount)
{
    const bool yuy2 = layout == kYuy2;
    switch (bitCount) {
    case 16:
        return yuy2 ? &YUY2ToRGB555 : &UYVYToRGB555;
    case 24:
        return yuy2 ? &YUY2ToRGB24 : &UYVYToRGB24;
    // Apart from 16 and 24, ProducesDepth lets only 32 reach this branch.
    default:
        return yuy2 ? &YUY2ToRGB32 : &UYVYToRGB32;
    }
}

class PackedYuvDecoder final : public Decoder {
public:
    [[nodiscard]] static std::unique_ptr<Decoder> Create()
    {
        return std::unique_ptr<Decoder>(new (std::nothrow) PackedYuvDecoder());
    }

protected:
    // In these layouts each pair of pixels shares one U and one V sample, hence the even width.
    bool AcceptsInput(const BITMAPINFOHEADER& in) const override
    {
        // A frame shorter than its picture is refused before any byte of it is read.
        return (in.biCompression == kYuy2 || in.biCompression == kUyvy) && (in.biWidth % 2) == 0 &&
               (in.biSizeImage == 0 || in.biSizeImage >= FrameBytes(in));
    }

    bool ProducesDepth(WORD bitCount) const override { return bitCount == 16 || bitCount == 24 || bitCount == 32; }

    void Prepare(const BITMAPINFOHEADER& in, const RgbPicture& out) override
    {
        plane_ = SelectPlane(in.biCompression, out.bitCount);
    }

    LRESULT DecodeFrame(const BITMAPINFOHEADER& in, const BYTE* data, const RgbPicture& out, BYTE* picture,
                        DWORD) override
    {
        // Source rows are packed with no padding: 2 bytes per pixel.
        const int srcStride = static_cast<int>(in.biWidth * kBytesPerPixel);
        // A bottom-up output is requested by negating the row count passed to the plane function.
        const int rows = out.bottomUp ? -out.height : out.height;
        return plane_(data, srcStride, picture, static_cast<int>(out.stride), out.width, rows) == 0 ? ICERR_OK
                                                                                                    : ICERR_ERROR;
    }

private:
    PackedYuvPlane plane_ = nullptr;
};

}  // namespace

LRESULT PackedYuvDriverProc(DWORD_PTR driverId, HDRVR, UINT msg, LPARAM lParam1, LPARAM lParam2)
{
    return DispatchDecoderMessage(&PackedYuvDecoder::Create, driverId, msg, lParam1, lParam2);
}

}  // namespace platform::compression
