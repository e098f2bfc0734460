// The display back end's hand-off to its GUI thread: changes made on other threads, queued for the
// one thread that calls FLTK.
//
// Only the GUI thread ever calls FLTK. A window's changes are reported on its owner thread; when
// that is another thread, the back end wraps the change (with copies of what it needs) in a piece
// of work and Defers it: the work is queued, the GUI thread is woken out of Fl::wait, and it runs
// the queue in order at its next RunDeferred (every wait begins and ends with one).
//
// Threads. Defer and Wake may be called on any thread, the GUI thread included (a button handler
// that posts a message); RunDeferred only on the GUI thread. Wake keeps at most one awake message
// in FLTK's pipe, which is bounded: a writer that found it full would block until the GUI thread
// read it, and the GUI thread may be waiting for that writer inside SendMessageA.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "base/guarded.h"
#include "base/types.h"

namespace platform::display {

class GuiThreadHandoff {
public:
    explicit GuiThreadHandoff(DWORD guiThread) : thread_(guiThread) {}
    GuiThreadHandoff(const GuiThreadHandoff&) = delete;
    GuiThreadHandoff& operator=(const GuiThreadHandoff&) = delete;

    DWORD Thread() const { return thread_; }
    bool OnGuiThread() const;

    // Wakes the GUI thread out of Fl::wait (or makes its next one return). Any thread.
    void Wake();
    // Queues the work for the GUI thread and wakes it. Any thread.
    void Defer(std::function<void()> work);
    // Runs what was queued, in order, including work queued meanwhile. GUI thread.
    void RunDeferred();

private:
    static void Awoken(void* self);

    const DWORD thread_;
    std::atomic<bool> wakePending_ {false};
    Guarded<std::vector<std::function<void()>>> deferred_;
};

}  // namespace platform::display
