// The display back end seam: a served thread waits in the back end and handles its events there,
// other threads wake it, and the back end hears of every window change on the owner thread.
#include <atomic>
#include <deque>
#include <string>

#include <gtest/gtest.h>

#include "window/dialogs.h"
#include "window_test_support.h"

namespace {

using platform::window::DisplayBackend;
using platform::window::WindowSnapshot;
using window_test::CreateTestWindow;
using window_test::Event;
using window_test::Handler;

// A display without a screen: "events" are functions injected by the test and run on the served
// thread, the way a toolkit runs its callbacks inside its event loop.
class FakeDisplay final : public DisplayBackend {
public:
    // One record per back-end callback. It holds which callback ran, the window, the change bits
    // (0 for creation and destruction), the calling thread and the snapshot passed in (empty for
    // destruction).
    struct Notice {
        std::string kind;
        HWND hwnd;
        unsigned changes;
        DWORD thread;
        WindowSnapshot snapshot;
    };

    // Installing in the constructor and clearing in the destructor keeps the process-wide back end
    // from pointing at this object after the test.
    FakeDisplay() { platform::window::SetDisplayBackend(this); }
    ~FakeDisplay() { platform::window::SetDisplayBackend(nullptr); }

    // Only this thread id counts as served; Serve(0) matches no running thread.
    void Serve(DWORD threadId) { served_ = threadId; }
    // Can be called from any thread. The queued function runs later on the served thread, inside
    // WaitForEvents or PollEvents.
    void Inject(std::function<void()> event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        signal_.notify_all();
    }
    int Waits() const { return waits_; }
    std::vector<Notice> Notices()
    {
        std::lock_guard lock(mutex_);
        return notices_;
    }

    bool ServesThread(DWORD threadId) override { return threadId == served_; }
    // Blocks until Wake was called, an event was injected or the deadline passed. Clearing woken_
    // makes one Wake end one wait, and every queued event then runs before returning.
    void WaitForEvents(Deadline deadline) override
    {
        // Fails the test if a wait in the back end happens on any thread but the served one.
        EXPECT_EQ(GetCurrentThreadId(), served_.load());
        ++waits_;
        std::unique_lock lock(mutex_);
        const auto ready = [this] { return woken_ || !events_.empty(); };
        if (deadline)
            signal_.wait_until(lock, *deadline, ready);
        else
            signal_.wait(lock, ready);
        woken_ = false;
        RunEvents(lock);
    }
    void PollEvents() override
    {
        std::unique_lock lock(mutex_);
        RunEvents(lock);
    }
    void Wake(DWORD threadId) override
    {
        // Wakes aimed at other threads are dropped, because only the served thread waits here.
        if (threadId != served_)
            return;
        std::lock_guard lock(mutex_);
        woken_ = true;
        signal_.notify_all();
    }
    void WindowCreated(const WindowSnapshot& window) override { Record("created", window.hwnd, 0, window); }
    void WindowChanged(const WindowSnapshot& window, unsigned changes) override
    {
        Record("changed", window.hwnd, changes, window);
    }
    void WindowDestroyed(HWND hwnd) override { Record("destroyed", hwnd, 0, {}); }

private:
    // Takes one event at a time and drops the lock while it runs, because an event may call
    // Inject, Wake or Record, which all take the same mutex. Events queued during the run are run
    // in the same pass.
    void RunEvents(std::unique_lock<std::mutex>& lock)
    {
        while (!events_.empty()) {
            auto event = std::move(events_.front());
            events_.pop_front();
            lock.unlock();
            event();
            lock.lock();
        }
    }
    void Record(const char* kind, HWND hwnd, unsigned changes, const WindowSnapshot& snapshot)
    {
        std::lock_guard lock(mutex_);
        notices_.push_back(Notice {kind, hwnd, changes, GetCurrentThreadId(), snapshot});
    }

    // Atomic because Serve writes it on one thread while ServesThread and Wake read it on others.
    std::atomic<DWORD> served_ {0};
    std::atomic<int> waits_ {0};
    std::mutex mutex_;
    std::condition_variable signal_;
    // Guarded by mutex_, like events_ and notices_.
    bool woken_ = false;
    std::deque<std::function<void()>> events_;
    std::vector<Notice> notices_;
};

// A served thread with one window, pumping until WM_QUIT.
void RunServedThread(FakeDisplay& display, Handler& handler, HWND& hwnd, DWORD& threadId, Event& ready)
{
    threadId = GetCurrentThreadId();
    // Serve comes before the window exists, so the thread counts as served from its first wait.
    display.Serve(threadId);
    hwnd = CreateTestWindow(&handler);
    // Set only after hwnd is assigned, so the test reads a real handle once Wait returns.
    ready.Set();
    MSG msg;
    // Ends on WM_QUIT, where GetMessageA returns 0, or on an error, where it returns -1.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    // The window is destroyed on the thread that owns it.
    DestroyWindow(hwnd);
}

TEST(DisplayBackend, ServedThreadHandlesDisplayEventsWhileWaitingAndIsWokenByPosts)
{
    FakeDisplay display;
    Event eventHandled;
    std::atomic<DWORD> eventThread {0};
    Handler handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_COMMAND)
            eventHandled.Set();
        if (message == WM_USER)
            PostQuitMessage(0);
        return std::nullopt;
    };
    HWND hwnd = nullptr;
    DWORD guiThread = 0;
    Event ready;
    std::thread gui([&] { RunServedThread(display, handler, hwnd, guiThread, ready); });
    ready.Wait();

    // A "button press": the back end's callback sends WM_COMMAND right where the thread waits.
    display.Inject([&] {
        eventThread = GetCurrentThreadId();
        SendMessageA(hwnd, WM_COMMAND, 1, 0);
    });
    eventHandled.Wait();
    // The WM_USER handler posts quit, so the join below returns only if this post wakes the
    // back-end wait.
    ASSERT_TRUE(PostMessageA(hwnd, WM_USER, 0, 0));  // must wake the thread out of the back end

    gui.join();
    EXPECT_EQ(eventThread, guiThread);
    // At least one wait shows that GetMessageA waited in the back end.
    EXPECT_GE(display.Waits(), 1);
}

TEST(DisplayBackend, TimerSetByADisplayEventFires)
{
    FakeDisplay display;
    Handler handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_TIMER && wParam == 5) {
            KillTimer(hwnd, 5);
            PostQuitMessage(0);
        }
        return std::nullopt;
    };
    HWND hwnd = nullptr;
    DWORD guiThread = 0;
    Event ready;
    std::thread gui([&] { RunServedThread(display, handler, hwnd, guiThread, ready); });
    ready.Wait();

    // SetTimer runs on the served thread inside the back-end wait. The wait has to end once the 20
    // ms pass for WM_TIMER to reach the handler, or the join hangs.
    display.Inject([&] { SetTimer(hwnd, 5, 20, nullptr); });

    gui.join();  // ends only once the timer arrived
}

TEST(DisplayBackend, HearsOfEveryWindowChangeOnTheOwnerThread)
{
    FakeDisplay display;
    const HWND parent = CreateWindowExA(0, window_test::TestClassName(), "first", WS_POPUP, 1, 2, 30, 40, nullptr,
                                        nullptr, nullptr, nullptr);
    const HWND child = CreateTestWindow(nullptr, WS_CHILD, parent, 9);
    SetWindowTextA(parent, "second");
    MoveWindow(parent, 5, 6, 70, 80, TRUE);
    ShowWindow(parent, SW_SHOW);
    // The child is destroyed before its parent, so the child's destruction notice comes first.
    DestroyWindow(parent);
    Handler refuse = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        return message == WM_CREATE ? std::optional<LRESULT>(-1) : std::nullopt;
    };
    // Returning -1 from WM_CREATE refuses the window. The back end has already heard of its
    // creation and then hears of its destruction, so notices[7] is the only place its handle shows
    // up.
    CreateTestWindow(&refuse);

    const auto notices = display.Notices();
    // Two creations, three changes, two destructions and the refused window's pair make 9.
    ASSERT_EQ(notices.size(), 9u);
    struct Expected {
        const char* kind;
        HWND hwnd;
        unsigned changes;
    };
    const Expected expected[] = {
        {"created", parent, 0},
        {"created", child, 0},
        {"changed", parent, platform::window::kTextChanged},
        {"changed", parent, platform::window::kGeometryChanged},
        {"changed", parent, platform::window::kVisibilityChanged},
        {"destroyed", child, 0},
        {"destroyed", parent, 0},
        {"created", notices[7].hwnd, 0},
        {"destroyed", notices[7].hwnd, 0},
    };
    for (size_t i = 0; i < notices.size(); ++i) {
        EXPECT_EQ(notices[i].kind, expected[i].kind) << i;
        EXPECT_EQ(notices[i].hwnd, expected[i].hwnd) << i;
        EXPECT_EQ(notices[i].changes, expected[i].changes) << i;
        // Every notice arrives on this thread, because this thread owns every window here.
        EXPECT_EQ(notices[i].thread, GetCurrentThreadId()) << i;
    }
    EXPECT_EQ(notices[0].snapshot.text, "first");
    EXPECT_EQ(notices[0].snapshot.className, "FlxTestWindow");
    EXPECT_EQ((std::vector<int> {notices[0].snapshot.x, notices[0].snapshot.y, notices[0].snapshot.width,
                                 notices[0].snapshot.height}),
              (std::vector<int> {1, 2, 30, 40}));
    EXPECT_EQ(notices[1].snapshot.parent, parent);
    EXPECT_EQ(notices[1].snapshot.id, 9);
    EXPECT_EQ(notices[2].snapshot.text, "second");
    EXPECT_EQ(notices[3].snapshot.width, 70);
    EXPECT_TRUE(notices[4].snapshot.style & WS_VISIBLE);
}

TEST(DisplayBackend, ChangesFromOtherThreadsAreReportedOnTheOwnerThread)
{
    FakeDisplay display;
    {
        window_test::PumpThread owner(nullptr);

        // These calls come from the test thread but target a window owned by the pump thread.
        MoveWindow(owner.Window(), 1, 1, 10, 10, TRUE);
        SetWindowTextA(owner.Window(), "from afar");
        SetWindowLongPtrA(owner.Window(), GWL_STYLE, WS_POPUP | WS_VISIBLE);

        const auto notices = display.Notices();
        // Four notices in all, each recorded on the owner's thread, not the caller's.
        ASSERT_EQ(notices.size(), 4u);
        for (const auto& notice : notices)
            EXPECT_EQ(notice.thread, owner.ThreadId()) << notice.kind;
        // Setting WS_VISIBLE through GWL_STYLE is reported as a style change and a visibility
        // change in one notice.
        EXPECT_EQ(notices[3].changes, platform::window::kStyleChanged | platform::window::kVisibilityChanged);
    }
}

// What the user does to an open message box, one step per timer tick of the box's modal loop.
struct BoxStep {
    enum Kind { Click, Key, Close } kind;
    int value;  // the button id, or the virtual key
};

// Shared with the timer callback, which takes no user data. Each case resets both before it opens
// its box.
std::vector<BoxStep> g_boxSteps;
size_t g_boxStep = 0;

// Runs as a thread-timer callback inside the message box's modal loop and takes one step per tick.
void StepMessageBox(HWND, UINT, UINT_PTR, DWORD)
{
    // The box's first button has the focus; the box is its parent.
    const HWND box = GetParent(GetFocus());
    // Without a focused control there is no parent, so the tick is skipped and the same step is
    // tried on the next tick.
    if (!box)
        return;
    if (g_boxStep == g_boxSteps.size()) {
        // No case expects 99, so a box that ignores its steps fails the test instead of hanging
        // it.
        EndDialog(box, 99);  // every step was taken and the box is still open
        return;
    }
    const BoxStep step = g_boxSteps[g_boxStep++];
    switch (step.kind) {
    case BoxStep::Click:
        SendMessageA(GetDlgItem(box, step.value), BM_CLICK, 0, 0);
        break;
    case BoxStep::Key:
        SendMessageA(box, WM_KEYDOWN, static_cast<WPARAM>(step.value), 0);
        break;
    case BoxStep::Close:
        SendMessageA(box, WM_CLOSE, 0, 0);
        break;
    }
}

TEST(DisplayBackend, MessageBoxOnAServedThreadAnswersThePressedButton)
{
    FakeDisplay display;
    display.Serve(GetCurrentThreadId());
    struct Case {
        UINT type;
        std::vector<BoxStep> steps;
        int answer;
    };
    // Escape on MB_OK answers IDOK. In the MB_YESNO case Escape and Close change nothing, and only
    // the click on No ends the box. Enter answers the button chosen by MB_DEFBUTTONn.
    const Case cases[] = {
        {MB_OK, {{BoxStep::Key, VK_ESCAPE}}, IDOK},
        {MB_OKCANCEL, {{BoxStep::Click, IDOK}}, IDOK},
        {MB_OKCANCEL, {{BoxStep::Close, 0}}, IDCANCEL},
        {MB_YESNO, {{BoxStep::Key, VK_ESCAPE}, {BoxStep::Close, 0}, {BoxStep::Click, IDNO}}, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, {{BoxStep::Key, VK_RETURN}}, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {{BoxStep::Key, VK_RETURN}}, IDRETRY},
        {MB_RETRYCANCEL, {{BoxStep::Click, IDRETRY}}, IDRETRY},
    };
    for (const Case& c : cases) {
        g_boxSteps = c.steps;
        g_boxStep = 0;
        // A thread timer with a callback, so its ticks are dispatched by the box's own modal loop.
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, &StepMessageBox);
        ASSERT_NE(timer, 0u);
        EXPECT_EQ(MessageBoxA(nullptr, "Question?", "Box test", c.type), c.answer) << "type " << c.type;
        // Using every step shows the box closed on the last step and no earlier.
        EXPECT_EQ(g_boxStep, c.steps.size()) << "type " << c.type;
        KillTimer(nullptr, timer);
    }
    // Serves no thread again before the back end is removed.
    display.Serve(0);
}

TEST(DisplayBackend, MessageBoxWithoutDisplayOrRecordingAnswersItsDefaultButton)
{
    // With no back end installed, the box returns at once with its default button. MB_DEFBUTTON3
    // on the two-button MB_YESNO falls back to the first button, IDYES.
    const std::pair<UINT, int> cases[] = {{MB_OK, IDOK},
                                          {MB_OKCANCEL, IDOK},
                                          {MB_YESNO | MB_DEFBUTTON2, IDNO},
                                          {MB_YESNO | MB_DEFBUTTON3, IDYES},
                                          {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}};
    for (const auto& [type, answer] : cases)
        EXPECT_EQ(MessageBoxA(nullptr, "headless", "Box test", type), answer) << "type " << type;
}

}  // namespace
