// FrameArray: the automation array into which a frame read (CaptureDevice::ReadFrame) puts a frame.
//
// A SAFEARRAY of VT_UI1 with three dimensions of 4, width and height elements, lower bounds 0,
// created with its bounds in that order. The first dimension varies fastest, so pixel (x, row)
// starts at byte (row x width + x) x 4: blue, green, red, and a fourth byte that the conversion
// never writes (0 in a new array). Rows are in the frame's memory order. An empty FrameArray has
// 4 x 0 x 0 elements.
//
// Whoever receives an array from these functions owns it and frees it with SafeArrayDestroy. An
// array is used by one thread at a time; the functions here are callable from any thread.
#pragma once

#include <cstdint>

#include "automation/safearray.h"
#include "base/types.h"

namespace framelynx {

inline constexpr ULONG kFrameArrayPixelBytes = 4;

// A new FrameArray of `width` x `height` pixels, all bytes 0; null when it cannot be created.
[[nodiscard]] SAFEARRAY* CreateFrameArray(uint32_t width, uint32_t height);

// Whether `array` has the shape of a `width` x `height` FrameArray: 3 dimensions of 4, width and
// height elements with lower bounds 0, elements of 1 byte, VT_UI1 when it records its type.
[[nodiscard]] bool HasFrameShape(SAFEARRAY* array, uint32_t width, uint32_t height);

// Access to an array's data for the length of a scope (SafeArrayAccessData, and
// SafeArrayUnaccessData at the end). data() is null when access was refused or the array has no
// data block.
class FrameArrayAccess {
public:
    explicit FrameArrayAccess(SAFEARRAY* array);
    ~FrameArrayAccess();
    FrameArrayAccess(const FrameArrayAccess&) = delete;
    FrameArrayAccess& operator=(const FrameArrayAccess&) = delete;

    [[nodiscard]] BYTE* data() const { return data_; }

private:
    SAFEARRAY* array_ = nullptr;  // set while access is held
    BYTE* data_ = nullptr;
};

}  // namespace framelynx
