// Time-outs, the tick count, Sleep and the per-thread last error.
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/tick_count.h"
#include "kernel_test_util.h"

using kernel_test::UniqueHandle;

namespace {

// Each case pairs a bias text with its expected parse; std::nullopt means the text is rejected.
struct BiasCase {
    std::string_view text;
    std::optional<DWORD> bias;
};

class TickBiasText : public ::testing::TestWithParam<BiasCase> {};

TEST_P(TickBiasText, IsReadModulo2To32)
{
    EXPECT_EQ(platform::kernel::ParseTickBias(GetParam().text), GetParam().bias) << GetParam().text;
}

// Decimal values wrap modulo 2^32 (4294967297 gives 1), a leading minus wraps too (-1 gives
// 0xFFFFFFFF), and a 0x or 0X prefix reads hex. An empty text, a bare prefix, trailing characters,
// negative hex and a leading space are all rejected.
INSTANTIATE_TEST_SUITE_P(Cases, TickBiasText,
                         ::testing::Values(BiasCase {"0", 0u}, BiasCase {"4294967000", 4294967000u},
                                           BiasCase {"4294967296", 0u}, BiasCase {"4294967297", 1u},
                                           BiasCase {"-1", 0xFFFFFFFFu}, BiasCase {"0xFFFFFF00", 0xFFFFFF00u},
                                           BiasCase {"0x1fffffffe", 0xFFFFFFFEu}, BiasCase {"0X10", 16u},
                                           BiasCase {"", std::nullopt}, BiasCase {"0x", std::nullopt},
                                           BiasCase {"12ms", std::nullopt}, BiasCase {"-0x10", std::nullopt},
                                           BiasCase {" 5", std::nullopt}));

TEST(Time, TickCountIsTheBootClockPlusTheBias)
{
    // Setup: the bias this process runs with (normally none).
    const char* setting = std::getenv("FLX_TICK_BIAS");
    // An unset or unparsable setting counts as no bias.
    DWORD bias = setting ? platform::kernel::ParseTickBias(setting).value_or(0) : 0;

    // Exercise
    ULONGLONG before = GetTickCount64();
    DWORD ticks = GetTickCount();
    ULONGLONG after = GetTickCount64();

    // Verification: the 32-bit count lies between the two 64-bit readings.
    EXPECT_LE(before, after);
    // The subtraction wraps in DWORD, so a count that crossed 2^32 still gives a small offset:
    // ticks minus bias of 2 against a before whose low 32 bits are 0xFFFFFFFE gives 4, not about
    // four billion.
    EXPECT_LE(static_cast<DWORD>(ticks - bias - static_cast<DWORD>(before)), after - before);
}

TEST(Time, BoundedWaitTimesOutNoEarlierThanAsked)
{
    // Setup
    UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    constexpr DWORD kTimeout = 30;

    // Exercise
    ULONGLONG start = GetTickCount64();
    DWORD result = WaitForSingleObject(event.get(), kTimeout);
    ULONGLONG elapsed = GetTickCount64() - start;

    // Verification: milliseconds are truncated, so one may be lost at each end of the reading.
    EXPECT_EQ(result, WAIT_TIMEOUT);
    // The added millisecond allows for truncation, so a measured 29 still passes for a 30 ms
    // time-out.
    EXPECT_GE(elapsed + 1, kTimeout);
}

TEST(Time, SleepReturnsAfterItsTime)
{
    // Exercise
    Sleep(0);
    ULONGLONG start = GetTickCount64();
    Sleep(5);
    ULONGLONG elapsed = GetTickCount64() - start;

    // Verification
    EXPECT_GE(elapsed + 1, 5u);
}

TEST(Time, LastErrorBelongsToEachThread)
{
    // Setup
    SetLastError(ERROR_ACCESS_DENIED);

    // Exercise
    DWORD seenByOther = 1;
    std::thread([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_NOT_OWNER);
    }).join();

    // Verification
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
