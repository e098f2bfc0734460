// Helpers shared by the window tests: a one-shot event, a test window class whose procedure calls
// a per-window handler, a thread that owns a window and pumps its queue, and a display back end
// that only reports when something was queued for a thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kernel/kernel.h"
#include "testing/quiet_display.h"
#include "window/display_backend.h"
#include "window/window.h"

namespace window_test {

// A manual-reset event for ordering threads in tests.
class Event {
public:
    void Set();
    void Wait();

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool set_ = false;
};

// What a test window does with a message: a result, or nothing for DefWindowProcA.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// The test class "FlxTestWindow" (registered on first use, 2 * sizeof(LONG_PTR) extra bytes).
// The handler, if any, must outlive the window.
LPCSTR TestClassName();
HWND CreateTestWindow(Handler* handler, DWORD style = 0, HWND parent = nullptr, int id = 0);

// One message as a handler saw it.
struct Seen {
    HWND hwnd;
    UINT message;
    DWORD thread;
    bool operator==(const Seen&) const = default;
};

// A thread-safe record of messages, fed from handlers.
class MessageLog {
public:
    void Add(HWND hwnd, UINT message);
    std::vector<Seen> Entries();
    std::vector<UINT> MessagesOf(HWND hwnd);

private:
    std::mutex mutex_;
    std::vector<Seen> entries_;
};

// A thread that creates one test window with the handler, then pumps its queue with GetMessageA
// and DispatchMessageA until WM_QUIT. The destructor posts WM_QUIT and joins.
class PumpThread {
public:
    explicit PumpThread(Handler* handler);
    ~PumpThread();
    HWND Window() const { return hwnd_; }
    DWORD ThreadId() const { return threadId_; }

private:
    std::thread thread_;
    HWND hwnd_ = nullptr;
    DWORD threadId_ = 0;
};

// A display back end that serves no thread and only counts, per thread, how often something was
// queued for it: a test can wait until a message has really arrived in another thread's queue.
// Installed for its lifetime: create it before the threads it watches and destroy it after
// joining them.
class QueueProbe final : public platform::testing::QuietDisplay {
public:
    QueueProbe();
    ~QueueProbe();
    void WaitForWakes(DWORD threadId, int count);

    void Wake(DWORD threadId) override;

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    std::map<DWORD, int> wakes_;
};

}  // namespace window_test
