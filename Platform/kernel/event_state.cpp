#include "kernel/event_state.h"

#include "kernel/system.h"

namespace platform::kernel {

void EventState::Initialize(bool manualReset, bool initiallySignalled)
{
    m_manualReset = manualReset ? 1 : 0;
    m_word.store(initiallySignalled ? kSignalled : 0, std::memory_order_relaxed);
}

void EventState::Set()
{
    // Always a read-modify-write, so that a Set of an event that is already signalled still
    // publishes the setter's earlier writes to the waiter that takes it.
    uint32_t word = m_word.load(std::memory_order_relaxed);
    uint32_t desired;
    do {
        desired = (word & kSignalled) ? word : ((word + kOneSet) | kSignalled);
    } while (!m_word.compare_exchange_weak(word, desired, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (desired != word)
        sys::FutexWakeAll(m_word);
}

void EventState::Reset()
{
    m_word.fetch_and(~kSignalled, std::memory_order_acq_rel);
}

bool EventState::IsSignalled() const
{
    return (m_word.load(std::memory_order_acquire) & kSignalled) != 0;
}

bool EventState::Wait(const Deadline& deadline)
{
    const bool manualReset = m_manualReset != 0;
    uint32_t word = m_word.load(std::memory_order_acquire);
    const uint32_t setsAtStart = word & ~kSignalled;
    bool expired = false;
    for (;;) {
        if (word & kSignalled) {
            if (manualReset)
                return true;
            if (m_word.compare_exchange_weak(word, word & ~kSignalled, std::memory_order_acq_rel,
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
        if (sys::FutexWaitUntil(m_word, word, deadline.At()) == sys::FutexWake::TimedOut)
            expired = true;
        word = m_word.load(std::memory_order_acquire);
    }
}

}  // namespace platform::kernel
