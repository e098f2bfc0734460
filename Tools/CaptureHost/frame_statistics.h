// What a capture run received: frames, their rate, their ages, and the frames that went missing
// between them.
//
// Missing frames are counted from the gaps in the virtual cameras' sequence stamps (frames the
// camera made that the host never saw, whether the component dropped them or a newer one replaced
// them before the host read), and from the gaps in the frame index for frames without a stamp.
// Used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/types.h"

namespace framelynx::capture_host {

struct ReceivedFrame {
    LONG index = 0;                 // the component's frame count
    std::optional<uint32_t> stamp;  // the sequence stamp of its rows, when it carries one
    bool torn = false;              // rows with different stamps
    DWORD ageMs = 0;                // tick count at the read minus the frame's time
    DWORD readTick = 0;             // tick count at the read
};

class FrameStatistics {
public:
    void Record(const ReceivedFrame& frame);

    [[nodiscard]] LONG Received() const { return static_cast<LONG>(ages_.size()); }
    [[nodiscard]] uint64_t Dropped() const { return dropped_; }
    [[nodiscard]] LONG Torn() const { return torn_; }
    // Frames received per second between the first and the last read; 0 before two reads.
    [[nodiscard]] double FramesPerSecond() const;
    // The frame age that `percent` percent of the frames do not exceed (nearest rank); 0 when no
    // frame was received.
    [[nodiscard]] DWORD AgePercentile(int percent) const;

private:
    std::vector<DWORD> ages_;
    std::optional<ReceivedFrame> first_;
    std::optional<ReceivedFrame> last_;
    uint64_t dropped_ = 0;
    LONG torn_ = 0;
};

}  // namespace framelynx::capture_host
