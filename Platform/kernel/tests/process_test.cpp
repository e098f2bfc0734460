// Named objects across real processes: abandonment by a dying owner, events between processes,
// dead waiters and holders, the prefix boundary, and the tick count bias.
//
// Each test drives the helper program kernel_test_child, which reports on its standard output how
// far it has got; the two sides meet only through those lines and kernel objects.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel_test_util.h"
#include "testing/child_process.h"

using kernel_test::UniqueHandle;
using platform::testing::ChildProcess;

namespace {

constexpr const char* kChild = "kernel_test_child";

std::unique_ptr<ChildProcess> StartChild(const std::vector<std::string>& arguments,
                                         const ChildProcess::Environment& environment = {})
{
    auto child = ChildProcess::Start(kChild, arguments, environment);
    EXPECT_TRUE(child) << "cannot start " << kChild;
    return child;
}

enum class Death { Killed, ExitsNormally };

class DyingOwner : public ::testing::TestWithParam<Death> {};

TEST_P(DyingOwner, LeavesTheMutexAbandonedToTheNextWaiter)
{
    // Setup: a child owns the parent's named mutex.
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, "mutex"));
    ASSERT_TRUE(mutex);
    auto child = StartChild({"hold-mutex", "mutex"});
    ASSERT_TRUE(child);
    ASSERT_EQ(child->ReadLine(), "owned 0");
    ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_TIMEOUT);

    // Exercise: the child ends without releasing it.
    if (GetParam() == Death::Killed)
        child->Kill();
    else
        child->CloseInput();
    child->Wait();

    // Verification: the parent gets it abandoned, then owns it like any mutex.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), INFINITE), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

INSTANTIATE_TEST_SUITE_P(Cases, DyingOwner, ::testing::Values(Death::Killed, Death::ExitsNormally));

TEST(Process, EventSetInTheParentReleasesAWaitingChild)
{
    // Setup
    UniqueHandle start(CreateEventA(nullptr, FALSE, FALSE, "start"));
    ASSERT_TRUE(start);
    auto child = StartChild({"wait-event", "start"});
    ASSERT_TRUE(child);
    ASSERT_EQ(child->ReadLine(), "ready");

    // Exercise
    ASSERT_TRUE(SetEvent(start.get()));

    // Verification: the child took the auto-reset event.
    EXPECT_EQ(child->ReadLine(), "result 0");
    EXPECT_EQ(child->Wait(), 0);
    EXPECT_EQ(WaitForSingleObject(start.get(), 0), WAIT_TIMEOUT);
}

TEST(Process, EventSetInAChildReleasesTheWaitingParent)
{
    // Setup
    UniqueHandle stop(CreateEventA(nullptr, FALSE, FALSE, "stop"));
    ASSERT_TRUE(stop);

    // Exercise: the child opens "stop" with EVENT_MODIFY_STATE only and sets it.
    auto child = StartChild({"set-event", "stop"});
    ASSERT_TRUE(child);

    // Verification
    EXPECT_EQ(WaitForSingleObject(stop.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(child->ReadLine(), "set");
    EXPECT_EQ(child->Wait(), 0);
}

TEST(Process, WaiterThatDiesDoesNotBreakTheEvent)
{
    // Setup: a child waits on the event and is killed while waiting.
    UniqueHandle event(CreateEventA(nullptr, FALSE, FALSE, "orphaned-wait"));
    ASSERT_TRUE(event);
    auto child = StartChild({"wait-event", "orphaned-wait"});
    ASSERT_TRUE(child);
    ASSERT_EQ(child->ReadLine(), "ready");
    child->Kill();
    child->Wait();

    // Exercise: a waiter in the parent, then a set.
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] { result = WaitForSingleObject(event.get(), INFINITE); });
    ASSERT_TRUE(SetEvent(event.get()));
    waiter.join();

    // Verification
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(Process, ObjectOfAKilledLastHolderDisappears)
{
    // Setup: a child creates an event and keeps its handle.
    auto child = StartChild({"create-event", "left-behind"});
    ASSERT_TRUE(child);
    ASSERT_EQ(child->ReadLine(), "created 0");
    UniqueHandle whileAlive(OpenEventA(SYNCHRONIZE, FALSE, "left-behind"));
    EXPECT_TRUE(whileAlive);
    whileAlive.reset();

    // Exercise: the child dies without closing it.
    child->Kill();
    child->Wait();

    // Verification: the name is free, and a creation starts afresh.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "left-behind"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    UniqueHandle recreated(CreateEventA(nullptr, FALSE, FALSE, "left-behind"));
    EXPECT_TRUE(recreated);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

// A platform prefix of its own for a child, removed afterwards.
class OtherPrefix {
public:
    OtherPrefix()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "flx-other-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~OtherPrefix()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(Process, ObjectsOfKilledHoldersInARemadePrefixAreReplaced)
{
    // Setup: a prefix directory that is removed and made again at the same path after each of
    // its processes was killed holding a named event, more often than a name has positions.
    OtherPrefix other;
    ASSERT_FALSE(other.Path().empty());
    ChildProcess::Environment environment {{"FLX_PREFIX", other.Path()}};
    std::vector<std::string> spacers;
    for (int round = 0; round < 6; ++round) {
        std::filesystem::remove_all(other.Path());
        // A directory in between takes the freed inode, so the prefix is a new directory.
        const std::string spacer = other.Path() + "-spacer-" + std::to_string(round);
        ASSERT_TRUE(std::filesystem::create_directory(spacer));
        spacers.push_back(spacer);
        ASSERT_TRUE(std::filesystem::create_directory(other.Path()));
        auto child = StartChild({"create-event", "left-behind"}, environment);
        ASSERT_TRUE(child);
        ASSERT_EQ(child->ReadLine(), "created 0") << "round " << round;
        child->Kill();
        child->Wait();
    }

    // Exercise: one more process in the remade prefix.
    auto child = StartChild({"create-event", "left-behind"}, environment);
    ASSERT_TRUE(child);
    std::string answer = child->ReadLine();
    child->CloseInput();
    child->Wait();

    // Verification: the name starts afresh.
    EXPECT_EQ(answer, "created 0");
    for (const std::string& spacer : spacers)
        std::filesystem::remove(spacer);
}

struct PrefixCase {
    const char* command;
    bool samePrefix;
    const char* answer;
};

class PrefixBoundary : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixBoundary, NamedObjectsAreSharedWithinOnePrefixOnly)
{
    // Setup: the parent's named objects, and a child in this prefix or another one.
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, "shared-mutex"));
    UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, "shared-event"));
    ASSERT_TRUE(mutex && event);
    OtherPrefix other;
    ASSERT_FALSE(other.Path().empty());
    ChildProcess::Environment environment;
    if (!GetParam().samePrefix)
        environment.emplace_back("FLX_PREFIX", other.Path());
    std::string command = GetParam().command;
    std::string name = command == "open-mutex" ? "shared-mutex" : "shared-event";

    // Exercise
    auto child = StartChild({command, name}, environment);
    ASSERT_TRUE(child);
    std::string answer = child->ReadLine();
    child->CloseInput();
    child->Wait();

    // Verification
    EXPECT_EQ(answer, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrefixBoundary,
                         ::testing::Values(PrefixCase {"open-mutex", true, "opened"},
                                           PrefixCase {"open-mutex", false, "error 2"},
                                           PrefixCase {"create-event", true, "created 183"},
                                           PrefixCase {"create-event", false, "created 0"}));

struct BiasCase {
    const char* setting;
    DWORD bias;
};

class TickBias : public ::testing::TestWithParam<BiasCase> {};

TEST_P(TickBias, IsAddedToTheChildsTickCount)
{
    // Exercise: the child reads GetTickCount between two GetTickCount64 readings.
    auto child = StartChild({"ticks"}, {{"FLX_TICK_BIAS", GetParam().setting}});
    ASSERT_TRUE(child);
    unsigned long long before = 0, after = 0;
    unsigned long ticks = 0;
    std::string line = child->ReadLine();
    ASSERT_EQ(std::sscanf(line.c_str(), "%llu %lu %llu", &before, &ticks, &after), 3) << line;
    EXPECT_EQ(child->Wait(), 0);

    // Verification: GetTickCount is the unbiased count plus the bias, modulo 2^32.
    DWORD unbiased = static_cast<DWORD>(ticks) - GetParam().bias;
    EXPECT_LE(static_cast<DWORD>(unbiased - static_cast<DWORD>(before)), after - before) << line;
}

INSTANTIATE_TEST_SUITE_P(Cases, TickBias,
                         ::testing::Values(BiasCase {"0xFFFFFF00", 0xFFFFFF00u}, BiasCase {"-1000", 0xFFFFFC18u},
                                           BiasCase {"8589934591", 0xFFFFFFFFu}, BiasCase {"nonsense", 0u}));

TEST(Process, TickCountWrapsAt2To32)
{
    // Setup and exercise: a child whose tick count is a little short of 2^32 when it starts waits
    // for the wrap. A child that starts too late for it says so, and the next try leaves more time.
    std::string line;
    for (ULONGLONG margin = 250; margin <= 64000; margin *= 4) {
        DWORD bias = 0u - static_cast<DWORD>(GetTickCount64() + margin);
        auto child = StartChild({"tick-wrap"}, {{"FLX_TICK_BIAS", std::to_string(bias)}});
        ASSERT_TRUE(child);
        line = child->ReadLine();
        EXPECT_EQ(child->Wait(), 0);
        if (line != "late")
            break;
    }

    // Verification: the count passed from just below 2^32 to just above 0, and the unsigned
    // difference across the wrap is the time that passed.
    unsigned long before = 0, after = 0;
    unsigned long long span = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "wrapped %lu %lu %llu", &before, &after, &span), 3) << line;
    EXPECT_GT(before, after);
    EXPECT_LE(static_cast<DWORD>(after - before), span);
}

}  // namespace
