// The event pump linked directly: its pacing rule, its interval, and a live pump calling a
// callback target in this apartment through the automation marshaller while the tick count
// crosses its 2^32 wrap (the tick bias is set so that the wrap comes a moment after start-up).
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "atl/atl.h"
#include "control/callback_target.h"
#include "control/event_pump.h"
#include "framelynx_host.h"

namespace {

// The wrap comes this long after the process started.
constexpr DWORD kWrapAfterMs = 1500;

// Runs before main, before anything reads the tick count: the bias puts the wrap kWrapAfterMs ahead.
const bool kTickBiasSet = [] {
    DWORD now = static_cast<DWORD>(GetTickCount64());
    ::setenv("FLX_TICK_BIAS", std::to_string(0u - now - kWrapAfterMs).c_str(), 1);
    return true;
}();

constinit platform::atl::Module testModule(std::span<platform::atl::ClassEntry> {});

// Set by a test: the next pump thread cannot be created, as when the system is out of threads.
std::atomic<bool> refuseNextThread {false};

bool LaunchThreadUnlessRefused(std::function<void()> body)
{
    if (refuseNextThread.exchange(false)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return platform::atl::LaunchModuleThread(std::move(body));
}

}  // namespace

platform::atl::Module& platform::atl::ThisModule()
{
    return testModule;
}

namespace framelynx::testing {
namespace {

TEST(PumpPacing, ACycleIsDueByTheUnsignedDifferenceAcrossTheWrap)
{
    struct Case {
        DWORD now, lastTick;
        int32_t interval;
        bool due;
    };
    for (Case c : {Case {100, 90, 16, false}, Case {106, 90, 16, true}, Case {5, 0xFFFFFFF8u, 16, false},
                   Case {8, 0xFFFFFFF8u, 16, true}, Case {0, 0xFFFFFFF0u, 16, true}, Case {90, 90, 0, true},
                   Case {0xFFFFFFFFu, 0, 500, true}, Case {499, 0, 500, false}})
        EXPECT_EQ(CycleDue(c.now, c.lastTick, c.interval), c.due) << c.now << " " << c.lastTick << " " << c.interval;
}

TEST(PumpPacing, TheIntervalIsHalfAFramePeriodTruncated)
{
    struct Case {
        int32_t rate, interval;
    };
    for (Case c : {Case {30, 16}, Case {25, 20}, Case {15, 33}, Case {10, 50}, Case {1, 500}, Case {500, 1},
                   Case {501, 0}, Case {1000, 0}})
        EXPECT_EQ(PumpIntervalMs(c.rate), c.interval) << c.rate;
}

class LivePump : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(Object<CallbackTarget>::New(target_), S_OK);
        target_->Attach([](void* self) { return static_cast<LivePump*>(self)->Called(); }, this);
    }
    void TearDown() override
    {
        pump_.End();
        target_->Attach(nullptr, nullptr);
        target_.Reset();
        // The pump thread releases its pointer through this apartment, then lets go of the module.
        EXPECT_TRUE(ServeUntil([] { return platform::atl::ThisModule().LockCount() == 0; }, 5000))
            << "the pump thread did not end";
        CoUninitialize();
    }

    static void RegisterTypeLibrary()
    {
        RefPtr<ITypeLib> library;
        ASSERT_EQ(LoadTypeLib(u"" FRAMELYNX_TLB, library.Put()), S_OK);
        ASSERT_EQ(RegisterTypeLib(library.Get(), u"" FRAMELYNX_TLB, nullptr), S_OK);
    }

    HRESULT Called()
    {
        // The start of the cycle that makes this call, as the pump recorded it.
        starts_.push_back(pump_.State()->lastTick.load());
        ticks_.push_back(GetTickCount());
        threads_.push_back(GetCurrentThreadId());
        if (starts_.size() == kLongCall)
            Sleep(3 * kInterval);  // a call longer than the interval: no cycles are made up for it
        return S_OK;
    }

    static constexpr int32_t kInterval = 16;
    static constexpr size_t kLongCall = 5;
    RefPtr<Object<CallbackTarget>> target_;
    EventPump pump_ {&LaunchThreadUnlessRefused};
    std::vector<DWORD> starts_;
    std::vector<DWORD> ticks_;
    std::vector<DWORD> threads_;
};

TEST_F(LivePump, AFailedMarshallingLeavesThePumpStartable)
{
    // IVideoCapture has no marshaller before its type library is registered.
    EXPECT_TRUE(FAILED(pump_.Begin(static_cast<IVideoCapture*>(target_.Get()), kInterval)));
    EXPECT_FALSE(pump_.Started());
    RegisterTypeLibrary();
    EXPECT_EQ(pump_.Begin(static_cast<IVideoCapture*>(target_.Get()), kInterval), S_OK);
    EXPECT_TRUE(pump_.Started());
    EXPECT_TRUE(ServeUntil([&] { return !starts_.empty(); }, 5000));
}

TEST_F(LivePump, AThreadThatCannotBeCreatedLeavesThePumpStartable)
{
    RegisterTypeLibrary();
    auto* target = static_cast<IVideoCapture*>(target_.Get());
    target->AddRef();
    const ULONG references = target->Release();

    refuseNextThread.store(true);
    EXPECT_EQ(pump_.Begin(target, kInterval), HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_FALSE(pump_.Started());
    // Nothing of the attempt stays: the marshalled export was taken back.
    target->AddRef();
    EXPECT_EQ(target->Release(), references);

    EXPECT_EQ(pump_.Begin(target, kInterval), S_OK);
    EXPECT_TRUE(pump_.Started());
    EXPECT_TRUE(ServeUntil([&] { return !starts_.empty(); }, 5000));
}

TEST_F(LivePump, CyclesStartAnIntervalApartAcrossTheWrapOnThisThread)
{
    RegisterTypeLibrary();
    ASSERT_EQ(pump_.Begin(static_cast<IVideoCapture*>(target_.Get()), kInterval), S_OK);
    std::shared_ptr<PumpState> state = pump_.State();
    // A second Begin changes nothing, not even the interval.
    ASSERT_EQ(pump_.Begin(static_cast<IVideoCapture*>(target_.Get()), 500), S_OK);
    EXPECT_EQ(pump_.State(), state);
    EXPECT_EQ(state->intervalMs, kInterval);

    // Serve until the tick count has wrapped and a few cycles followed.
    auto wrappedAt = [&]() -> size_t {
        for (size_t i = 1; i < ticks_.size(); ++i)
            if (ticks_[i] < ticks_[i - 1])
                return i;
        return 0;
    };
    ASSERT_TRUE(ServeUntil(
        [&] {
            size_t wrap = wrappedAt();
            return wrap != 0 && ticks_.size() >= wrap + 5;
        },
        kWrapAfterMs + 10000))
        << "calls: " << ticks_.size();

    for (DWORD thread : threads_)
        EXPECT_EQ(thread, GetCurrentThreadId());
    ASSERT_GT(starts_.size(), kLongCall);
    for (size_t i = 1; i < starts_.size(); ++i)
        EXPECT_GE(static_cast<DWORD>(starts_[i] - starts_[i - 1]), static_cast<DWORD>(kInterval))
            << "cycle " << i << " started " << starts_[i] << " after " << starts_[i - 1];
}

}  // namespace
}  // namespace framelynx::testing
