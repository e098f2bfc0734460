/*
 * Keeps one thread's queue: sent messages and posted messages in deques, a quit flag, and timers
 * held as due times rather than as messages. Take applies the retrieval order: posted messages
 * first, then WM_QUIT, then the earliest due timer. It re-arms any timer it removes. Post and
 * PostQuit bump changes_, and MarkSeen snapshots that count together with the time. HasUnseenInput
 * can then report what arrived since the last look.
 */
#include "window/thread_queue.h"

#include <algorithm>

#include "window/system_calls.h"

namespace platform::window {

bool MessageFilter::Accepts(HWND target, UINT message) const
{
    if (hwnd == kThreadMessagesOnly) {
        if (target)
            return false;
    } else if (hwnd && target != hwnd) {
        return false;
    }
    // The window test runs first, so a filter naming one window still refuses WM_QUIT posted to
    // another; only the range is waived.
    if (message == WM_QUIT)
        return true;
    // Example: 0..0 accepts everything, while WM_KEYDOWN..WM_KEYUP accepts 0x100 and 0x101 only.
    return (min == 0 && max == 0) || (min <= message && message <= max);
}

bool MessageFilter::AcceptsThreadMessages() const
{
    // A filter naming a window never sees the quit flag, so WM_QUIT stays pending for a later
    // unfiltered read.
    return !hwnd || hwnd == kThreadMessagesOnly;
}

void ThreadQueue::PushSent(std::shared_ptr<SentMessage> message)
{
    sent_.push_back(std::move(message));
}

std::shared_ptr<SentMessage> ThreadQueue::PopSent()
{
    if (sent_.empty())
        return nullptr;
    auto message = std::move(sent_.front());
    sent_.pop_front();
    return message;
}

std::vector<std::shared_ptr<SentMessage>> ThreadQueue::TakeSent(HWND hwnd)
{
    std::vector<std::shared_ptr<SentMessage>> taken;
    std::erase_if(sent_, [&](std::shared_ptr<SentMessage>& message) {
        if (hwnd && message->hwnd != hwnd)
            return false;
        taken.push_back(std::move(message));
        return true;
    });
    return taken;
}

bool ThreadQueue::Post(const MSG& message)
{
    // The quit flag and the timers are outside this limit, so PostQuit and SetTimer do not fail
    // when the queue is full.
    if (posted_.size() >= kPostedLimit)
        return false;
    posted_.push_back(message);
    ++changes_;
    return true;
}

void ThreadQueue::PostQuit(int exitCode)
{
    quitPending_ = true;
    quitCode_ = exitCode;
    ++changes_;
}

std::optional<MSG> ThreadQueue::Take(const MessageFilter& filter, bool remove, Clock::time_point now)
{
    // The queue is scanned front to back, so the oldest accepted message wins. Erasing invalidates
    // the iterator, but the loop returns at once.
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
        if (!filter.Accepts(it->hwnd, it->message))
            continue;
        const MSG message = *it;
        if (remove)
            posted_.erase(it);
        return message;
    }

    if (quitPending_ && filter.AcceptsThreadMessages()) {
        // Without remove the flag stays set, so repeated peeks see the same WM_QUIT.
        if (remove)
            quitPending_ = false;
        return MSG {nullptr, WM_QUIT, static_cast<WPARAM>(quitCode_), 0, MessageTime(), {}};
    }

    Timer* due = nullptr;
    // Picks the earliest due timer the filter accepts; on equal due times the first in the vector
    // wins, since the comparison is strict.
    for (Timer& timer : timers_)
        if (timer.due <= now && filter.Accepts(timer.hwnd, WM_TIMER) && (!due || timer.due < due->due))
            due = &timer;
    if (due) {
        const MSG message {due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), MessageTime(), {}};
        if (remove) {
            // Example with a 40 ms period due at 100 ms: taken at 130, it re-arms for 140. Taken
            // at 150 instead, 140 <= 150, so it re-arms for 190.
            due->due += due->period;
            if (due->due <= now)
                due->due = now + due->period;
        }
        return message;
    }
    return std::nullopt;
}

void ThreadQueue::ForgetWindow(HWND hwnd)
{
    // Sent messages for the window are left in sent_; TakeSent removes those.
    std::erase_if(posted_, [hwnd](const MSG& message) { return message.hwnd == hwnd; });
    std::erase_if(timers_, [hwnd](const Timer& timer) { return timer.hwnd == hwnd; });
}

ThreadQueue::Timer* ThreadQueue::FindTimer(HWND hwnd, UINT_PTR id)
{
    for (Timer& timer : timers_)
        if (timer.hwnd == hwnd && timer.id == id)
            return &timer;
    return nullptr;
}

UINT_PTR ThreadQueue::NewThreadTimerId()
{
    for (;;) {
        // Skips 0 and any id a thread timer already holds.
        const UINT_PTR id = nextThreadTimerId_++;
        if (id != 0 && !FindTimer(nullptr, id))
            return id;
    }
}

UINT_PTR ThreadQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC timerProc, Clock::time_point now)
{
    // Example: elapseMs 0 gives 10 ms, and values above USER_TIMER_MAXIMUM are capped.
    const Clock::duration period =
        std::chrono::milliseconds(std::clamp(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
    // A thread timer keeps its id only when it replaces one of the thread's timers.
    if (!hwnd && (id == 0 || !FindTimer(nullptr, id)))
        id = NewThreadTimerId();
    // Setting an existing (hwnd, id) again replaces its period and procedure and restarts it from
    // now.
    if (Timer* existing = FindTimer(hwnd, id)) {
        existing->period = period;
        existing->proc = timerProc;
        existing->due = now + period;
    } else {
        timers_.push_back(Timer {hwnd, id, period, timerProc, now + period});
    }
    // A window timer may have id 0; success must still be nonzero.
    return id != 0 ? id : 1;
}

bool ThreadQueue::KillTimer(HWND hwnd, UINT_PTR id)
{
    // SetTimer keeps at most one timer per (hwnd, id), so this erases zero or one.
    return std::erase_if(timers_, [&](const Timer& timer) { return timer.hwnd == hwnd && timer.id == id; }) != 0;
}

bool ThreadQueue::HasTimer(HWND hwnd, UINT_PTR id, TIMERPROC timerProc) const
{
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& timer) {
        return timer.hwnd == hwnd && timer.id == id && timer.proc == timerProc;
    });
}

std::optional<ThreadQueue::Clock::time_point> ThreadQueue::NextTimerDue(const MessageFilter* filter) const
{
    std::optional<Clock::time_point> next;
    for (const Timer& timer : timers_)
        if ((!filter || filter->Accepts(timer.hwnd, WM_TIMER)) && (!next || timer.due < *next))
            next = timer.due;
    return next;
}

void ThreadQueue::MarkSeen(Clock::time_point now)
{
    seenChanges_ = changes_;
    seenAt_ = now;
}

bool ThreadQueue::HasUnseenInput(Clock::time_point now) const
{
    // Any post or quit since MarkSeen counts, even if it has since been taken.
    if (changes_ != seenChanges_)
        return true;
    // A timer that was already due at the last look does not count again, so an old overdue timer
    // does not end a wait at once.
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const Timer& timer) { return timer.due > seenAt_ && timer.due <= now; });
}

std::optional<ThreadQueue::Clock::time_point> ThreadQueue::NextUnseenTimerDue() const
{
    std::optional<Clock::time_point> next;
    for (const Timer& timer : timers_)
        if (timer.due > seenAt_ && (!next || timer.due < *next))
            next = timer.due;
    return next;
}

}  // namespace platform::window
