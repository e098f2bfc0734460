// Events: auto-reset and manual-reset, with several waiting threads.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel_test_util.h"

using kernel_test::UniqueHandle;

namespace {

constexpr int kWaiters = 3;

TEST(Event, AutoResetReleasesOneWaiterPerSet)
{
    // Setup: waiters that report each release through `progress`.
    UniqueHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    UniqueHandle progress(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    std::atomic<int> released {0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            ASSERT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
            released.fetch_add(1);
            SetEvent(progress.get());
        });
    }

    // Exercise and verification: each set lets exactly one more waiter through.
    for (int set = 1; set <= kWaiters; ++set) {
        ASSERT_TRUE(SetEvent(event.get()));
        ASSERT_EQ(WaitForSingleObject(progress.get(), INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(released.load(), set);
    }
    for (std::thread& waiter : waiters)
        waiter.join();
    // Had one set released two waiters, the last set would still be pending.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(released.load(), kWaiters);
}

TEST(Event, ManualResetReleasesAllWaitersAndStaysSignalledUntilReset)
{
    // Setup
    UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::vector<std::thread> waiters;
    std::atomic<int> released {0};
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&, i] {
            // A mix of bounded and unbounded waits, as the capture's readers make.
            while (WaitForSingleObject(event.get(), i % 2 ? 1 : INFINITE) == WAIT_TIMEOUT) {}
            released.fetch_add(1);
        });
    }

    // Exercise: one set.
    ASSERT_TRUE(SetEvent(event.get()));
    for (std::thread& waiter : waiters)
        waiter.join();

    // Verification
    EXPECT_EQ(released.load(), kWaiters);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(event.get()));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

struct InitialStateCase {
    BOOL manualReset;
    BOOL initialState;
    DWORD firstWait;
    DWORD secondWait;
};

class EventInitialState : public ::testing::TestWithParam<InitialStateCase> {};

TEST_P(EventInitialState, WaitsSeeTheInitialStateAndTheResetKind)
{
    // Setup
    const InitialStateCase& c = GetParam();
    UniqueHandle event(CreateEventA(nullptr, c.manualReset, c.initialState, nullptr));
    ASSERT_TRUE(event);

    // Exercise and verification: an auto-reset event is taken by the first satisfied wait.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), c.firstWait);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), c.secondWait);
}

INSTANTIATE_TEST_SUITE_P(Cases, EventInitialState,
                         ::testing::Values(InitialStateCase {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
                                           InitialStateCase {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
                                           InitialStateCase {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
                                           InitialStateCase {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0}));

TEST(Event, SetOfASignalledAutoResetEventIsNotCounted)
{
    // Setup
    UniqueHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));

    // Exercise: two sets with nobody waiting.
    ASSERT_TRUE(SetEvent(event.get()));
    ASSERT_TRUE(SetEvent(event.get()));

    // Verification: one wait is satisfied, the next is not.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(Event, InfiniteWaitEndsWhenAnotherThreadSets)
{
    // Setup
    UniqueHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] { result = WaitForSingleObject(event.get(), INFINITE); });

    // Exercise
    ASSERT_TRUE(SetEvent(event.get()));
    waiter.join();

    // Verification
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

}  // namespace
