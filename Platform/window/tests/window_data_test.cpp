// What a window keeps: window data and extra bytes, text, geometry and visibility.
#include <gtest/gtest.h>

#include "window_test_support.h"

namespace {

using window_test::CreateTestWindow;
using window_test::Event;
using window_test::Handler;
using window_test::MessageLog;
using window_test::PumpThread;

TEST(WindowData, StoresValuesAndExtraBytesWithinTheirBounds)
{
    // The last argument comes back as GWLP_ID.
    const HWND hwnd = CreateTestWindow(nullptr, WS_POPUP, nullptr, 77);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_ID), 77);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)), WS_POPUP);
    // WS_POPUP sets the top bit, so the style read as a LONG_PTR is negative.
    EXPECT_LT(GetWindowLongPtrA(hwnd, GWL_STYLE), 0) << "32-bit values come back sign-extended";

    // The test class reserves two LONG_PTRs.
    EXPECT_EQ(SetWindowLongPtrA(hwnd, 0, 0x1111), 0);
    // The second slot is at byte offset 8. Fresh extra bytes read as 0, so the first set of each
    // slot returns 0.
    EXPECT_EQ(SetWindowLongPtrA(hwnd, 8, -2), 0);
    EXPECT_EQ(SetWindowLongPtrA(hwnd, 0, 0x2222), 0x1111) << "the previous value comes back";
    EXPECT_EQ(GetWindowLongPtrA(hwnd, 0), 0x2222);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, 8), -2);
    // Out of bounds: index 9 would read past the 16 reserved bytes, 16 starts at the end, and -1
    // and -100 name no window value. Get and set both return 0 and set ERROR_INVALID_INDEX.
    for (int index : {9, 16, -1, -100}) {
        SetLastError(0);
        EXPECT_EQ(GetWindowLongPtrA(hwnd, index), 0) << index;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX) << index;
        SetLastError(0);
        EXPECT_EQ(SetWindowLongPtrA(hwnd, index, 5), 0) << index;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX) << index;
    }
    EXPECT_TRUE(DestroyWindow(hwnd));
}

// Global because Subclass is a plain WNDPROC with no context argument.
WNDPROC g_previousProcedure = nullptr;

// Answers WM_USER itself. Everything else is forwarded through CallWindowProcA to the procedure it
// replaced, which is how WM_USER + 1 still reaches the handler.
LRESULT Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER)
        return 42;
    return CallWindowProcA(g_previousProcedure, hwnd, message, wParam, lParam);
}

TEST(WindowData, ReplacedProcedureReceivesMessages)
{
    int seenByOriginal = 0;
    Handler handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER + 1)
            ++seenByOriginal;
        return std::nullopt;
    };
    const HWND hwnd = CreateTestWindow(&handler);

    // SetWindowLongPtrA returns the old procedure. It is stored before any message can reach
    // Subclass.
    g_previousProcedure =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));

    EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 42);
    SendMessageA(hwnd, WM_USER + 1, 0, 0);
    EXPECT_EQ(seenByOriginal, 1);
    EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST(WindowText, IsSetAndReadThroughTheProcedureAndTruncated)
{
    MessageLog log;
    Handler handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_SETTEXT || message == WM_GETTEXT)
            log.Add(hwnd, message);
        return std::nullopt;
    };
    const HWND hwnd = CreateTestWindow(&handler);

    // On the window's own thread, setting and getting go through WM_SETTEXT and WM_GETTEXT. The
    // log shows GetWindowTextLengthA adds no WM_GETTEXT.
    EXPECT_TRUE(SetWindowTextA(hwnd, "abcdef"));
    char small[4] = {'x', 'x', 'x', 'x'};
    // Four bytes hold three characters plus the terminator. The 'x' fill shows the terminator is
    // really written.
    EXPECT_EQ(GetWindowTextA(hwnd, small, sizeof small), 3);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(GetWindowTextLengthA(hwnd), 6);
    EXPECT_EQ(log.MessagesOf(hwnd), (std::vector<UINT> {WM_SETTEXT, WM_GETTEXT}));
    // Null text clears the text to length 0.
    EXPECT_TRUE(SetWindowTextA(hwnd, nullptr));
    EXPECT_EQ(GetWindowTextLengthA(hwnd), 0);
    EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST(WindowText, OfAnotherThreadsWindowIsReadWithoutWaitingForIt)
{
    HWND hwnd = nullptr;
    Event created;
    Event done;
    // The owner never reads its queue. A GetWindowTextA that sent WM_GETTEXT to it would block
    // until done.Set, which only comes after the reads, so the return proves the text is read
    // without the owner.
    std::thread owner([&] {
        hwnd = CreateTestWindow(nullptr);
        SetWindowTextA(hwnd, "busy owner");
        created.Set();
        done.Wait();  // never looks at its queue meanwhile
    });
    created.Wait();

    char text[32];
    // 10 is the length of "busy owner".
    EXPECT_EQ(GetWindowTextA(hwnd, text, sizeof text), 10);
    EXPECT_STREQ(text, "busy owner");
    EXPECT_EQ(GetWindowTextLengthA(hwnd), 10);
    done.Set();
    owner.join();
}

TEST(WindowGeometry, MoveReportsChangesAndChildrenAreRelativeToTheirParent)
{
    MessageLog log;
    Handler handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_SIZE || message == WM_MOVE)
            log.Add(hwnd, message);
        return std::nullopt;
    };
    const HWND parent = CreateTestWindow(nullptr, WS_POPUP);
    const HWND child = CreateTestWindow(&handler, WS_CHILD, parent);
    ASSERT_TRUE(MoveWindow(parent, 100, 50, 400, 300, TRUE));
    // Creation sends its own WM_SIZE and WM_MOVE. Their count is taken here so only the three
    // moves below are compared.
    const size_t creationMessages = log.MessagesOf(child).size();

    // The first move changes size and position (WM_SIZE, WM_MOVE). The repeat changes nothing, and
    // the last changes x only (WM_MOVE).
    ASSERT_TRUE(MoveWindow(child, 10, 20, 30, 40, TRUE));
    ASSERT_TRUE(MoveWindow(child, 10, 20, 30, 40, TRUE));  // no change, no messages
    ASSERT_TRUE(MoveWindow(child, 11, 20, 30, 40, TRUE));  // moved only

    auto messages = log.MessagesOf(child);
    messages.erase(messages.begin(), messages.begin() + static_cast<long>(creationMessages));
    EXPECT_EQ(messages, (std::vector<UINT> {WM_SIZE, WM_MOVE, WM_MOVE}));
    RECT rect;
    ASSERT_TRUE(GetWindowRect(child, &rect));
    // Screen coordinates: parent 100,50 plus child 11,20 gives 111,70, and adding 30x40 gives
    // 141,110.
    EXPECT_EQ((std::vector<LONG> {rect.left, rect.top, rect.right, rect.bottom}),
              (std::vector<LONG> {111, 70, 141, 110}));
    ASSERT_TRUE(GetClientRect(child, &rect));
    // The client rectangle starts at 0,0 with the full window size.
    EXPECT_EQ((std::vector<LONG> {rect.left, rect.top, rect.right, rect.bottom}), (std::vector<LONG> {0, 0, 30, 40}));
    EXPECT_TRUE(DestroyWindow(parent));
}

TEST(WindowGeometry, ShowWindowReportsThePreviousStateAndVisibilityFollowsParents)
{
    MessageLog log;
    Handler handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_SHOWWINDOW)
            log.Add(hwnd, message);
        return std::nullopt;
    };
    const HWND parent = CreateTestWindow(&handler, WS_POPUP);
    const HWND child = CreateTestWindow(nullptr, WS_CHILD | WS_VISIBLE, parent);
    // WS_VISIBLE alone is not enough: visibility also needs every parent shown.
    EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";

    // ShowWindow returns whether the window was visible before: first false, then true.
    EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
    EXPECT_TRUE(ShowWindow(parent, SW_SHOWNORMAL)) << "already visible: no change";
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowWindow(parent, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(child));
    // Two WM_SHOWWINDOW messages, for show and hide. Showing an already visible window sent none.
    EXPECT_EQ(log.MessagesOf(parent), (std::vector<UINT> {WM_SHOWWINDOW, WM_SHOWWINDOW}));
    EXPECT_TRUE(DestroyWindow(parent));
}

TEST(WindowGeometry, ChangesFromAnotherThreadRunOnTheOwner)
{
    MessageLog log;
    Handler handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_SIZE || message == WM_SHOWWINDOW)
            log.Add(hwnd, message);
        return std::nullopt;
    };
    PumpThread owner(&handler);

    // The calls come from the test thread, but every logged message must have run on the owner
    // thread.
    EXPECT_TRUE(MoveWindow(owner.Window(), 0, 0, 222, 111, TRUE));
    EXPECT_FALSE(ShowWindow(owner.Window(), SW_SHOW));

    for (const auto& seen : log.Entries())
        EXPECT_EQ(seen.thread, owner.ThreadId());
    RECT rect;
    ASSERT_TRUE(GetWindowRect(owner.Window(), &rect));
    EXPECT_EQ(rect.right, 222);
    EXPECT_TRUE(IsWindowVisible(owner.Window()));
}

TEST(WindowLookup, GetDlgItemFindsChildrenById)
{
    const HWND dialog = CreateTestWindow(nullptr, WS_POPUP);
    const HWND first = CreateTestWindow(nullptr, WS_CHILD, dialog, 1001);
    const HWND second = CreateTestWindow(nullptr, WS_CHILD, dialog, 1002);

    // Looked up in reverse creation order, so the match cannot depend on creation order.
    EXPECT_EQ(GetDlgItem(dialog, 1002), second);
    EXPECT_EQ(GetDlgItem(dialog, 1001), first);
    SetLastError(0);
    // A missing id returns null and sets ERROR_CONTROL_ID_NOT_FOUND.
    EXPECT_EQ(GetDlgItem(dialog, 1003), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
    // Destroying the dialog also takes both children.
    EXPECT_TRUE(DestroyWindow(dialog));
}

}  // namespace
