// The state of an event: one 32-bit futex word, placed in shared memory for a named event and in
// this process's memory otherwise (thread handles use it too).
//
// Bit 0 is "signalled"; bits 1-31 count the times the event went from reset to signalled. Waiters
// sleep with FUTEX_WAIT on the word (not FUTEX_PRIVATE_FLAG, so the word may be shared between
// processes) and re-examine it after every wake-up.
//
// A futex word rather than a process-shared condition variable: a waiter keeps no state outside
// the word, so a process that dies while waiting leaves nothing behind (a shared condition
// variable's internal counters can be left inconsistent by a waiter that dies), and a wait cannot
// be torn between a mutex and a condition.
//
// Setting wakes every waiter, even for an auto-reset event: the waiters race to clear the bit and
// exactly one wins. Waking one only would lose the signal if the woken waiter died before taking
// it. A manual-reset waiter is released when it finds the bit set or the count changed, so
// SetEvent followed at once by ResetEvent still releases everybody who was waiting.
//
// A Set that finds the event still signalled changes nothing, even when waiters were woken by the
// previous Set and have not yet taken it: two quick Sets of an auto-reset event may release one
// waiter where the platform, which hands a Set straight to a sleeping waiter, releases two.
//
// The object is standard layout and lock-free; any thread of any process may call any member.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/deadline.h"

namespace platform::kernel {

class EventState {
public:
    // Called once, before the state is visible to any other thread or process.
    void Initialize(bool manualReset, bool initiallySignalled);

    void Set();
    void Reset();
    bool IsSignalled() const;
    // True when the event was signalled before the deadline (and, for auto-reset, taken).
    [[nodiscard]] bool Wait(const Deadline& deadline);

private:
    static constexpr uint32_t kSignalled = 1;
    static constexpr uint32_t kOneSet = 2;

    std::atomic<uint32_t> word_;
    uint32_t manualReset_;
};

}  // namespace platform::kernel
