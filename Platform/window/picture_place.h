// Where a picture goes in a window, and the black beside it: what a control showing pictures (a
// live view, a player) works out and paints around the picture it draws with StretchDIBits. The
// bars go through the same picture path as the picture (a black pixel stretched). Also the
// scaler StretchDIBits uses, for a control that keeps a picture at the size it showed it.
#pragma once

#include "window/window.h"

namespace platform::window {

// Scales a 32-bit picture (`width` pixels, 4 x width bytes a row at `stride`) to outWidth x
// outHeight at `out`, as StretchDIBits does: a copy when the sizes agree; enlarged with bilinear
// filtering; made lower with the columns filtered and each row taken from the nearest source row
// (half the work of filtering both ways, which keeps a 1920 x 1080 frame shown in a smaller window
// within a few copies of the frame, at the price of some stair-stepping on fine slanted lines).
// A negative `rows` turns the picture over (the last row in memory comes first). False when the
// scaler cannot allocate its row buffer.
PLATFORM_EXPORT bool ScalePicture(const BYTE* source, ptrdiff_t stride, int width, int rows, BYTE* out,
                                  ptrdiff_t outStride, int outWidth, int outHeight);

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

// A control's picture painted into its window: the picture (a 32-bit DIB, `info` and `bits`, all
// of it) stretched into `place`, and the parts of `client` around it black - the black only when
// `background` is set or `place` is not `painted`, the place last painted, which it then becomes.
// No picture when `bits` is null or `place` is empty: then only the black.
PLATFORM_EXPORT void PaintPicture(HWND window, const RECT& client, const RECT& place, const BITMAPINFO& info,
                                  const void* bits, bool background, RECT& painted);

}  // namespace platform::window
