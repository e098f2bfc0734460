// The moving test picture of the virtual cameras, drawn as rows of B, G, R pixels.
//
// A frame shows the sequence stamp (frame_stamp.h) at the left of every row and, to its right,
// eight vertical colour bars that scroll by kBarScrollStep pixels per frame with a square moving
// across them. The picture has kPictureVariants colour schemes; a camera's source dialog steps
// to the next one. Since the bars are vertical, a frame has only two kinds of rows: plain rows
// and rows crossing the square. DrawPicture computes those two rows once per frame, and a camera
// converts each once and copies it into every row of the frame, which keeps a 640 x 480 frame
// well under a millisecond.
//
// Pure functions of their arguments; callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/bitmap.h"

namespace platform::capture {

struct Bgr {
    uint8_t b, g, r;
};
static_assert(sizeof(Bgr) == 3, "a row of Bgr is a row of B, G, R bytes");

inline constexpr int kPictureVariants = 3;
// What each colour scheme shows, as the source dialog lists them: the eight colour bars with an
// orange square, the same in pastel shades with a black square, a grey ramp with a red square.
inline constexpr std::array<std::string_view, kPictureVariants> kPictureVariantNames {"Colour bars", "Pastel bars",
                                                                                      "Grey ramp"};
// Pixels the bars move per frame and the square's steps per frame: small enough to follow by eye
// at 15 frames per second, large enough to see in consecutive frames.
inline constexpr LONG kBarScrollStep = 4;
inline constexpr LONG kSquareStepX = 6;
inline constexpr LONG kSquareStepY = 3;

// The two rows of one frame, top-down: rows [squareTop, squareBottom) of the picture are
// `square`, all others `plain`. The vectors are reused from frame to frame.
struct PictureRows {
    std::vector<Bgr> plain;
    std::vector<Bgr> square;
    LONG squareTop = 0;
    LONG squareBottom = 0;
};

void DrawPicture(LONG width, LONG height, uint32_t sequence, int variant, PictureRows& rows);

// The 8-bit camera's colour table: a 6 x 6 x 6 colour cube (entries 0-215, index 36 r + 6 g + b
// with levels 0, 51, ..., 255) followed by 40 greys. Black is entry 0, white entry 215.
[[nodiscard]] const std::array<RGBQUAD, 256>& CameraPalette();

}  // namespace platform::capture
