// Reading a thread's queue: GetMessageA, PeekMessageA, WaitMessage, DispatchMessageA and
// TranslateMessage.
//
// Each of the three readers first runs the messages other threads sent to the calling thread, then
// looks for posted messages, WM_QUIT and due timers (thread_queue.h). A thread the display back end
// serves waits inside the back end, which handles display events meanwhile; any other thread waits
// on its queue's condition variable, until something arrives or the next timer falls due.
#include "window/delivery.h"
#include "window/display_notify.h"
#include "kernel/kernel.h"
#include "window/system_calls.h"

using namespace platform;
using namespace platform::window;

namespace {

using Clock = ThreadQueue::Clock;

// A reader's window filter must be null, -1, or a window of the calling thread.
bool FilterIsValid(LockedState& state, HWND hwnd)
{
    if (!hwnd || hwnd == kThreadMessagesOnly)
        return true;
    const Window* window = state->windows.Find(hwnd);
    return window && window->ownerThread == CurrentThreadId();
}

// Blocks until the queue is signalled, the deadline passes or (served threads) the back end
// returns; the caller looks at the queue again afterwards.
void WaitForInput(LockedState& state, ThreadQueue& queue, bool served, DisplayBackend::Deadline deadline)
{
    if (served) {
        if (DisplayBackend* backend = CurrentDisplayBackend()) {
            state.Unlocked([&] { backend->WaitForEvents(deadline); });
            return;
        }
    }
    if (deadline)
        queue.WakeSignal().wait_until(state.Lock(), *deadline);
    else
        queue.WakeSignal().wait(state.Lock());
}

}  // namespace

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const bool served = DisplayServesCurrentThread();
    auto state = LockState();
    ThreadQueue& queue = CurrentQueue(state);
    const MessageFilter filter {hwnd, filterMin, filterMax};
    for (;;) {
        RunSentMessages(state, queue);
        // Checked on every round: the window may be destroyed while the thread waits.
        if (!FilterIsValid(state, hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        const Clock::time_point now = Clock::now();
        const std::optional<MSG> next = queue.Take(filter, true, now);
        queue.MarkSeen(now);
        if (next) {
            *msg = *next;
            NoteKeyMessage(*msg);
            return next->message == WM_QUIT ? FALSE : TRUE;
        }
        WaitForInput(state, queue, served, queue.NextTimerDue(&filter));
    }
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (DisplayServesCurrentThread())
        if (DisplayBackend* backend = CurrentDisplayBackend())
            backend->PollEvents();
    auto state = LockState();
    ThreadQueue& queue = CurrentQueue(state);
    RunSentMessages(state, queue);
    if (!FilterIsValid(state, hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const Clock::time_point now = Clock::now();
    const std::optional<MSG> next =
        queue.Take(MessageFilter {hwnd, filterMin, filterMax}, removeFlags & PM_REMOVE, now);
    queue.MarkSeen(now);
    if (!next)
        return FALSE;
    *msg = *next;
    if (removeFlags & PM_REMOVE)
        NoteKeyMessage(*msg);
    return TRUE;
}

BOOL WaitMessage()
{
    const bool served = DisplayServesCurrentThread();
    auto state = LockState();
    ThreadQueue& queue = CurrentQueue(state);
    for (;;) {
        // Running a sent message counts as new input: it may have changed what the caller waits for.
        if (RunSentMessages(state, queue) > 0)
            return TRUE;
        if (queue.HasUnseenInput(Clock::now()))
            return TRUE;
        WaitForInput(state, queue, served, queue.NextUnseenTimerDue());
        // Display events count as input too: their handlers may have called procedures directly.
        if (served)
            return TRUE;
    }
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // Only a procedure that belongs to a live timer of this thread is called.
        const auto timerProc = reinterpret_cast<TIMERPROC>(msg->lParam);
        {
            auto state = LockState();
            if (!CurrentQueue(state).HasTimer(msg->hwnd, msg->wParam, timerProc))
                return 0;
        }
        timerProc(msg->hwnd, WM_TIMER, msg->wParam, MessageTime());
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    auto state = LockState();
    const Window* window = state->windows.Find(msg->hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (window->ownerThread != CurrentThreadId()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
    }
    return CallProcedure(state, msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg)
{
    // Key messages are what TranslateMessage turns into characters; the headless queue never
    // carries any.
    (void)msg;
    return FALSE;
}
