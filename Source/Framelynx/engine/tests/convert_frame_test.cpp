// ConvertFrame's rules, checked through every kernel set this CPU offers: the pixel of each depth,
// what is refused and left unwritten, the row order and stride, and the 8-bit colour table.
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/capture_device.h"
#include "engine/convert_frame.h"
#include "engine/tests/page_end_buffer.h"

namespace framelynx::testing {
namespace {

// Fills each destination pixel before conversion; the checks expect the fourth byte to keep its
// value.
constexpr std::array<uint8_t, 4> kOldPixel = {0xA1, 0xA2, 0xA3, 0xA4};

BITMAPINFOHEADER Header(LONG width, LONG height, WORD bitCount)
{
    return BitmapHeader(width, height, bitCount);
}

// A destination of `pixels` pixels, each holding kOldPixel.
std::vector<uint8_t> OldPixels(size_t pixels)
{
    // Four destination bytes per pixel, repeating kOldPixel.
    std::vector<uint8_t> destination(pixels * 4);
    for (size_t i = 0; i < destination.size(); ++i)
        destination[i] = kOldPixel[i % 4];
    return destination;
}

// Runs each test once per kernel set; SetUp skips any set this CPU lacks.
class EveryKernelSet : public ::testing::TestWithParam<KernelSet> {
protected:
    void SetUp() override
    {
        if (!KernelSetAvailable(GetParam()))
            GTEST_SKIP() << "this CPU lacks the " << RowKernelsOf(GetParam()).name << " kernels";
    }
    // The colour table is empty unless a test passes one.
    int Convert(const BITMAPINFOHEADER* header, const BYTE* data, BYTE* destination, ColourTable table = {}) const
    {
        return ConvertFrameWith(RowKernelsOf(GetParam()), header, data, destination, table);
    }
};

struct PixelCase {
    const char* what;
    WORD bitCount;
    std::vector<uint8_t> pixel;       // the source pixel's bytes
    std::array<uint8_t, 3> expected;  // blue, green, red
};

// Entries are blue, green, red, reserved: index 2 gives 9, 10, 11, and index 3 is past the table's
// end.
const RGBQUAD kTable[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};

TEST_P(EveryKernelSet, EachDepthGivesItsPixelAndKeepsTheFourthByte)
{
    // At 16 bits, each of the three 5-bit fields is multiplied by 8: 0x7FFF gives 31 × 8 = 248
    // each, 0x4210 gives 16 × 8 = 128, and blue sits in the low bits.
    const PixelCase cases[] = {
        {"24 bits", 24, {10, 20, 30}, {10, 20, 30}},
        {"16 bits 0x7FFF", 16, {0xFF, 0x7F}, {248, 248, 248}},
        {"16 bits 0x001F", 16, {0x1F, 0x00}, {248, 0, 0}},
        {"16 bits 0x03E0", 16, {0xE0, 0x03}, {0, 248, 0}},
        {"16 bits 0x7C00", 16, {0x00, 0x7C}, {0, 0, 248}},
        {"16 bits 0x8000: bit 15 ignored", 16, {0x00, 0x80}, {0, 0, 0}},
        {"16 bits 0x4210: components times 8", 16, {0x10, 0x42}, {128, 128, 128}},
        {"32 bits: fourth byte ignored", 32, {10, 20, 30, 40}, {10, 20, 30}},
        {"48 bits: the word at the first byte", 48, {0x00, 0x7C, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 248}},
        {"40 bits: the word at the first byte", 40, {0x1F, 0x00, 0xFF, 0xFF, 0xFF}, {248, 0, 0}},
        {"8 bits: table entry", 8, {2}, {9, 10, 11}},
        {"8 bits: index beyond the table is black", 8, {3}, {0, 0, 0}},
    };
    // Wider than one block of any kernel plus a remainder, two rows, so that whole blocks and the
    // tail path both convert the pixel.
    constexpr LONG kWidth = 37;
    constexpr LONG kRows = 2;
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.what);
        BITMAPINFOHEADER header = Header(kWidth, kRows, c.bitCount);
        // For 24 bits, the 111 bytes of a row pad to a stride of 112.
        const size_t stride = RowStride(kWidth * c.bitCount);
        // Every pixel is overwritten below, so 0xEE is left only in the row padding.
        std::vector<uint8_t> source(stride * kRows, 0xEE);
        for (LONG row = 0; row < kRows; ++row) {
            for (LONG x = 0; x < kWidth; ++x)
                std::memcpy(&source[row * stride + x * c.pixel.size()], c.pixel.data(), c.pixel.size());
        }
        std::vector<uint8_t> destination = OldPixels(kWidth * kRows);

        // The table is given for every depth; only the 8-bit cases take colours from it.
        ASSERT_EQ(Convert(&header, source.data(), destination.data(), {kTable, 3}), 1);

        for (size_t pixel = 0; pixel < kWidth * kRows; ++pixel) {
            const uint8_t* out = &destination[pixel * 4];
            ASSERT_EQ((std::array<uint8_t, 4> {out[0], out[1], out[2], out[3]}),
                      (std::array<uint8_t, 4> {c.expected[0], c.expected[1], c.expected[2], kOldPixel[3]}))
                << "pixel " << pixel;
        }
    }
}

TEST_P(EveryKernelSet, RefusedOrEmptyPicturesWriteNothing)
{
    struct Case {
        const char* what;
        LONG width, height;
        WORD bitCount;
        bool header, data, destination;
        int expected;
    };
    // Unsupported depths and missing pointers return 0; empty pictures and a negative width return
    // 1 without writing.
    const Case cases[] = {
        {"no header", 4, 2, 24, false, true, true, 0},
        {"no data", 4, 2, 24, true, false, true, 0},
        {"no destination", 4, 2, 24, true, true, false, 0},
        {"4 bits", 4, 2, 4, true, true, true, 0},
        {"1 bit", 4, 2, 1, true, true, true, 0},
        {"12 bits", 4, 2, 12, true, true, true, 0},
        {"15 bits", 4, 2, 15, true, true, true, 0},
        {"no rows", 4, 0, 24, true, true, true, 1},
        {"no columns", 0, 2, 24, true, true, true, 1},
        {"negative width", -4, 2, 24, true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BITMAPINFOHEADER header = Header(c.width, c.height, c.bitCount);
        std::vector<uint8_t> source(64, 0x33);
        std::vector<uint8_t> destination = OldPixels(8);
        const std::vector<uint8_t> before = destination;

        int result = Convert(c.header ? &header : nullptr, c.data ? source.data() : nullptr,
                             c.destination ? destination.data() : nullptr);

        EXPECT_EQ(result, c.expected);
        // The destination must be unchanged in every case, including those that return 1.
        EXPECT_EQ(destination, before);
    }
}

TEST_P(EveryKernelSet, RowsFollowTheStrideInMemoryOrderWithoutFlip)
{
    // 5 pixels of 24 bits make 15 bytes, padded to a stride of 16; 5 of 8 bits pad to 8.
    constexpr LONG kWidth = 5;
    constexpr LONG kRows = 3;
    // A fixed seed makes the source bytes the same on every run.
    std::mt19937 random(7);
    std::vector<RGBQUAD> table(256);
    // Each index gets its own colour, so a wrong index shows in the output.
    for (int i = 0; i < 256; ++i)
        table[i] = RGBQUAD {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i ^ 0x55), 0};
    for (WORD bitCount : {WORD {24}, WORD {8}}) {
        // Both height signs must give the same top-down memory order.
        for (LONG sign : {1, -1}) {
            SCOPED_TRACE(std::to_string(bitCount) + " bits, height " + std::to_string(sign * kRows));
            BITMAPINFOHEADER header = Header(kWidth, sign * kRows, bitCount);
            const size_t stride = RowStride(kWidth * bitCount);
            std::vector<uint8_t> source(stride * kRows);
            for (uint8_t& byte : source)
                byte = static_cast<uint8_t>(random());
            // The destination is packed at 4 bytes per pixel with no row padding.
            std::vector<uint8_t> destination = OldPixels(kWidth * kRows);

            ASSERT_EQ(Convert(&header, source.data(), destination.data(), {table.data(), 256}), 1);

            for (LONG row = 0; row < kRows; ++row) {
                for (LONG x = 0; x < kWidth; ++x) {
                    // Source rows are located by stride alone, whatever the sign of the height.
                    const uint8_t* in = &source[row * stride + x * (bitCount / 8)];
                    const uint8_t* out = &destination[(row * kWidth + x) * 4];
                    std::array<uint8_t, 3> expected = {in[0], in[1], in[2]};
                    if (bitCount == 8)
                        expected = {table[in[0]].rgbBlue, table[in[0]].rgbGreen, table[in[0]].rgbRed};
                    EXPECT_EQ((std::array<uint8_t, 4> {out[0], out[1], out[2], out[3]}),
                              (std::array<uint8_t, 4> {expected[0], expected[1], expected[2], kOldPixel[3]}))
                        << "pixel " << x << " of row " << row;
                }
            }
        }
    }
}

TEST_P(EveryKernelSet, EightBitTableGivesBlackWhereItHasNoEntry)
{
    // Every index once; the table ends on a page end, so no entry past the 256th is read.
    BITMAPINFOHEADER header = Header(256, 1, 8);
    // Indexes 0 to 255 are each used once in the one row.
    std::vector<uint8_t> indexes(256);
    for (int i = 0; i < 256; ++i)
        indexes[i] = static_cast<uint8_t>(i);
    PageEndBuffer tableMemory(256 * sizeof(RGBQUAD));
    auto* table = reinterpret_cast<RGBQUAD*>(tableMemory.data());
    for (int i = 0; i < 256; ++i)
        table[i] = RGBQUAD {static_cast<BYTE>(i), 1, static_cast<BYTE>(255 - i), 0x77};
    struct Case {
        const char* what;
        ColourTable colours;
        int entries;  // indexes below this have their entry, the others are black
    };
    // An empty table and a table of 0 entries both make every index black.
    const Case cases[] = {
        {"no table", {}, 0},
        {"a table without entries", {table, 0}, 0},
        {"16 entries", {table, 16}, 16},
        {"256 entries", {table, 256}, 256},
        {"more than 256 entries: only 256 are read", {table, 100000}, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> destination = OldPixels(256);

        ASSERT_EQ(Convert(&header, indexes.data(), destination.data(), c.colours), 1);

        for (int i = 0; i < 256; ++i) {
            const uint8_t* out = &destination[i * 4];
            std::array<uint8_t, 4> expected = {0, 0, 0, kOldPixel[3]};
            if (i < c.entries)
                expected = {table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed, kOldPixel[3]};
            ASSERT_EQ((std::array<uint8_t, 4> {out[0], out[1], out[2], out[3]}), expected) << "index " << i;
        }
    }
}

TEST(ConvertFrame, SourceAndDestinationSizesCoverWhatItTouches)
{
    struct Case {
        LONG width, height;
        WORD bitCount;
        uint64_t sourceBytes, destinationBytes;
    };
    // 5 × 3 × 24 reads two strides of 16 plus 15 bytes, 47 in all; 3 × 2 × 48 reads a stride of 20
    // plus 18; each destination is 4 bytes per pixel.
    const Case cases[] = {
        {320, 240, 24, 320 * 3 * 240, 307200},
        {5, 3, 24, 16 * 2 + 15, 60},  // the last row's padding is not read
        {5, -3, 8, 8 * 2 + 5, 60},
        {3, 2, 16, 8 + 6, 24},
        {3, 2, 48, 20 + 18, 24},
        {3, 2, 0, 2, 24},  // pixels 0 bytes apart still read one word
        {3, 2, 4, 0, 0},   // not converted
        {0, 2, 24, 0, 0},
        {3, 0, 24, 0, 0},
    };
    for (const Case& c : cases) {
        BITMAPINFOHEADER header = Header(c.width, c.height, c.bitCount);
        EXPECT_EQ(FrameSourceBytes(header), c.sourceBytes) << c.width << " x " << c.height << " x " << c.bitCount;
        EXPECT_EQ(FrameDestinationBytes(header), c.destinationBytes)
            << c.width << " x " << c.height << " x " << c.bitCount;
    }
}

// The name function gives each instance the name of its kernel set.
INSTANTIATE_TEST_SUITE_P(Sets, EveryKernelSet, ::testing::Values(KernelSet::C, KernelSet::SSSE3, KernelSet::AVX2),
                         [](const ::testing::TestParamInfo<KernelSet>& info) {
                             switch (info.param) {
                             case KernelSet::SSSE3:
                                 return std::string("SSSE3");
                             case KernelSet::AVX2:
                                 return std::string("AVX2");
                             case KernelSet::C:
                                 break;
                             }
                             return std::string("C");
                         });

}  // namespace
}  // namespace framelynx::testing
