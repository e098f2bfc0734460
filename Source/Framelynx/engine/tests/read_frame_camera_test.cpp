// Frame reads from real capture runs on every virtual camera (24, 16, 32 and 8 bits, YUY2, MJPEG):
// each row of the FrameArray carries the frame's sequence stamp, and every pixel is the stored
// frame converted as its format says. And reads on another thread that race with runs ending.
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "automation/automation.h"
#include "capture/frame_stamp.h"
#include "capture/video_format.h"
#include "compression/yuv_convert.h"
#include "engine/frame_array.h"
#include "engine/tests/capture_fixture.h"

namespace framelynx::testing {
namespace {

using platform::capture::CameraKind;

constexpr DWORD kStartWaitMs = 10000;
constexpr DWORD kStopWaitMs = 30000;
constexpr LONG kWidth = 320;
constexpr LONG kHeight = 240;

// Holds the frame lock for the length of a scope, through a handle of its own.
class FrameLockHold {
public:
    FrameLockHold() : handle_(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "mutex"))
    {
        DWORD result = WaitForSingleObject(handle_, INFINITE);
        EXPECT_TRUE(result == WAIT_OBJECT_0 || result == WAIT_ABANDONED);
    }
    ~FrameLockHold()
    {
        ReleaseMutex(handle_);
        CloseHandle(handle_);
    }
    FrameLockHold(const FrameLockHold&) = delete;
    FrameLockHold& operator=(const FrameLockHold&) = delete;

private:
    HANDLE handle_;
};

// B, G, R of each pixel of the stored frame, rows in memory order as the device's reads give
// them (decompressed pictures are bottom-up), each format decoded independently of the engine.
std::vector<uint8_t> ExpectedPicture(CameraKind kind, const CaptureDevice& device)
{
    const BYTE* raw = device.frameBuffer();
    const size_t pixels = size_t {kWidth} * kHeight;
    std::vector<uint8_t> bgr(pixels * 3);
    auto fromRgb555 = [&](const uint8_t* rows, size_t stride) {
        for (size_t p = 0; p < pixels; ++p) {
            const uint8_t* word = rows + (p / kWidth) * stride + (p % kWidth) * 2;
            unsigned v = word[0] | (word[1] << 8);
            bgr[p * 3] = static_cast<uint8_t>((v & 0x1F) * 8);
            bgr[p * 3 + 1] = static_cast<uint8_t>(((v >> 5) & 0x1F) * 8);
            bgr[p * 3 + 2] = static_cast<uint8_t>(((v >> 10) & 0x1F) * 8);
        }
    };
    switch (kind) {
    case CameraKind::Rgb24:
    case CameraKind::Rgb32: {
        const size_t bytes = kind == CameraKind::Rgb24 ? 3 : 4;
        for (size_t p = 0; p < pixels; ++p)
            std::memcpy(&bgr[p * 3], raw + (p / kWidth) * RowStride(kWidth * bytes * 8) + (p % kWidth) * bytes, 3);
        break;
    }
    case CameraKind::Rgb555:
        fromRgb555(raw, RowStride(kWidth * 16));
        break;
    case CameraKind::Pal8: {
        const RGBQUAD* table = device.captureFormat()->bmiColors;
        for (size_t p = 0; p < pixels; ++p) {
            const RGBQUAD& entry = table[raw[(p / kWidth) * RowStride(kWidth * 8) + p % kWidth]];
            bgr[p * 3] = entry.rgbBlue;
            bgr[p * 3 + 1] = entry.rgbGreen;
            bgr[p * 3 + 2] = entry.rgbRed;
        }
        break;
    }
    case CameraKind::Yuy2: {
        // The codec writes a bottom-up picture: the first YUY2 row becomes the last row.
        std::vector<uint8_t> rgb555(RowStride(kWidth * 16) * kHeight);
        EXPECT_EQ(platform::compression::YUY2ToRGB555(raw, kWidth * 2, rgb555.data(), RowStride(kWidth * 16), kWidth,
                                                      -kHeight),
                  0);
        fromRgb555(rgb555.data(), RowStride(kWidth * 16));
        break;
    }
    case CameraKind::Mjpeg: {
        // The same decode as a hurried read: fast DCT and upsampling, bottom-up.
        tjhandle turbo = tjInitDecompress();
        EXPECT_EQ(tjDecompress2(turbo, raw, device.frameLength(), bgr.data(), kWidth, kWidth * 3, kHeight, TJPF_BGR,
                                TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE | TJFLAG_BOTTOMUP),
                  0);
        tjDestroy(turbo);
        break;
    }
    }
    return bgr;
}

// The stamp of each row of a FrameArray of kWidth x kHeight.
std::vector<std::optional<uint32_t>> RowStamps(SAFEARRAY* array)
{
    FrameArrayAccess access(array);
    std::vector<std::optional<uint32_t>> stamps;
    std::vector<uint8_t> bgr(kWidth * 3);
    for (LONG row = 0; row < kHeight; ++row) {
        for (LONG x = 0; x < kWidth; ++x)
            std::memcpy(&bgr[x * 3], access.data() + (static_cast<size_t>(row) * kWidth + x) * 4, 3);
        stamps.push_back(platform::capture::ReadBgrRowStamp(bgr.data(), kWidth));
    }
    return stamps;
}

TEST(ReadFrameFromCameras, EveryCameraGivesItsPictureWithTheStampInEveryRow)
{
    platform::capture::ResetDrivers();  // the six virtual cameras at indexes 0-5
    for (int driver = 0; driver < platform::capture::kCameraKindCount; ++driver) {
        const auto kind = static_cast<CameraKind>(driver);
        SCOPED_TRACE(std::string(platform::capture::CameraKindName(kind)));
        NamedObjects objects;
        CaptureSettings settings;
        Configure(settings, driver, kWidth, kHeight, 30);
        CaptureThread thread(settings);
        ASSERT_TRUE(objects.Signalled(objects.start, kStartWaitMs));
        auto device = CaptureDevice::Find(settings.device);
        ASSERT_NE(device, nullptr);
        LONG index = 0;
        DWORD time = 0;
        SAFEARRAY* array = nullptr;

        // A read that takes the lock itself gives a whole frame: one stamp in every row.
        while (device->ReadFrame(&index, &time, &array, 1) != 1)
            Sleep(1);  // the first frame is stored just after the start signal
        ASSERT_NE(array, nullptr);
        EXPECT_TRUE(HasFrameShape(array, kWidth, kHeight));
        std::vector<std::optional<uint32_t>> stamps = RowStamps(array);
        ASSERT_TRUE(stamps.front().has_value());
        for (LONG row = 0; row < kHeight; ++row)
            ASSERT_EQ(stamps[row], stamps.front()) << "row " << row;

        // A read under this thread's own hold of the lock, compared with the frame it stored.
        bool compared = false;
        while (!compared) {
            {
                FrameLockHold hold;
                if (device->ReadFrame(&index, &time, &array, 0) == 1) {
                    compared = true;
                    EXPECT_EQ(index, device->frameCount());
                    EXPECT_EQ(time, device->frameTime());
                    std::vector<uint8_t> expected = ExpectedPicture(kind, *device);
                    auto frameStamp = platform::capture::ReadFrameStamp(*device->captureFormat(), device->frameBuffer(),
                                                                        device->frameLength(), 0);
                    FrameArrayAccess access(array);
                    for (size_t p = 0; p < size_t {kWidth} * kHeight; ++p) {
                        const uint8_t* out = access.data() + p * 4;
                        ASSERT_EQ(
                            (std::array<uint8_t, 4> {out[0], out[1], out[2], out[3]}),
                            (std::array<uint8_t, 4> {expected[p * 3], expected[p * 3 + 1], expected[p * 3 + 2], 0}))
                            << "pixel " << p % kWidth << " of row " << p / kWidth;
                    }
                    ASSERT_TRUE(frameStamp.has_value());
                    for (const auto& stamp : RowStamps(array))
                        ASSERT_EQ(stamp, frameStamp);
                }
            }
            if (!compared)
                Sleep(1);  // let the capture thread store the next frame
        }

        SafeArrayDestroy(array);
        settings.stopRequested = 1;
        ASSERT_TRUE(objects.Signalled(objects.stop, kStopWaitMs));
    }
}

// A reader on another thread keeps reading, with the lock, from whatever device the settings
// block names while runs end and new ones replace their devices: every frame it gets is whole.
TEST(ReadFrameFromCameras, ReadsRacingWithRunsThatEndGetWholeFramesOrNone)
{
    platform::capture::ResetDrivers();
    NamedObjects objects;
    CaptureSettings settings;
    constexpr LONG kSmallWidth = 64;
    constexpr LONG kSmallHeight = 48;
    Configure(settings, 0, kSmallWidth, kSmallHeight, 200);
    std::atomic<int> reads {0};
    std::atomic<int> tornFrames {0};
    // The reader, ended and joined however the test leaves this scope.
    struct Reader {
        std::atomic<bool> done {false};
        std::thread thread;
        ~Reader()
        {
            done = true;
            if (thread.joinable())
                thread.join();
        }
    } reader;
    reader.thread = std::thread([&] {
        SAFEARRAY* array = nullptr;
        uint32_t deviceId = 0;
        LONG index = 0;
        DWORD time = 0;
        std::vector<uint8_t> bgr(kSmallWidth * 3);
        while (!reader.done) {
            const uint32_t id = settings.device;
            auto device = CaptureDevice::Find(id);
            if (!device)
                continue;
            if (id != deviceId) {
                deviceId = id;
                index = 0;  // the count starts again with every run
            }
            if (device->ReadFrame(&index, &time, &array, 1) != 1)
                continue;
            ++reads;
            FrameArrayAccess access(array);
            std::optional<uint32_t> first;
            for (LONG row = 0; row < kSmallHeight; ++row) {
                for (LONG x = 0; x < kSmallWidth; ++x)
                    std::memcpy(&bgr[x * 3], access.data() + (static_cast<size_t>(row) * kSmallWidth + x) * 4, 3);
                auto stamp = platform::capture::ReadBgrRowStamp(bgr.data(), kSmallWidth);
                if (row == 0)
                    first = stamp;
                else if (stamp != first)
                    ++tornFrames;
            }
        }
        SafeArrayDestroy(array);
    });

    for (int run = 0; run < 5; ++run) {
        CaptureThread thread(settings);
        ASSERT_TRUE(objects.Signalled(objects.start, kStartWaitMs));
        for (int32_t seen = 0; seen < 3;) {  // a few frames per run
            auto device = CaptureDevice::Find(settings.device);
            seen = device ? device->frameCount() : 0;
            Sleep(1);
        }
        settings.stopRequested = 1;
        ASSERT_TRUE(objects.Signalled(objects.stop, kStopWaitMs));
    }
    reader.done = true;
    reader.thread.join();

    EXPECT_GT(reads, 0);
    EXPECT_EQ(tornFrames, 0);
    CaptureDevice::Retire(settings.device);
}

}  // namespace
}  // namespace framelynx::testing
