/*
 * After reads the monotonic clock once and adds the timeout through AddMilliseconds; INFINITE and
 * 0 are flagged instead.
 */
#include "kernel/deadline.h"

#include "kernel/kernel.h"
#include "kernel/system.h"

namespace platform::kernel {

namespace {

constexpr long kNanosecondsPerSecond = 1'000'000'000;
constexpr long kNanosecondsPerMillisecond = 1'000'000;

}  // namespace

timespec AddMilliseconds(timespec time, DWORD milliseconds)
{
    time.tv_sec += static_cast<time_t>(milliseconds / 1000);
    time.tv_nsec += static_cast<long>(milliseconds % 1000) * kNanosecondsPerMillisecond;
    // One carry suffices: tv_nsec starts below 1e9 and gains at most 999e6. For example, 0.9 s
    // plus 1500 ms gives 1 s and 1.4e9 ns, which becomes 2 s and 0.4e9 ns.
    if (time.tv_nsec >= kNanosecondsPerSecond) {
        time.tv_sec += 1;
        time.tv_nsec -= kNanosecondsPerSecond;
    }
    return time;
}

Deadline Deadline::After(DWORD milliseconds)
{
    Deadline deadline;
    // INFINITE leaves at_ zeroed; At() then returns null.
    if (milliseconds == INFINITE) {
        deadline.infinite_ = true;
        return deadline;
    }
    deadline.immediate_ = milliseconds == 0;
    deadline.at_ = AddMilliseconds(sys::MonotonicNow(), milliseconds);
    return deadline;
}

}  // namespace platform::kernel
