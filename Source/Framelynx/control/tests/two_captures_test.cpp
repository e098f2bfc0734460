// Two VideoCapture objects capturing at the same time in one process, each on a thread and in an
// apartment of its own: neither's start or stop is answered by the other's capture, a Start that
// fails beside a running capture reports failure, and both store their own frames throughout.
#include <barrier>
#include <thread>

#include "camera_fixture.h"
#include "frame_check.h"

namespace framelynx::testing {
namespace {

class TwoCaptures : public CameraTest {
protected:
    // Runs `body` with a new object on a thread of its own, in a single-threaded apartment.
    static std::thread OnOwnThread(std::function<void(IVideoCapture*)> body)
    {
        return std::thread([body = std::move(body)] {
            ASSERT_EQ(CoInitialize(nullptr), S_OK);
            {
                RefPtr<IVideoCapture> capture = Create();
                ASSERT_TRUE(capture);
                body(capture.Get());
            }
            CoUninitialize();
        });
    }
};

TEST_F(TwoCaptures, StartsAtTheSameTimeEachGetTheirOwnAnswer)
{
    // A good camera and a driver that is missing, started together: the good one's first frame
    // must not end the other's wait.
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::barrier together(2);
        LONG good = -1;
        LONG missing = -1;
        VARIANT_BOOL missingStarted = VARIANT_TRUE;
        std::thread goodThread = OnOwnThread([&](IVideoCapture* capture) {
            together.arrive_and_wait();
            EXPECT_EQ(capture->Start(0, 320, 240, kRate, VARIANT_FALSE, &good), S_OK);
            LONG stopped = -1;
            EXPECT_EQ(capture->Stop(&stopped), S_OK);
        });
        std::thread missingThread = OnOwnThread([&](IVideoCapture* capture) {
            together.arrive_and_wait();
            EXPECT_EQ(capture->Start(kNoDriver, 320, 240, kRate, VARIANT_FALSE, &missing), S_OK);
            EXPECT_EQ(capture->IsStarted(&missingStarted), S_OK);
        });
        goodThread.join();
        missingThread.join();

        EXPECT_EQ(good, 0);
        EXPECT_EQ(missing, 1);
        EXPECT_EQ(missingStarted, VARIANT_FALSE);
    }
}

TEST_F(TwoCaptures, OneStopsWhileTheOtherGoesOnWithItsOwnFrames)
{
    // Two cameras at two sizes, so that each frame shows whose it is.
    RefPtr<IVideoCapture> first = Create();
    RefPtr<IVideoCapture> second = Create();
    ASSERT_TRUE(first && second);
    LONG result = -1;
    ASSERT_EQ(first->Start(0, 320, 240, kRate, VARIANT_FALSE, &result), S_OK);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(second->Start(4, kWidth, kHeight, kRate, VARIANT_FALSE, &result), S_OK);
    ASSERT_EQ(result, 0);
    LONG firstIndex = 0, secondIndex = 0, time = 0;
    SAFEARRAY* firstImage = nullptr;
    SAFEARRAY* secondImage = nullptr;
    ASSERT_EQ(ReadFrame(first.Get(), firstIndex, time, firstImage), 0);
    ASSERT_EQ(ReadFrame(second.Get(), secondIndex, time, secondImage), 0);
    EXPECT_TRUE(WholeFrame(firstImage, 320, 240));
    EXPECT_TRUE(WholeFrame(secondImage, kWidth, kHeight));

    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(first->Stop(&result), S_OK);
        EXPECT_EQ(result, 0);
        VARIANT_BOOL started = VARIANT_TRUE;
        EXPECT_EQ(first->IsStarted(&started), S_OK);
        EXPECT_EQ(started, VARIANT_FALSE);  // its own stop, not the other's, ended the wait
        EXPECT_EQ(second->IsStarted(&started), S_OK);
        EXPECT_EQ(started, VARIANT_TRUE);
        const LONG before = secondIndex;
        ASSERT_EQ(ReadFrame(second.Get(), secondIndex, time, secondImage), 0);
        EXPECT_GT(secondIndex, before);
        EXPECT_TRUE(WholeFrame(secondImage, kWidth, kHeight));
        ASSERT_EQ(first->Start(0, 320, 240, kRate, VARIANT_FALSE, &result), S_OK);
        ASSERT_EQ(result, 0);
    }
    ASSERT_EQ(first->Stop(&result), S_OK);
    ASSERT_EQ(second->Stop(&result), S_OK);
    SafeArrayDestroy(firstImage);
    SafeArrayDestroy(secondImage);
}

TEST_F(TwoCaptures, ASlowOnCaptureHandlerOfOneObjectCostsTheOtherNoFrames)
{
    // The first object's pump holds its frame lock through each OnCapture delivery, which takes
    // 25 ms of the host's work here; the second object's capture thread must never wait for it.
    constexpr DWORD kHandlerWorkMs = 25;
    constexpr LONG kFramesToWatch = 60;
    RefPtr<IVideoCapture> slow = Create();
    RefPtr<IVideoCapture> other = Create();
    ASSERT_TRUE(slow && other);
    RefPtr<IConnectionPoint> point = EventsPoint(slow.Get());
    Connection connection = Connect(point.Get());
    connection.sink->handler = [] { Sleep(kHandlerWorkMs); };
    ASSERT_EQ(other->put_eventEnabled(VARIANT_FALSE), S_OK);
    LONG result = -1;
    ASSERT_EQ(slow->Start(0, 320, 240, kRate, VARIANT_FALSE, &result), S_OK);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(other->Start(4, 320, 240, kRate, VARIANT_FALSE, &result), S_OK);
    ASSERT_EQ(result, 0);
    RefPtr<IVideoCaptureStatus> status;
    ASSERT_EQ(other->QueryInterface(IID_IVideoCaptureStatus, status.PutVoid()), S_OK);

    LONG captured = 0;
    ServeUntil(
        [&] {
            EXPECT_EQ(status->get_framesCaptured(&captured), S_OK);
            return captured >= kFramesToWatch;
        },
        kFrameWaitMs * 4);

    EXPECT_GE(captured, kFramesToWatch);
    EXPECT_GT(connection.sink->calls, 0);
    LONG lockBusy = -1;
    EXPECT_EQ(status->get_framesDroppedLockBusy(&lockBusy), S_OK);
    EXPECT_EQ(lockBusy, 0);
    ASSERT_EQ(other->Stop(&result), S_OK);
    ASSERT_EQ(slow->Stop(&result), S_OK);
    EXPECT_EQ(point->Unadvise(connection.cookie), S_OK);
}

}  // namespace
}  // namespace framelynx::testing
