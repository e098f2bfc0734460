// Sent messages: direct calls on the owner thread, delivery to other threads, waiting senders,
// sends in both directions, and senders whose target goes away.
#include <atomic>

#include <gtest/gtest.h>

#include "window_test_support.h"

namespace {

using window_test::CreateTestWindow;
using window_test::Event;
using window_test::Handler;
using window_test::MessageLog;
using window_test::PumpThread;
using window_test::QueueProbe;

// A window procedure that answers WM_USER with wParam + 1 and records the thread it ran on.
struct Answering {
    // Atomic because the handler may run on a PumpThread's thread while the test thread reads the
    // value.
    std::atomic<DWORD> ranOn {0};
    // Only WM_USER gets an answer. For example, wParam 41 gives 42. Every other message returns
    // nullopt.
    Handler handler = [this](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_USER)
            return std::nullopt;
        ranOn = GetCurrentThreadId();
        return static_cast<LRESULT>(wParam) + 1;
    };
};

TEST(SendMessage, ToOwnWindowCallsTheProcedureDirectly)
{
    Answering answering;
    const HWND hwnd = CreateTestWindow(&answering.handler);

    // On the owner thread the result comes straight from the handler. ranOn confirms no other
    // thread ran it.
    EXPECT_EQ(SendMessageA(hwnd, WM_USER, 41, 0), 42);

    EXPECT_EQ(answering.ranOn, GetCurrentThreadId());
    EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST(SendMessage, ToAnotherThreadRunsOnTheOwnerAndReturnsItsResult)
{
    Answering answering;
    PumpThread owner(&answering.handler);

    // The call blocks until the owner thread's pump has run the handler: 99 comes back as 100,
    // computed on the owner.
    EXPECT_EQ(SendMessageA(owner.Window(), WM_USER, 99, 0), 100);

    EXPECT_EQ(answering.ranOn, owner.ThreadId());
}

TEST(SendMessage, SenderWaitsWhileTheOwnerIsBusy)
{
    QueueProbe probe;
    Event busy;
    Event release;
    std::atomic<bool> released {false};
    std::atomic<bool> ranAfterRelease {false};
    // WM_USER holds the owner inside a sent message until release is set. WM_USER + 1 records
    // whether released was already true when it ran, proving it only ran after the first handler
    // let go.
    Handler handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER) {
            busy.Set();
            release.Wait();
            return 1;
        }
        if (message == WM_USER + 1) {
            ranAfterRelease = released.load();
            return 7;
        }
        return std::nullopt;
    };
    PumpThread owner(&handler);
    // Occupies the owner with a blocking sent message. busy.Wait makes sure the owner is inside
    // that handler before the second sender starts.
    std::thread keepsBusy([&] { SendMessageA(owner.Window(), WM_USER, 0, 0); });
    busy.Wait();

    std::atomic<bool> returned {false};
    LRESULT result = 0;
    std::thread sender([&] {
        result = SendMessageA(owner.Window(), WM_USER + 1, 0, 0);
        returned = true;
    });
    probe.WaitForWakes(owner.ThreadId(), 2);  // both messages are queued for the owner
    // Only meaningful once both sends are queued; otherwise returned could be false simply because
    // the sender had not called yet.
    EXPECT_FALSE(returned) << "the owner is still busy";
    // Set before release.Set, so a WM_USER + 1 run after the release reads true.
    released = true;
    release.Set();

    // Joining the sender also makes its write to result visible here.
    sender.join();
    keepsBusy.join();
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(ranAfterRelease);
}

TEST(SendMessage, ThreadsSendingToEachOtherDoNotDeadlock)
{
    // Captured by reference and filled in only after both threads exist. The handlers read them
    // only when messages arrive, which is after the send below.
    HWND first = nullptr;
    HWND second = nullptr;
    // first -> second -> first again while the first thread waits for its own send.
    Handler firstHandler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER)
            return SendMessageA(second, WM_USER + 1, 0, 0) + 1;
        if (message == WM_USER + 2)
            return 100;
        return std::nullopt;
    };
    Handler secondHandler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER + 1)
            return SendMessageA(first, WM_USER + 2, 0, 0) + 10;
        return std::nullopt;
    };
    PumpThread firstThread(&firstHandler);
    PumpThread secondThread(&secondHandler);
    first = firstThread.Window();
    second = secondThread.Window();

    EXPECT_EQ(SendMessageA(first, WM_USER, 0, 0), 111);
}

TEST(SendMessage, SenderGetsZeroWhenTheTargetGoesAway)
{
    // The owner never reads its queue, so the send stays pending until the thread ends or destroys
    // the window. Either way the sender must get 0 and the handler must never run. Each ending
    // uses fresh state.
    enum class Ending { ThreadEnds, WindowDestroyed };
    for (Ending ending : {Ending::ThreadEnds, Ending::WindowDestroyed}) {
        QueueProbe probe;
        std::atomic<bool> ran {false};
        Handler handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_USER)
                ran = true;
            return message == WM_USER ? 5 : std::optional<LRESULT> {};
        };
        HWND hwnd = nullptr;
        DWORD ownerThread = 0;
        Event created;
        Event finish;
        std::thread owner([&] {  // never looks at its queue
            hwnd = CreateTestWindow(&handler);
            ownerThread = GetCurrentThreadId();
            created.Set();
            finish.Wait();
            if (ending == Ending::WindowDestroyed)
                DestroyWindow(hwnd);
        });
        created.Wait();
        LRESULT result = -1;
        std::thread sender([&] { result = SendMessageA(hwnd, WM_USER, 0, 0); });
        // Waits until the send is queued, so the ending happens while the sender is blocked rather
        // than before it called.
        probe.WaitForWakes(ownerThread, 1);

        finish.Set();

        sender.join();
        owner.join();
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(ran);
        EXPECT_FALSE(IsWindow(hwnd));
    }
}

// A posted message is queued before a sent one. Each reader must run the pending sent message
// before it returns the posted one. Get and Peek then dispatch the posted message, giving two
// entries. WaitMessage retrieves nothing, so only the first entry is checked for it.
TEST(SendMessage, SentMessagesRunInsideEveryQueueReaderBeforePostedOnes)
{
    enum class Reader { Get, Peek, Wait };
    for (Reader reader : {Reader::Get, Reader::Peek, Reader::Wait}) {
        QueueProbe probe;
        MessageLog log;
        Handler handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_USER || message == WM_USER + 1)
                log.Add(hwnd, message);
            // The 3 returned for WM_USER is what the sender receives.
            return message == WM_USER ? 3 : std::optional<LRESULT> {};
        };
        HWND hwnd = nullptr;
        DWORD ownerThread = 0;
        Event created;
        Event go;
        std::thread owner([&] {
            hwnd = CreateTestWindow(&handler);
            ownerThread = GetCurrentThreadId();
            created.Set();
            go.Wait();
            MSG msg;
            switch (reader) {
            case Reader::Get:
                if (GetMessageA(&msg, nullptr, 0, 0) > 0)
                    DispatchMessageA(&msg);
                break;
            case Reader::Peek:
                if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageA(&msg);
                break;
            case Reader::Wait:
                EXPECT_TRUE(WaitMessage());
                break;
            }
            // Destroyed on its own thread after the single read, before the thread ends.
            DestroyWindow(hwnd);
        });
        created.Wait();
        // Posted before the send, so the posted message is the older one. The order check then
        // shows priority, not arrival order.
        ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 1, 0, 0));
        LRESULT result = 0;
        std::thread sender([&] { result = SendMessageA(hwnd, WM_USER, 0, 0); });
        // Two wakes: one for the post and one for the send.
        probe.WaitForWakes(ownerThread, 2);

        go.Set();

        sender.join();
        owner.join();
        EXPECT_EQ(result, 3);
        const auto entries = log.Entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0].message, WM_USER) << "the sent message runs first";
        EXPECT_EQ(entries[0].thread, ownerThread);
        if (reader != Reader::Wait) {
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[1].message, WM_USER + 1);
        }
    }
}

}  // namespace
