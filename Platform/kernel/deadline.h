// The end of a wait, fixed once when the wait begins.
//
// A wait of INFINITE milliseconds has no end; a wait of 0 only looks; any other wait ends at an
// absolute CLOCK_MONOTONIC time, so that a wait restarted after a spurious wake-up keeps its
// original end and wall-clock changes do not matter. A Deadline is a value used by one thread.
#pragma once

#include <time.h>

#include "base/types.h"

namespace platform::kernel {

class Deadline {
public:
    // The deadline `milliseconds` from now (INFINITE: none).
    static Deadline After(DWORD milliseconds);

    bool IsInfinite() const { return infinite_; }
    // A wait that must not block at all.
    bool IsImmediate() const { return immediate_; }
    // The absolute CLOCK_MONOTONIC end; null when infinite.
    const timespec* At() const { return infinite_ ? nullptr : &at_; }

private:
    bool infinite_ = false;
    bool immediate_ = false;
    timespec at_ {};
};

// Adds milliseconds to a time, normalising the nanoseconds.
timespec AddMilliseconds(timespec time, DWORD milliseconds);

}  // namespace platform::kernel
