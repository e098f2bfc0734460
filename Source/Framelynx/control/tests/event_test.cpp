// OnCapture as hosts receive it: two sinks on the apartment thread, frames read inside the event,
// one event for the frames stored between cycles, a failing first sink, sinks changed during a
// delivery, no event after Stop, and the host's last release ending everything; with the tick
// count crossing its 2^32 wrap a moment after each test process starts.
#include <cstdlib>
#include <string>

#include "camera_fixture.h"
#include "frame_check.h"

namespace {

// The tick count wraps this long after the process started, so the pump's pacing and the frame
// times cross the 2^32 wrap during each test. Set before main, before anything reads the count.
constexpr DWORD kWrapAfterMs = 400;
const bool kTickBiasSet = [] {
    DWORD now = static_cast<DWORD>(GetTickCount64());
    ::setenv("FLX_TICK_BIAS", std::to_string(0u - now - kWrapAfterMs).c_str(), 1);
    return true;
}();

}  // namespace

namespace framelynx::testing {
namespace {

constexpr DWORD kEventWaitMs = 5000;
// How long a test watches for events that must not come: many pump cycles at 30 frames per second.
constexpr DWORD kQuietWindowMs = 300;

class Events : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        capture_ = Create();
        ASSERT_TRUE(capture_);
        point_ = EventsPoint(capture_.Get());
        ASSERT_TRUE(point_);
    }
    void TearDown() override
    {
        LONG result = 1;
        if (capture_) {
            EXPECT_EQ(capture_->Stop(&result), S_OK);
        }
        point_.Reset();
        capture_.Reset();
        CameraTest::TearDown();
    }
    void StartCapture(LONG driver, LONG rate)
    {
        LONG result = 1;
        ASSERT_EQ(capture_->Start(driver, kWidth, kHeight, rate, VARIANT_TRUE, &result), S_OK);
        ASSERT_EQ(result, 0);
    }

    RefPtr<IVideoCapture> capture_;
    RefPtr<IConnectionPoint> point_;
};

TEST_F(Events, EveryCameraReachesTwoSinksOnTheApartmentThreadWithItsPicture)
{
    Connection first = Connect(point_.Get());
    Connection second = Connect(point_.Get());
    for (LONG driver = 0; driver < platform::capture::kCameraKindCount; ++driver) {
        SCOPED_TRACE(driver);
        // The first sink reads the frame inside the event, under the pump's hold of the frame lock.
        LONG index = 0;
        int whole = 0;
        int read = 0;
        first.sink->handler = [&] {
            LONG time = 0;
            LONG result = 1;
            SAFEARRAY* image = nullptr;
            EXPECT_EQ(capture_->GetCurrentArray(&index, &time, &image, &result), S_OK);
            if (result == 0) {
                ++read;
                whole += WholeFrame(image, kWidth, kHeight) ? 1 : 0;
            }
            SafeArrayDestroy(image);
        };
        int before = second.sink->calls;
        StartCapture(driver, kRate);
        ASSERT_TRUE(ServeUntil([&] { return read >= 3 && second.sink->calls >= before + 3; }, kEventWaitMs))
            << first.sink->calls << " " << second.sink->calls;
        EXPECT_EQ(whole, read);
        LONG result = 1;
        ASSERT_EQ(capture_->Stop(&result), S_OK);
        EXPECT_EQ(result, 0);
    }
    for (auto* sink : {first.sink.Get(), second.sink.Get()})
        for (DWORD thread : sink->threads)
            EXPECT_EQ(thread, GetCurrentThreadId());

    // After Stop no event fires, although the pump runs on.
    int calls = first.sink->calls;
    ServeUntil([] { return false; }, kQuietWindowMs);
    EXPECT_EQ(first.sink->calls, calls);
}

TEST_F(Events, ASecondStartKeepsTheFirstIntervalAndOneEventFoldsTheFramesBetweenCycles)
{
    // A first capture at 1 frame per second sets the pump's interval to 500 ms for good.
    Connection sink = Connect(point_.Get());
    StartCapture(0, 1);
    LONG result = 1;
    ASSERT_EQ(capture_->Stop(&result), S_OK);

    // At 30 frames per second many frames come between two cycles; each cycle fires one event,
    // and the frame count read in it has risen by several frames.
    std::vector<LONG> indexes;
    sink.sink->handler = [&] {
        LONG index = 0;
        LONG time = 0;
        SAFEARRAY* image = nullptr;
        EXPECT_EQ(capture_->GetCurrentArray(&index, &time, &image, &result), S_OK);
        SafeArrayDestroy(image);
        indexes.push_back(index);
    };
    StartCapture(0, kRate);
    ASSERT_TRUE(ServeUntil([&] { return indexes.size() >= 4; }, kEventWaitMs));
    for (size_t i = 2; i < indexes.size(); ++i)
        EXPECT_GE(indexes[i] - indexes[i - 1], 3) << "events " << i - 1 << " and " << i;
}

TEST_F(Events, AFailingFirstSinkKeepsTheSecondFromThisEventOnly)
{
    Connection first = Connect(point_.Get());
    Connection second = Connect(point_.Get());
    first.sink->result = E_FAIL;
    std::u16string description;
    first.sink->handler = [&] {
        if (first.sink->calls == 1)
            return;
        // The second event: the first one's failure is this thread's error information.
        RefPtr<IErrorInfo> info;
        if (GetErrorInfo(0, info.Put()) == S_OK && info) {
            BSTR text = nullptr;
            info->GetDescription(&text);
            description = text ? text : u"";
            SysFreeString(text);
        }
        first.sink->result = S_OK;
    };
    int firstCallsAtSecond = 0;
    second.sink->handler = [&] { firstCallsAtSecond = first.sink->calls; };
    StartCapture(0, kRate);
    ASSERT_TRUE(ServeUntil([&] { return second.sink->calls >= 1; }, kEventWaitMs));
    EXPECT_EQ(firstCallsAtSecond, 2);
    EXPECT_EQ(description, u"the sink refused the event");
}

TEST_F(Events, SinksChangedDuringADeliveryCountFromTheNextEvent)
{
    Connection first = Connect(point_.Get());
    Connection second = Connect(point_.Get());
    Connection third;
    int secondCallsAfterUnadvise = -1;
    first.sink->handler = [&] {
        if (first.sink->calls != 1)
            return;
        // Disconnect the second sink and connect a third one inside the first delivery.
        EXPECT_EQ(point_->Unadvise(second.cookie), S_OK);
        secondCallsAfterUnadvise = second.sink->calls;
        third = Connect(point_.Get());
    };
    StartCapture(0, kRate);
    ASSERT_TRUE(ServeUntil([&] { return third.sink && third.sink->calls >= 1; }, kEventWaitMs));
    EXPECT_EQ(second.sink->calls, 0) << "disconnected before its turn";
    EXPECT_EQ(secondCallsAfterUnadvise, 0);
    EXPECT_GE(first.sink->calls, 2) << "the third sink came from the next event on";
    EXPECT_EQ(third.cookie, 2u) << "the freed position is taken again";
}

TEST_F(Events, EventsSwitchedOffWhileIdleFireNothingAndReadsStillSucceed)
{
    Connection sink = Connect(point_.Get());
    ASSERT_EQ(capture_->put_eventEnabled(VARIANT_FALSE), S_OK);
    StartCapture(0, kRate);
    // Frames come and are read whole, taking the frame lock; no event is fired.
    LONG index = 0;
    LONG time = 0;
    SAFEARRAY* image = nullptr;
    int reads = 0;
    int whole = 0;
    ServeUntil(
        [&] {
            LONG result = 1;
            EXPECT_EQ(capture_->GetCurrentArray(&index, &time, &image, &result), S_OK);
            if (result == 0) {
                ++reads;
                whole += WholeFrame(image, kWidth, kHeight) ? 1 : 0;
            }
            return reads >= 5;
        },
        kEventWaitMs);
    SafeArrayDestroy(image);
    EXPECT_EQ(reads, 5);
    EXPECT_EQ(whole, reads);
    ServeUntil([] { return false; }, kQuietWindowMs);
    EXPECT_EQ(sink.sink->calls, 0);
}

TEST_F(Events, TheHostsLastReleaseEndsThePumpAndTheCapture)
{
    Connection sink = Connect(point_.Get());
    StartCapture(0, kRate);
    ASSERT_TRUE(ServeUntil([&] { return sink.sink->calls >= 1; }, kEventWaitMs));
    point_.Reset();
    capture_.Reset();
    // The object is gone, its capture stopped and its threads ended: the module may go.
    auto canUnloadNow = CanUnloadNow();
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_TRUE(ServeUntil([&] { return canUnloadNow() == S_OK; }, kEventWaitMs));
    int calls = sink.sink->calls;
    ServeUntil([] { return false; }, kQuietWindowMs);
    EXPECT_EQ(sink.sink->calls, calls);
}

}  // namespace
}  // namespace framelynx::testing
