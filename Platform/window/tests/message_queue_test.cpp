// Posted messages: order, filters, WM_QUIT, blocking and waking, queue ownership and limits.
// Each test reads a fresh thread's queue.
#include <gtest/gtest.h>

#include "window_test_support.h"

namespace {

using window_test::CreateTestWindow;
using window_test::Event;
using window_test::Handler;

void OnFreshThread(const std::function<void()>& body)
{
    // Each body runs on a new, joined thread, so it starts without a queue, and whatever its queue
    // holds ends with that thread.
    std::thread(body).join();
}

// Used as a filter, -1 selects only the messages posted with no window, as the "thread messages"
// case shows.
const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

struct Posted {
    HWND hwnd;
    UINT message;
    bool operator==(const Posted&) const = default;
};

std::vector<Posted> Drain(HWND filter, UINT min, UINT max)
{
    std::vector<Posted> taken;
    MSG msg;
    // Removes every message the filter matches, in the order taken. A min and max of 0 mean any
    // message.
    while (PeekMessageA(&msg, filter, min, max, PM_REMOVE))
        taken.push_back(Posted {msg.hwnd, msg.message});
    return taken;
}

TEST(PostedMessages, ComeOutInOrderThroughEachFilter)
{
    OnFreshThread([] {
        const HWND a = CreateTestWindow(nullptr);
        const HWND b = CreateTestWindow(nullptr);
        struct Case {
            const char* what;
            HWND filter;
            UINT min;
            UINT max;
            std::vector<Posted> expected;
        };
        const Case cases[] = {
            {"everything", nullptr, 0, 0, {{a, WM_USER}, {b, WM_USER + 1}, {nullptr, WM_USER + 2}, {a, WM_APP}}},
            {"one window", a, 0, 0, {{a, WM_USER}, {a, WM_APP}}},
            {"thread messages", kThreadOnly, 0, 0, {{nullptr, WM_USER + 2}}},
            {"a range", nullptr, WM_USER + 1, WM_USER + 2, {{b, WM_USER + 1}, {nullptr, WM_USER + 2}}},
            {"a single message", nullptr, WM_APP, WM_APP, {{a, WM_APP}}},
        };
        for (const Case& each : cases) {
            // The four posts are repeated for each case, so every filter sees the same queue.
            ASSERT_TRUE(PostMessageA(a, WM_USER, 0, 0));
            ASSERT_TRUE(PostMessageA(b, WM_USER + 1, 0, 0));
            ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 0, 0));
            ASSERT_TRUE(PostMessageA(a, WM_APP, 0, 0));

            EXPECT_EQ(Drain(each.filter, each.min, each.max), each.expected) << each.what;
            // Empties whatever the filter left behind, so the next case starts from an empty
            // queue.
            Drain(nullptr, 0, 0);
        }
        DestroyWindow(a);
        DestroyWindow(b);
    });
}

TEST(PostedMessages, PeekWithoutRemovingLeavesTheMessage)
{
    OnFreshThread([] {
        ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 1, 2));
        MSG msg {};
        // PM_NOREMOVE leaves the message in place, so the next peek returns the same one with its
        // parameters.
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_USER);
        EXPECT_EQ(msg.wParam, 1u);
        EXPECT_EQ(msg.lParam, 2);
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    });
}

TEST(PostedMessages, QuitComesAfterPostedMessagesThroughAnyRange)
{
    OnFreshThread([] {
        const HWND hwnd = CreateTestWindow(nullptr);
        // WM_QUIT is posted before WM_USER and is still returned after it.
        PostQuitMessage(7);
        ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0));
        MSG msg {};

        EXPECT_FALSE(PeekMessageA(&msg, hwnd, 0, 0, PM_NOREMOVE)) << "WM_QUIT belongs to no window";
        EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
        EXPECT_EQ(msg.message, WM_USER);
        // WM_QUIT passes even a range that excludes it, and GetMessageA reports it by returning
        // FALSE.
        EXPECT_EQ(GetMessageA(&msg, nullptr, WM_APP, WM_APP), FALSE);
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_EQ(msg.wParam, 7u);
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "one WM_QUIT per PostQuitMessage";
        DestroyWindow(hwnd);
    });
}

TEST(PostedMessages, GetMessageWaitsForAnotherThreadsPost)
{
    DWORD reader = 0;
    Event ready;
    MSG received {};
    std::thread thread([&] {
        MSG msg;
        // The queue must exist before the thread id is published, because PostThreadMessageA to a
        // thread with no queue fails, as the next test shows.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists from here on
        reader = GetCurrentThreadId();
        ready.Set();
        EXPECT_EQ(GetMessageA(&received, nullptr, 0, 0), TRUE);
    });
    ready.Wait();

    EXPECT_TRUE(PostThreadMessageA(reader, WM_USER, 5, 6));

    thread.join();
    EXPECT_EQ(received.hwnd, nullptr);
    EXPECT_EQ(received.message, WM_USER);
    EXPECT_EQ(received.wParam, 5u);
}

TEST(PostedMessages, ThreadWithoutQueueRefusesThreadMessages)
{
    DWORD idle = 0;
    Event ready;
    Event done;
    std::thread thread([&] {
        idle = GetCurrentThreadId();
        ready.Set();
        done.Wait();
    });
    ready.Wait();

    SetLastError(0);
    // This thread never called a message function, so it has no queue.
    EXPECT_FALSE(PostThreadMessageA(idle, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    done.Set();
    thread.join();

    DWORD ended = 0;
    std::thread([&] {
        MSG msg;
        // The queue is created here, and then the thread ends.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        ended = GetCurrentThreadId();
    }).join();
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(ended, WM_USER, 0, 0)) << "an ended thread's queue is gone";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(PostedMessages, DestroyedWindowsMessagesAreDropped)
{
    OnFreshThread([] {
        const HWND hwnd = CreateTestWindow(nullptr);
        ASSERT_TRUE(PostMessageA(hwnd, WM_USER, 0, 0));
        ASSERT_TRUE(DestroyWindow(hwnd));
        MSG msg;
        // The window's posted message went away with the window.
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    });
}

TEST(PostedMessages, QueueHasAQuota)
{
    OnFreshThread([] {
        // 10000 posts fit. The next one fails with ERROR_NOT_ENOUGH_QUOTA, and the 10000 already
        // queued stay there.
        for (int i = 0; i < 10000; ++i)
            ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0)) << i;
        SetLastError(0);
        EXPECT_FALSE(PostMessageA(nullptr, WM_USER, 0, 0));
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
        EXPECT_EQ(Drain(nullptr, 0, 0).size(), 10000u);
    });
}

TEST(MessageDispatch, CallsTheProcedureOfTheCallingThreadsWindowsOnly)
{
    Handler handler = [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER)
            return static_cast<LRESULT>(wParam) * 3;
        return std::nullopt;
    };
    const HWND mine = CreateTestWindow(&handler);
    // The fields are window, message, wParam, lParam, time and point. The handler answers 14 * 3 =
    // 42.
    const MSG msg {mine, WM_USER, 14, 0, 0, {}};
    EXPECT_EQ(DispatchMessageA(&msg), 42);

    window_test::PumpThread other(&handler);
    const MSG foreign {other.Window(), WM_USER, 14, 0, 0, {}};
    SetLastError(0);
    EXPECT_EQ(DispatchMessageA(&foreign), 0);
    EXPECT_EQ(GetLastError(), ERROR_WINDOW_OF_OTHER_THREAD);
    SetLastError(0);
    EXPECT_EQ(DispatchMessageA(nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(DestroyWindow(mine));
}

TEST(MessageReaders, RefuseBadArguments)
{
    OnFreshThread([] {
        MSG msg;
        window_test::PumpThread other(nullptr);
        // A handle value that names no window and a live window of another thread are both refused
        // as filters.
        for (HWND filter : {reinterpret_cast<HWND>(0x7FFF0001), other.Window()}) {
            SetLastError(0);
            EXPECT_EQ(GetMessageA(&msg, filter, 0, 0), -1);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
            SetLastError(0);
            EXPECT_FALSE(PeekMessageA(&msg, filter, 0, 0, PM_REMOVE));
            EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        }
        EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
        EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
    });
}

TEST(MessageReaders, GetMessageForAWindowDestroyedWhileWaitingFails)
{
    HWND hwnd = nullptr;
    Event created;
    BOOL result = TRUE;
    std::thread owner([&] {
        hwnd = CreateTestWindow(nullptr);
        created.Set();
        MSG msg;
        SetLastError(0);
        result = GetMessageA(&msg, hwnd, 0, 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    });
    created.Wait();

    // The sent message is handled while the owner waits in GetMessageA, and destroying the window
    // there leaves that call's filter naming no window, so it returns -1.
    SendMessageA(hwnd, WM_CLOSE, 0, 0);  // runs inside the owner's GetMessageA and destroys the window

    owner.join();
    EXPECT_EQ(result, -1);
}

TEST(MessageReaders, WaitMessageWaitsForInputNotSeenBefore)
{
    DWORD reader = 0;
    Event ready;
    std::thread thread([&] {
        ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0));
        MSG msg;
        // Peeking examines the queue without taking WM_USER, which from then on counts as seen.
        ASSERT_FALSE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE));  // WM_USER now counts as seen
        reader = GetCurrentThreadId();
        ready.Set();

        // Returns only for input that arrived after that peek, here the WM_APP the main thread
        // posts. The old WM_USER alone would not end the wait.
        EXPECT_TRUE(WaitMessage());

        EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE)) << "woken by the new message";
        EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
    });
    ready.Wait();

    EXPECT_TRUE(PostThreadMessageA(reader, WM_APP, 0, 0));
    thread.join();
}

}  // namespace
