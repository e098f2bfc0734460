// VideoCapture created by ProgID on a V4L2 camera of the fake kernel: the card name in the list,
// format checks from the device's sizes, captures in YUYV and MJPEG with their frames whole and in
// order, and an unplug in the middle of a capture.
#include <chrono>

#include "camera_fixture.h"
#include "capture/fake_v4l2.h"
#include "capture/v4l2_camera.h"
#include "capture/virtual_camera.h"
#include "frame_check.h"

namespace framelynx::testing {
namespace {

using platform::capture::FakeV4l2;
using platform::capture::FakeV4l2Device;
using platform::capture::V4l2Camera;

// kCard is the name GetDriverName must give for index 0; kNode is the path the fake device is
// added under, and the one Streaming, Unplug and CallsAfterUnplug are asked about.
constexpr const char* kCard = "Fake USB Camera";
constexpr const char* kNode = "/dev/video0";

// The V4L2 camera at index 0, the six virtual cameras after it, as the default list has them.
class V4l2Object : public CameraTest {
protected:
    // The camera is built before the table is emptied, so a Create that fails leaves the earlier
    // drivers installed. A failing ASSERT here returns only from Install, not from the test that
    // called it.
    void Install(const FakeV4l2Device& device)
    {
        fake_->AddDevice(device);
        auto camera = V4l2Camera::Create(device.path, fake_);
        ASSERT_TRUE(camera);
        platform::capture::UninstallAllDrivers();
        ASSERT_TRUE(platform::capture::InstallDriver(0, camera));
        // One virtual camera per kind goes in after the camera, at indexes 1 and up; with six
        // kinds the list holds 7 entries, the count the first test expects.
        for (int kind = 0; kind < platform::capture::kCameraKindCount; ++kind)
            ASSERT_TRUE(platform::capture::InstallDriver(
                kind + 1, platform::capture::VirtualCamera::Create(static_cast<platform::capture::CameraKind>(kind))));
    }

    // Only the pixel format is chosen; no sizes are set, so the sizes the format checks see are
    // those a FakeV4l2Device has by default.
    static FakeV4l2Device Device(uint32_t pixelFormat)
    {
        FakeV4l2Device device;
        device.path = kNode;
        device.card = kCard;
        device.pixelFormats = {pixelFormat};
        return device;
    }

    void TearDown() override
    {
        // The driver table holds the camera and with it the device's descriptors and mappings, so
        // it must be reset before the fake can report both counts as 0.
        platform::capture::ResetDrivers();  // lets go of the camera: every descriptor closed
        EXPECT_EQ(fake_->OpenFiles(), 0);
        EXPECT_EQ(fake_->Mappings(), 0);
        CameraTest::TearDown();
    }

    std::shared_ptr<FakeV4l2> fake_ = std::make_shared<FakeV4l2>();
};

TEST_F(V4l2Object, ListsTheCardBeforeTheVirtualCamerasAndChecksItsSizes)
{
    Install(Device(V4L2_PIX_FMT_YUYV));
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);

    // 7 is the camera plus the six virtual cameras.
    LONG count = 0;
    EXPECT_EQ(capture->GetDriverCount(&count), S_OK);
    EXPECT_EQ(count, 7);
    BSTR name = nullptr;
    ASSERT_EQ(capture->GetDriverName(0, &name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Fake USB Camera");
    SysFreeString(name);

    struct Probe {
        LONG width, height;
        VARIANT_BOOL supported;
    };
    // IsFormatSupported ignores its rate argument, so only the width and height decide each
    // answer.
    for (Probe probe : {Probe {640, 480, VARIANT_TRUE}, Probe {320, 240, VARIANT_TRUE}, Probe {352, 288, VARIANT_FALSE},
                        Probe {1920, 1080, VARIANT_FALSE}}) {
        VARIANT_BOOL supported = 0;
        EXPECT_EQ(capture->IsFormatSupported(0, probe.width, probe.height, kRate, &supported), S_OK);
        EXPECT_EQ(supported, probe.supported) << probe.width << " x " << probe.height;
    }
}

TEST_F(V4l2Object, CapturesWholeFramesInOrderInYuyvAndMjpeg)
{
    for (uint32_t pixelFormat : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}) {
        SCOPED_TRACE(pixelFormat == V4L2_PIX_FMT_YUYV ? "YUYV" : "MJPEG");
        // A fresh fake per format keeps the open-file, mapping and streaming state of one round
        // out of the next; Install also empties the driver table first.
        fake_ = std::make_shared<FakeV4l2>();
        Install(Device(pixelFormat));
        RefPtr<IVideoCapture> capture = Create();
        ASSERT_TRUE(capture);
        // With events off, Start launches no event pump, so each read below takes the frame lock
        // itself.
        ASSERT_EQ(capture->put_eventEnabled(VARIANT_FALSE), S_OK);
        LONG result = -1;
        ASSERT_EQ(capture->Start(0, kWidth, kHeight, kRate, VARIANT_FALSE, &result), S_OK);
        ASSERT_EQ(result, 0);

        LONG index = 0;
        LONG time = 0;
        SAFEARRAY* image = nullptr;
        std::optional<uint32_t> last;
        // Each of the ten reads must give a whole frame whose first row stamp is greater than the
        // previous read's, so no frame comes twice or out of order.
        for (int read = 0; read < 10; ++read) {
            ASSERT_EQ(ReadFrame(capture.Get(), index, time, image), 0);
            ASSERT_TRUE(WholeFrame(image, kWidth, kHeight)) << "read " << read;
            const std::optional<uint32_t> stamp = RowStamps(image, kWidth, kHeight).front();
            if (last) {
                EXPECT_GT(*stamp, *last);
            }
            last = stamp;
        }
        SafeArrayDestroy(image);
        ASSERT_EQ(capture->Stop(&result), S_OK);
        EXPECT_EQ(result, 0);
        // Stop must also turn streaming off on the device node.
        EXPECT_FALSE(fake_->Streaming(kNode));
    }
}

TEST_F(V4l2Object, AnUnplugEndsTheCaptureAndTheObjectSeesItStop)
{
    Install(Device(V4L2_PIX_FMT_YUYV));
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    LONG result = -1;
    ASSERT_EQ(capture->Start(0, kWidth, kHeight, kRate, VARIANT_FALSE, &result), S_OK);
    ASSERT_EQ(result, 0);
    LONG index = 0;
    LONG time = 0;
    SAFEARRAY* image = nullptr;
    ASSERT_EQ(ReadFrame(capture.Get(), index, time, image), 0);

    // The time runs from just before the unplug until IsStarted first reports false, and is
    // recorded as a test property.
    const auto unplugged = std::chrono::steady_clock::now();
    fake_->Unplug(kNode);
    VARIANT_BOOL started = VARIANT_TRUE;
    ServeUntil(
        [&] {
            // `started` keeps the latest answer, so the check after the wait tells whether the run
            // stopped within kFrameWaitMs.
            EXPECT_EQ(capture->IsStarted(&started), S_OK);
            return started == VARIANT_FALSE;
        },
        kFrameWaitMs);

    EXPECT_EQ(started, VARIANT_FALSE);
    RecordProperty("StopAfterUnplugMs", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                             std::chrono::steady_clock::now() - unplugged)
                                                             .count()));
    EXPECT_EQ(fake_->Mappings(), 0);
    // At most one call may reach the unplugged node before the capture thread gives up on it.
    EXPECT_LE(fake_->CallsAfterUnplug(kNode), 1);
    // The device is gone: a new start fails like a driver that refuses (checked in the slow tests);
    // a stop answers at once.
    ASSERT_EQ(capture->Stop(&result), S_OK);
    SafeArrayDestroy(image);
}

}  // namespace
}  // namespace framelynx::testing
