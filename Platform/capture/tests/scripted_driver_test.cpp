// Scripted drivers: each fault a test can switch on, and the driver on a format block of its own.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/frame_stamp.h"
#include "capture/scripted_driver.h"

namespace platform::capture {
namespace {

// Reads a format block's bytes as a BITMAPINFO. The block must hold at least a BITMAPINFOHEADER
// before any field is read through the result.
const BITMAPINFO* AsInfo(const FormatBlock& block)
{
    return reinterpret_cast<const BITMAPINFO*>(block.data());
}

// Resizes the buffer to the driver's current FrameSize and zeroes it before every fill, so bytes
// left over from an earlier frame cannot pass for new ones. With a FrameSize of 0, the buffer is
// empty.
FillResult Fill(ScriptedDriver& driver, uint32_t sequence, std::vector<uint8_t>& buffer)
{
    buffer.assign(driver.FrameSize(), 0);
    return driver.FillFrame(sequence, buffer.data(), buffer.size());
}

TEST(ScriptedDriver, WithoutFaultsBehavesLikeItsCamera)
{
    // A scripted driver over a YUY2 virtual camera with the default script, which switches on no
    // fault.
    const auto driver = ScriptedDriver::OnCamera(CameraKind::Yuy2);
    ASSERT_TRUE(driver);
    std::vector<uint8_t> frame;

    ASSERT_TRUE(driver->Connect());
    const FillResult result = Fill(*driver, 12, frame);
    driver->Disconnect();

    EXPECT_EQ(result.status, FillStatus::Delivered);
    // YUY2 at 640 x 480 uses two bytes per pixel: 640 * 480 * 2 = 614400 bytes.
    EXPECT_EQ(result.bytesUsed, 640u * 480 * 2);
    // Row 240, the middle of 480 rows, must carry the sequence number that was passed to
    // FillFrame.
    EXPECT_EQ(ReadFrameStamp(*AsInfo(driver->Format()), frame.data(), frame.size(), 240), 12u);
    EXPECT_TRUE(driver->HasSourceDialog());
    EXPECT_FALSE(driver->HasOverlay());
    // The counters record exactly one connect, one disconnect and one delivered frame for this
    // run.
    const ScriptedDriver::Counters counters = driver->GetCounters();
    EXPECT_EQ(counters.connects, 1);
    EXPECT_EQ(counters.disconnects, 1);
    EXPECT_EQ(counters.framesDelivered, 1u);
}

TEST(ScriptedDriver, EachFaultShowsWhereItShould)
{
    // Each case switches on one script field and then checks where the effect shows up.
    struct Case {
        const char* what;
        // Plain function pointers; the lambdas in the table capture nothing, so they convert to
        // them.
        void (*script)(ScriptedDriver::Script&);
        void (*check)(ScriptedDriver&);
    };
    const Case cases[] = {
        {"refuses to connect", [](ScriptedDriver::Script& s) { s.refuseConnect = true; },
         [](ScriptedDriver& d) {
             EXPECT_FALSE(d.Connect());
             // A refused connect is not counted as a connect.
             EXPECT_EQ(d.GetCounters().connects, 0);
         }},
        {"has no format", [](ScriptedDriver::Script& s) { s.noFormat = true; },
         [](ScriptedDriver& d) {
             // Without a format, the frame size is 0 as well.
             EXPECT_TRUE(d.Format().empty());
             EXPECT_EQ(d.FrameSize(), 0u);
         }},
        {"refuses the resized format", [](ScriptedDriver::Script& s) { s.refuseSetFormat = true; },
         [](ScriptedDriver& d) {
             FormatBlock block = d.Format();
             const FormatBlock before = block;
             // The width is halved and biSizeImage is zeroed, so the driver has to work out the
             // size from the dimensions.
             reinterpret_cast<BITMAPINFOHEADER*>(block.data())->biWidth = 320;
             reinterpret_cast<BITMAPINFOHEADER*>(block.data())->biSizeImage = 0;
             EXPECT_FALSE(d.SetFormat(AsInfo(block), block.size()));
             // The refusal covers every format, even the driver's own current one.
             EXPECT_FALSE(d.SetFormat(AsInfo(before), before.size())) << "not even its own format";
             EXPECT_EQ(d.Format(), before);
             // Both refused calls are still counted.
             EXPECT_EQ(d.GetCounters().setFormatCalls, 2);
         }},
        {"takes only 320 x 240",
         [](ScriptedDriver::Script& s) {
             // A list of accepted {width, height} pairs; any other size is refused.
             s.onlySizes = {{320, 240}};
         },
         [](ScriptedDriver& d) {
             FormatBlock block = d.Format();
             auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
             // biSizeImage is zeroed, so acceptance depends only on the width and height.
             header->biSizeImage = 0;
             header->biWidth = 640;
             header->biHeight = 480;
             EXPECT_FALSE(d.SetFormat(AsInfo(block), block.size()));
             header->biWidth = 320;
             header->biHeight = 240;
             EXPECT_TRUE(d.SetFormat(AsInfo(block), block.size()));
             // An accepted format becomes the one Format() reports.
             EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(d.Format().data())->biWidth, 320);
         }},
        {"never delivers", [](ScriptedDriver::Script& s) { s.neverDeliver = true; },
         [](ScriptedDriver& d) {
             std::vector<uint8_t> frame;
             EXPECT_EQ(Fill(d, 0, frame).status, FillStatus::NoFrame);
             EXPECT_EQ(Fill(d, 1, frame).status, FillStatus::NoFrame);
             // Fills that deliver nothing still record their sequence number, so lastSequence is 1
             // after the second call.
             EXPECT_EQ(d.GetCounters().lastSequence, 1u);
         }},
        {"delivers short frames", [](ScriptedDriver::Script& s) { s.shortBy = 1000; },
         [](ScriptedDriver& d) {
             std::vector<uint8_t> frame;
             const FillResult result = Fill(d, 0, frame);
             EXPECT_EQ(result.status, FillStatus::Delivered);
             // The buffer stays full size, but bytesUsed drops by the scripted 1000.
             EXPECT_EQ(result.bytesUsed, d.FrameSize() - 1000);
         }},
        {"fails after two frames", [](ScriptedDriver::Script& s) { s.failAfter = 2; },
         [](ScriptedDriver& d) {
             std::vector<uint8_t> frame;
             EXPECT_EQ(Fill(d, 0, frame).status, FillStatus::Delivered);
             EXPECT_EQ(Fill(d, 1, frame).status, FillStatus::Delivered);
             // failAfter = 2 lets sequences 0 and 1 through; the third fill fails.
             EXPECT_EQ(Fill(d, 2, frame).status, FillStatus::Failed);
         }},
        {"loses every third frame", [](ScriptedDriver::Script& s) { s.loseEvery = 3; },
         [](ScriptedDriver& d) {
             std::vector<uint8_t> frame;
             EXPECT_EQ(Fill(d, 0, frame).status, FillStatus::Delivered);
             EXPECT_EQ(Fill(d, 1, frame).status, FillStatus::Delivered);
             // With loseEvery = 3, the third fill (sequence 2) is lost, and the fourth is
             // delivered again.
             EXPECT_EQ(Fill(d, 2, frame).status, FillStatus::Lost);
             EXPECT_EQ(Fill(d, 3, frame).status, FillStatus::Delivered);
         }},
        {"refuses short frame periods", [](ScriptedDriver::Script& s) { s.minFramePeriod = 40000; },
         [](ScriptedDriver& d) {
             // Frame periods are in microseconds: 33333 (about 30 frames per second) is shorter
             // than the 40000 minimum and is refused, while exactly 40000 is accepted.
             EXPECT_FALSE(d.AcceptsFramePeriod(33333));
             EXPECT_TRUE(d.AcceptsFramePeriod(40000));
         }},
        {"has no source dialog", [](ScriptedDriver::Script& s) { s.sourceDialog = false; },
         [](ScriptedDriver& d) {
             EXPECT_FALSE(d.HasSourceDialog());
             // With no dialog, showing one fails and is not counted as shown.
             EXPECT_FALSE(d.ShowSourceDialog(nullptr));
             EXPECT_EQ(d.GetCounters().dialogsShown, 0);
         }},
        {"has a long name", [](ScriptedDriver::Script& s) { s.name = std::string(120, 'x'); },
         [](ScriptedDriver& d) { EXPECT_EQ(d.Name().size(), 120u); }},
        {"can overlay", [](ScriptedDriver::Script& s) { s.overlay = true; },
         [](ScriptedDriver& d) { EXPECT_TRUE(d.HasOverlay()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new driver for each case, so one case's script and counters cannot affect the next.
        const auto driver = ScriptedDriver::OnCamera(CameraKind::Rgb24);
        ScriptedDriver::Script script;
        c.script(script);

        // SetScript replaces the whole script; fields the case did not touch keep the defaults of
        // a new Script.
        driver->SetScript(script);

        c.check(*driver);
    }
}

TEST(ScriptedDriver, FaultsCanBeSwitchedOffAgain)
{
    const auto driver = ScriptedDriver::OnCamera(CameraKind::Rgb24);
    ScriptedDriver::Script script;
    script.neverDeliver = true;
    driver->SetScript(script);
    std::vector<uint8_t> frame;
    ASSERT_EQ(Fill(*driver, 0, frame).status, FillStatus::NoFrame);

    // Clearing the field and setting the script again turns the fault off; delivery resumes with
    // the next fill.
    script.neverDeliver = false;
    driver->SetScript(script);

    EXPECT_EQ(Fill(*driver, 1, frame).status, FillStatus::Delivered);
}

TEST(ScriptedDriver, OwnFormatBlockFramesCarryTheSequenceByte)
{
    BITMAPINFO format {};
    format.bmiHeader = {
        sizeof(BITMAPINFOHEADER), 64, 32, 1, 16, mmioFOURCC('U', 'Y', 'V', 'Y'), 64 * 32 * 2, 0, 0, 0, 0};
    const auto driver = ScriptedDriver::OnFormat(&format, sizeof(BITMAPINFOHEADER));
    ASSERT_TRUE(driver);
    std::vector<uint8_t> frame;

    // For 0x1234, every byte of the frame must be the low byte 0x34.
    const FillResult result = Fill(*driver, 0x1234, frame);

    EXPECT_EQ(result.status, FillStatus::Delivered);
    EXPECT_EQ(result.bytesUsed, 64u * 32 * 2);
    EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 0x34));
    // Format() returns a block of exactly the size given to OnFormat, here the header alone.
    EXPECT_EQ(driver->Format().size(), sizeof(BITMAPINFOHEADER));
}

TEST(ScriptedDriver, OwnFormatBlockMustHaveAValidHeader)
{
    BITMAPINFO format {};
    // With BI_RGB, the size can be computed from 64 x 32 at 24 bits, so biSizeImage 0 is accepted.
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), 64, 32, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    EXPECT_TRUE(ScriptedDriver::OnFormat(&format, sizeof(BITMAPINFOHEADER))) << "BI_RGB size computed";
    // A block one byte shorter than the header is refused.
    EXPECT_FALSE(ScriptedDriver::OnFormat(&format, sizeof(BITMAPINFOHEADER) - 1)) << "short block";
    EXPECT_FALSE(ScriptedDriver::OnFormat(nullptr, sizeof(BITMAPINFOHEADER))) << "no block";
    format.bmiHeader.biCompression = mmioFOURCC('M', 'J', 'P', 'G');
    // A compressed format gives no way to compute the size, so it needs a biSizeImage.
    EXPECT_FALSE(ScriptedDriver::OnFormat(&format, sizeof(BITMAPINFOHEADER))) << "compressed without biSizeImage";
    format.bmiHeader.biCompression = BI_RGB;
    format.bmiHeader.biWidth = 0;
    // A width of 0 is refused even for BI_RGB.
    EXPECT_FALSE(ScriptedDriver::OnFormat(&format, sizeof(BITMAPINFOHEADER))) << "no width";
}

}  // namespace
}  // namespace platform::capture
