// The MJPG codec: round trips through TurboJPEG at both depths and row orders, odd sizes, frames
// of the wrong size, and corrupt or truncated data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "compression/jpeg.h"
#include "compression/tests/compression_test_support.h"

namespace {

using namespace compression_test;

// A smooth picture (R across, G down, B diagonal), top-down R,G,B, that JPEG keeps closely and
// whose rows are all different.
std::vector<uint8_t> Gradient(int width, int height)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
            p[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            p[2] = static_cast<uint8_t>((x + y) * 255 / (width + height - 2));
        }
    }
    return rgb;
}

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height, int subsampling)
{
    constexpr int kQuality = 100;
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int result =
        tjCompress2(encoder, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, subsampling, kQuality, 0);
    std::vector<uint8_t> bytes;
    if (result == 0) {
        bytes.assign(jpeg, jpeg + size);
    }
    tjFree(jpeg);
    tjDestroy(encoder);
    EXPECT_EQ(0, result);
    return bytes;
}

BITMAPINFOHEADER JpegHeader(LONG width, LONG height, size_t bytes)
{
    return Header(kMjpg, width, height, 24, static_cast<DWORD>(bytes));
}

// The largest difference of any channel of any pixel between the decoded bitmap and the source.
int LargestError(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& bits, const BITMAPINFOHEADER& out)
{
    int largest = 0;
    for (LONG y = 0; y < std::abs(out.biHeight); ++y) {
        for (LONG x = 0; x < out.biWidth; ++x) {
            const uint8_t* source = rgb.data() + (static_cast<size_t>(y) * out.biWidth + x) * 3;
            const Rgb decoded = PixelAt(bits, out, x, y);
            largest = std::max({largest, std::abs(decoded.r - source[0]), std::abs(decoded.g - source[1]),
                                std::abs(decoded.b - source[2])});
        }
    }
    return largest;
}

TEST(MjpegDecoder, RoundTripsAtBothDepthsAndRowOrders)
{
    // Quality 100 still leaves rounding noise (up to 8 with 4:2:2 and the fast paths of HURRYUP); a
    // wrong row order or channel order is off by far more.
    constexpr int kTolerance = 10;
    struct Source {
        LONG width, height;
        int subsampling;
    };
    // 33 pixels: 24-bit rows of 99 bytes padded to 100. 4:2:2 is what cameras send.
    const Source sources[] = {{64, 48, TJSAMP_444}, {33, 17, TJSAMP_444}, {48, 32, TJSAMP_422}};
    for (const Source& source : sources) {
        const std::vector<uint8_t> rgb = Gradient(source.width, source.height);
        const std::vector<uint8_t> jpeg = EncodeJpeg(rgb, source.width, source.height, source.subsampling);
        const BITMAPINFOHEADER in = JpegHeader(source.width, source.height, jpeg.size());
        for (WORD bits : {WORD {24}, WORD {32}}) {
            for (LONG rows : {source.height, -source.height}) {
                for (DWORD flags : {DWORD {0}, ICDECOMPRESS_HURRYUP}) {
                    SCOPED_TRACE(testing::Message() << source.width << "x" << source.height << " to " << bits
                                                    << "-bit, biHeight " << rows << ", flags " << std::hex << flags);
                    const BITMAPINFOHEADER out = RgbHeader(source.width, rows, bits);

                    const Decoded decoded = Decode(in, jpeg.data(), out, flags);

                    ASSERT_EQ(static_cast<DWORD>(ICERR_OK), decoded.result);
                    EXPECT_LE(LargestError(rgb, decoded.bits, out), kTolerance);
                }
            }
        }
    }
}

TEST(MjpegDecoder, RefusesFrameOfAnotherSizeWithoutWriting)
{
    // Setup: the stream is announced as 64x48 but this frame is 32x48 (or 64x24).
    for (auto [width, height] : {std::pair {32, 48}, std::pair {64, 24}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const std::vector<uint8_t> jpeg = EncodeJpeg(Gradient(width, height), width, height, TJSAMP_444);
        const BITMAPINFOHEADER in = JpegHeader(64, 48, jpeg.size());
        const BITMAPINFOHEADER out = RgbHeader(64, 48, 24);

        const Decoded decoded = Decode(in, jpeg.data(), out, 0);

        EXPECT_EQ(static_cast<DWORD>(ICERR_BADFORMAT), decoded.result);
        EXPECT_TRUE(std::all_of(decoded.bits.begin(), decoded.bits.end(), [](uint8_t b) { return b == 0xA5; }));
    }
}

TEST(MjpegDecoder, CorruptOrTruncatedFramesFailCleanly)
{
    constexpr LONG kWidth = 64;
    constexpr LONG kHeight = 48;
    const std::vector<uint8_t> jpeg = EncodeJpeg(Gradient(kWidth, kHeight), kWidth, kHeight, TJSAMP_422);
    ASSERT_GT(jpeg.size(), 200u);
    auto prefix = [&](size_t n) {
        return std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(n));
    };
    std::vector<uint8_t> garbage(jpeg.size());
    for (size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    std::vector<uint8_t> badFrameHeader = jpeg;
    // The frame header (SOF) says 0 components.
    for (size_t i = 0; i + 9 < badFrameHeader.size(); ++i) {
        if (badFrameHeader[i] == 0xFF && badFrameHeader[i + 1] == 0xC0) {
            badFrameHeader[i + 9] = 0;
            break;
        }
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"start marker only", prefix(2)},
        {"cut inside the headers", prefix(100)},
        {"cut inside the scan", prefix(jpeg.size() / 2)},
        {"end marker missing", prefix(jpeg.size() - 2)},
        {"not a JPEG", garbage},
        {"frame header with no components", badFrameHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each frame buffer is allocated exactly, so a read past it is caught by the address sanitizer.
        const std::vector<uint8_t> frame = c.bytes;
        const BITMAPINFOHEADER in = JpegHeader(kWidth, kHeight, frame.size());
        const BITMAPINFOHEADER out = RgbHeader(kWidth, kHeight, 32);

        const Decoded decoded = Decode(in, frame.data(), out, ICDECOMPRESS_HURRYUP);

        EXPECT_NE(static_cast<DWORD>(ICERR_OK), decoded.result);
    }
}

TEST(MjpegDecoder, EmptyFrameFails)
{
    const std::vector<uint8_t> frame(1, 0xFF);
    const BITMAPINFOHEADER in = JpegHeader(64, 48, 0);

    const Decoded decoded = Decode(in, frame.data(), RgbHeader(64, 48, 24), 0);

    EXPECT_EQ(static_cast<DWORD>(ICERR_ERROR), decoded.result);
}

}  // namespace

namespace {

// A frame as USB cameras send it: 4:2:2, no Huffman tables, an AVI1 segment, padding after the end.
std::vector<uint8_t> CameraFrame(const std::vector<uint8_t>& rgb, int width, int height)
{
    return platform::compression::AsUsbCameraJpeg(EncodeJpeg(rgb, width, height, TJSAMP_422), false);
}

// A frame that carries Huffman tables of its own, other than the standard ones (a progressive
// frame's tables are optimised for its picture).
std::vector<uint8_t> FrameWithOwnTables(const std::vector<uint8_t>& rgb, int width, int height)
{
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int result =
        tjCompress2(encoder, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, 90, TJFLAG_PROGRESSIVE);
    std::vector<uint8_t> bytes;
    if (result == 0)
        bytes.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    EXPECT_EQ(0, result);
    return bytes;
}

TEST(MjpegDecoder, EveryFrameOfAMixedStreamDecodesOnItsOwn)
{
    // Setup: one decompression session, as a capture keeps for a whole run, fed camera frames
    // without tables before and after frames that bring their own.
    constexpr int kTolerance = 24;  // quality 100 at 4:2:2; wrong tables garble far more or fail
    constexpr LONG kWidth = 64;
    constexpr LONG kHeight = 48;
    const std::vector<uint8_t> rgb = Gradient(kWidth, kHeight);
    const std::vector<uint8_t> plain = CameraFrame(rgb, kWidth, kHeight);
    const std::vector<uint8_t> own = FrameWithOwnTables(rgb, kWidth, kHeight);
    const std::vector<const std::vector<uint8_t>*> stream {&plain, &own, &plain, &own, &own, &plain, &plain};
    BITMAPINFOHEADER in = JpegHeader(kWidth, kHeight, plain.size());
    BITMAPINFOHEADER out = RgbHeader(kWidth, kHeight, 24);
    UniqueHic hic(ICLocate(ICTYPE_VIDEO, kMjpg, &in, nullptr, ICMODE_DECOMPRESS));
    ASSERT_TRUE(hic);
    ASSERT_EQ(ICERR_OK, ICDecompressBegin(hic.get(), &in, &out));

    for (size_t i = 0; i < stream.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        std::vector<uint8_t> frame = *stream[i];  // exactly its size, for the address sanitizer
        in.biSizeImage = static_cast<DWORD>(frame.size());
        std::vector<uint8_t> bits(Stride(kWidth, 24) * kHeight, 0xA5);

        const DWORD result = ICDecompress(hic.get(), 0, &in, frame.data(), &out, bits.data());

        ASSERT_EQ(static_cast<DWORD>(ICERR_OK), result);
        EXPECT_LE(LargestError(rgb, bits, out), kTolerance);
    }
    EXPECT_EQ(ICERR_OK, ICDecompressEnd(hic.get()));
}

}  // namespace
