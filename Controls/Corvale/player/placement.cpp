#include "player/placement.h"

#include <algorithm>
#include <cmath>

namespace corvale {

RECT PicturePlacement(int zoom, int pictureWidth, int pictureHeight, int windowWidth, int windowHeight)
{
    if (pictureWidth <= 0 || pictureHeight <= 0 || windowWidth <= 0 || windowHeight <= 0)
        return RECT {0, 0, 0, 0};
    const bool fits = pictureWidth <= windowWidth && pictureHeight <= windowHeight;
    long width = pictureWidth;
    long height = pictureHeight;
    if (zoom == kZoomToFit || (zoom == kShrinkToFit && !fits)) {
        const double scale = std::min(static_cast<double>(windowWidth) / pictureWidth,
                                      static_cast<double>(windowHeight) / pictureHeight);
        width = std::clamp(std::lround(pictureWidth * scale), 1L, static_cast<long>(windowWidth));
        height = std::clamp(std::lround(pictureHeight * scale), 1L, static_cast<long>(windowHeight));
    } else if (zoom >= 1 && zoom <= kMaxZoom) {
        width *= zoom;
        height *= zoom;
    }
    const LONG left = static_cast<LONG>((windowWidth - width) / 2);
    const LONG top = static_cast<LONG>((windowHeight - height) / 2);
    return RECT {left, top, left + static_cast<LONG>(width), top + static_cast<LONG>(height)};
}

}  // namespace corvale
