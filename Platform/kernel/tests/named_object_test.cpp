// Named objects within one process: create/open results, names, lifetime, collisions.
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/object_namespace.h"
#include "kernel_test_util.h"

using kernel_test::UniqueHandle;

namespace {

// Where glibc keeps POSIX shared memory.
std::string ShmPath(const std::string& segmentName)
{
    return "/dev/shm" + segmentName;
}

constexpr DWORD kUntouched = 0xDEADBEEF;

struct NamingCase {
    const char* what;
    std::function<HANDLE()> call;
    bool succeeds;
    DWORD lastError;
};

class NamedObjectCalls : public ::testing::TestWithParam<NamingCase> {};

TEST_P(NamedObjectCalls, GiveThePlatformsHandleAndLastError)
{
    // Setup: a mutex called "m" and an event called "e".
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, "m"));
    UniqueHandle event(CreateEventA(nullptr, FALSE, FALSE, "e"));
    ASSERT_TRUE(mutex && event);

    // Exercise
    SetLastError(kUntouched);
    UniqueHandle result(GetParam().call());
    DWORD error = GetLastError();

    // Verification
    EXPECT_EQ(result != nullptr, GetParam().succeeds);
    EXPECT_EQ(error, GetParam().lastError);
}

const std::string kLongestName(MAX_PATH, 'n');
const std::string kTooLongName(MAX_PATH + 1, 'n');

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedObjectCalls,
    ::testing::Values(
        NamingCase {"new mutex", [] { return CreateMutexA(nullptr, FALSE, "m2"); }, true, ERROR_SUCCESS},
        NamingCase {"new event", [] { return CreateEventA(nullptr, FALSE, FALSE, "e2"); }, true, ERROR_SUCCESS},
        NamingCase {"existing mutex", [] { return CreateMutexA(nullptr, TRUE, "m"); }, true, ERROR_ALREADY_EXISTS},
        NamingCase {"existing event", [] { return CreateEventA(nullptr, TRUE, TRUE, "e"); }, true,
                    ERROR_ALREADY_EXISTS},
        NamingCase {"open mutex", [] { return OpenMutexA(SYNCHRONIZE, FALSE, "m"); }, true, kUntouched},
        NamingCase {"open event", [] { return OpenEventA(SYNCHRONIZE, FALSE, "e"); }, true, kUntouched},
        NamingCase {"open missing mutex", [] { return OpenMutexA(SYNCHRONIZE, FALSE, "x"); }, false,
                    ERROR_FILE_NOT_FOUND},
        NamingCase {"open missing event", [] { return OpenEventA(SYNCHRONIZE, FALSE, "x"); }, false,
                    ERROR_FILE_NOT_FOUND},
        NamingCase {"names are case-sensitive", [] { return OpenMutexA(SYNCHRONIZE, FALSE, "M"); }, false,
                    ERROR_FILE_NOT_FOUND},
        NamingCase {"create event on a mutex", [] { return CreateEventA(nullptr, FALSE, FALSE, "m"); }, false,
                    ERROR_INVALID_HANDLE},
        NamingCase {"create mutex on an event", [] { return CreateMutexA(nullptr, FALSE, "e"); }, false,
                    ERROR_INVALID_HANDLE},
        NamingCase {"open event on a mutex", [] { return OpenEventA(SYNCHRONIZE, FALSE, "m"); }, false,
                    ERROR_INVALID_HANDLE},
        NamingCase {"open mutex on an event", [] { return OpenMutexA(SYNCHRONIZE, FALSE, "e"); }, false,
                    ERROR_INVALID_HANDLE},
        NamingCase {"unnamed (empty name)", [] { return CreateEventA(nullptr, FALSE, FALSE, ""); }, true,
                    ERROR_SUCCESS},
        NamingCase {"open without a name", [] { return OpenMutexA(SYNCHRONIZE, FALSE, nullptr); }, false,
                    ERROR_INVALID_PARAMETER},
        NamingCase {"open an empty name", [] { return OpenEventA(SYNCHRONIZE, FALSE, ""); }, false,
                    ERROR_INVALID_PARAMETER},
        NamingCase {"odd characters", [] { return CreateMutexA(nullptr, FALSE, "a/b:c*d?é"); }, true, ERROR_SUCCESS},
        NamingCase {"longest name", [] { return CreateMutexA(nullptr, FALSE, kLongestName.c_str()); }, true,
                    ERROR_SUCCESS},
        NamingCase {"name too long", [] { return CreateMutexA(nullptr, FALSE, kTooLongName.c_str()); }, false,
                    ERROR_FILENAME_EXCED_RANGE},
        NamingCase {"backslash", [] { return CreateEventA(nullptr, FALSE, FALSE, "a\\b"); }, false,
                    ERROR_PATH_NOT_FOUND}),
    [](const ::testing::TestParamInfo<NamingCase>& info) { return "Case" + std::to_string(info.index); });

TEST(NamedObject, HandlesToOneNameReachOneObject)
{
    // Setup
    UniqueHandle first(CreateMutexA(nullptr, FALSE, "one-mutex"));
    UniqueHandle second(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "one-mutex"));
    UniqueHandle setter(CreateEventA(nullptr, FALSE, FALSE, "one-event"));
    UniqueHandle waiter(OpenEventA(SYNCHRONIZE, FALSE, "one-event"));
    ASSERT_TRUE(first && second && setter && waiter);

    // Exercise: own the mutex through one handle, recurse through the other; set through one
    // event handle.
    ASSERT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);
    ASSERT_TRUE(SetEvent(setter.get()));

    // Verification
    EXPECT_TRUE(ReleaseMutex(second.get()));
    EXPECT_TRUE(ReleaseMutex(first.get()));
    EXPECT_FALSE(ReleaseMutex(second.get()));
    EXPECT_EQ(WaitForSingleObject(waiter.get(), 0), WAIT_OBJECT_0);
}

TEST(NamedObject, UnnamedObjectsAreDistinct)
{
    // Setup
    UniqueHandle first(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle second(CreateEventA(nullptr, TRUE, FALSE, ""));

    // Exercise
    ASSERT_TRUE(SetEvent(first.get()));

    // Verification
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT);
}

TEST(NamedObject, DisappearsWithItsLastHandle)
{
    // Setup: two handles to an event created unsignalled.
    HANDLE created = CreateEventA(nullptr, TRUE, FALSE, "short-lived");
    HANDLE opened = OpenEventA(SYNCHRONIZE, FALSE, "short-lived");
    ASSERT_TRUE(created && opened);

    // Exercise and verification: it outlives its first handle, not its last.
    ASSERT_TRUE(CloseHandle(created));
    UniqueHandle reopened(OpenEventA(SYNCHRONIZE, FALSE, "short-lived"));
    EXPECT_TRUE(reopened);
    reopened.reset();
    ASSERT_TRUE(CloseHandle(opened));
    SetLastError(kUntouched);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "short-lived"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // A new creation starts afresh: its own initial state counts.
    UniqueHandle recreated(CreateEventA(nullptr, TRUE, TRUE, "short-lived"));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(recreated.get(), 0), WAIT_OBJECT_0);
}

TEST(NamedObject, MutexClosedWhileOwnedGoesAwayWhenItsOwnerEnds)
{
    // Setup and exercise: a thread creates a named mutex owning it, closes its only handle and
    // ends.
    BOOL closed = FALSE;
    std::thread([&] {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, "closed-while-owned");
        closed = mutex && CloseHandle(mutex);
    }).join();

    // Verification: nothing refers to the mutex any more.
    EXPECT_TRUE(closed);
    SetLastError(kUntouched);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "closed-while-owned"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(NamedObject, HashCollisionNeverMergesTwoNames)
{
    // Setup: a real segment of the event "resident" also appears where the name "newcomer" looks
    // first, as if both names hashed alike.
    UniqueHandle resident(CreateEventA(nullptr, TRUE, FALSE, "resident"));
    ASSERT_TRUE(resident);
    std::string residentPath = ShmPath(platform::kernel::SegmentNameForTesting("resident", 0));
    std::string plantedName = platform::kernel::SegmentNameForTesting("newcomer", 0);
    ASSERT_EQ(::link(residentPath.c_str(), ShmPath(plantedName).c_str()), 0);

    // Exercise
    UniqueHandle newcomer(CreateMutexA(nullptr, FALSE, "newcomer"));
    DWORD createError = GetLastError();
    HANDLE openedAsEvent = OpenEventA(SYNCHRONIZE, FALSE, "newcomer");
    DWORD openError = GetLastError();

    // Verification: "newcomer" is a new mutex of its own, and "resident" is untouched.
    EXPECT_TRUE(newcomer);
    EXPECT_EQ(createError, ERROR_SUCCESS);
    EXPECT_EQ(openedAsEvent, nullptr);
    EXPECT_EQ(openError, ERROR_INVALID_HANDLE);
    UniqueHandle residentAgain(OpenEventA(SYNCHRONIZE, FALSE, "resident"));
    ASSERT_TRUE(SetEvent(resident.get()));
    EXPECT_EQ(WaitForSingleObject(residentAgain.get(), 0), WAIT_OBJECT_0);

    ::shm_unlink(plantedName.c_str());
}

TEST(NamedObject, SegmentLeftHalfMadeIsReplaced)
{
    // Setup: an empty segment, as a creator that died before sizing it leaves behind.
    std::string segmentName = platform::kernel::SegmentNameForTesting("half-made", 0);
    int fd = ::shm_open(segmentName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    // Exercise
    UniqueHandle event(CreateEventA(nullptr, FALSE, TRUE, "half-made"));
    DWORD error = GetLastError();

    // Verification: a fresh event took the leftover's place.
    ASSERT_TRUE(event);
    EXPECT_EQ(error, ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    struct stat info {};
    ASSERT_EQ(::stat(ShmPath(segmentName).c_str(), &info), 0);
    EXPECT_GT(info.st_size, 0);
}

}  // namespace
