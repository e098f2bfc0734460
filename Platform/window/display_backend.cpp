/*
 * Holds the process-wide display backend pointer and forwards window lifecycle events and thread
 * wake-ups to it. Each notifier takes the locked window state and copies what the backend needs
 * while still locked. It then calls the backend with the lock released. With no backend set, the
 * notifiers do nothing beyond waking the queue's local waiters.
 */
#include <atomic>

#include "window/display_notify.h"
#include "window/system_calls.h"

namespace platform::window {

namespace {

std::atomic<DisplayBackend*> g_backend {nullptr};

WindowSnapshot SnapshotOf(const Window& window)
{
    WindowSnapshot snapshot;
    snapshot.hwnd = window.handle;
    snapshot.parent = window.parent;
    snapshot.owner = window.owner;
    snapshot.ownerThread = window.ownerThread;
    if (window.windowClass)
        snapshot.className = window.windowClass->name;
    snapshot.style = window.style;
    snapshot.exStyle = window.exStyle;
    snapshot.id = window.id;
    snapshot.x = window.x;
    snapshot.y = window.y;
    snapshot.width = window.width;
    snapshot.height = window.height;
    snapshot.text = window.text;
    return snapshot;
}

}  // namespace

void SetDisplayBackend(DisplayBackend* backend)
{
    // The release store pairs with the acquire load, so a thread that sees the pointer also sees
    // the backend's construction.
    g_backend.store(backend, std::memory_order_release);
}

DisplayBackend* CurrentDisplayBackend()
{
    return g_backend.load(std::memory_order_acquire);
}

bool DisplayServesCurrentThread()
{
    DisplayBackend* backend = CurrentDisplayBackend();
    return backend && backend->ServesThread(CurrentThreadId());
}

void NotifyCreated(LockedState& state, HWND hwnd)
{
    DisplayBackend* backend = CurrentDisplayBackend();
    const Window* window = backend ? state->windows.Find(hwnd) : nullptr;
    if (!window)
        return;
    const WindowSnapshot snapshot = SnapshotOf(*window);
    // The snapshot is a copy, so the callback never reads the live Window while the lock is
    // released.
    state.Unlocked([&] { backend->WindowCreated(snapshot); });
}

void NotifyChanged(LockedState& state, HWND hwnd, unsigned changes)
{
    DisplayBackend* backend = CurrentDisplayBackend();
    // A zero change mask, a missing backend or an unknown handle sends nothing.
    const Window* window = backend && changes ? state->windows.Find(hwnd) : nullptr;
    if (!window)
        return;
    const WindowSnapshot snapshot = SnapshotOf(*window);
    state.Unlocked([&] { backend->WindowChanged(snapshot, changes); });
}

void NotifyDestroyed(LockedState& state, HWND hwnd)
{
    // Only the handle is passed, so no window lookup is made.
    if (DisplayBackend* backend = CurrentDisplayBackend())
        state.Unlocked([&] { backend->WindowDestroyed(hwnd); });
}

void WakeThread(LockedState& state, ThreadQueue& queue)
{
    // Local waiters are woken under the lock; the thread id is read before unlocking so the lambda
    // does not touch the queue.
    queue.WakeSignal().notify_all();
    if (DisplayBackend* backend = CurrentDisplayBackend()) {
        const DWORD threadId = queue.ThreadId();
        state.Unlocked([&] { backend->Wake(threadId); });
    }
}

}  // namespace platform::window
