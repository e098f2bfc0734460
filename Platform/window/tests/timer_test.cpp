// Timers: WM_TIMER for window and thread timers, timer procedures, low priority and coalescing,
// replacing and killing timers. Each test runs on a fresh thread with a fresh queue.
#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "window_test_support.h"

namespace {

using window_test::CreateTestWindow;
using window_test::Handler;

// Runs the body on a new thread and joins it. Timers and queued messages stay in that thread's
// queue and do not reach other tests. An ASSERT failure inside returns only from the body.
void OnFreshThread(const std::function<void()>& body)
{
    std::thread(body).join();
}

// Globals because a timer procedure is a plain function pointer with no context argument.
std::atomic<int> g_procCalls {0};
std::atomic<UINT_PTR> g_procId {0};

void CountingTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD)
{
    // Counts only the calls shaped like a thread timer's dispatch: no window and WM_TIMER.
    if (hwnd == nullptr && message == WM_TIMER) {
        g_procId = id;
        ++g_procCalls;
    }
}

// Used only as the lParam of a forged message. Any call to it fails the test.
void OtherTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    ADD_FAILURE() << "a forged WM_TIMER reached a procedure";
}

TEST(Timers, WindowTimerArrivesAsWmTimerForItsWindow)
{
    OnFreshThread([] {
        UINT_PTR dispatchedId = 0;
        Handler handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_TIMER)
                dispatchedId = wParam;
            return std::nullopt;
        };
        const HWND hwnd = CreateTestWindow(&handler);
        // A window timer keeps the id it was given. GetMessageA then blocks about 10 ms until it
        // falls due.
        ASSERT_EQ(SetTimer(hwnd, 7, 10, nullptr), 7u);

        MSG msg {};
        ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
        EXPECT_EQ(msg.hwnd, hwnd);
        EXPECT_EQ(msg.message, WM_TIMER);
        EXPECT_EQ(msg.wParam, 7u);
        // No procedure was given, so lParam carries nothing.
        EXPECT_EQ(msg.lParam, 0);
        DispatchMessageA(&msg);
        EXPECT_EQ(dispatchedId, 7u);

        EXPECT_TRUE(KillTimer(hwnd, 7));
        // The second kill fails because the timer is already gone.
        EXPECT_FALSE(KillTimer(hwnd, 7));
        EXPECT_TRUE(DestroyWindow(hwnd));
    });
}

TEST(Timers, ThreadTimerProcedureIsCalledByDispatch)
{
    OnFreshThread([] {
        g_procCalls = 0;
        // With no window and id 0 a new id is handed out, and the procedure's address travels in
        // the message's lParam.
        const UINT_PTR id = SetTimer(nullptr, 0, 10, CountingTimerProc);
        ASSERT_NE(id, 0u);

        MSG msg {};
        ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
        EXPECT_EQ(msg.hwnd, nullptr);
        EXPECT_EQ(msg.message, WM_TIMER);
        EXPECT_EQ(msg.wParam, id);
        EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(&CountingTimerProc));
        DispatchMessageA(&msg);
        EXPECT_EQ(g_procCalls, 1);
        EXPECT_EQ(g_procId, id);

        // A forged message keeps the id but names another procedure. Dispatch must not call it,
        // and the count stays 1.
        MSG forged = msg;
        forged.lParam = reinterpret_cast<LPARAM>(&OtherTimerProc);
        DispatchMessageA(&forged);
        EXPECT_TRUE(KillTimer(nullptr, id));
        // Once the timer is killed, even the genuine message calls nothing.
        DispatchMessageA(&msg);
        EXPECT_EQ(g_procCalls, 1) << "a killed timer's procedure is not called";
    });
}

TEST(Timers, ThreadTimerKeepsItsIdOnlyWhenReplacingOne)
{
    OnFreshThread([] {
        const UINT_PTR id = SetTimer(nullptr, 0, 1000, nullptr);
        ASSERT_NE(id, 0u);
        // Passing an existing id replaces that timer and returns the same id.
        EXPECT_EQ(SetTimer(nullptr, id, 2000, nullptr), id);
        // id + 1000 names no timer, so a new, different id is handed out instead of the one asked
        // for.
        const UINT_PTR fresh = SetTimer(nullptr, id + 1000, 1000, nullptr);
        EXPECT_NE(fresh, id);
        EXPECT_NE(fresh, 0u);
        EXPECT_TRUE(KillTimer(nullptr, id));
        EXPECT_TRUE(KillTimer(nullptr, fresh));
    });
}

TEST(Timers, AreLowPriorityAndNeverPendMoreThanOnce)
{
    OnFreshThread([] {
        using Clock = std::chrono::steady_clock;
        const HWND fast = CreateTestWindow(nullptr);
        const HWND slow = CreateTestWindow(nullptr);
        constexpr UINT kFastMs = 10;
        ASSERT_NE(SetTimer(fast, 1, kFastMs, nullptr), 0u);
        // The slow timer is ten times the fast one: 100 ms against 10 ms.
        ASSERT_NE(SetTimer(slow, 2, 10 * kFastMs, nullptr), 0u);

        // Waiting for the slow timer lets the fast one fall due many times over.
        MSG msg {};
        // While GetMessageA waits on the slow window, the fast timer falls due about ten times. It
        // must still count as a single pending WM_TIMER.
        ASSERT_EQ(GetMessageA(&msg, slow, 0, 0), TRUE);
        ASSERT_EQ(msg.message, WM_TIMER);
        // Posted after the fast timer is already due, yet it must come out first.
        ASSERT_TRUE(PostMessageA(fast, WM_USER, 0, 0));

        ASSERT_TRUE(PeekMessageA(&msg, fast, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_USER) << "posted messages come before a due timer";
        const Clock::time_point start = Clock::now();
        int timers = 0;
        while (PeekMessageA(&msg, fast, 0, 0, PM_REMOVE)) {
            EXPECT_EQ(msg.message, WM_TIMER);
            ++timers;
        }
        // Each whole period since draining began may make the timer due once more. For example, a
        // 3 ms drain gives 0 periods and allows exactly 1 WM_TIMER.
        const auto periods = (Clock::now() - start) / std::chrono::milliseconds(kFastMs);
        EXPECT_GE(timers, 1);
        EXPECT_LE(timers, 1 + periods) << "one pending WM_TIMER, then one per period at most";
        DestroyWindow(fast);
        DestroyWindow(slow);
    });
}

TEST(Timers, KilledReplacedOrDestroyedTimersDoNotFire)
{
    enum class Change { Killed, Replaced, WindowDestroyed };
    for (Change change : {Change::Killed, Change::Replaced, Change::WindowDestroyed}) {
        OnFreshThread([change] {
            const HWND first = CreateTestWindow(nullptr);
            const HWND second = CreateTestWindow(nullptr);
            // The first timer, due after 10 ms, would beat the second one at 30 ms unless the
            // change below stops it.
            ASSERT_NE(SetTimer(first, 1, 10, nullptr), 0u);
            switch (change) {
            case Change::Killed:
                EXPECT_TRUE(KillTimer(first, 1));
                break;
            case Change::Replaced:
                // USER_TIMER_MAXIMUM replaces the interval so the timer cannot fall due during the
                // test. The same id 1 comes back.
                EXPECT_EQ(SetTimer(first, 1, USER_TIMER_MAXIMUM, nullptr), 1u);
                break;
            case Change::WindowDestroyed:
                EXPECT_TRUE(DestroyWindow(first));
                break;
            }
            ASSERT_NE(SetTimer(second, 2, 30, nullptr), 0u);

            MSG msg {};
            ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);

            EXPECT_EQ(msg.hwnd, second) << "the first timer would have fallen due first";
            EXPECT_EQ(msg.wParam, 2u);
            DestroyWindow(first);
            DestroyWindow(second);
        });
    }
}

TEST(Timers, WindowTimerBelongsToTheOwnerThread)
{
    window_test::PumpThread other(nullptr);
    // Cleared first, so the error code seen below was set by this call.
    SetLastError(0);
    EXPECT_EQ(SetTimer(other.Window(), 1, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
