// The built-in MJPG codec: one baseline JPEG image per frame, decoded (jpeg.h) straight into the
// caller's 24-bit (B,G,R) or 32-bit (B,G,R,X) BI_RGB picture.
//
// Each open instance owns one JpegDecoder for its whole life. The input header's
// biSizeImage is the byte count of each frame; the JPEG's own size must be the output's.
#pragma once

#include "compression/compression.h"

namespace platform::compression {

LRESULT MjpegDriverProc(DWORD_PTR driverId, HDRVR hdrvr, UINT msg, LPARAM lParam1, LPARAM lParam2);

}  // namespace platform::compression
