/*
 * Computes the picture's rectangle for a zoom mode, choosing between a fitted rectangle and a
 * centred one scaled by a whole factor.
 */
#include "player/placement.h"

#include "window/picture_place.h"

namespace corvale {

RECT PicturePlacement(int zoom, int pictureWidth, int pictureHeight, int windowWidth, int windowHeight)
{
    using namespace platform::window;
    if (pictureWidth <= 0 || pictureHeight <= 0 || windowWidth <= 0 || windowHeight <= 0)
        return RECT {0, 0, 0, 0};
    const bool fits = pictureWidth <= windowWidth && pictureHeight <= windowHeight;
    if (zoom == kZoomToFit || (zoom == kShrinkToFit && !fits))
        return FittedRect(pictureWidth, pictureHeight, windowWidth, windowHeight);
    // A zoom outside 1 to kMaxZoom, and kShrinkToFit for a picture that fits, use a factor of 1.
    const int times = zoom >= 1 && zoom <= kMaxZoom ? zoom : 1;
    return CentredRect(pictureWidth * times, pictureHeight * times, windowWidth, windowHeight);
}

}  // namespace corvale
