// Threads made by CreateThread: running, ids, exit codes, waits on thread handles.
#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/launch_thread.h"
#include "kernel_test_util.h"

using kernel_test::UniqueHandle;

namespace {

struct Routine {
    HANDLE go = nullptr;    // the routine returns once this is set
    HANDLE done = nullptr;  // set by the routine just before it returns (optional)
    DWORD seenId = 0;
    DWORD exitCode = 0;
};

DWORD WINAPI RunRoutine(LPVOID parameter)
{
    auto* routine = static_cast<Routine*>(parameter);
    routine->seenId = GetCurrentThreadId();
    WaitForSingleObject(routine->go, INFINITE);
    // Once `done` is set the test may end and `routine` with it: nothing is read afterwards.
    DWORD exitCode = routine->exitCode;
    if (HANDLE done = routine->done)
        SetEvent(done);
    return exitCode;
}

TEST(Thread, RunsTheRoutineAndIsSignalledWithItsExitCodeWhenItEnds)
{
    // Setup
    UniqueHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Routine routine {go.get(), nullptr, 0, 42};
    DWORD threadId = 0;

    // Exercise
    UniqueHandle thread(CreateThread(nullptr, 0, RunRoutine, &routine, 0, &threadId));
    ASSERT_TRUE(thread);

    // Verification: running until told to end, then signalled with the routine's result.
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(go.get()));
    ASSERT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(routine.seenId, threadId);
    EXPECT_NE(threadId, 0u);
    EXPECT_NE(threadId, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);
}

TEST(Thread, HandleMayBeClosedWhileTheThreadRuns)
{
    // Setup
    UniqueHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle done(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Routine routine {go.get(), done.get(), 0, 0};

    // Exercise
    HANDLE thread = CreateThread(nullptr, 64 * 1024, RunRoutine, &routine, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_TRUE(thread);
    ASSERT_TRUE(CloseHandle(thread));
    ASSERT_TRUE(SetEvent(go.get()));

    // Verification: the thread ran to its end.
    EXPECT_EQ(WaitForSingleObject(done.get(), INFINITE), WAIT_OBJECT_0);
}

struct RefusedCase {
    LPTHREAD_START_ROUTINE routine;
    DWORD flags;
};

class ThreadRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ThreadRefused, CreationFailsWithInvalidParameter)
{
    // Setup
    Routine routine;
    SetLastError(ERROR_SUCCESS);

    // Exercise
    HANDLE thread = CreateThread(nullptr, 0, GetParam().routine, &routine, GetParam().flags, nullptr);

    // Verification
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadRefused,
                         ::testing::Values(RefusedCase {RunRoutine, CREATE_SUSPENDED},
                                           RefusedCase {RunRoutine, 0x80000000u}, RefusedCase {nullptr, 0}));

TEST(Thread, ManyThreadsWaitOnOneThreadHandle)
{
    // Setup: a CreateThread thread that runs until told, and waiters with bounded and unbounded
    // waits on its handle.
    UniqueHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Routine routine {go.get(), nullptr, 0, 7};
    UniqueHandle thread(CreateThread(nullptr, 0, RunRoutine, &routine, 0, nullptr));
    ASSERT_TRUE(thread);
    const DWORD timeouts[] = {INFINITE, 1, 10, INFINITE};
    std::vector<std::thread> waiters;
    std::vector<DWORD> results(std::size(timeouts), WAIT_FAILED);
    for (size_t i = 0; i < std::size(timeouts); ++i) {
        waiters.emplace_back([&, i] {
            DWORD result;
            while ((result = WaitForSingleObject(thread.get(), timeouts[i])) == WAIT_TIMEOUT) {}
            results[i] = result;
        });
    }

    // Exercise
    ASSERT_TRUE(SetEvent(go.get()));
    for (std::thread& waiter : waiters)
        waiter.join();

    // Verification
    EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](DWORD r) { return r == WAIT_OBJECT_0; }));
}

TEST(Thread, LiveThreadsHaveDistinctNonzeroIds)
{
    // Setup: threads that stay alive until all have reported their ids.
    constexpr int kThreads = 8;
    UniqueHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::vector<Routine> routines(kThreads, Routine {go.get(), nullptr, 0, 0});
    std::vector<UniqueHandle> threads;
    std::vector<DWORD> ids;

    // Exercise
    for (Routine& routine : routines) {
        DWORD id = 0;
        threads.emplace_back(CreateThread(nullptr, 0, RunRoutine, &routine, 0, &id));
        ASSERT_TRUE(threads.back());
        ids.push_back(id);
    }
    ids.push_back(GetCurrentThreadId());

    // Verification
    EXPECT_EQ(std::set<DWORD>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
    ASSERT_TRUE(SetEvent(go.get()));
    for (UniqueHandle& thread : threads)
        EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
}

}  // namespace

TEST(LaunchThread, RunsTheBodyOnANewThreadAndLetsGoOfItAfterwards)
{
    // Setup: an event the body signals, and a value the body holds.
    UniqueHandle ran(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(ran.get());
    auto held = std::make_shared<int>(0);
    std::atomic<DWORD> bodyThread {0};

    // Exercise.
    ASSERT_TRUE(platform::kernel::LaunchThread([held, &bodyThread, event = ran.get()] {
        bodyThread.store(GetCurrentThreadId());
        SetEvent(event);
    }));

    // Verification: the body ran elsewhere, and the thread destroys it once it has run.
    ASSERT_EQ(WaitForSingleObject(ran.get(), 5000), WAIT_OBJECT_0);
    EXPECT_NE(bodyThread.load(), GetCurrentThreadId());
    const DWORD deadline = GetTickCount() + 5000;
    while (held.use_count() > 1 && static_cast<LONG>(deadline - GetTickCount()) > 0)
        Sleep(1);
    EXPECT_EQ(held.use_count(), 1) << "the thread still holds its body";
}
