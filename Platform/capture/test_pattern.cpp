#include "capture/test_pattern.h"

#include <algorithm>

#include "capture/frame_stamp.h"

namespace platform::capture {

namespace {

inline constexpr int kBarCount = 8;
inline constexpr Bgr kBlack {0, 0, 0};
inline constexpr Bgr kWhite {255, 255, 255};

// Colour bars of each variant, left to right (B, G, R).
constexpr std::array<std::array<Bgr, kBarCount>, kPictureVariants> kBars {{
    // white, yellow, cyan, green, magenta, red, blue, black
    {{{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0}, {255, 0, 255}, {0, 0, 255}, {255, 0, 0}, {0, 0, 0}}},
    // pastel: pink, peach, lemon, mint, sky, lavender, sand, slate
    {{{204, 153, 255},
      {153, 204, 255},
      {153, 255, 255},
      {204, 255, 153},
      {255, 204, 153},
      {255, 153, 204},
      {153, 204, 204},
      {153, 102, 102}}},
    // grey ramp, light to dark
    {{{255, 255, 255},
      {219, 219, 219},
      {182, 182, 182},
      {146, 146, 146},
      {109, 109, 109},
      {73, 73, 73},
      {36, 36, 36},
      {0, 0, 0}}},
}};

// Colour of the moving square of each variant: orange, black, red.
constexpr std::array<Bgr, kPictureVariants> kSquareColour {{{0, 153, 255}, {0, 0, 0}, {0, 0, 255}}};

// The palette of the 8-bit camera.
std::array<RGBQUAD, 256> MakePalette()
{
    std::array<RGBQUAD, 256> palette {};
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette[36 * r + 6 * g + b] =
                    RGBQUAD {static_cast<BYTE>(51 * b), static_cast<BYTE>(51 * g), static_cast<BYTE>(51 * r), 0};
    constexpr int kGreys = 256 - 216;
    for (int i = 0; i < kGreys; ++i) {
        const auto level = static_cast<BYTE>(i * 255 / (kGreys - 1));
        palette[216 + i] = RGBQUAD {level, level, level, 0};
    }
    return palette;
}

}  // namespace

void DrawPicture(LONG width, LONG height, uint32_t sequence, int variant, PictureRows& rows)
{
    const auto pixels = static_cast<size_t>(std::max<LONG>(width, 0));
    rows.plain.resize(pixels);
    rows.square.resize(pixels);
    rows.squareTop = rows.squareBottom = 0;
    const size_t scheme = static_cast<size_t>(variant) % kPictureVariants;

    // The stamp: bit 31 in the leftmost cell.
    const LONG cell = StampCellWidth(width);
    for (int bit = 0; bit < kStampBits; ++bit) {
        const Bgr colour = (sequence >> (kStampBits - 1 - bit)) & 1 ? kWhite : kBlack;
        std::fill_n(rows.plain.begin() + bit * cell, cell, colour);
    }

    // The bars, scrolling to the left.
    const LONG left = cell * kStampBits;
    const LONG pictureWidth = width - left;
    if (pictureWidth <= 0) {
        rows.square = rows.plain;
        return;
    }
    const LONG barWidth = std::max<LONG>(1, (pictureWidth + kBarCount - 1) / kBarCount);
    const uint64_t offset = uint64_t {sequence} * kBarScrollStep % (uint64_t {1} * barWidth * kBarCount);
    for (LONG x = 0; x < pictureWidth; ++x) {
        const uint64_t bar = (x + offset) / barWidth % kBarCount;
        rows.plain[left + x] = kBars[scheme][bar];
    }

    // The square, moving right and down and wrapping around.
    const LONG side = std::max<LONG>(1, std::min(pictureWidth, height) / 4);
    const LONG squareLeft = left + static_cast<LONG>(uint64_t {sequence} * kSquareStepX % (pictureWidth - side + 1));
    rows.squareTop = static_cast<LONG>(uint64_t {sequence} * kSquareStepY % (height - side + 1));
    rows.squareBottom = rows.squareTop + side;
    rows.square = rows.plain;
    std::fill_n(rows.square.begin() + squareLeft, side, kSquareColour[scheme]);
}

const std::array<RGBQUAD, 256>& CameraPalette()
{
    static const std::array<RGBQUAD, 256> palette = MakePalette();
    return palette;
}

}  // namespace platform::capture
