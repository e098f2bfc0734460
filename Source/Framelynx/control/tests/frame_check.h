// Reading a FrameArray back: its shape and the virtual cameras' sequence stamp in every row.
#pragma once

#include <cstring>
#include <optional>
#include <vector>

#include "capture/frame_stamp.h"
#include "engine/frame_array.h"

namespace framelynx::testing {

// The stamp of every row of a `width` x `height` FrameArray (nothing for a row without one).
inline std::vector<std::optional<uint32_t>> RowStamps(SAFEARRAY* array, LONG width, LONG height)
{
    FrameArrayAccess access(array);
    std::vector<std::optional<uint32_t>> stamps;
    if (!access.data())
        return stamps;
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * 3);
    for (LONG row = 0; row < height; ++row) {
        for (LONG x = 0; x < width; ++x)
            std::memcpy(&bgr[static_cast<size_t>(x) * 3], access.data() + (static_cast<size_t>(row) * width + x) * 4,
                        3);
        stamps.push_back(platform::capture::ReadBgrRowStamp(bgr.data(), width));
    }
    return stamps;
}

// Whether every row carries the same stamp: a whole frame, neither torn nor empty.
inline bool WholeFrame(SAFEARRAY* array, LONG width, LONG height)
{
    std::vector<std::optional<uint32_t>> stamps = RowStamps(array, width, height);
    if (stamps.size() != static_cast<size_t>(height) || !stamps.front())
        return false;
    for (const auto& stamp : stamps)
        if (stamp != stamps.front())
            return false;
    return true;
}

}  // namespace framelynx::testing
