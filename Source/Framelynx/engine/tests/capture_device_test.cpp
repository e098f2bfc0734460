// The capture device's own operations on the calling thread, as a probe uses them: connecting,
// format negotiation and its arithmetic, closing, and the sequence settings of a run.
#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "compression/compression.h"
#include "engine/tests/capture_fixture.h"
#include "window/window.h"

namespace framelynx::testing {
namespace {

// RowStride rounds a row's bits up to whole 32-bit words and gives bytes: 33 bits take two words,
// 8 bytes; 321 x 24 = 7704 bits is 240.75 words, rounded to 241, 964 bytes; 24 bits still take one
// word, 4 bytes.
TEST(RowStride, PadsRowsToWholeWords)
{
    struct Case {
        uint32_t bits;
        uint32_t bytes;
    };
    for (Case c : {Case {0, 0}, Case {1, 4}, Case {32, 4}, Case {33, 8}, Case {640 * 24, 1920}, Case {321 * 24, 964},
                   Case {320 * 12, 480}, Case {3 * 8, 4}}) {
        EXPECT_EQ(RowStride(c.bits), c.bytes) << c.bits << " bits";
    }
}

// One driver format and one requested size; `expected` is NegotiateFormat's result, and
// writtenSizeImage is checked only when that result is 1.
struct NegotiationCase {
    const char* what;
    LONG driverWidth, driverHeight;
    WORD bitCount;
    DWORD driverSizeImage;
    int width, height;
    int expected;
    DWORD writtenSizeImage;  // what the driver was sent, when negotiation succeeds
};

// Lets gtest print a failing case by its description instead of its raw bytes.
void PrintTo(const NegotiationCase& c, std::ostream* os)
{
    *os << c.what;
}

class FormatNegotiation : public ::testing::TestWithParam<NegotiationCase> {};

// The depth comes from the driver's image size over its pixel count, not from biBitCount: 460800 /
// (640 x 480) is 1.5 bytes, 12 bits, so 320 x 240 gives rows of 480 bytes and 115200 in all.
TEST_P(FormatNegotiation, DerivesDepthFromDriverNumbersAndResizes)
{
    const NegotiationCase& c = GetParam();
    DriverTableScope drivers;
    NamedObjects objects;
    auto driver = std::make_shared<FixedFormatDriver>(
        HeaderBlock(c.driverWidth, c.driverHeight, c.bitCount, BI_RGB, c.driverSizeImage), 64);
    platform::capture::InstallDriver(0, driver);
    CaptureSettings settings;
    Configure(settings, 0, c.width, c.height, 30);
    CaptureDevice device(&settings);

    ASSERT_EQ(device.Connect(), 1);
    int result = device.NegotiateFormat();

    EXPECT_EQ(result, c.expected);
    // The sent header, the frame buffer and the stored format must all agree on the new image
    // size.
    if (c.expected == 1) {
        BITMAPINFOHEADER sent = driver->Header();
        EXPECT_EQ(sent.biWidth, c.width);
        EXPECT_EQ(sent.biHeight, c.height);
        EXPECT_EQ(sent.biSizeImage, c.writtenSizeImage);
        EXPECT_EQ(sent.biBitCount, c.bitCount) << "the bit count is neither consulted nor changed";
        EXPECT_EQ(device.frameBufferSize(), c.writtenSizeImage);
        EXPECT_EQ(device.captureFormat()->bmiHeader.biSizeImage, c.writtenSizeImage);
    }
    device.Close();
}

// Refusals: a zero width leaves no pixel count, 65536 x 65536 wraps to 0 in 32 bits, 40000 x 40000
// x 3 bytes passes 4 GiB, 200000000 x 24 row bits pass 32 bits, and negative sizes are refused; a
// zero driver image size gives depth 0 and a written size of 0, yet succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatNegotiation,
    ::testing::Values(NegotiationCase {"depth 24", 640, 480, 24, 921600, 320, 240, 1, 230400},
                      NegotiationCase {"depth 12 from the size", 640, 480, 16, 460800, 320, 240, 1, 115200},
                      NegotiationCase {"odd width pads rows", 640, 480, 24, 921600, 321, 240, 1, 964 * 240},
                      NegotiationCase {"no image size gives depth 0", 640, 480, 24, 0, 320, 240, 1, 0},
                      NegotiationCase {"no pixels has no depth", 0, 480, 24, 921600, 320, 240, 0, 0},
                      NegotiationCase {"pixel product wraps to 0", 65536, 65536, 24, 921600, 320, 240, 0, 0},
                      NegotiationCase {"image over 4 GiB", 640, 480, 24, 921600, 40000, 40000, 0, 0},
                      NegotiationCase {"row bits over 32 bits", 640, 480, 24, 921600, 200000000, 1, 0, 0},
                      NegotiationCase {"negative width", 640, 480, 24, 921600, -320, 240, 0, 0},
                      NegotiationCase {"negative height", 640, 480, 24, 921600, 320, -240, 0, 0}),
    [](const ::testing::TestParamInfo<NegotiationCase>& info) {
        // Test names must be identifiers, so every character that is not a letter or digit becomes
        // an underscore.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(CaptureDevice, RefusedResizeFailsNegotiation)
{
    DriverTableScope drivers;
    NamedObjects objects;
    auto driver = std::make_shared<FixedFormatDriver>(HeaderBlock(640, 480, 24, BI_RGB, 921600), 64);
    // The fixture driver rejects the resize, so negotiation fails; Close still succeeds on the
    // connected device.
    driver->refuseSetFormat = true;
    platform::capture::InstallDriver(0, driver);
    CaptureSettings settings;
    Configure(settings, 0, 320, 240, 30);
    CaptureDevice device(&settings);

    ASSERT_EQ(device.Connect(), 1);
    EXPECT_EQ(device.NegotiateFormat(), 0);
    EXPECT_EQ(device.Close(), 1);
}

TEST(CaptureDevice, CompressedFormatPreparesDecompressorOrFails)
{
    DriverTableScope drivers;
    NamedObjects objects;
    CaptureSettings settings;
    Configure(settings, 0, 320, 240, 30);

    // YUY2 has a decompressor: the frame buffer holds a decompressed frame of the declared depth.
    platform::capture::InstallDriver(
        0, std::make_shared<FixedFormatDriver>(HeaderBlock(640, 480, 16, mmioFOURCC('Y', 'U', 'Y', '2'), 614400), 64));
    {
        // YUY2 at 16 bits is decompressed to an uncompressed header of the same depth, so both the
        // output size and the frame buffer are 320 x 240 x 2 = 153600 bytes.
        CaptureDevice device(&settings);
        ASSERT_EQ(device.Connect(), 1);
        ASSERT_EQ(device.NegotiateFormat(), 1);
        EXPECT_NE(device.decompressor(), nullptr);
        EXPECT_EQ(device.outputHeader().biBitCount, 16);
        EXPECT_EQ(device.outputHeader().biCompression, BI_RGB);
        EXPECT_EQ(device.outputHeader().biSizeImage, 320u * 240 * 2);
        EXPECT_EQ(device.frameBufferSize(), 320u * 240 * 2);
        EXPECT_NE(device.decompressedBuffer(), nullptr);
        device.Close();
        // Close releases the decompressor along with the rest.
        EXPECT_EQ(device.decompressor(), nullptr);
    }

    // A compression that no codec knows.
    platform::capture::InstallDriver(
        0, std::make_shared<FixedFormatDriver>(HeaderBlock(640, 480, 16, mmioFOURCC('Z', 'Z', 'Z', 'Z'), 614400), 64));
    // No codec knows this compression, so negotiation fails instead of leaving a device without a
    // decompressor.
    CaptureDevice device(&settings);
    ASSERT_EQ(device.Connect(), 1);
    EXPECT_EQ(device.NegotiateFormat(), 0);
    device.Close();
}

TEST(CaptureDevice, ConnectFailuresLeaveWhatWasMadeForClose)
{
    DriverTableScope drivers;
    CaptureSettings settings;
    Configure(settings, 0, 320, 240, 30);

    {
        // No frame lock exists: the window is made, the connection is not tried.
        CaptureDevice device(&settings);
        // Without NamedObjects no frame lock exists: Connect still makes the window, which Close
        // must then destroy.
        EXPECT_EQ(device.Connect(), 0);
        EXPECT_TRUE(IsWindow(device.captureWindow()));
        EXPECT_EQ(device.connected(), 0);
        device.Close();
        EXPECT_EQ(device.captureWindow(), nullptr);
    }
    {
        // The frame lock exists but no driver answers at the index.
        NamedObjects objects;
        CaptureDevice device(&settings);
        EXPECT_EQ(device.Connect(), 0);
        // A failed connection still leaves the device live until Close.
        EXPECT_TRUE(device.IsLive());
        device.Close();
        EXPECT_FALSE(device.IsLive());
    }
}

TEST(CaptureDevice, CloseIsRepeatableAndLiveDevicesRefuseToConnectAgain)
{
    DriverTableScope drivers;
    NamedObjects objects;
    platform::capture::InstallDriver(
        0, std::make_shared<FixedFormatDriver>(HeaderBlock(640, 480, 24, BI_RGB, 921600), 64));
    CaptureSettings settings;
    Configure(settings, 0, 320, 240, 30);
    CaptureDevice device(&settings);
    ASSERT_EQ(device.Connect(), 1);
    ASSERT_EQ(device.NegotiateFormat(), 1);
    HWND window = device.captureWindow();

    // A live device refuses a second Connect and a RunCapture, keeping its window and staying
    // live.
    EXPECT_EQ(device.Connect(), 0);
    EXPECT_EQ(device.captureWindow(), window) << "a refused Connect changes nothing";
    EXPECT_EQ(device.RunCapture(&CaptureDevice::StreamCallback, &CaptureDevice::YieldCallback), 0);
    EXPECT_TRUE(device.IsLive());

    EXPECT_EQ(device.Close(), 1);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(device.captureFormat(), nullptr);
    EXPECT_EQ(device.frameBuffer(), nullptr);
    EXPECT_EQ(device.frameBufferSize(), 0u);
    // A second Close on a closed device still returns 1.
    EXPECT_EQ(device.Close(), 1);
    EXPECT_EQ(device.NegotiateFormat(), 0) << "a closed device refuses";
}

TEST(CaptureDevice, StoreFrameCopiesWhatWasDeliveredAndCounts)
{
    DriverTableScope drivers;
    NamedObjects objects;
    platform::capture::InstallDriver(0, std::make_shared<FixedFormatDriver>(HeaderBlock(8, 2, 24, BI_RGB, 48), 48));
    CaptureSettings settings;
    Configure(settings, 0, 8, 2, 30);
    CaptureDevice device(&settings);
    ASSERT_EQ(device.Connect(), 1);
    ASSERT_EQ(device.NegotiateFormat(), 1);
    // 8 x 2 pixels of 3 bytes each: 48 bytes.
    ASSERT_EQ(device.frameBufferSize(), 48u);
    std::vector<uint8_t> full(48, 0xAA);
    std::vector<uint8_t> shorter(20, 0x55);

    // A null frame is refused and is not counted.
    EXPECT_EQ(device.StoreFrame(nullptr, 48), 0);
    EXPECT_EQ(device.StoreFrame(full.data(), 48), 1);
    EXPECT_EQ(device.frameCount(), 1);
    EXPECT_EQ(device.frameLength(), 48u);
    // A short frame is read no further than it goes; the rows it lacks become black.
    EXPECT_EQ(device.StoreFrame(shorter.data(), static_cast<uint32_t>(shorter.size())), 1);
    EXPECT_EQ(device.frameCount(), 2);
    EXPECT_EQ(device.frameLength(), 20u);
    std::vector<uint8_t> expected(48, 0);
    std::fill(expected.begin(), expected.begin() + 20, 0x55);
    // The 20 delivered bytes are copied and the other 28 are zero.
    EXPECT_EQ(std::vector<uint8_t>(device.frameBuffer(), device.frameBuffer() + 48), expected);
    // More bytes than the buffer holds are cut at the buffer.
    std::vector<uint8_t> longer(100, 0x11);
    EXPECT_EQ(device.StoreFrame(longer.data(), 100), 1);
    EXPECT_EQ(device.frameLength(), 48u);

    device.Close();
    EXPECT_EQ(device.StoreFrame(full.data(), 48), 0);
    // The refused store after Close leaves the count at the three frames stored before it.
    EXPECT_EQ(device.frameCount(), 3) << "the count outlives Close";
}

// The sequence settings that RunCapture gives the capture service, as a frame callback on the
// capture window sees them.
CAPTUREPARMS seenParms;
// The callbacks are plain function pointers with no context, so the settings go to a global;
// asking for the sequence setup and then aborting ends the run after its first frame.
LRESULT RecordParmsAndAbort(HWND window, VIDEOHDR*)
{
    SendMessageA(window, WM_CAP_GET_SEQUENCE_SETUP, sizeof(seenParms), reinterpret_cast<LPARAM>(&seenParms));
    SendMessageA(window, WM_CAP_ABORT, 0, 0);
    return 0;
}
// The yield callback returns 1 so that the run goes on.
LRESULT GoOn(HWND)
{
    return 1;
}

TEST(CaptureDevice, RunAsksForTheFramePeriodOfTheRate)
{
    DriverTableScope drivers;
    NamedObjects objects;
    platform::capture::InstallDriver(0,
                                     std::make_shared<FixedFormatDriver>(HeaderBlock(64, 48, 24, BI_RGB, 9216), 9216));
    struct Case {
        int framesRate;
        DWORD microseconds;
    };
    // The period is one second over the rate, truncated: 1000000 / 7 = 142857.14 gives 142857, and
    // 1000000 / 30 gives 33333.
    for (Case c : {Case {30, 33333}, Case {25, 40000}, Case {7, 142857}, Case {1000, 1000}}) {
        CaptureSettings settings;
        Configure(settings, 0, 64, 48, c.framesRate);
        // Set before the run to show that RunCapture clears it as it begins.
        settings.stopRequested = 1;
        CaptureDevice device(&settings);
        seenParms = CAPTUREPARMS {};

        EXPECT_NE(device.RunCapture(&RecordParmsAndAbort, &GoOn), 0);

        EXPECT_EQ(seenParms.dwRequestMicroSecPerFrame, c.microseconds) << c.framesRate << " frames per second";
        EXPECT_EQ(seenParms.fYield, FALSE);
        EXPECT_EQ(seenParms.fCaptureAudio, FALSE);
        EXPECT_EQ(seenParms.fAbortLeftMouse, FALSE);
        EXPECT_EQ(seenParms.fAbortRightMouse, FALSE);
        EXPECT_EQ(seenParms.vKeyAbort, 0u);
        EXPECT_EQ(seenParms.fLimitEnabled, FALSE);
        EXPECT_EQ(seenParms.wPercentDropForError, 10u) << "other settings keep the service's values";
        EXPECT_EQ(settings.stopRequested, 0) << "a run clears an old stop request as it begins";
        EXPECT_EQ(settings.running, 0);
        EXPECT_FALSE(device.IsLive()) << "a run closes its device";
        // A completed run signals the stop object and leaves the device closed and not running.
        EXPECT_TRUE(objects.Signalled(objects.stop));
    }
}

TEST(CaptureDevice, RunWithoutPositiveRateFailsSetUp)
{
    DriverTableScope drivers;
    NamedObjects objects;
    platform::capture::InstallDriver(0,
                                     std::make_shared<FixedFormatDriver>(HeaderBlock(64, 48, 24, BI_RGB, 9216), 9216));
    // A rate of zero or below cannot give a frame period, so RunCapture fails before the capture
    // starts.
    for (int framesRate : {0, -5}) {
        CaptureSettings settings;
        Configure(settings, 0, 64, 48, framesRate);
        CaptureDevice device(&settings);

        EXPECT_EQ(device.RunCapture(&RecordParmsAndAbort, &GoOn), 0);

        EXPECT_FALSE(device.IsLive());
        // Unlike a completed run, a failed set-up never signals the stop object.
        EXPECT_FALSE(objects.Signalled(objects.stop));
    }
}

}  // namespace
}  // namespace framelynx::testing
