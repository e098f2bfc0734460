// Black beside a picture: what a control showing a picture smaller than its window paints around
// it, through the same picture path as the picture (a black pixel stretched by StretchDIBits).
#pragma once

#include "window/window.h"

namespace platform::window {

// Paints `rect` of the DC's window black; nothing for an empty rectangle.
PLATFORM_EXPORT void PaintBlack(HDC dc, const RECT& rect);

// Paints black the parts of `client` that `picture` leaves uncovered: the bars above and below
// it across the whole width, then left and right of it. None where the picture covers the client
// or reaches past its edges; all of it when the picture lies outside.
PLATFORM_EXPORT void PaintBlackAround(HDC dc, const RECT& client, const RECT& picture);

}  // namespace platform::window
