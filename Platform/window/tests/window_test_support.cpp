/*
 * Implements the test helpers declared in window_test_support.h. The window procedure passes every
 * message to the Handler kept in the window's user data. CreateTestWindow passes that handler as
 * the create parameter, and the procedure stores it on WM_NCCREATE. PumpThread and QueueProbe use
 * condition variables so a test can wait until another thread has reached a known point.
 */
#include "window_test_support.h"

namespace window_test {

void Event::Set()
{
    std::lock_guard lock(mutex_);
    set_ = true;
    signal_.notify_all();
}

void Event::Wait()
{
    std::unique_lock lock(mutex_);
    // The predicate makes Wait return at once when Set already ran, and it ignores spurious
    // wakeups; set_ is never cleared.
    signal_.wait(lock, [this] { return set_; });
}

namespace {

LRESULT TestProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // Stored at WM_NCCREATE so that this message and every later one reach the handler.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // A null handler pointer or an empty std::function falls back to DefWindowProcA.
    if (handler && *handler)
        if (std::optional<LRESULT> result = (*handler)(hwnd, message, wParam, lParam))
            return *result;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

LPCSTR TestClassName()
{
    // Registered once by the static initialiser; if registration fails the atom stays 0 and every
    // call returns nullptr.
    static const ATOM atom = [] {
        WNDCLASSA windowClass {};
        windowClass.lpfnWndProc = TestProcedure;
        windowClass.cbWndExtra = 2 * sizeof(LONG_PTR);
        windowClass.lpszClassName = "FlxTestWindow";
        return RegisterClassA(&windowClass);
    }();
    return atom ? "FlxTestWindow" : nullptr;
}

HWND CreateTestWindow(Handler* handler, DWORD style, HWND parent, int id)
{
    return CreateWindowExA(0, TestClassName(), "test", style, 0, 0, 100, 50, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, handler);
}

void MessageLog::Add(HWND hwnd, UINT message)
{
    std::lock_guard lock(mutex_);
    entries_.push_back(Seen {hwnd, message, GetCurrentThreadId()});
}

std::vector<Seen> MessageLog::Entries()
{
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<UINT> MessageLog::MessagesOf(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    std::vector<UINT> messages;
    for (const Seen& seen : entries_)
        if (seen.hwnd == hwnd)
            messages.push_back(seen.message);
    return messages;
}

PumpThread::PumpThread(Handler* handler)
{
    Event ready;
    // ready is captured by reference; the constructor blocks on it until the thread has written
    // hwnd_ and threadId_, so the reference outlives its one use.
    thread_ = std::thread([&, handler] {
        hwnd_ = CreateTestWindow(handler);
        threadId_ = GetCurrentThreadId();
        ready.Set();
        MSG msg;
        // GetMessageA returns 0 for WM_QUIT and -1 on failure; either ends the pump.
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        // Only the owner thread may destroy its window, so it is destroyed here rather than in the
        // destructor.
        if (IsWindow(hwnd_))
            DestroyWindow(hwnd_);
    });
    ready.Wait();
}

PumpThread::~PumpThread()
{
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    thread_.join();
}

QueueProbe::QueueProbe()
{
    platform::window::SetDisplayBackend(this);
}

QueueProbe::~QueueProbe()
{
    platform::window::SetDisplayBackend(nullptr);
}

void QueueProbe::Wake(DWORD threadId)
{
    std::lock_guard lock(mutex_);
    ++wakes_[threadId];
    signal_.notify_all();
}

void QueueProbe::WaitForWakes(DWORD threadId, int count)
{
    std::unique_lock lock(mutex_);
    // operator[] adds a zero count for a thread that has not been woken yet.
    signal_.wait(lock, [&] { return wakes_[threadId] >= count; });
}

}  // namespace window_test
