// The state of a mutex: a robust pthread mutex, process-shared when it lies in shared memory,
// and a flag for an owner that ended without releasing it.
//
// Robustness gives abandonment across processes: when the owning thread or process dies, the
// kernel marks the mutex and the next Lock returns Abandoned (after pthread_mutex_consistent).
// A thread of this process that ends while owning a mutex is handled earlier, by the owner itself
// (see mutex.h): it sets `abandoned` under the lock and unlocks, and the next Lock reports that.
// Timed locks wait on CLOCK_MONOTONIC (pthread_mutex_clocklock).
//
// The pthread mutex is of the error-checking kind: recursion is counted by the Mutex object per
// owning thread, so the pthread mutex is taken once per owner. Any thread may Lock; Unlock and
// MarkAbandoned are for the owner only.
#pragma once

#include <cstdint>

#include <pthread.h>

#include "kernel/deadline.h"
#include "base/result.h"

namespace platform::kernel {

enum class LockOutcome { Acquired, Abandoned, TimedOut };

class MutexState {
public:
    enum class Sharing { ThisProcess, AllProcesses };

    // Called once, before the state is visible to any other thread or process.
    [[nodiscard]] Result<void> Initialize(Sharing sharing);
    // Undoes Initialize for a private mutex that nobody owns.
    void Destroy();

    [[nodiscard]] Result<LockOutcome> Lock(const Deadline& deadline);
    void Unlock();
    // The owner ends without releasing: the next Lock reports Abandoned.
    void MarkAbandoned() { abandoned_ = 1; }

private:
    pthread_mutex_t mutex_;
    uint32_t abandoned_;  // guarded by mutex_
};

}  // namespace platform::kernel
