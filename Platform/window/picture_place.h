// Where a picture goes in a window, and the black beside it: what a control showing pictures (a
// live view, a player) works out and paints around the picture it draws with StretchDIBits. The
// bars go through the same picture path as the picture (a black pixel stretched).
#pragma once

#include "window/window.h"

namespace platform::window {

// A width x height picture centred in a clientWidth x clientHeight client area; it reaches past
// the edges (negative left and top) when larger.
PLATFORM_EXPORT RECT CentredRect(LONG width, LONG height, LONG clientWidth, LONG clientHeight);

// The largest rectangle of the picture's aspect ratio that fits the client area, centred: one side
// fills the client, the other is rounded to the nearest pixel (at least 1). Empty ({0, 0, 0, 0})
// for an empty picture or client area.
PLATFORM_EXPORT RECT FittedRect(LONG width, LONG height, LONG clientWidth, LONG clientHeight);

// Paints `rect` of the DC's window black; nothing for an empty rectangle.
PLATFORM_EXPORT void PaintBlack(HDC dc, const RECT& rect);

// Paints black the parts of `client` that `picture` leaves uncovered: the bars above and below
// it across the whole width, then left and right of it. None where the picture covers the client
// or reaches past its edges; all of it when the picture lies outside.
PLATFORM_EXPORT void PaintBlackAround(HDC dc, const RECT& client, const RECT& picture);

}  // namespace platform::window
