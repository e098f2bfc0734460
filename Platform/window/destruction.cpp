/*
 * Tears windows down either on request on their owner thread or all at once when that thread ends.
 * DestroyOwnWindow first destroys owned windows, then marks and lists the window's same-thread
 * subtree parent first. It sends WM_DESTROY down that list, has other-thread children destroyed by
 * their own threads, and walks the list backwards for WM_NCDESTROY, unlinking and reporting each
 * window. EndThread calls no procedures: it unlinks the thread's windows and hands windows of
 * other threads that they parent or own to those threads without waiting.
 */
#include "window/destruction.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "window/display_notify.h"
#include "window/system_calls.h"

namespace platform::window {

namespace {

// Marks a window and its descendants of the same thread as being destroyed and lists them parent
// first; children of other threads go to `foreign`.
void CollectTree(LockedState& state, HWND hwnd, DWORD thread, std::vector<HWND>& order, std::vector<HWND>& foreign)
{
    Window* window = state->windows.Find(hwnd);
    if (!window)
        return;
    // The mark is set before recursing, so a window already marked is never listed twice, and a
    // repeated DestroyWindow on it returns at once.
    window->destroying = true;
    order.push_back(hwnd);
    for (HWND child : state->windows.Children(hwnd)) {
        const Window* childWindow = state->windows.Find(child);
        // Children of other threads are only listed; their own thread marks and destroys them.
        if (childWindow->ownerThread != thread)
            foreign.push_back(child);
        else if (!childWindow->destroying)
            CollectTree(state, child, thread, order, foreign);
    }
}

}  // namespace

BOOL DestroyOwnWindow(LockedState& state, HWND hwnd)
{
    const Window* window = state->windows.Find(hwnd);
    if (!window)
        return FALSE;
    if (window->destroying)
        return TRUE;

    // Owned windows are destroyed completely before this window's tree receives any message.
    for (HWND owned : state->windows.OwnedWindows(hwnd))
        DestroyAnyWindow(state, owned, Completion::Wait);

    std::vector<HWND> order;
    std::vector<HWND> foreign;
    CollectTree(state, hwnd, CurrentThreadId(), order, foreign);

    // Procedures run unlocked here and may destroy or create windows, so later steps look each
    // handle up again.
    for (HWND each : order)
        CallProcedure(state, each, WM_DESTROY, 0, 0);
    for (HWND each : foreign)
        DestroyAnyWindow(state, each, Completion::Wait);

    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const HWND each = *it;
        // A window may already be gone after a procedure ran during WM_DESTROY.
        if (!state->windows.Find(each))
            continue;
        // Windows created under this one while it was being destroyed.
        for (HWND late : state->windows.Children(each))
            DestroyAnyWindow(state, late, Completion::Wait);
        for (HWND late : state->windows.OwnedWindows(each))
            DestroyAnyWindow(state, late, Completion::Wait);
        CallProcedure(state, each, WM_NCDESTROY, 0, 0);
        // The WM_NCDESTROY handler may itself have removed the record.
        if (!state->windows.Find(each))
            continue;
        UnlinkWindow(state, each);
        NotifyDestroyed(state, each);
    }
    return TRUE;
}

void DestroyAnyWindow(LockedState& state, HWND hwnd, Completion completion)
{
    const Window* window = state->windows.Find(hwnd);
    if (!window)
        return;
    if (window->ownerThread == CurrentThreadId()) {
        (void)DestroyOwnWindow(state, hwnd);
        return;
    }
    (void)RunOnOwnerThread(
        state, hwnd, [hwnd] { return static_cast<LRESULT>(DestroyWindow(hwnd)); }, completion);
}

void UnlinkWindow(LockedState& state, HWND hwnd)
{
    const Window* window = state->windows.Find(hwnd);
    if (!window)
        return;
    if (ThreadQueue* queue = state->FindQueue(window->ownerThread)) {
        queue->ForgetWindow(hwnd);
        // Messages still queued for this window complete with 0, so their senders stop waiting.
        for (const auto& message : queue->TakeSent(hwnd))
            Abandon(*message);
    }
    state->windows.Remove(hwnd);
}

void EndThread(const std::shared_ptr<ThreadQueue>& queue)
{
    auto state = LockState();
    const DWORD thread = queue->ThreadId();
    // The entry is erased only when it is this queue, so a queue registered later under the same
    // thread id stays.
    if (auto entry = state->queues.find(thread); entry != state->queues.end() && entry->second == queue)
        state->queues.erase(entry);
    // Messages still queued with the ending thread complete with 0 and their senders wake.
    for (const auto& message : queue->TakeSent(nullptr))
        Abandon(*message);

    const std::vector<HWND> dying =
        state->windows.Select([thread](const Window& w) { return w.ownerThread == thread; });
    const std::unordered_set<HWND> dyingSet(dying.begin(), dying.end());
    // Orphans are windows of other threads whose parent or owner is among the dying windows.
    const std::vector<HWND> orphans = state->windows.Select([&](const Window& w) {
        return w.ownerThread != thread && (dyingSet.count(w.parent) || dyingSet.count(w.owner));
    });

    for (HWND hwnd : dying)
        UnlinkWindow(state, hwnd);
    for (HWND hwnd : orphans)
        DestroyAnyWindow(state, hwnd, Completion::DontWait);
    // Children were created after their parents: report them first.
    for (auto it = dying.rbegin(); it != dying.rend(); ++it)
        NotifyDestroyed(state, *it);
}

}  // namespace platform::window
