// The YUY2 and UYVY codecs: exact BT.601 values for every output depth and row order, agreement
// with libyuv on random frames, and short frames.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>

#include "compression/tests/compression_test_support.h"

namespace {

using namespace compression_test;

// One pixel pair (two lumas, one U, one V) and the RGB it must give, worked out by hand from the
// BT.601 limited-range equations (R = 1.164(Y-16) + 1.596(V-128), G = 1.164(Y-16) - 0.392(U-128)
// - 0.813(V-128), B = 1.164(Y-16) + 2.017(U-128)), rounded and clamped.
struct PairCase {
    const char* name;
    uint8_t y0, y1, u, v;
    Rgb left, right;
};

// Only the last case gives its two pixels different lumas, so it alone tells left from right. Red
// shows the rounding: 1.164*65 + 1.596*112 = 254.4, so 254 rather than 255.
const PairCase kPairs[] = {
    {"black", 16, 16, 128, 128, {0, 0, 0}, {0, 0, 0}},
    {"white", 235, 235, 128, 128, {255, 255, 255}, {255, 255, 255}},
    {"grey", 126, 126, 128, 128, {128, 128, 128}, {128, 128, 128}},
    {"red", 81, 81, 90, 240, {254, 0, 0}, {254, 0, 0}},
    {"green", 145, 145, 54, 34, {0, 255, 1}, {0, 255, 1}},
    {"blue", 41, 41, 240, 110, {0, 0, 255}, {0, 0, 255}},
    {"yellow", 210, 210, 16, 146, {255, 255, 0}, {255, 255, 0}},
    {"slate", 120, 120, 140, 110, {92, 131, 145}, {92, 131, 145}},
    {"salmon", 150, 150, 110, 160, {207, 137, 120}, {207, 137, 120}},
    {"black then white", 16, 235, 128, 128, {0, 0, 0}, {255, 255, 255}},
};

// A frame two pixels wide with one row per pair case, top row first.
std::vector<uint8_t> PairFrame(DWORD layout)
{
    // Each case adds four bytes, so every row is exactly one pixel pair with no padding, and rows
    // follow in kPairs order.
    std::vector<uint8_t> frame;
    for (const PairCase& c : kPairs) {
        // YUY2 leads with luma (Y0,U,Y1,V); UYVY, the only other layout passed in here, leads with
        // chroma (U,Y0,V,Y1).
        if (layout == kYuy2) {
            frame.insert(frame.end(), {c.y0, c.u, c.y1, c.v});
        } else {
            frame.insert(frame.end(), {c.u, c.y0, c.v, c.y1});
        }
    }
    return frame;
}

Rgb AtDepth(const Rgb& c, WORD bits)
{
    // For 16-bit output the expectation keeps five bits per channel, so 254 becomes 31 and 1
    // becomes 0; 24 and 32 bits keep all eight.
    return bits == 16 ? Rgb {c.r >> 3, c.g >> 3, c.b >> 3} : c;
}

// Checks channel by channel so a failure names the channel that differs.
void ExpectSame(const Rgb& expected, const Rgb& actual)
{
    EXPECT_EQ(expected.r, actual.r);
    EXPECT_EQ(expected.g, actual.g);
    EXPECT_EQ(expected.b, actual.b);
}

TEST(PackedYuvDecoder, GivesExactBt601ValuesAtEveryDepthAndRowOrder)
{
    constexpr LONG kWidth = 2;
    constexpr LONG kRows = static_cast<LONG>(std::size(kPairs));
    for (DWORD layout : {kYuy2, kUyvy}) {
        const std::vector<uint8_t> frame = PairFrame(layout);
        for (WORD bits : {WORD {16}, WORD {24}, WORD {32}}) {
            // A positive biHeight asks for a bottom-up bitmap and a negative one for top-down;
            // both are checked against the same rows counted from the top.
            for (LONG rows : {kRows, -kRows}) {
                SCOPED_TRACE(testing::Message()
                             << (layout == kYuy2 ? "YUY2" : "UYVY") << " to " << bits << "-bit, biHeight " << rows);
                // The input header keeps a positive height every time, so only the output's row
                // order varies.
                const BITMAPINFOHEADER in = YuvHeader(layout, kWidth, kRows);
                const BITMAPINFOHEADER out = RgbHeader(kWidth, rows, bits);

                // The hurry-up flag is passed here, and the exact values below must still hold.
                const Decoded decoded = Decode(in, frame.data(), out, ICDECOMPRESS_HURRYUP);

                ASSERT_EQ(static_cast<DWORD>(ICERR_OK), decoded.result);
                for (LONG y = 0; y < kRows; ++y) {
                    SCOPED_TRACE(kPairs[y].name);
                    ExpectSame(AtDepth(kPairs[y].left, bits), PixelAt(decoded.bits, out, 0, y));
                    ExpectSame(AtDepth(kPairs[y].right, bits), PixelAt(decoded.bits, out, 1, y));
                }
            }
        }
    }
}

TEST(PackedYuvDecoder, AgreesWithLibyuvOnRandomFrames)
{
    // libyuv works in coarser fixed point; the two may differ by rounding only.
    constexpr int kTolerance = 2;
    constexpr LONG kRows = 9;
    // A fixed seed gives the same frames on every run, so a failure can be reproduced.
    std::mt19937 random(601);
    std::uniform_int_distribution<int> byte(0, 255);
    for (DWORD layout : {kYuy2, kUyvy}) {
        for (LONG width : {64, 6}) {  // 6 pixels: 24-bit rows of 18 bytes padded to 20
            std::vector<uint8_t> frame(static_cast<size_t>(width) * kRows * 2);
            for (uint8_t& b : frame) {
                b = static_cast<uint8_t>(byte(random));
            }
            std::vector<uint8_t> argb(static_cast<size_t>(width) * kRows * 4);
            auto convert = layout == kYuy2 ? &libyuv::YUY2ToARGB : &libyuv::UYVYToARGB;
            ASSERT_EQ(0, convert(frame.data(), width * 2, argb.data(), width * 4, width, kRows));
            for (WORD bits : {WORD {24}, WORD {32}}) {
                for (LONG rows : {kRows, -kRows}) {
                    SCOPED_TRACE(testing::Message() << (layout == kYuy2 ? "YUY2 " : "UYVY ") << width << " wide to "
                                                    << bits << "-bit, biHeight " << rows);
                    const BITMAPINFOHEADER out = RgbHeader(width, rows, bits);

                    // The one libyuv result is the reference for every output depth and row order
                    // of this frame.
                    const Decoded decoded = Decode(YuvHeader(layout, width, kRows), frame.data(), out, 0);

                    ASSERT_EQ(static_cast<DWORD>(ICERR_OK), decoded.result);
                    for (LONG y = 0; y < kRows; ++y) {
                        for (LONG x = 0; x < width; ++x) {
                            // libyuv's ARGB is stored B, G, R, A in memory, which is why
                            // reference[2] is compared with red.
                            const uint8_t* reference = argb.data() + (static_cast<size_t>(y) * width + x) * 4;
                            const Rgb actual = PixelAt(decoded.bits, out, x, y);
                            ASSERT_NEAR(reference[2], actual.r, kTolerance) << "at " << x << "," << y;
                            ASSERT_NEAR(reference[1], actual.g, kTolerance) << "at " << x << "," << y;
                            ASSERT_NEAR(reference[0], actual.b, kTolerance) << "at " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

TEST(PackedYuvDecoder, ShortFrameFailsWithoutReadingPastIt)
{
    constexpr LONG kWidth = 8;
    constexpr LONG kRows = 4;
    const BITMAPINFOHEADER in = YuvHeader(kYuy2, kWidth, kRows);
    const BITMAPINFOHEADER out = RgbHeader(kWidth, kRows, 24);
    // The codec is driven directly so that the begin call sees the full header and the decompress
    // call a shorter one.
    UniqueHic hic(ICLocate(ICTYPE_VIDEO, kYuy2, const_cast<BITMAPINFOHEADER*>(&in), nullptr, ICMODE_DECOMPRESS));
    ASSERT_TRUE(hic);
    ASSERT_EQ(ICERR_OK, ICDecompressBegin(hic.get(), &in, &out));
    // The frame buffer ends on its last byte, one short of a picture.
    BITMAPINFOHEADER shortIn = in;
    shortIn.biSizeImage = in.biSizeImage - 1;
    // Every byte is a valid value, so only the frame's length can make the call fail.
    std::vector<uint8_t> frame(shortIn.biSizeImage, 0x80);
    // The marker fill lets the check below prove that the failing call wrote nothing into the
    // picture.
    std::vector<uint8_t> picture(out.biSizeImage, 0xA5);

    const DWORD result =
        ICDecompress(hic.get(), 0, &shortIn, frame.data(), const_cast<BITMAPINFOHEADER*>(&out), picture.data());

    EXPECT_EQ(static_cast<DWORD>(ICERR_BADFORMAT), result);
    EXPECT_EQ(std::vector<uint8_t>(out.biSizeImage, 0xA5), picture);
}

TEST(PackedYuvDecoder, FrameWithoutByteCountIsTakenAsWholePicture)
{
    constexpr LONG kWidth = 8;
    constexpr LONG kRows = 4;
    BITMAPINFOHEADER in = YuvHeader(kUyvy, kWidth, kRows);
    // Sized from the full header before biSizeImage is cleared, so decoding the last pixel needs
    // the whole frame.
    const std::vector<uint8_t> frame(in.biSizeImage, 0x80);  // U = V = 128, Y = 128: grey
    in.biSizeImage = 0;
    const BITMAPINFOHEADER out = RgbHeader(kWidth, kRows, 32);

    const Decoded decoded = Decode(in, frame.data(), out, 0);

    ASSERT_EQ(static_cast<DWORD>(ICERR_OK), decoded.result);
    // The last pixel is the far end of the frame; Y = 128 gives 1.164*112 = 130.4, so 130 in each
    // channel.
    ExpectSame({130, 130, 130}, PixelAt(decoded.bits, out, kWidth - 1, kRows - 1));
}

}  // namespace
