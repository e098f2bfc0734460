// Window lifetime: creation messages and refused creation, destruction order, handles that go
// stale, the desktop window, ownership by threads.
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "window_test_support.h"

namespace {

using window_test::CreateTestWindow;
using window_test::Event;
using window_test::Handler;
using window_test::MessageLog;
using window_test::PumpThread;

// Limits the log to creation, geometry, visibility and destruction messages, whose order the tests
// check.
bool IsLifetimeMessage(UINT message)
{
    return message == WM_NCCREATE || message == WM_CREATE || message == WM_SIZE || message == WM_MOVE ||
           message == WM_SHOWWINDOW || message == WM_DESTROY || message == WM_NCDESTROY;
}

// The log is captured by reference, so it must outlive the handler and every window that uses it.
Handler Logging(MessageLog& log)
{
    return [&log](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (IsLifetimeMessage(message))
            log.Add(hwnd, message);
        return std::nullopt;
    };
}

TEST(WindowCreation, SendsCreationMessagesWithTheCreateStruct)
{
    MessageLog log;
    CREATESTRUCTA seen {};
    LONG_PTR styleDuringCreate = 0;
    Handler handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (IsLifetimeMessage(message))
            log.Add(hwnd, message);
        if (message == WM_CREATE) {
            // Copied by value because lParam points at the structure only while WM_CREATE is being
            // handled.
            seen = *reinterpret_cast<const CREATESTRUCTA*>(lParam);
            styleDuringCreate = GetWindowLongPtrA(hwnd, GWL_STYLE);
        }
        return std::nullopt;
    };

    // Called directly so every CREATESTRUCTA field has a known value. The handler pointer in the
    // last argument comes back as lpCreateParams.
    const HWND hwnd = CreateWindowExA(0x10, window_test::TestClassName(), "Title", WS_POPUP | WS_VISIBLE, 11, 12, 300,
                                      200, nullptr, nullptr, nullptr, &handler);
    ASSERT_NE(hwnd, nullptr);

    // WS_VISIBLE adds WM_SHOWWINDOW after the size and move of creation.
    EXPECT_EQ(log.MessagesOf(hwnd), (std::vector<UINT> {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
    EXPECT_EQ(seen.lpCreateParams, &handler);
    EXPECT_EQ(std::string(seen.lpszName), "Title");
    EXPECT_EQ(std::string(seen.lpszClass), window_test::TestClassName());
    EXPECT_EQ(static_cast<DWORD>(seen.style), WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(seen.dwExStyle, 0x10u);
    EXPECT_EQ((std::vector<int> {seen.x, seen.y, seen.cx, seen.cy}), (std::vector<int> {11, 12, 300, 200}));
    // The style read inside WM_CREATE lacks WS_VISIBLE even though it was asked for.
    EXPECT_EQ(styleDuringCreate & WS_VISIBLE, 0) << "the window is shown after WM_CREATE";
    EXPECT_TRUE(IsWindowVisible(hwnd));
    char text[16];
    EXPECT_EQ(GetWindowTextA(hwnd, text, sizeof text), 5);
    EXPECT_STREQ(text, "Title");
    EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST(WindowCreation, RefusedCreationDestroysTheWindow)
{
    struct Case {
        UINT refusing;
        LRESULT refusal;
        std::vector<UINT> expected;
    };
    // Returning 0 from WM_NCCREATE refuses before WM_CREATE, so only WM_NCDESTROY follows.
    // Returning -1 from WM_CREATE is followed by WM_DESTROY then WM_NCDESTROY.
    const Case cases[] = {
        {WM_NCCREATE, 0, {WM_NCCREATE, WM_NCDESTROY}},
        {WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const Case& each : cases) {
        MessageLog log;
        HWND created = nullptr;
        Handler handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // Saved from any message because creation returns null. This is the only way to learn
            // which handle was made and then destroyed.
            created = hwnd;
            if (IsLifetimeMessage(message))
                log.Add(hwnd, message);
            if (message == each.refusing)
                return each.refusal;
            return std::nullopt;
        };

        EXPECT_EQ(CreateTestWindow(&handler), nullptr);

        EXPECT_EQ(log.MessagesOf(created), each.expected);
        EXPECT_FALSE(IsWindow(created));
    }
}

TEST(WindowCreation, ChildNeedsAParent)
{
    SetLastError(0);
    // A child with no parent fails with ERROR_TLW_WITH_WSCHILD.
    EXPECT_EQ(CreateTestWindow(nullptr, WS_CHILD), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);

    SetLastError(0);
    // A made-up parent handle fails with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(CreateTestWindow(nullptr, WS_CHILD, reinterpret_cast<HWND>(0x4242)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(WindowDestruction, DestroysOwnedThenChildrenParentFirstAndChildrenLast)
{
    MessageLog log;
    Handler handler = Logging(log);
    const HWND parent = CreateTestWindow(&handler);
    const HWND child = CreateTestWindow(&handler, WS_CHILD, parent, 1);
    const HWND grandchild = CreateTestWindow(&handler, WS_CHILD, child, 2);
    const HWND sibling = CreateTestWindow(&handler, WS_CHILD, parent, 3);
    // A popup given a child as parent is owned by that child's top-level window, which GetParent
    // reports.
    const HWND owned = CreateTestWindow(&handler, WS_POPUP, child);  // owned by the top-level window
    ASSERT_TRUE(parent && child && grandchild && sibling && owned);
    EXPECT_EQ(GetParent(owned), parent);

    EXPECT_TRUE(DestroyWindow(parent));

    std::vector<window_test::Seen> destruction;
    for (const auto& seen : log.Entries())
        if (seen.message == WM_DESTROY || seen.message == WM_NCDESTROY)
            destruction.push_back(seen);
    // The index of a window's message in the destruction order. The thread id is part of the
    // match, so every message must have run on this thread.
    auto position = [&](HWND hwnd, UINT message) {
        return std::find(destruction.begin(), destruction.end(),
                         window_test::Seen {hwnd, message, GetCurrentThreadId()}) -
               destruction.begin();
    };
    // Five windows, each with one WM_DESTROY and one WM_NCDESTROY.
    ASSERT_EQ(destruction.size(), 10u);
    EXPECT_LT(position(owned, WM_NCDESTROY), position(parent, WM_DESTROY)) << "owned windows go first";
    for (HWND each : {child, grandchild, sibling}) {
        EXPECT_LT(position(parent, WM_DESTROY), position(each, WM_DESTROY)) << "WM_DESTROY goes parent first";
        EXPECT_LT(position(each, WM_NCDESTROY), position(parent, WM_NCDESTROY)) << "WM_NCDESTROY goes children first";
    }
    EXPECT_LT(position(child, WM_DESTROY), position(grandchild, WM_DESTROY));
    EXPECT_LT(position(grandchild, WM_NCDESTROY), position(child, WM_NCDESTROY));
    // Checks every pair in the tree, so no WM_NCDESTROY may come before the last WM_DESTROY.
    for (HWND destroyed : {parent, child, grandchild, sibling})
        for (HWND finished : {parent, child, grandchild, sibling})
            EXPECT_LT(position(destroyed, WM_DESTROY), position(finished, WM_NCDESTROY))
                << "the whole tree gets WM_DESTROY before any WM_NCDESTROY";
    for (HWND each : {parent, child, grandchild, sibling, owned})
        EXPECT_FALSE(IsWindow(each));
}

TEST(WindowDestruction, CloseDestroysThroughDefWindowProc)
{
    const HWND hwnd = CreateTestWindow(nullptr);
    ASSERT_NE(hwnd, nullptr);
    // With no handler, WM_CLOSE takes default handling, which destroys the window.
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(WindowDestruction, IsWindowHoldsDuringDestroyMessages)
{
    bool validInDestroy = false;
    bool validInNcDestroy = false;
    Handler handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_DESTROY)
            validInDestroy = IsWindow(hwnd);
        if (message == WM_NCDESTROY)
            validInNcDestroy = IsWindow(hwnd);
        return std::nullopt;
    };
    const HWND hwnd = CreateTestWindow(&handler);
    EXPECT_TRUE(DestroyWindow(hwnd));
    // The handle stays valid through both destroy messages and is invalid only after DestroyWindow
    // returns.
    EXPECT_TRUE(validInDestroy);
    EXPECT_TRUE(validInNcDestroy);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(WindowHandles, StaleAndMadeUpHandlesFailWithInvalidWindowHandle)
{
    const HWND stale = CreateTestWindow(nullptr);
    ASSERT_TRUE(DestroyWindow(stale));
    // A destroyed handle plus made-up values: a 32-bit one, all bits set, and one beyond 32 bits.
    const HWND bad[] = {stale, reinterpret_cast<HWND>(0x7FFF1234), reinterpret_cast<HWND>(~uintptr_t {0}),
                        reinterpret_cast<HWND>(uintptr_t {1} << 40)};
    for (HWND hwnd : bad) {
        struct Call {
            const char* name;
            std::function<bool()> failed;
        };
        RECT rect;
        char text[8];
        // A message naming the bad handle, for the DispatchMessageA check.
        const MSG msg {hwnd, WM_USER, 0, 0, 0, {}};
        const Call calls[] = {
            {"IsWindow", [&] { return !IsWindow(hwnd); }},
            {"SendMessageA", [&] { return SendMessageA(hwnd, WM_USER, 0, 0) == 0; }},
            {"PostMessageA", [&] { return !PostMessageA(hwnd, WM_USER, 0, 0); }},
            {"DestroyWindow", [&] { return !DestroyWindow(hwnd); }},
            {"GetParent", [&] { return GetParent(hwnd) == nullptr; }},
            {"GetWindowLongPtrA", [&] { return GetWindowLongPtrA(hwnd, GWLP_USERDATA) == 0; }},
            {"SetWindowLongPtrA", [&] { return SetWindowLongPtrA(hwnd, GWLP_USERDATA, 1) == 0; }},
            {"GetWindowRect", [&] { return !GetWindowRect(hwnd, &rect); }},
            {"MoveWindow", [&] { return !MoveWindow(hwnd, 0, 0, 1, 1, TRUE); }},
            {"ShowWindow", [&] { return !ShowWindow(hwnd, SW_SHOW); }},
            {"GetWindowTextA", [&] { return GetWindowTextA(hwnd, text, sizeof text) == 0 && text[0] == 0; }},
            {"SetTimer", [&] { return SetTimer(hwnd, 1, 100, nullptr) == 0; }},
            {"DispatchMessageA", [&] { return DispatchMessageA(&msg) == 0; }},
            {"GetWindowThreadProcessId", [&] { return GetWindowThreadProcessId(hwnd, nullptr) == 0; }},
            {"CreateWindowExA", [&] { return CreateTestWindow(nullptr, WS_CHILD, hwnd) == nullptr; }},
        };
        for (const Call& call : calls) {
            // Cleared before each call, so the error checked below comes from that call.
            SetLastError(0);
            EXPECT_TRUE(call.failed()) << call.name << " on " << hwnd;
            // IsWindow is only required to return false; its error code is not checked.
            if (call.name != std::string("IsWindow")) {
                EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << call.name << " on " << hwnd;
            }
        }
    }
}

TEST(WindowHandles, AreNeverReused)
{
    // Far more windows than one slot generation would need to wrap if slots were reused eagerly.
    constexpr int kWindows = 70000;
    std::set<HWND> seen;
    for (int i = 0; i < kWindows; ++i) {
        const HWND hwnd = CreateTestWindow(nullptr);
        ASSERT_NE(hwnd, nullptr) << i;
        ASSERT_TRUE(seen.insert(hwnd).second) << "handle " << hwnd << " came back";
        // Every handle must fit in 31 bits as well as never repeat; ASSERT stops at the first
        // repeat.
        ASSERT_LE(reinterpret_cast<uintptr_t>(hwnd), 0x7FFFFFFFu) << "handles fit a LONG";
        ASSERT_TRUE(DestroyWindow(hwnd));
    }
}

TEST(DesktopWindow, IsValidParentAndIndestructible)
{
    const HWND desktop = GetDesktopWindow();
    ASSERT_TRUE(IsWindow(desktop));
    // Every call returns the same desktop handle.
    EXPECT_EQ(GetDesktopWindow(), desktop);

    const HWND child = CreateTestWindow(nullptr, WS_CHILD, desktop);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), desktop);
    const HWND topLevel = CreateTestWindow(nullptr, WS_POPUP, desktop);
    // A popup with the desktop as parent gets no owner, so GetParent returns null. A child of the
    // desktop still reports it as parent.
    EXPECT_EQ(GetParent(topLevel), nullptr) << "the desktop is no owner";

    SetLastError(0);
    // The desktop refuses destruction with ERROR_ACCESS_DENIED and stays valid.
    EXPECT_FALSE(DestroyWindow(desktop));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(desktop));
    EXPECT_TRUE(DestroyWindow(child));
    EXPECT_TRUE(DestroyWindow(topLevel));
}

TEST(WindowOwnership, OnlyTheOwnerThreadDestroys)
{
    PumpThread owner(nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(owner.Window(), nullptr), owner.ThreadId());

    SetLastError(0);
    // Another thread may not destroy the window: ERROR_ACCESS_DENIED, and it stays valid.
    EXPECT_FALSE(DestroyWindow(owner.Window()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(owner.Window()));
}

TEST(WindowOwnership, WindowsOfAnEndedThreadAreGoneWithoutMessages)
{
    MessageLog log;
    Handler handler = Logging(log);
    HWND parent = nullptr;
    HWND child = nullptr;
    // Creates windows, posts a message and sets a timer, then ends without destroying anything.
    std::thread([&] {
        parent = CreateTestWindow(&handler);
        child = CreateTestWindow(&handler, WS_CHILD, parent);
        PostMessageA(parent, WM_USER, 0, 0);
        SetTimer(parent, 1, 10, nullptr);
    }).join();

    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    // The windows go with their thread, but their handler never gets WM_DESTROY or WM_NCDESTROY.
    for (const auto& seen : log.Entries())
        EXPECT_TRUE(seen.message != WM_DESTROY && seen.message != WM_NCDESTROY);
}

TEST(WindowOwnership, ChildOfAnotherThreadIsDestroyedByItsOwner)
{
    MessageLog log;
    Handler handler = Logging(log);
    const HWND parent = CreateTestWindow(&handler);
    HWND child = nullptr;
    DWORD childThread = 0;
    Event created;
    std::thread owner([&] {
        // The child's thread pumps, so it can run the destruction the parent's thread asks for.
        child = CreateTestWindow(&handler, WS_CHILD, parent);
        childThread = GetCurrentThreadId();
        created.Set();
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
    });
    created.Wait();

    EXPECT_TRUE(DestroyWindow(parent));

    EXPECT_FALSE(IsWindow(child));
    const auto entries = log.Entries();
    // The child's WM_DESTROY must carry the child thread's id, not the test thread's.
    EXPECT_NE(std::find(entries.begin(), entries.end(), window_test::Seen {child, WM_DESTROY, childThread}),
              entries.end())
        << "the child's own thread destroyed it";
    // Ends the pump: GetMessageA returns 0 on WM_QUIT.
    PostThreadMessageA(childThread, WM_QUIT, 0, 0);
    owner.join();
}

TEST(WindowOwnership, ChildOfAnEndedThreadsWindowGoesWhenItsThreadPumps)
{
    HWND parent = nullptr;
    Event created;
    Event childMade;
    std::thread owner([&] {
        parent = CreateTestWindow(nullptr);
        created.Set();
        childMade.Wait();
    });
    created.Wait();
    MessageLog log;
    Handler handler = Logging(log);
    // The child belongs to the test thread even though its parent belongs to the other thread,
    // which then ends.
    const HWND child = CreateTestWindow(&handler, WS_CHILD, parent);
    ASSERT_NE(child, nullptr);
    childMade.Set();
    owner.join();

    MSG msg;
    // Any read of this thread's queue, even one that removes nothing, lets the orphaned child be
    // destroyed.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);

    EXPECT_FALSE(IsWindow(child));
    // Unlike windows of an ended thread, this child does get its destroy messages, ending with
    // WM_NCDESTROY.
    EXPECT_EQ(log.MessagesOf(child).back(), WM_NCDESTROY);
}

}  // namespace
