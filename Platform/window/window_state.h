// The process-wide state of the window area and the calling thread's link to it.
//
// One lock guards everything: the window table, the class table, and every thread's queue. Posting,
// sending, destroying and thread end all touch a window and its owner's queue together, and one
// lock keeps those steps atomic without a lock order to get wrong. It is never held while a window
// procedure, a timer procedure or the display back end runs.
//
// The state is created on first use and deliberately never destroyed, so that threads still
// running while the process exits find it intact. A thread's queue and windows are cleaned up when
// the thread ends (not for the main thread, whose end is the end of the process).
#pragma once

#include <memory>
#include <unordered_map>

#include "window/class_table.h"
#include "base/guarded.h"
#include "window/thread_queue.h"
#include "window/window_table.h"

namespace platform::window {

struct WindowState {
    // The common controls' classes exist from the start (control_classes.h).
    WindowState();

    WindowTable windows;
    ClassTable classes;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;  // by thread id

    [[nodiscard]] ThreadQueue* FindQueue(DWORD threadId) const;
};

using LockedState = Guarded<WindowState>::Locked;

[[nodiscard]] LockedState LockState();

// The calling thread's queue, created and registered on the thread's first use of the area. The
// reference stays valid until the thread ends, also while the lock is released.
[[nodiscard]] ThreadQueue& CurrentQueue(LockedState& state);
[[nodiscard]] std::shared_ptr<ThreadQueue> CurrentQueuePointer(LockedState& state);

}  // namespace platform::window
