// Mutexes: ownership, recursion, abandonment by a thread that ends, exclusion between threads.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel_test_util.h"

using kernel_test::UniqueHandle;

namespace {

// Runs `body` on another thread and waits for it to end.
template <class F>
void OnOtherThread(F body)
{
    std::thread thread(body);
    thread.join();
}

DWORD WaitOnOtherThread(HANDLE handle, DWORD milliseconds)
{
    DWORD result = WAIT_FAILED;
    OnOtherThread([&] {
        result = WaitForSingleObject(handle, milliseconds);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
            ReleaseMutex(handle);
    });
    return result;
}

TEST(Mutex, OwnerMayWaitRepeatedlyAndReleasesLevelByLevel)
{
    // Setup
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    ASSERT_TRUE(mutex);

    // Exercise: three levels of ownership.
    for (int level = 0; level < 3; ++level)
        ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);

    // Verification: held until the third release, and a fourth release is refused.
    for (int level = 0; level < 3; ++level) {
        EXPECT_EQ(WaitOnOtherThread(mutex.get(), 0), WAIT_TIMEOUT) << "level " << level;
        EXPECT_TRUE(ReleaseMutex(mutex.get()));
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    EXPECT_EQ(WaitOnOtherThread(mutex.get(), 0), WAIT_OBJECT_0);
}

TEST(Mutex, OnlyTheOwnerMayRelease)
{
    // Setup
    UniqueHandle mutex(CreateMutexA(nullptr, TRUE, nullptr));
    ASSERT_TRUE(mutex);

    // Exercise
    BOOL released = TRUE;
    DWORD error = 0;
    OnOtherThread([&] {
        released = ReleaseMutex(mutex.get());
        error = GetLastError();
    });

    // Verification: the creator still owns it.
    EXPECT_FALSE(released);
    EXPECT_EQ(error, ERROR_NOT_OWNER);
    EXPECT_EQ(WaitOnOtherThread(mutex.get(), 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Mutex, InitialOwnershipGoesToTheCreatorOfAFreshMutexOnly)
{
    // Setup: this thread creates the mutex owning it.
    UniqueHandle created(CreateMutexA(nullptr, TRUE, "initial-owner"));
    ASSERT_TRUE(created);
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);

    // Exercise: another thread "creates" it again asking for ownership.
    DWORD existedError = 0;
    DWORD secondRelease = TRUE;
    DWORD secondWait = WAIT_FAILED;
    OnOtherThread([&] {
        UniqueHandle again(CreateMutexA(nullptr, TRUE, "initial-owner"));
        existedError = GetLastError();
        secondRelease = ReleaseMutex(again.get());
        secondWait = WaitForSingleObject(again.get(), 0);
    });

    // Verification: the existing mutex was opened, not taken.
    EXPECT_EQ(existedError, ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(secondRelease);
    EXPECT_EQ(secondWait, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(created.get()));
}

enum class EndingThread { MadeByCreateThread, OtherThread };

struct AbandonCase {
    const char* name;  // null: an unnamed mutex
    EndingThread thread;
};

class MutexAbandonment : public ::testing::TestWithParam<AbandonCase> {};

DWORD WINAPI TakeAndEnd(LPVOID mutex)
{
    return WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE);
}

TEST_P(MutexAbandonment, ThreadEndingAsOwnerAbandonsTheMutexToTheNextWaiter)
{
    // Setup
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, GetParam().name));
    ASSERT_TRUE(mutex);

    // Exercise: a thread takes the mutex and ends without releasing it.
    if (GetParam().thread == EndingThread::MadeByCreateThread) {
        UniqueHandle thread(CreateThread(nullptr, 0, TakeAndEnd, mutex.get(), 0, nullptr));
        ASSERT_TRUE(thread);
        ASSERT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
        DWORD taken = WAIT_FAILED;
        ASSERT_TRUE(GetExitCodeThread(thread.get(), &taken));
        ASSERT_EQ(taken, WAIT_OBJECT_0);
    } else {
        OnOtherThread([&] { ASSERT_EQ(WaitForSingleObject(mutex.get(), INFINITE), WAIT_OBJECT_0); });
    }

    // Verification: this thread gets it abandoned and then owns it; the next wait is ordinary.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_ABANDONED);
    EXPECT_EQ(WaitOnOtherThread(mutex.get(), 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

INSTANTIATE_TEST_SUITE_P(Cases, MutexAbandonment,
                         ::testing::Values(AbandonCase {nullptr, EndingThread::MadeByCreateThread},
                                           AbandonCase {nullptr, EndingThread::OtherThread},
                                           AbandonCase {"abandoned", EndingThread::MadeByCreateThread},
                                           AbandonCase {"abandoned", EndingThread::OtherThread}));

TEST(Mutex, WaitsOfEveryKindExcludeEachOther)
{
    // Setup: threads increment a plain counter under the mutex, each with another kind of wait
    // (the capture thread's short bounded wait, an immediate poll, and INFINITE), through handles
    // of their own to one named mutex.
    constexpr int kRounds = 2000;
    const DWORD timeouts[] = {10, 0, INFINITE, 10};
    UniqueHandle creator(CreateMutexA(nullptr, FALSE, "frame-lock"));
    ASSERT_TRUE(creator);
    long counter = 0;

    // Exercise
    std::vector<std::thread> threads;
    for (DWORD timeout : timeouts) {
        threads.emplace_back([&counter, timeout] {
            UniqueHandle mutex(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "frame-lock"));
            for (int round = 0; round < kRounds;) {
                DWORD result = WaitForSingleObject(mutex.get(), timeout);
                if (result == WAIT_TIMEOUT)
                    continue;
                ASSERT_EQ(result, WAIT_OBJECT_0);
                ++counter;
                ++round;
                ASSERT_TRUE(ReleaseMutex(mutex.get()));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Verification
    EXPECT_EQ(counter, kRounds * static_cast<long>(std::size(timeouts)));
}

TEST(Mutex, WaitOnAMutexOwnedElsewhereTimesOutUntilItIsReleased)
{
    // Setup: another thread owns the mutex until told to release it.
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    UniqueHandle owned(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::thread owner([&] {
        WaitForSingleObject(mutex.get(), INFINITE);
        SetEvent(owned.get());
        WaitForSingleObject(release.get(), INFINITE);
        ReleaseMutex(mutex.get());
    });
    ASSERT_EQ(WaitForSingleObject(owned.get(), INFINITE), WAIT_OBJECT_0);

    // Exercise and verification
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 20), WAIT_TIMEOUT);
    SetEvent(release.get());
    EXPECT_EQ(WaitForSingleObject(mutex.get(), INFINITE), WAIT_OBJECT_0);
    owner.join();
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

}  // namespace
