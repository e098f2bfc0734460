#include "kernel/event_state.h"

#include "kernel/system.h"

namespace platform::kernel {

void EventState::Initialize(bool manualReset, bool initiallySignalled)
{
    manualReset_ = manualReset ? 1 : 0;
    word_.store(initiallySignalled ? kSignalled : 0, std::memory_order_relaxed);
}

void EventState::Set()
{
    // Always a read-modify-write, so that a Set of an event that is already signalled still
    // publishes the setter's earlier writes to the waiter that takes it.
    uint32_t word = word_.load(std::memory_order_relaxed);
    uint32_t desired;
    do {
        desired = (word & kSignalled) ? word : ((word + kOneSet) | kSignalled);
    } while (!word_.compare_exchange_weak(word, desired, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (desired != word)
        sys::FutexWakeAll(word_);
}

void EventState::Reset()
{
    word_.fetch_and(~kSignalled, std::memory_order_acq_rel);
}

bool EventState::IsSignalled() const
{
    return (word_.load(std::memory_order_acquire) & kSignalled) != 0;
}

bool EventState::Wait(const Deadline& deadline)
{
    const bool manualReset = manualReset_ != 0;
    uint32_t word = word_.load(std::memory_order_acquire);
    const uint32_t setsAtStart = word & ~kSignalled;
    bool expired = false;
    for (;;) {
        if (word & kSignalled) {
            if (manualReset)
                return true;
            if (word_.compare_exchange_weak(word, word & ~kSignalled, std::memory_order_acq_rel,
                                            std::memory_order_acquire))
                return true;
            continue;
        }
        if (manualReset && (word & ~kSignalled) != setsAtStart)
            return true;
        // The word is looked at once more after the time-out, so a waiter that was woken at its
        // deadline still takes the signal instead of leaving it to sleepers nobody wakes.
        if (expired || deadline.IsImmediate())
            return false;
        if (sys::FutexWaitUntil(word_, word, deadline.At()) == sys::FutexWake::TimedOut)
            expired = true;
        word = word_.load(std::memory_order_acquire);
    }
}

}  // namespace platform::kernel
