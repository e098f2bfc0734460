// Handles: validation of bad, closed, stale and wrong-kind handles; access rights.
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel_test_util.h"

using kernel_test::UniqueHandle;

namespace {

// Thread body that ends at once; it is used only to get a thread handle, a kind different from
// events and mutexes.
DWORD WINAPI ReturnAtOnce(LPVOID)
{
    return 0;
}

// Every handle call, with what it returns for a handle it refuses.
struct HandleCall {
    const char* what;
    // Every result is widened to uint64_t, so WaitForSingleObject's DWORD and the BOOL calls fit
    // one table.
    std::function<uint64_t(HANDLE)> call;
    // What the call must return on a refused handle: WAIT_FAILED for the wait, FALSE for the rest.
    uint64_t failure;
};

const std::vector<HandleCall>& AllHandleCalls()
{
    // Built once on first use. CloseHandle is last, so if it ever accepted a handle, the other
    // calls would already have run on that handle unchanged.
    static const std::vector<HandleCall> calls {
        {"WaitForSingleObject", [](HANDLE h) { return WaitForSingleObject(h, 0); }, WAIT_FAILED},
        {"SetEvent", [](HANDLE h) { return static_cast<uint64_t>(SetEvent(h)); }, FALSE},
        {"ResetEvent", [](HANDLE h) { return static_cast<uint64_t>(ResetEvent(h)); }, FALSE},
        {"ReleaseMutex", [](HANDLE h) { return static_cast<uint64_t>(ReleaseMutex(h)); }, FALSE},
        {"GetExitCodeThread",
         [](HANDLE h) {
             DWORD code = 0;
             return static_cast<uint64_t>(GetExitCodeThread(h, &code));
         },
         FALSE},
        {"CloseHandle", [](HANDLE h) { return static_cast<uint64_t>(CloseHandle(h)); }, FALSE},
    };
    return calls;
}

void ExpectRefusedByEveryCall(HANDLE handle, const char* kind)
{
    for (const HandleCall& call : AllHandleCalls()) {
        // Clearing the last error first shows that the ERROR_INVALID_HANDLE seen afterwards came
        // from this call and not from an earlier one.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(call.call(handle), call.failure) << call.what << " on " << kind;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << call.what << " on " << kind;
    }
}

TEST(Handles, NullMadeUpAndClosedHandlesAreRefusedByEveryCall)
{
    // Setup
    HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));

    // Exercise and verification
    ExpectRefusedByEveryCall(nullptr, "null");
    // The made-up values differ in shape: all bits set, a small integer, and one with a bit above
    // the low 32; each must be refused like null.
    ExpectRefusedByEveryCall(reinterpret_cast<HANDLE>(-1), "all ones");
    ExpectRefusedByEveryCall(reinterpret_cast<HANDLE>(0x1234), "small number");
    ExpectRefusedByEveryCall(reinterpret_cast<HANDLE>(0x0000000100FFFFFCull), "far slot");
    ExpectRefusedByEveryCall(closed, "closed");
}

TEST(Handles, StaleHandleNeverReachesTheNextObjectInItsSlot)
{
    // Setup: close a handle, then make events until one lands in the same slot.
    HANDLE stale = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(stale));
    std::vector<UniqueHandle> made;
    HANDLE reused = nullptr;
    // The test takes the low 32 bits as the slot, so a new handle with the same low bits but a
    // different full value is that slot reused.
    auto slotOf = [](HANDLE h) { return reinterpret_cast<uintptr_t>(h) & 0xFFFFFFFFu; };
    // Events stay open in `made` so each creation takes a fresh slot; after 100000 without a
    // match, the ASSERT below fails.
    while (!reused && made.size() < 100000) {
        made.emplace_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        if (slotOf(made.back().get()) == slotOf(stale))
            reused = made.back().get();
    }
    ASSERT_TRUE(reused);

    // Exercise and verification: the stale value differs and does not reach the new event.
    EXPECT_NE(stale, reused);
    // The stale handle must fail, and the new event must stay unsignalled, which the zero-time
    // wait confirms.
    EXPECT_FALSE(SetEvent(stale));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(reused, 0), WAIT_TIMEOUT);
}

TEST(Handles, HandleOfAnotherKindIsInvalidForTheCall)
{
    // Setup
    UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    UniqueHandle thread(CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr));
    ASSERT_TRUE(event && mutex && thread);
    DWORD code = 0;

    // Exercise and verification
    SetLastError(ERROR_SUCCESS);
    // Each call gets a live handle of the wrong kind, and the kind check must report
    // ERROR_INVALID_HANDLE, not ERROR_NOT_OWNER or success.
    EXPECT_FALSE(ReleaseMutex(event.get()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetEvent(mutex.get()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ResetEvent(thread.get()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(GetExitCodeThread(mutex.get(), &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

enum class Operation { Wait, Set, Reset, Release };

struct AccessCase {
    bool mutex;  // else an event
    ACCESS_MASK access;
    Operation operation;
    // False means the operation must fail with ERROR_ACCESS_DENIED.
    bool allowed;
};

class HandleAccess : public ::testing::TestWithParam<AccessCase> {};

TEST_P(HandleAccess, OperationNeedsItsRight)
{
    // Setup: the object made with all rights, then opened with the rights under test.
    const AccessCase& c = GetParam();
    // The event is auto-reset and starts signalled, and the mutex starts unowned, so an allowed
    // Wait succeeds at once with a zero timeout.
    UniqueHandle created(c.mutex ? CreateMutexA(nullptr, FALSE, "guarded")
                                 : CreateEventA(nullptr, FALSE, TRUE, "guarded"));
    UniqueHandle opened(c.mutex ? OpenMutexA(c.access, FALSE, "guarded") : OpenEventA(c.access, FALSE, "guarded"));
    ASSERT_TRUE(created && opened);

    // Exercise
    SetLastError(ERROR_SUCCESS);
    bool succeeded = false;
    switch (c.operation) {
    case Operation::Wait:
        succeeded = WaitForSingleObject(opened.get(), 0) == WAIT_OBJECT_0;
        // A taken mutex is released so this thread does not keep owning it.
        if (succeeded && c.mutex)
            ReleaseMutex(opened.get());
        break;
    case Operation::Set:
        succeeded = SetEvent(opened.get());
        break;
    case Operation::Reset:
        succeeded = ResetEvent(opened.get());
        break;
    case Operation::Release:
        // This thread takes ownership through the full-rights handle, so the only rights under
        // test are those on `opened`.
        ASSERT_EQ(WaitForSingleObject(created.get(), 0), WAIT_OBJECT_0);
        succeeded = ReleaseMutex(opened.get());
        break;
    }

    // Verification
    EXPECT_EQ(succeeded, c.allowed);
    EXPECT_EQ(GetLastError(), c.allowed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
}

// For events, EVENT_MODIFY_STATE allows set and reset but not wait, and SYNCHRONIZE allows only
// wait; a mutex wait needs SYNCHRONIZE.
INSTANTIATE_TEST_SUITE_P(Cases, HandleAccess,
                         ::testing::Values(AccessCase {false, EVENT_MODIFY_STATE, Operation::Set, true},
                                           AccessCase {false, EVENT_MODIFY_STATE, Operation::Reset, true},
                                           AccessCase {false, EVENT_MODIFY_STATE, Operation::Wait, false},
                                           AccessCase {false, SYNCHRONIZE, Operation::Wait, true},
                                           AccessCase {false, SYNCHRONIZE, Operation::Set, false},
                                           AccessCase {false, SYNCHRONIZE, Operation::Reset, false},
                                           AccessCase {false, EVENT_ALL_ACCESS, Operation::Wait, true},
                                           AccessCase {false, EVENT_ALL_ACCESS, Operation::Set, true},
                                           AccessCase {true, MUTEX_ALL_ACCESS, Operation::Wait, true},
                                           AccessCase {true, SYNCHRONIZE, Operation::Wait, true},
                                           AccessCase {true, MUTEX_MODIFY_STATE, Operation::Wait, false},
                                           // Releasing takes ownership, not a right.
                                           AccessCase {true, MUTEX_MODIFY_STATE, Operation::Release, true}));

TEST(Handles, ClosingAHandleWhileAnotherThreadWaitsOnItIsSafe)
{
    // Setup: a thread waits through its own handle to a named event.
    UniqueHandle setter(CreateEventA(nullptr, FALSE, FALSE, "closed-under-waiter"));
    // The waiter has its own handle opened by name, so closing that handle leaves the event alive
    // through `setter`.
    HANDLE waited = OpenEventA(SYNCHRONIZE, FALSE, "closed-under-waiter");
    ASSERT_TRUE(setter && waited);
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] { result = WaitForSingleObject(waited, INFINITE); });

    // Exercise
    EXPECT_TRUE(CloseHandle(waited));
    ASSERT_TRUE(SetEvent(setter.get()));
    waiter.join();

    // Verification: the wait either ended normally or had not begun before the close.
    EXPECT_TRUE(result == WAIT_OBJECT_0 || result == WAIT_FAILED) << result;
}

}  // namespace
