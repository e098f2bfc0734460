// A thread's message queue: messages sent to it and waiting to run, posted messages, the quit
// flag and the thread's timers.
//
// One queue per thread that has used the window area, created on first use and dropped when the
// thread ends. Every member is guarded by the window state's lock: a queue is reachable only
// through a LockedState (window_state.h). The owner thread sleeps on WakeSignal() with that lock;
// whoever queues something for it, or completes a message it waits for, notifies it.
//
// Retrieval order, as on the platform: sent messages run first (by the caller), then the oldest
// posted message that passes the filter, then WM_QUIT once PostQuitMessage was called, then
// WM_TIMER for a due timer. A timer is a state rather than a queued message, so at most one
// WM_TIMER per timer is ever pending; taking it re-arms the timer one period after the time it fell
// due, so that a timer keeps its cadence however late its messages are taken (a 40 ms poll stays in
// step with a 25 frames-per-second source), and one period after now when it fell behind by a whole
// period, so that missed ticks are dropped, never made up in a burst.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "window/sent_message.h"
#include "window/window.h"

namespace platform::window {

// The GetMessageA/PeekMessageA filter. A null window accepts every message of the thread; the
// value -1 accepts only messages posted to the thread itself (null hwnd). A range of 0..0 accepts
// every message; WM_QUIT passes any range.
struct MessageFilter {
    HWND hwnd = nullptr;
    UINT min = 0;
    UINT max = 0;

    [[nodiscard]] bool Accepts(HWND target, UINT message) const;
    [[nodiscard]] bool AcceptsThreadMessages() const;
};

inline const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

class ThreadQueue {
public:
    using Clock = std::chrono::steady_clock;
    // The platform's default quota of posted messages per queue; beyond it posting fails.
    static constexpr size_t kPostedLimit = 10000;

    explicit ThreadQueue(DWORD threadId) : threadId_(threadId) {}
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    [[nodiscard]] DWORD ThreadId() const { return threadId_; }
    [[nodiscard]] std::condition_variable& WakeSignal() { return wake_; }

    // Sent messages, oldest first.
    void PushSent(std::shared_ptr<SentMessage> message);
    [[nodiscard]] std::shared_ptr<SentMessage> PopSent();
    [[nodiscard]] bool HasSent() const { return !sent_.empty(); }
    // Removes and returns the sent messages for one window, or all of them (hwnd null).
    [[nodiscard]] std::vector<std::shared_ptr<SentMessage>> TakeSent(HWND hwnd);

    // Posted messages and the quit flag. Post fails when the queue is full.
    [[nodiscard]] bool Post(const MSG& message);
    void PostQuit(int exitCode);
    // The next posted message, WM_QUIT or WM_TIMER the filter accepts, removed when `remove`.
    [[nodiscard]] std::optional<MSG> Take(const MessageFilter& filter, bool remove, Clock::time_point now);
    // Forgets the posted messages and timers of a window that is going away.
    void ForgetWindow(HWND hwnd);

    // Timers. SetTimer returns the timer's id (see the SetTimer function).
    [[nodiscard]] UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC timerProc, Clock::time_point now);
    [[nodiscard]] bool KillTimer(HWND hwnd, UINT_PTR id);
    [[nodiscard]] bool HasTimer(HWND hwnd, UINT_PTR id, TIMERPROC timerProc) const;
    // When the next timer the filter accepts falls due (all timers without a filter).
    [[nodiscard]] std::optional<Clock::time_point> NextTimerDue(const MessageFilter* filter) const;

    // What WaitMessage waits for: input that arrived after the last GetMessageA/PeekMessageA looked
    // at the queue (MarkSeen). A timer counts as new if it fell due after that look.
    void MarkSeen(Clock::time_point now);
    [[nodiscard]] bool HasUnseenInput(Clock::time_point now) const;
    [[nodiscard]] std::optional<Clock::time_point> NextUnseenTimerDue() const;

private:
    struct Timer {
        HWND hwnd;
        UINT_PTR id;
        Clock::duration period;
        TIMERPROC proc;
        Clock::time_point due;
    };
    [[nodiscard]] Timer* FindTimer(HWND hwnd, UINT_PTR id);
    [[nodiscard]] UINT_PTR NewThreadTimerId();

    const DWORD threadId_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<SentMessage>> sent_;
    std::deque<MSG> posted_;
    bool quitPending_ = false;
    int quitCode_ = 0;
    std::vector<Timer> timers_;
    UINT_PTR nextThreadTimerId_ = 1;
    // Counts arrivals of posted messages and quit requests; seenChanges_ is its value at MarkSeen.
    uint64_t changes_ = 0;
    uint64_t seenChanges_ = 0;
    Clock::time_point seenAt_ {};
};

}  // namespace platform::window
