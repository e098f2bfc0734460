// The built-in YUY2 and UYVY codecs: packed YUV 4:2:2 frames (always top-down, width even) to
// 16-bit RGB555, 24-bit and 32-bit BI_RGB pictures, through the project's own conversions
// (yuv_convert.h). One procedure serves both names; an instance reads either layout, as its
// input header says.
#pragma once

#include "compression/compression.h"

namespace platform::compression {

LRESULT PackedYuvDriverProc(DWORD_PTR driverId, HDRVR hdrvr, UINT msg, LPARAM lParam1, LPARAM lParam2);

}  // namespace platform::compression
