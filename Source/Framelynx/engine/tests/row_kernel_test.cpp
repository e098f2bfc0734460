// Every SIMD kernel set against the reference kernels, byte for byte: random pixels into
// destinations pre-filled with random bytes (whose fourth bytes must survive), at every width up
// to two blocks and beyond, at several alignments, with buffers that end on a page end; then whole
// frames of random sizes, bottom-up and top-down, through ConvertFrame.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/convert_frame.h"
#include "engine/row_kernel_set.h"
#include "engine/tests/page_end_buffer.h"

namespace framelynx::testing {
namespace {

struct SourceFormat {
    const char* name;
    size_t pixelBytes;
    RowFunction RowKernels::*row;  // null: the 8-bit row
};

const SourceFormat kFormats[] = {
    {"RGB24", 3, &RowKernels::rgb24},
    {"RGB555", 2, &RowKernels::rgb555},
    {"RGB32", 4, &RowKernels::rgb32},
    {"PAL8", 1, nullptr},
};

// A random colour table as the 8-bit rows take it.
std::vector<uint32_t> RandomLookup(std::mt19937& random)
{
    std::vector<uint32_t> lookup(256);
    for (uint32_t& entry : lookup)
        entry = random() & 0x00FFFFFFu;
    return lookup;
}

void RunRow(const RowKernels& kernels, const SourceFormat& format, const uint8_t* src, uint8_t* dst,
            const std::vector<uint32_t>& lookup, size_t width)
{
    if (format.row)
        (kernels.*format.row)(src, dst, width);
    else
        kernels.pal8(src, dst, lookup.data(), width);
}

class SimdKernels : public ::testing::TestWithParam<KernelSet> {
protected:
    void SetUp() override
    {
        if (!KernelSetAvailable(GetParam()))
            GTEST_SKIP() << "this CPU lacks the " << RowKernelsOf(GetParam()).name << " kernels";
    }
    const RowKernels& Simd() const { return RowKernelsOf(GetParam()); }
    const RowKernels& Reference() const { return RowKernelsOf(KernelSet::C); }
};

TEST_P(SimdKernels, RowsMatchTheReferenceAtEveryWidthAndAlignment)
{
    std::mt19937 random(1234);
    std::vector<size_t> widths;
    for (size_t width = 1; width <= 64; ++width)
        widths.push_back(width);
    for (size_t width : {65, 97, 129, 640, 641, 1921})
        widths.push_back(width);
    std::vector<uint32_t> lookup = RandomLookup(random);

    for (const SourceFormat& format : kFormats) {
        for (size_t width : widths) {
            // Offsets from the page end: 0 puts the row's last byte against the guard page; the
            // others move its start to other alignments.
            for (size_t sourceSlack : {0, 1, 3}) {
                for (size_t destinationSlack : {0, 2}) {
                    SCOPED_TRACE(std::string(format.name) + " width " + std::to_string(width) + " source offset " +
                                 std::to_string(sourceSlack) + " destination offset " +
                                 std::to_string(destinationSlack));
                    const size_t sourceBytes = width * format.pixelBytes;
                    const size_t destinationBytes = width * 4;
                    PageEndBuffer source(sourceBytes + sourceSlack, random);
                    PageEndBuffer expected(destinationBytes + destinationSlack, random);
                    PageEndBuffer actual(destinationBytes + destinationSlack);
                    std::memcpy(actual.data(), expected.data(), expected.size());

                    RunRow(Reference(), format, source.data(), expected.data(), lookup, width);
                    RunRow(Simd(), format, source.data(), actual.data(), lookup, width);

                    ASSERT_EQ(std::memcmp(actual.data(), expected.data(), expected.size()), 0);
                }
            }
        }
    }
}

TEST_P(SimdKernels, FramesOfRandomSizeMatchTheReference)
{
    std::mt19937 random(98765);
    std::uniform_int_distribution<LONG> widthOf(1, 300);
    std::uniform_int_distribution<LONG> heightOf(1, 12);
    std::vector<RGBQUAD> table(256);
    for (RGBQUAD& entry : table)
        entry = RGBQUAD {static_cast<BYTE>(random()), static_cast<BYTE>(random()), static_cast<BYTE>(random()), 0};

    for (int trial = 0; trial < 400; ++trial) {
        const LONG width = widthOf(random);
        const LONG height = heightOf(random) * (trial % 2 ? -1 : 1);  // bottom-up and top-down alike
        const BITMAPINFOHEADER header =
            BitmapHeader(width, height, static_cast<WORD>(std::vector<int> {8, 16, 24, 32, 48}[trial % 5]));
        SCOPED_TRACE(std::to_string(header.biWidth) + " x " + std::to_string(header.biHeight) + " at " +
                     std::to_string(header.biBitCount) + " bits");
        PageEndBuffer source(FrameSourceBytes(header), random);
        PageEndBuffer expected(FrameDestinationBytes(header), random);
        PageEndBuffer actual(FrameDestinationBytes(header));
        std::memcpy(actual.data(), expected.data(), expected.size());
        ColourTable colours {table.data(), static_cast<uint32_t>(random() % 300)};

        ASSERT_EQ(ConvertFrameWith(Reference(), &header, source.data(), expected.data(), colours), 1);
        ASSERT_EQ(ConvertFrameWith(Simd(), &header, source.data(), actual.data(), colours), 1);

        ASSERT_EQ(std::memcmp(actual.data(), expected.data(), expected.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, SimdKernels, ::testing::Values(KernelSet::SSSE3, KernelSet::AVX2),
                         [](const ::testing::TestParamInfo<KernelSet>& info) {
                             return std::string(info.param == KernelSet::SSSE3 ? "SSSE3" : "AVX2");
                         });

}  // namespace
}  // namespace framelynx::testing
