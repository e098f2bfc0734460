// The cases that take the object's long waits: a driver that cannot be connected (the 10 s start
// wait), a capture thread that outlives its object (the teardown's 30 s stop wait), and a host
// that polls every 40 ms for 10 s with events enabled and a sink connected, which must never see
// a torn frame.
#include "camera_fixture.h"
#include "capture/fake_v4l2.h"
#include "capture/scripted_driver.h"
#include "capture/v4l2_camera.h"
#include "engine/capture_failure.h"
#include "frame_check.h"

namespace framelynx::testing {
namespace {

constexpr DWORD kPollMs = 40;
constexpr DWORD kPollingMs = 10000;
// Longest time a held driver keeps the capture thread: past the teardown's stop wait, so that a
// test that fails before it lets the thread go still ends.
constexpr DWORD kHoldLimitMs = 2 * 30000;

using SlowCases = CameraTest;

TEST_F(SlowCases, ADriverThatCannotBeConnectedFailsAfterTheStartWait)
{
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    LONG result = 0;
    ASSERT_EQ(capture->Start(kNoDriver, 352, 288, 15, VARIANT_TRUE, &result), S_OK);
    EXPECT_EQ(result, 1);
    // The capture thread's reason reaches the host.
    RefPtr<IVideoCaptureStatus> status;
    ASSERT_EQ(capture->QueryInterface(IID_IVideoCaptureStatus, status.PutVoid()), S_OK);
    LONG code = 0;
    EXPECT_EQ(status->get_lastFailureCode(&code), S_OK);
    EXPECT_EQ(code, static_cast<LONG>(CaptureFailure::NoDriver));
    VARIANT_BOOL started = VARIANT_TRUE;
    EXPECT_EQ(capture->IsStarted(&started), S_OK);
    EXPECT_EQ(started, VARIANT_FALSE);
    // The failed Start keeps its settings.
    LONG value = 0;
    EXPECT_EQ(capture->get_captureDriverNum(&value), S_OK);
    EXPECT_EQ(value, kNoDriver);
    EXPECT_EQ(capture->get_captureWidth(&value), S_OK);
    EXPECT_EQ(value, 352);
    EXPECT_EQ(capture->get_captureHeight(&value), S_OK);
    EXPECT_EQ(value, 288);
    EXPECT_EQ(capture->get_captureFramesRate(&value), S_OK);
    EXPECT_EQ(value, 15);
    // The next Start on a working driver succeeds.
    ASSERT_EQ(capture->Start(0, 320, 240, 30, VARIANT_TRUE, &result), S_OK);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(capture->Stop(&result), S_OK);
    EXPECT_EQ(result, 0);
}

TEST_F(SlowCases, ABusyV4l2CameraAndASizeItLacksFailStartAsARefusingDriverDoes)
{
    auto fake = std::make_shared<platform::capture::FakeV4l2>();
    platform::capture::FakeV4l2Device busy;
    busy.path = "/dev/video0";
    busy.busy = true;
    fake->AddDevice(busy);
    platform::capture::FakeV4l2Device sizes;
    sizes.path = "/dev/video1";
    sizes.exactSizesOnly = true;  // EINVAL for a size it does not list
    fake->AddDevice(sizes);
    ASSERT_TRUE(platform::capture::InstallDriver(0, platform::capture::V4l2Camera::Create("/dev/video0", fake)));
    ASSERT_TRUE(platform::capture::InstallDriver(1, platform::capture::V4l2Camera::Create("/dev/video1", fake)));
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    struct Case {
        LONG driver, width, height;
    };
    for (Case c : {Case {0, 640, 480}, Case {1, 352, 288}}) {
        SCOPED_TRACE(c.driver);
        LONG result = 0;

        ASSERT_EQ(capture->Start(c.driver, c.width, c.height, 30, VARIANT_FALSE, &result), S_OK);

        EXPECT_EQ(result, 1);
        VARIANT_BOOL started = VARIANT_TRUE;
        EXPECT_EQ(capture->IsStarted(&started), S_OK);
        EXPECT_EQ(started, VARIANT_FALSE);
    }
    platform::capture::ResetDrivers();
    EXPECT_EQ(fake->OpenFiles(), 0);
}

TEST_F(SlowCases, AStartAfterAStartThatTimedOutFirstEndsTheEarlierThread)
{
    // A driver that connects but never delivers: its capture thread outlives the start wait.
    auto silent = platform::capture::ScriptedDriver::OnCamera(platform::capture::CameraKind::Rgb24);
    ASSERT_TRUE(silent);
    auto script = silent->GetScript();
    script.neverDeliver = true;
    silent->SetScript(script);
    ASSERT_TRUE(platform::capture::InstallDriver(1, silent));
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    LONG result = 0;
    ASSERT_EQ(capture->Start(1, 320, 240, 30, VARIANT_TRUE, &result), S_OK);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(silent->GetCounters().disconnects, 0) << "the earlier thread still waits for its first frame";
    RefPtr<IVideoCaptureStatus> status;
    ASSERT_EQ(capture->QueryInterface(IID_IVideoCaptureStatus, status.PutVoid()), S_OK);
    LONG code = 0;
    EXPECT_EQ(status->get_lastFailureCode(&code), S_OK);
    EXPECT_EQ(code, static_cast<LONG>(CaptureFailure::NoFirstFrame));

    // The next Start ends that thread before it launches its own on the same settings.
    ASSERT_EQ(capture->Start(0, 320, 240, 30, VARIANT_TRUE, &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(silent->GetCounters().disconnects, 1);
    LONG index = 0;
    LONG time = 0;
    SAFEARRAY* image = nullptr;
    EXPECT_TRUE(ServeUntil(
        [&] {
            EXPECT_EQ(capture->GetCurrentArray(&index, &time, &image, &result), S_OK);
            return result == 0;
        },
        5000));
    EXPECT_TRUE(WholeFrame(image, 320, 240)) << "the new run's camera";
    SafeArrayDestroy(image);
    ASSERT_EQ(capture->Stop(&result), S_OK);
    EXPECT_EQ(result, 0);
}

TEST_F(SlowCases, ACaptureThreadThatOutlivesTheObjectKeepsItsSettingsAndTheModule)
{
    // A camera that delivers its first frame and then holds the capture thread inside the driver,
    // deaf to "stop", until the test lets it go.
    HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(held && release);
    auto stuck = platform::capture::ScriptedDriver::OnCamera(platform::capture::CameraKind::Rgb24);
    ASSERT_TRUE(stuck);
    auto script = stuck->GetScript();
    script.beforeFill = [held, release](uint32_t sequence) {
        if (sequence == 0)
            return;
        SetEvent(held);
        (void)WaitForSingleObject(release, kHoldLimitMs);
    };
    stuck->SetScript(script);
    ASSERT_TRUE(platform::capture::InstallDriver(1, stuck));

    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    auto canUnloadNow = CanUnloadNow();
    ASSERT_TRUE(canUnloadNow);
    // No pump: only the capture thread can keep the module.
    ASSERT_EQ(capture->put_eventEnabled(VARIANT_FALSE), S_OK);
    LONG result = 1;
    ASSERT_EQ(capture->Start(1, 320, 240, 30, VARIANT_FALSE, &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(WaitForSingleObject(held, 5000), WAIT_OBJECT_0) << "the driver was never asked for a second frame";

    // The last release tears the object down; its wait for the capture to stop runs out.
    capture.Reset();
    EXPECT_EQ(stuck->GetCounters().disconnects, 0) << "the capture thread still runs";
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "a capture thread of the module still runs";

    // Let go, the thread finds its settings, stops, disconnects and lets go of the module.
    SetEvent(release);
    EXPECT_TRUE(ServeUntil([&] { return canUnloadNow() == S_OK; }, 5000)) << "the capture thread did not end";
    EXPECT_EQ(stuck->GetCounters().disconnects, 1);
    script.beforeFill = nullptr;
    stuck->SetScript(script);
    CloseHandle(held);
    CloseHandle(release);
}

TEST_F(SlowCases, AHostPollingWithEventsEnabledNeverSeesATornFrame)
{
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    RefPtr<IConnectionPoint> point = EventsPoint(capture.Get());
    Connection sink = Connect(point.Get());
    LONG result = 1;
    ASSERT_EQ(capture->Start(0, 640, 480, 25, VARIANT_TRUE, &result), S_OK);
    ASSERT_EQ(result, 0);

    LONG index = 0;
    SAFEARRAY* image = nullptr;
    int reads = 0;
    int fresh = 0;
    int torn = 0;
    DWORD begin = GetTickCount();
    DWORD lastPoll = begin;
    ServeUntil(
        [&] {
            DWORD now = GetTickCount();
            if (static_cast<DWORD>(now - lastPoll) >= kPollMs) {
                lastPoll = now;
                LONG time = 0;
                EXPECT_EQ(capture->GetCurrentArray(&index, &time, &image, &result), S_OK);
                ++reads;
                if (result == 0) {
                    ++fresh;
                    torn += WholeFrame(image, 640, 480) ? 0 : 1;
                }
            }
            return static_cast<DWORD>(now - begin) >= kPollingMs;
        },
        kPollingMs + 5000);
    SafeArrayDestroy(image);
    EXPECT_EQ(torn, 0) << "of " << fresh << " fresh reads";
    EXPECT_GT(fresh, 0);
    EXPECT_GT(sink.sink->calls, 0);
    RecordProperty("reads", reads);
    RecordProperty("fresh", fresh);
    ASSERT_EQ(capture->Stop(&result), S_OK);
}

}  // namespace
}  // namespace framelynx::testing
