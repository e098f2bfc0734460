// V4L2 cameras through the system-call seam, against the fake kernel (and against a real
// /dev/video* where one is present): description, the driver list, the format mapping, format and
// rate changes, streaming with the newest frame handed on, dropped frames, a busy device and a
// device unplugged in the middle of a capture.
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/driver_table.h"
#include "capture/fake_v4l2.h"
#include "capture/frame_stamp.h"
#include "capture/v4l2_camera.h"
#include "capture/virtual_camera.h"

namespace platform::capture {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(5);
constexpr const char* kNode = "/dev/video0";

struct Capture {
    BITMAPINFOHEADER header {};
    FormatBlock block;
    std::vector<uint8_t> frame;
    size_t used = 0;
};

// Connects to a fake camera described by `device` and captures from it.
class V4l2CameraTest : public testing::Test {
protected:
    std::shared_ptr<V4l2Camera> Open(const FakeV4l2Device& device = {})
    {
        fake_->AddDevice(device);
        auto camera = V4l2Camera::Create(device.path, fake_);
        EXPECT_TRUE(camera);
        return camera;
    }

    // Asks for frames until one is delivered or the deadline passes; its first row's stamp.
    static std::optional<uint32_t> NextFrame(V4l2Camera& camera, uint32_t& sequence, Capture& capture)
    {
        capture.block = camera.Format();
        std::memcpy(&capture.header, capture.block.data(), sizeof(capture.header));
        capture.frame.assign(camera.FrameSize(), 0);
        for (const auto end = Clock::now() + kDeadline; Clock::now() < end;) {
            const FillResult result = camera.FillFrame(sequence++, capture.frame.data(), capture.frame.size());
            if (result.status == FillStatus::Failed)
                return std::nullopt;
            if (result.status == FillStatus::Delivered) {
                capture.used = result.bytesUsed;
                return ReadFrameStamp(*reinterpret_cast<const BITMAPINFO*>(capture.block.data()), capture.frame.data(),
                                      capture.used, 0);
            }
        }
        return std::nullopt;
    }

    static bool SetSize(V4l2Camera& camera, LONG width, LONG height)
    {
        FormatBlock block = camera.Format();
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
        header->biWidth = width;
        header->biHeight = height;
        header->biSizeImage = 0;
        return camera.SetFormat(reinterpret_cast<const BITMAPINFO*>(block.data()), block.size());
    }

    void TearDown() override
    {
        // Every descriptor and mapping went back to the kernel.
        EXPECT_EQ(fake_->OpenFiles(), 0);
        EXPECT_EQ(fake_->Mappings(), 0);
    }

    std::shared_ptr<FakeV4l2> fake_ = std::make_shared<FakeV4l2>();
};

TEST_F(V4l2CameraTest, DescribesItselfByCardAndDriverAndRefusesOtherNodes)
{
    FakeV4l2Device metadata;
    metadata.path = "/dev/video1";
    metadata.capture = false;
    fake_->AddDevice(metadata);
    FakeV4l2Device device;
    device.card = "Integrated Webcam: HD";
    device.driver = "uvcvideo";
    device.version = (6u << 16) | (1u << 8) | 55u;
    auto camera = Open(device);
    ASSERT_TRUE(camera);

    EXPECT_EQ(camera->Name(), "Integrated Webcam: HD");
    EXPECT_EQ(camera->Version(), "uvcvideo 6.1.55");
    EXPECT_FALSE(V4l2Camera::Create("/dev/video1", fake_));
    EXPECT_FALSE(V4l2Camera::Create("/dev/video7", fake_));
    EXPECT_EQ(V4l2CaptureNodes(*fake_), std::vector<std::string> {kNode});
}

TEST(V4l2DriverList, CamerasComeBeforeTheVirtualOnesAndWhereTheSettingSaysSo)
{
    const std::vector<std::string> two {"/dev/video0", "/dev/video2"};
    struct Case {
        std::optional<std::string> setting;
        std::vector<std::string> cameras;
        std::vector<std::string> expected;  // per index: a node, a camera name, or ""
        size_t problems;
    };
    const Case cases[] = {
        {std::nullopt,
         two,
         {"/dev/video0", "/dev/video2", "rgb24", "rgb555", "rgb32", "pal8", "yuy2", "mjpeg", "", ""},
         0},
        {std::nullopt, {}, {"rgb24", "rgb555", "rgb32", "pal8", "yuy2", "mjpeg", "", "", "", ""}, 0},
        {"v4l2", two, {"/dev/video0", "/dev/video2", "", "", "", "", "", "", "", ""}, 0},
        {"mjpeg, v4l2, rgb24", {}, {"mjpeg", "rgb24", "", "", "", "", "", "", "", ""}, 0},
        {"v4l2:/dev/video5,-,yuy2", {}, {"/dev/video5", "", "yuy2", "", "", "", "", "", "", ""}, 0},
        {"rgb24,rgb24,rgb24,rgb24,rgb24,rgb24,rgb24,rgb24,rgb24,v4l2",
         two,
         {"rgb24", "rgb24", "rgb24", "rgb24", "rgb24", "rgb24", "rgb24", "rgb24", "rgb24", "/dev/video0"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.value_or("(not set)") + " with " + std::to_string(c.cameras.size()) + " cameras");

        const DriverList list = ParseDriverList(c.setting, c.cameras);

        for (size_t i = 0; i < c.expected.size(); ++i) {
            const std::string got = !list.nodes[i].empty() ? list.nodes[i]
                                    : list.cameras[i]      ? std::string(CameraKindName(*list.cameras[i]))
                                                           : std::string();
            EXPECT_EQ(got, c.expected[i]) << "index " << i;
        }
        EXPECT_EQ(list.problems.size(), c.problems);
    }
}

TEST_F(V4l2CameraTest, OffersTheDevicesFormatInThePlatformsTerms)
{
    struct Case {
        uint32_t pixelFormat;
        DWORD compression;
        WORD bitCount;
        DWORD sizeImage;
    };
    const Case cases[] = {
        {V4L2_PIX_FMT_YUYV, kFourccYuy2, 16, 640 * 480 * 2},
        {V4L2_PIX_FMT_MJPEG, kFourccMjpg, 24, 640 * 480 * 2},
        {V4L2_PIX_FMT_RGB24, BI_RGB, 24, 640 * 480 * 3},
        {V4L2_PIX_FMT_BGR24, BI_RGB, 24, 640 * 480 * 3},
        // A format the service does not take: the device is switched to the first it does.
        {V4L2_PIX_FMT_NV12, kFourccYuy2, 16, 640 * 480 * 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        FakeV4l2Device device;
        device.path = "/dev/video" + std::to_string(n++);
        device.pixelFormats.insert(device.pixelFormats.begin(), c.pixelFormat);
        auto camera = Open(device);
        ASSERT_TRUE(camera);
        ASSERT_TRUE(camera->Connect());

        const FormatBlock block = camera->Format();

        ASSERT_EQ(block.size(), sizeof(BITMAPINFOHEADER));
        BITMAPINFOHEADER h;
        std::memcpy(&h, block.data(), sizeof(h));
        EXPECT_EQ(h.biCompression, c.compression);
        EXPECT_EQ(h.biBitCount, c.bitCount);
        EXPECT_EQ(h.biWidth, 640);
        EXPECT_EQ(h.biHeight, 480);  // positive: RGB is bottom-up, YUV is top-down whatever the sign
        EXPECT_EQ(h.biSizeImage, c.sizeImage);
        EXPECT_EQ(camera->FrameSize(), c.sizeImage);
        camera->Disconnect();
    }

    // A device with none of the formats is refused, with the reason.
    FakeV4l2Device other;
    other.path = "/dev/video9";
    other.pixelFormats = {V4L2_PIX_FMT_NV12};
    auto camera = Open(other);
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->Connect());
    EXPECT_NE(camera->Problem().find("NV12"), std::string::npos) << camera->Problem();
}

TEST_F(V4l2CameraTest, TakesOnlySizesTheDeviceHasWhetherItAdjustsOrRefuses)
{
    for (bool exactOnly : {false, true}) {
        SCOPED_TRACE(exactOnly ? "EINVAL for other sizes" : "nearest size for other sizes");
        FakeV4l2Device device;
        device.path = exactOnly ? "/dev/video1" : "/dev/video0";
        device.exactSizesOnly = exactOnly;
        auto camera = Open(device);
        ASSERT_TRUE(camera);
        ASSERT_TRUE(camera->Connect());

        EXPECT_TRUE(SetSize(*camera, 320, 240));
        EXPECT_FALSE(SetSize(*camera, 352, 288));
        EXPECT_FALSE(SetSize(*camera, 4000, 3000));
        BITMAPINFOHEADER h;
        std::memcpy(&h, camera->Format().data(), sizeof(h));
        EXPECT_EQ(h.biWidth, 320);  // unchanged by the refusals
        EXPECT_EQ(h.biHeight, 240);
        EXPECT_TRUE(SetSize(*camera, 160, 120));
        EXPECT_EQ(camera->FrameSize(), 160u * 120 * 2);
        camera->Disconnect();
    }
}

TEST_F(V4l2CameraTest, FramesMatchTheVirtualCamerasPictureInEachFormat)
{
    // The fake draws the virtual cameras' picture, so the frames of a camera of the same kind are
    // the oracle: RGB bottom-up with its channels in place, YUYV as it is.
    struct Case {
        uint32_t pixelFormat;
        CameraKind kind;
    };
    for (Case c : {Case {V4L2_PIX_FMT_BGR24, CameraKind::Rgb24}, Case {V4L2_PIX_FMT_RGB24, CameraKind::Rgb24},
                   Case {V4L2_PIX_FMT_YUYV, CameraKind::Yuy2}, Case {V4L2_PIX_FMT_MJPEG, CameraKind::Mjpeg}}) {
        SCOPED_TRACE(c.pixelFormat);
        FakeV4l2Device device;
        device.path = "/dev/video" + std::to_string(static_cast<int>(c.kind) * 10 + (c.pixelFormat & 7));
        device.pixelFormats = {c.pixelFormat};
        auto camera = Open(device);
        ASSERT_TRUE(camera);
        ASSERT_TRUE(camera->Connect());
        ASSERT_TRUE(camera->SetFramePeriod(1000000 / 60));
        uint32_t sequence = 0;
        Capture capture;

        const std::optional<uint32_t> stamp = NextFrame(*camera, sequence, capture);

        ASSERT_TRUE(stamp);
        const auto* format = reinterpret_cast<const BITMAPINFO*>(capture.block.data());
        const LONG rows = capture.header.biHeight;
        for (int row : {1, 100, static_cast<int>(rows) - 1})
            EXPECT_EQ(ReadFrameStamp(*format, capture.frame.data(), capture.used, row), stamp) << "row " << row;
        if (c.kind != CameraKind::Mjpeg) {
            auto reference = VirtualCamera::Create(c.kind);
            std::vector<uint8_t> expected(reference->FrameSize());
            ASSERT_EQ(reference->FillFrame(*stamp, expected.data(), expected.size()).status, FillStatus::Delivered);
            EXPECT_EQ(capture.used, expected.size());
            EXPECT_TRUE(capture.frame == expected);
        }
        camera->EndCapture();
        camera->Disconnect();
    }
}

TEST_F(V4l2CameraTest, HandsOnTheNewestFrameAndDropsFlaggedAndShortOnes)
{
    // The fake draws each frame when a call looks for it, so it keeps its rate only while drawing
    // takes less than a period; at this size it does even under ThreadSanitizer, and the frames
    // made while nobody asks are the newest ones.
    FakeV4l2Device device;
    device.sizes = {{320, 240}};
    device.errorFrames = {3, 4};
    device.shortFrames = {5};
    auto camera = Open(device);
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->Connect());
    ASSERT_TRUE(camera->SetFramePeriod(1000000 / 60));
    uint32_t sequence = 0;
    Capture capture;

    // Every frame until 8: none of the dropped ones comes through.
    std::vector<uint32_t> stamps;
    while (stamps.empty() || stamps.back() < 8) {
        const auto stamp = NextFrame(*camera, sequence, capture);
        ASSERT_TRUE(stamp);
        stamps.push_back(*stamp);
    }
    for (uint32_t dropped : {3u, 4u, 5u})
        EXPECT_EQ(std::count(stamps.begin(), stamps.end(), dropped), 0) << dropped;

    // Frames made while nobody asked: only the newest comes, then the ones after it.
    const uint32_t made = fake_->FramesMade(kNode);
    for (const auto end = Clock::now() + kDeadline; fake_->FramesMade(kNode) < made + kBufferCount - 1;)
        ASSERT_LT(Clock::now(), end);
    const uint32_t before = fake_->FramesMade(kNode);
    const auto newest = NextFrame(*camera, sequence, capture);
    ASSERT_TRUE(newest);
    EXPECT_GE(*newest, before - 1);
    const auto next = NextFrame(*camera, sequence, capture);
    ASSERT_TRUE(next);
    EXPECT_GT(*next, *newest);

    camera->EndCapture();
    EXPECT_FALSE(fake_->Streaming(kNode));
    camera->Disconnect();
}

TEST_F(V4l2CameraTest, EachCallReturnsEvenWhenTheDeviceRefillsBuffersFasterThanTheyAreRead)
{
    // A frame due every 100 microseconds, sooner than the fake draws one: each buffer given back
    // is filled again before the next dequeue, so the device always has a frame waiting.
    FakeV4l2Device device;
    device.rates = {10000};
    auto camera = Open(device);
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->Connect());
    ASSERT_TRUE(camera->SetFramePeriod(100));
    uint32_t sequence = 0;
    Capture capture;

    std::optional<uint32_t> previous;
    for (int i = 0; i < 3; ++i) {
        const auto stamp = NextFrame(*camera, sequence, capture);
        ASSERT_TRUE(stamp) << "frame " << i;
        if (previous) {
            EXPECT_GT(*stamp, *previous);
        }
        previous = stamp;
    }
    camera->EndCapture();
    camera->Disconnect();
}

TEST_F(V4l2CameraTest, MjpegFramesAsUsbCamerasSendThemCarryTheirStamps)
{
    FakeV4l2Device device;
    device.pixelFormats = {V4L2_PIX_FMT_MJPEG};
    device.tablesEvery = 3;  // some frames with Huffman tables, most without
    auto camera = Open(device);
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->Connect());
    ASSERT_TRUE(camera->SetFramePeriod(1000000 / 60));
    uint32_t sequence = 0;
    Capture capture;

    for (int i = 0; i < 6; ++i) {
        const auto stamp = NextFrame(*camera, sequence, capture);
        ASSERT_TRUE(stamp) << "frame " << i;
        EXPECT_EQ(std::memcmp(capture.frame.data() + 6, "AVI1", 4), 0);
    }
    camera->EndCapture();
    camera->Disconnect();
}

TEST_F(V4l2CameraTest, ABusyDeviceIsRefusedWithItsReason)
{
    FakeV4l2Device device;
    device.busy = true;
    auto camera = Open(device);
    ASSERT_TRUE(camera);

    EXPECT_FALSE(camera->Connect());

    EXPECT_NE(camera->Problem().find("in use"), std::string::npos) << camera->Problem();
}

TEST_F(V4l2CameraTest, AnUnpluggedDeviceFailsTheCaptureAndIsLeftAlone)
{
    FakeV4l2Device device;
    device.unplugAfter = 5;
    auto camera = Open(device);
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->Connect());
    uint32_t sequence = 0;
    std::vector<uint8_t> frame(camera->FrameSize());

    FillResult result;
    int delivered = 0;
    for (const auto end = Clock::now() + kDeadline; Clock::now() < end;) {
        result = camera->FillFrame(sequence++, frame.data(), frame.size());
        if (result.status == FillStatus::Failed)
            break;
        delivered += result.status == FillStatus::Delivered;
    }

    EXPECT_EQ(result.status, FillStatus::Failed);
    EXPECT_GT(delivered, 0);
    EXPECT_NE(camera->Problem().find("unplugged"), std::string::npos) << camera->Problem();
    EXPECT_EQ(fake_->Mappings(), 0);  // the buffers were let go at once
    camera->EndCapture();
    camera->Disconnect();
    EXPECT_LE(fake_->CallsAfterUnplug(kNode), 1);  // the one call that found it gone
}

TEST_F(V4l2CameraTest, ListsAndSetsTheDevicesUserControls)
{
    auto camera = Open();
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->Connect());

    const std::vector<V4l2Control> controls = camera->Controls();
    ASSERT_EQ(controls.size(), 5u);
    EXPECT_EQ(controls[0].name, "Brightness");
    EXPECT_EQ(controls[0].value, controls[0].defaultValue);
    EXPECT_FALSE(controls[0].boolean);
    EXPECT_TRUE(controls[3].boolean) << controls[3].name;
    EXPECT_EQ(controls[4].step, 10);
    EXPECT_TRUE(camera->SetControl(V4L2_CID_CONTRAST, 200));
    EXPECT_FALSE(camera->SetControl(V4L2_CID_CONTRAST, 1000));

    EXPECT_EQ(fake_->Control(kNode, V4L2_CID_CONTRAST), 200);
    EXPECT_TRUE(camera->ShowSourceDialog(nullptr));  // headless: answered at once
    camera->Disconnect();
}

// The same checks against a real camera, where the machine has one.
TEST(V4l2RealCamera, DeliversFramesOfItsCurrentFormat)
{
    auto system = CurrentV4l2System();
    const std::vector<std::string> nodes = V4l2CaptureNodes(*system);
    if (nodes.empty())
        GTEST_SKIP() << "no V4L2 capture device on this machine";
    auto camera = V4l2Camera::Create(nodes.front(), system);
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->Connect()) << camera->Problem();
    EXPECT_FALSE(camera->Name().empty());
    std::vector<uint8_t> frame(camera->FrameSize());
    FillResult result;
    uint32_t sequence = 0;
    for (const auto end = Clock::now() + kDeadline; Clock::now() < end && result.status != FillStatus::Delivered;)
        result = camera->FillFrame(sequence++, frame.data(), frame.size());
    EXPECT_EQ(result.status, FillStatus::Delivered) << camera->Problem();
    EXPECT_GT(result.bytesUsed, 0u);
    camera->EndCapture();
    camera->Disconnect();
}

}  // namespace
}  // namespace platform::capture
