// Where a picture goes in a window for each zoom mode of the player.
#pragma once

#include "window/window.h"

namespace corvale {

// Zoom modes: kZoomToFit fills the window keeping the picture's aspect ratio; kShrinkToFit shows a
// picture that fits at its natural size and shrinks a larger one like kZoomToFit; 1 to kMaxZoom
// show it at that multiple of its natural size. The picture is centred; parts outside the window
// are cut off by the drawing.
constexpr int kZoomToFit = -1;
constexpr int kShrinkToFit = 0;
constexpr int kMaxZoom = 6;

// The picture's rectangle in window coordinates (it may extend beyond the window). An empty
// rectangle for an empty picture or window.
RECT PicturePlacement(int zoom, int pictureWidth, int pictureHeight, int windowWidth, int windowHeight);

}  // namespace corvale
