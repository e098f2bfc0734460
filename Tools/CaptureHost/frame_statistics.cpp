/*
 * Builds counts from per-frame records. Record must be called in read order, because drops are
 * measured against the previous frame and the rate against the first.
 */
#include "frame_statistics.h"

#include <algorithm>

namespace framelynx::capture_host {

void FrameStatistics::Record(const ReceivedFrame& frame)
{
    if (last_) {
        // Stamps 10 then 14 add 3, and an equal or lower stamp adds nothing. Without stamps on
        // both frames, indexes 5 then 8 add 2.
        if (frame.stamp && last_->stamp && *frame.stamp > *last_->stamp)
            dropped_ += *frame.stamp - *last_->stamp - 1;
        else if ((!frame.stamp || !last_->stamp) && frame.index > last_->index)
            dropped_ += static_cast<uint64_t>(frame.index - last_->index - 1);
    }
    if (frame.torn)
        ++torn_;
    ages_.push_back(frame.ageMs);
    if (!first_)
        first_ = frame;
    last_ = frame;
}

double FrameStatistics::FramesPerSecond() const
{
    if (!first_ || !last_)
        return 0.0;
    const DWORD span = last_->readTick - first_->readTick;
    // For example, 31 reads over 1000 ms give 30 frames per second.
    return span == 0 ? 0.0 : (Received() - 1) * 1000.0 / span;
}

DWORD FrameStatistics::AgePercentile(int percent) const
{
    if (ages_.empty())
        return 0;
    std::vector<DWORD> sorted = ages_;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: the smallest age that at least `percent` percent of the frames do not exceed.
    size_t rank = (sorted.size() * static_cast<size_t>(percent) + 99) / 100;
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace framelynx::capture_host
