// framelynx-capture as a person runs it: a real process, in this test process's own platform
// prefix with Framelynx.so registered by flx-regsvr, on the virtual cameras. Each run has a
// deadline (coreutils `timeout`), so a host that hangs or waits out the component's 10-second
// start wait fails with a message instead of a CTest time-out.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "capture/capture_driver.h"
#include "capture/frame_stamp.h"
#include "capture/virtual_camera.h"
#include "host_run.h"

namespace {

using namespace framelynx::capture_host::testing;

// --- Command line and checks before a capture ------------------------------------------------------

TEST_F(CaptureHost, HelpGoesToStandardOutput)
{
    // Three ways of asking for help: the bare option, help after a command, and -h after "--fps
    // 0". The refusal table below turns "--fps 0" alone into exit 2, so this case requires help to
    // win over an option value that would be refused.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string> {"--help"}, {"capture", "--help"}, {"capture", "--fps", "0", "-h"}}) {
        SCOPED_TRACE(Joined(arguments));
        HostRun run = RunHost(arguments, kRefusalDeadlineSeconds);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        // Only the usage line and the --late-bound option are looked for, so the rest of the help
        // text can change without failing this test.
        EXPECT_NE(run.out.find("Usage: framelynx-capture COMMAND"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("--late-bound"), std::string::npos);
    }
}

// One row of the refusal table, with the arguments, the exit status, the sentence and any extra
// environment the child needs.
struct Refusal {
    std::vector<std::string> arguments;
    // 2 for a refusal of the command line, 1 for a refusal by the checks against the registered
    // class and its drivers.
    int exitCode;
    std::string sentence;  // what the one line on standard error says after the program's name
    // Empty by default, so the child runs with the fixture's own environment, the six default
    // virtual cameras and Framelynx.so registered.
    ChildProcess::Environment environment = {};
};

TEST_F(CaptureHost, EveryBadArgumentIsOneLineOnStandardErrorBeforeAnythingStarts)
{
    // The directory exists but nothing is registered in it, so creating the class fails and the
    // "not registered" sentence names this path; the path is built before the table because the
    // expected sentence embeds it.
    const std::string unregistered = FreshDirectory("unregistered-prefix").string();
    std::filesystem::create_directories(unregistered);
    // Exit 2 rows are refused by the command line alone, before any apartment or class exists;
    // exit 1 rows get past it and are refused by the component checks. With six cameras, "--driver
    // 7" and "--driver 6" fall outside positions 0 to 5, while "--driver -1" is refused earlier by
    // the option's own range of 0 to 9.
    const std::vector<Refusal> refusals = {
        {{}, 2, "no command given (list, capture or source-dialog; --help explains them)"},
        {{"record"}, 2, "unknown command 'record' (list, capture or source-dialog)"},
        {{"capture", "list"}, 2, "unexpected argument 'list' (one command only)"},
        {{"capture", "--colour"}, 2, "unknown option '--colour'"},
        {{"capture", "--size", "0x480"}, 2, "--size width: '0' is out of range (1 to 8192)"},
        {{"capture", "--size", "640x-480"}, 2, "--size height: '-480' is out of range (1 to 8192)"},
        {{"capture", "--size", "640"}, 2, "--size: '640' is not WIDTHxHEIGHT"},
        {{"capture", "--size", "widex480"}, 2, "--size width: 'wide' is not a whole number"},
        {{"capture", "--fps", "0"}, 2, "--fps: '0' is out of range (1 to 1000)"},
        {{"capture", "--fps=-30"}, 2, "--fps: '-30' is out of range (1 to 1000)"},
        {{"capture", "--fps", "thirty"}, 2, "--fps: 'thirty' is not a whole number"},
        {{"capture", "--fps", "29.97"}, 2, "--fps: '29.97' is not a whole number"},
        {{"capture", "--frames", "10x"}, 2, "--frames: '10x' is not a whole number"},
        {{"capture", "--frames", "0"}, 2, "--frames: '0' is out of range (1 to 2147483647)"},
        {{"capture", "--seconds", "0"}, 2, "--seconds: '0' is out of range (above 0, at most 86400)"},
        {{"capture", "--seconds", "soon"}, 2, "--seconds: 'soon' is not a number"},
        {{"capture", "--poll", "0"}, 2, "--poll: '0' is out of range (1 to 60000)"},
        {{"capture", "--driver", "-1"}, 2, "--driver: '-1' is out of range (0 to 9)"},
        {{"capture", "--driver"}, 2, "--driver needs a value"},
        {{"capture", "--fps", "30", "--fps", "25"}, 2, "--fps is given twice"},
        {{"capture", "--verbose=yes"}, 2, "--verbose takes no value"},
        {{"list", "--size", "640x480"}, 2, "--size does not apply to list"},
        {{"source-dialog", "--frames", "3"}, 2, "--frames does not apply to source-dialog"},
        {{"capture", "--save-every", "2"}, 2, "--save-every needs --save DIR"},
        {{"capture", "--flip"}, 2, "unknown option '--flip'"},
        {{"list", "--show"}, 2, "--show does not apply to list"},
        {{"capture", "--show"}, 2, "--show needs a display: DISPLAY is not set or cannot be opened", {{"DISPLAY", ""}}},
        {{"capture", "--save", "/dev/null/frames"}, 2, "--save: cannot create /dev/null/frames: Not a directory"},
        {{"capture", "--driver", "7"}, 1, "--driver 7: no such driver (6 installed, positions 0 to 5)"},
        {{"source-dialog", "--driver", "6", "--late-bound"},
         1,
         "--driver 6: no such driver (6 installed, positions 0 to 5)"},
        {{"capture", "--size", "8x8"},
         1,
         "driver 0 (Virtual Camera (24-bit RGB)) cannot capture 8 x 8 frames: driver 0 refused the format 8 x 8 at "
         "24 bits per pixel"},
        {{"capture", "--late-bound"},
         1,
         "driver 0 (Virtual Camera (24-bit RGB)) cannot capture 640 x 480 frames: driver 0 refused the connection",
         {{"FLX_CAPTURE_DRIVERS", "busy:rgb24"}}},
        {{"capture"}, 1, "no capture driver is installed", {{"FLX_CAPTURE_DRIVERS", "none"}}},
        {{"list"},
         1,
         "the class Framelynx.VideoCapture is not registered in " + unregistered +
             " (register Framelynx.so with flx-regsvr)",
         {{"FLX_PREFIX", unregistered}}},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(Joined(refusal.arguments));
        // The refusal deadline applies because no row should reach the component's start wait.
        HostRun run = RunHost(refusal.arguments, kRefusalDeadlineSeconds, refusal.environment);
        EXPECT_EQ(run.exitCode, refusal.exitCode);
        // The whole of standard error is compared, so a second line, such as a warning before the
        // refusal, fails the row.
        EXPECT_EQ(run.err, "framelynx-capture: " + refusal.sentence + "\n");
        // A refusal prints nothing on standard output, not even a partial header.
        EXPECT_EQ(run.out, "");
    }
}

// --- Why a capture cannot start, and what it dropped ------------------------------------------------

struct Reason {
    // The arguments before the binding option is appended.
    std::vector<std::string> arguments;
    ChildProcess::Environment environment;
    std::string sentence;
};

TEST_F(CaptureHost, TheComponentsReasonForARefusedCaptureIsNamedEarlyAndLateBound)
{
    // Both reasons come from IsFormatSupported answering false, and the text after the colon is
    // the component's failureText from its status.
    const std::vector<Reason> reasons = {
        {{"capture"},
         {{"FLX_CAPTURE_DRIVERS", "busy:rgb24"}},
         "driver 0 (Virtual Camera (24-bit RGB)) cannot capture 640 x 480 frames: driver 0 refused the connection"},
        {{"capture", "--size", "8x8"},
         {},
         "driver 0 (Virtual Camera (24-bit RGB)) cannot capture 8 x 8 frames: driver 0 refused the format 8 x 8 at "
         "24 bits per pixel"},
    };
    // Each reason runs twice, once with --verbose and once with --late-bound, and must give the
    // same sentence both ways.
    for (const Reason& reason : reasons)
        for (const char* binding : {"--verbose", "--late-bound"}) {
            std::vector<std::string> arguments = reason.arguments;
            arguments.push_back(binding);
            SCOPED_TRACE(Joined(arguments));
            HostRun run = RunHost(arguments, kRefusalDeadlineSeconds, reason.environment);
            // Exit 1, because the command line is valid and only the component's check refuses it.
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "framelynx-capture: " + reason.sentence + "\n");
        }
}

TEST_F(CaptureHost, TheSummaryCountsTheComponentsDropsByReasonEarlyAndLateBound)
{
    for (const char* binding : {"--verbose", "--late-bound"}) {
        SCOPED_TRACE(binding);
        // Every tenth frame is lost by the driver with an error.
        HostRun run = RunHost({"capture", "--size", "160x120", "--frames", "25", binding}, kCaptureDeadlineSeconds,
                              {{"FLX_CAPTURE_DRIVERS", "lossy:rgb24"}});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        // Group 1 is the total dropped, and groups 2 to 4 are the counts for each reason in the
        // order printed.
        const std::regex kDrops(R"((\d+) \(frame lock busy (\d+), short frame (\d+), driver error (\d+)\))");
        const std::string drops = Summary(run.out, "dropped in capture");
        std::smatch counts;
        ASSERT_TRUE(std::regex_match(drops, counts, kDrops)) << drops;
        EXPECT_GE(std::stol(counts[4]), 2) << "25 frames or more mean two losses or more";
        // The total must be exactly the sum of the three reasons, so no drop goes uncounted or is
        // counted twice.
        EXPECT_EQ(std::stol(counts[1]), std::stol(counts[2]) + std::stol(counts[3]) + std::stol(counts[4]));
        // The host asked for 25 frames, so the captured count cannot be below that.
        EXPECT_GE(std::stol(Summary(run.out, "frames captured")), 25);
        // The driver's errors also reach the summary as the component's failure text.
        EXPECT_TRUE(Summary(run.out, "capture failure").starts_with("driver 0 reported error ")) << run.out;
    }
    // A camera that loses nothing: every count 0, and no failure line.
    HostRun clean = RunHost({"capture", "--size", "160x120", "--frames", "5"});
    ASSERT_EQ(clean.exitCode, 0) << clean.out << clean.err;
    EXPECT_EQ(Summary(clean.out, "dropped in capture"), "0 (frame lock busy 0, short frame 0, driver error 0)");
    EXPECT_EQ(clean.out.find("capture failure: "), std::string::npos) << clean.out;
}

// --- list and source-dialog -----------------------------------------------------------------------

TEST_F(CaptureHost, ListGivesEveryDriverWithItsPositionNameAndSizesTheSameEarlyAndLateBound)
{
    // The same command is run early-bound and late-bound, and the two outputs must match byte for
    // byte below.
    HostRun early = RunHost({"list"}, kRefusalDeadlineSeconds);
    HostRun late = RunHost({"list", "--late-bound"}, kRefusalDeadlineSeconds);

    EXPECT_EQ(early.exitCode, 0) << early.err;
    EXPECT_EQ(late.exitCode, 0) << late.err;
    EXPECT_EQ(early.err + late.err, "");
    EXPECT_EQ(late.out, early.out);
    // All twelve common sizes, because every default virtual camera accepts each one.
    const std::string allSizes =
        "     sizes: 160x120 176x144 320x240 352x288 640x360 640x480 800x600 1024x768 1280x720 1280x1024 1600x1200 "
        "1920x1080";
    const std::vector<std::string> expected = {
        "Capture drivers (6), with the common sizes each accepts:",
        "  0  Virtual Camera (24-bit RGB)",
        allSizes,
        "  1  Virtual Camera (16-bit RGB 5-5-5)",
        allSizes,
        "  2  Virtual Camera (32-bit RGB)",
        allSizes,
        "  3  Virtual Camera (8-bit palette)",
        allSizes,
        "  4  Virtual Camera (YUY2)",
        allSizes,
        "  5  Virtual Camera (MJPEG)",
        allSizes,
    };
    // The whole listing is compared line by line, so the driver count, the positions and the names
    // are all fixed.
    EXPECT_EQ(Lines(early.out), expected);
}

TEST_F(CaptureHost, ListAnswersForTheDriversInstalled)
{
    // A list compacted over a gap, and one whose camera is held by another program: listed, but
    // it takes no size.
    HostRun gap = RunHost({"list"}, kRefusalDeadlineSeconds, {{"FLX_CAPTURE_DRIVERS", "busy:mjpeg"}});
    EXPECT_EQ(gap.exitCode, 0) << gap.err;
    // IsFormatSupported answers false for every size of a busy camera, so the sizes string stays
    // empty and ListDrivers prints " none".
    EXPECT_EQ(Lines(gap.out), (std::vector<std::string> {"Capture drivers (1), with the common sizes each accepts:",
                                                         "  0  Virtual Camera (MJPEG)", "     sizes: none"}));

    // No drivers is not an error for list (exit 0), unlike capture, which refuses it with exit 1.
    HostRun none = RunHost({"list", "--late-bound"}, kRefusalDeadlineSeconds, {{"FLX_CAPTURE_DRIVERS", "none"}});
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(none.out, "No capture drivers are installed.\n");
}

TEST_F(CaptureHost, SourceDialogOpensTheDriversDialog)
{
    // The host reports a closed dialog only when the component says one was shown: a camera that
    // refuses the connection, and so shows none, is reported as such.
    struct Dialog {
        // Null keeps the fixture's six cameras, where position 3 is the 8-bit palette camera.
        const char* drivers;  // FLX_CAPTURE_DRIVERS, or null for the default six cameras
        int exitCode;
        std::string out;
        std::string err;
    };
    // The second row puts the busy palette camera at position 3, so the dialog asked for is the
    // refused one, and the name printed matches the default list.
    const Dialog dialogs[] = {
        {nullptr, 0, "The source dialog of driver 3 (Virtual Camera (8-bit palette)) has closed.\n", ""},
        {"rgb24,rgb555,rgb32,busy:pal8", 1, "",
         "framelynx-capture: the source dialog of driver 3 (Virtual Camera (8-bit palette)) was not shown: driver 3 "
         "refused the connection\n"},
    };
    for (const Dialog& dialog : dialogs)
        for (const char* binding : {"--verbose", "--late-bound"}) {
            // Only --late-bound is appended; the other pass runs early-bound with these arguments
            // as they are.
            std::vector<std::string> arguments = {"source-dialog", "--driver", "3"};
            if (std::string(binding) == "--late-bound")
                arguments.push_back(binding);
            SCOPED_TRACE(Joined(arguments) + (dialog.drivers ? std::string(" with ") + dialog.drivers : ""));
            // Headless whatever screen the test runs on: the dialog is answered at once.
            ChildProcess::Environment environment = {{"DISPLAY", ""}};
            if (dialog.drivers)
                environment.push_back({"FLX_CAPTURE_DRIVERS", dialog.drivers});
            HostRun run = RunHost(arguments, kRefusalDeadlineSeconds, environment);
            // Standard error is printed on failure to show the component's reason.
            EXPECT_EQ(run.exitCode, dialog.exitCode) << run.err;
            EXPECT_EQ(run.err, dialog.err);
            EXPECT_EQ(run.out, dialog.out);
        }
}

// --- capture ---------------------------------------------------------------------------------------

TEST_F(CaptureHost, LateAndEarlyBoundCapturesGiveTheSameFramesAndTheSummaryAddsUp)
{
    // Driver 0 is the 24-bit RGB camera and driver 5 the MJPEG one, so a camera that delivers
    // compressed frames is covered too.
    for (const char* driver : {"0", "5"}) {
        SCOPED_TRACE(std::string("driver ") + driver);
        // Maps each camera sequence to the CRC first seen for it across both runs, so a sequence
        // that both runs receive must have the same pixels.
        std::map<uint32_t, std::string> crcOfSequence;
        // Counts the sequences seen by both runs.
        int common = 0;
        for (const char* binding : {"--verbose", "--late-bound"}) {
            // --verbose is always present, which gives one "frame" line per frame; the binding
            // only decides whether --late-bound is appended.
            std::vector<std::string> arguments = {"capture", "--driver", driver, "--size",
                                                  "320x240", "--frames", "20",   "--verbose"};
            if (std::string(binding) == "--late-bound")
                arguments.push_back(binding);
            HostRun run = RunHost(arguments);
            ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
            EXPECT_EQ(run.err, "");

            const std::vector<FrameLine> frames = FrameLines(run.out);
            ASSERT_EQ(frames.size(), 20u) << run.out;
            // Sequences skipped between consecutive frames: 3 followed by 6 adds 2, for frames 4
            // and 5.
            uint64_t gaps = 0;
            for (size_t i = 0; i < frames.size(); ++i) {
                ASSERT_TRUE(frames[i].sequence) << "frame " << frames[i].index << " carries no readable stamp";
                if (i > 0) {
                    EXPECT_GT(frames[i].index, frames[i - 1].index);
                    ASSERT_GT(*frames[i].sequence, *frames[i - 1].sequence);
                    gaps += *frames[i].sequence - *frames[i - 1].sequence - 1;
                }
                auto [entry, added] = crcOfSequence.emplace(*frames[i].sequence, frames[i].crc);
                if (!added) {
                    ++common;
                    EXPECT_EQ(entry->second, frames[i].crc) << "sequence " << entry->first;
                }
            }
            EXPECT_EQ(Summary(run.out, "frames received"), "20");
            // The host's dropped count must equal the gaps in the stamps, so it counts exactly the
            // frames it never received.
            EXPECT_EQ(Summary(run.out, "dropped"), std::to_string(gaps));
            EXPECT_EQ(Summary(run.out, "torn"), "0");
            // Frame age percentiles are whole milliseconds, and p50 can never exceed p99.
            const std::regex kAge(R"((\d+) ms)");
            std::smatch p50, p99;
            const std::string p50Text = Summary(run.out, "frame age p50");
            const std::string p99Text = Summary(run.out, "frame age p99");
            ASSERT_TRUE(std::regex_match(p50Text, p50, kAge)) << p50Text;
            ASSERT_TRUE(std::regex_match(p99Text, p99, kAge)) << p99Text;
            EXPECT_LE(std::stol(p50[1]), std::stol(p99[1]));
        }
        // Both runs start at sequence 0 and keep up with the camera, so most sequences meet.
        EXPECT_GE(common, 10);
    }
}

TEST_F(CaptureHost, ListsAndCapturesFromAV4l2CameraOfTheFakeKernel)
{
    // The test facility FLX_V4L2_FAKE puts fake V4L2 cameras in this process's place of the kernel's.
    const ChildProcess::Environment fake = {{"FLX_V4L2_FAKE", "1"}};
    HostRun list = RunHost({"list"}, kRefusalDeadlineSeconds, fake);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const std::vector<std::string> lines = Lines(list.out);
    // At least five lines must be present before lines[1] to lines[3] are indexed.
    ASSERT_GE(lines.size(), 5u) << list.out;
    // Seven drivers: the fake camera takes position 0 and the six virtual cameras follow from
    // position 1.
    EXPECT_EQ(lines[0], "Capture drivers (7), with the common sizes each accepts:");
    EXPECT_EQ(lines[1], "  0  Fake Camera 0");
    EXPECT_EQ(lines[2], "     sizes: 160x120 320x240 640x480");  // the device's own sizes only
    EXPECT_EQ(lines[3], "  1  Virtual Camera (24-bit RGB)");

    // With the fake kernel the frames come from the V4L2 path rather than from a virtual camera.
    HostRun run = RunHost({"capture", "--driver", "0", "--size", "640x480", "--frames", "20", "--verbose"},
                          kRefusalDeadlineSeconds, fake);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<FrameLine> frames = FrameLines(run.out);
    ASSERT_EQ(frames.size(), 20u) << run.out;
    for (size_t i = 1; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i].sequence) << "frame " << frames[i].index << " carries no readable stamp";
        EXPECT_GT(*frames[i].sequence, *frames[i - 1].sequence);
    }
    EXPECT_EQ(Summary(run.out, "torn"), "0");

    // A size the camera does not have is refused before any capture starts.
    HostRun refused = RunHost({"capture", "--driver", "0", "--size", "352x288"}, kRefusalDeadlineSeconds, fake);
    // Only a non-zero exit is required here, not a particular sentence.
    EXPECT_NE(refused.exitCode, 0);
}

TEST_F(CaptureHost, PollingReadsNewerFramesEachTime)
{
    // Driver 4 is the YUY2 camera, read by polling every 25 ms through late binding.
    HostRun run = RunHost({"capture", "--driver", "4", "--poll", "25", "--frames", "8", "--verbose", "--late-bound"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The verbose header names the polling mode and the binding.
    EXPECT_NE(run.out.find("polling every 25 ms, late-bound"), std::string::npos) << run.out;
    const std::vector<FrameLine> frames = FrameLines(run.out);
    ASSERT_EQ(frames.size(), 8u) << run.out;
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GT(frames[i].index, frames[i - 1].index);
    EXPECT_EQ(Summary(run.out, "frames received"), "8");
}

TEST_F(CaptureHost, SecondsEndTheCaptureWithPlainLinesWhenNotATerminal)
{
    // A fractional --seconds is accepted, unlike --fps, which takes whole numbers only.
    HostRun run = RunHost({"capture", "--driver", "2", "--size", "160x120", "--fps", "20", "--seconds", "1.5"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The child's output is not a terminal here, so each status line ends with a newline instead
    // of being redrawn with a carriage return.
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << "no terminal, so no line rewritten in place";
    EXPECT_GT(std::stol(Summary(run.out, "frames received")), 0);
    EXPECT_EQ(Summary(run.out, "torn"), "0");
}

// The child's pid is timeout's, because exec replaces the shell; "$0" takes the deadline and "$@"
// takes the host and its arguments.
TEST_F(CaptureHost, CtrlCEndsTheCaptureWithItsSummary)
{
    // The host's output comes through the child's socket, so the interrupt follows its first frame.
    auto child = ChildProcess::Start(
        "/bin/sh", {"-c", "exec timeout -k 5 \"$0\" \"$@\"", std::to_string(kCaptureDeadlineSeconds), FRAMELYNX_CAPTURE,
                    "capture", "--seconds", std::to_string(kCaptureDeadlineSeconds / 2), "--verbose"});
    // The capture runs for half the deadline, so it is still running when the interrupt arrives.
    ASSERT_TRUE(child);
    // Closing the child's input means a read on standard input cannot keep the host waiting.
    child->CloseInput();
    std::string line;
    // Reads until the first frame line; an empty line means the output has ended.
    do
        line = child->ReadLine();
    while (!line.empty() && !line.starts_with("frame "));
    ASSERT_FALSE(line.empty()) << "the host ended before its first frame";

    // timeout passes the signal on to the host.
    ASSERT_EQ(::kill(child->Pid(), SIGINT), 0);

    std::string rest;
    // Collects everything the host prints after the interrupt, including the summary.
    for (line = child->ReadLine(); !line.empty(); line = child->ReadLine())
        rest += line + "\n";
    // 130 (128 plus SIGINT's 2): the host ends as if killed by the interrupt, yet only after
    // printing its summary.
    EXPECT_EQ(child->Wait(), 128 + SIGINT) << rest;
    EXPECT_NE(rest.find("frames received: "), std::string::npos) << rest;
    EXPECT_EQ(Summary(rest, "torn"), "0");
}

// --- saved frames ----------------------------------------------------------------------------------

struct DecodedPng {
    LONG width = 0;
    LONG height = 0;
    // Three bytes per pixel, with no padding between rows.
    std::vector<uint8_t> rgb;  // rows top to bottom
};

// libpng's simplified reader: the file is opened and its header read, then decoded into the
// buffer; either step failing gives nullopt.
std::optional<DecodedPng> DecodePng(const std::filesystem::path& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return std::nullopt;
    // Asking for RGB makes libpng convert whatever the file stores into three bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    DecodedPng decoded;
    decoded.width = static_cast<LONG>(image.width);
    decoded.height = static_cast<LONG>(image.height);
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 lets libpng compute packed rows, stored top row first.
    if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr))
        return std::nullopt;
    return decoded;
}

// Checks that `path` holds the 24-bit camera's 640 x 480 picture: every row carries one sequence
// stamp, and every pixel is the camera's own for that sequence, with the camera's rows in memory
// order (bottom-up) written last row first, upright.
void ExpectCameraPicture(const std::filesystem::path& path)
{
    SCOPED_TRACE(path.string());
    std::optional<DecodedPng> png = DecodePng(path);
    ASSERT_TRUE(png) << "the file does not decode as PNG";
    ASSERT_EQ(png->width, 640);
    ASSERT_EQ(png->height, 480);
    // 1920 bytes for a row of 640 three-byte pixels, with no padding because 1920 is a multiple of
    // 4.
    const size_t rowBytes = 640 * 3;

    // Swaps R and B back into the B, G, R order that ReadBgrRowStamp and the camera's own frame
    // use.
    std::vector<uint8_t> bgr(png->rgb.size());
    for (size_t i = 0; i < bgr.size(); i += 3) {
        bgr[i] = png->rgb[i + 2];
        bgr[i + 1] = png->rgb[i + 1];
        bgr[i + 2] = png->rgb[i];
    }
    // The first row's stamp gives the frame's sequence.
    const std::optional<uint32_t> sequence = platform::capture::ReadBgrRowStamp(bgr.data(), 640);
    ASSERT_TRUE(sequence);
    // Every row must carry that same stamp, so a picture mixing rows from two frames fails here.
    for (LONG row = 0; row < 480; ++row)
        ASSERT_EQ(platform::capture::ReadBgrRowStamp(bgr.data() + rowBytes * row, 640), sequence) << "row " << row;

    // The same camera kind is created again and made to render the stamped sequence, giving the
    // exact pixels expected.
    auto camera = platform::capture::VirtualCamera::Create(platform::capture::CameraKind::Rgb24);
    ASSERT_TRUE(camera);
    std::vector<uint8_t> frame(camera->FrameSize());
    ASSERT_EQ(camera->FillFrame(*sequence, frame.data(), frame.size()).status,
              platform::capture::FillStatus::Delivered);
    for (LONG row = 0; row < 480; ++row) {
        // PNG row 0, the top, must be memory row 479; row 10, for example, is compared with memory
        // row 469.
        const LONG memoryRow = 479 - row;
        ASSERT_EQ(0, std::memcmp(bgr.data() + rowBytes * row, frame.data() + rowBytes * memoryRow, rowBytes))
            << "PNG row " << row << " differs from the camera's row " << memoryRow << " of frame " << *sequence;
    }
}

TEST_F(CaptureHost, SavedFramesAreTheCamerasPictureInTrueColours)
{
    // The last frame only.
    const std::filesystem::path last = FreshDirectory("last");
    // With --save and no --save-every, only the last frame is written.
    HostRun lastRun = RunHost({"capture", "--frames", "4", "--save", last.string()});
    ASSERT_EQ(lastRun.exitCode, 0) << lastRun.out << lastRun.err;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(last))
        files.push_back(entry.path());
    // A single file, and no leftover ".part" file from the rename.
    ASSERT_EQ(files.size(), 1u);
    // The host reports each file written as "saved PATH" on its own line.
    EXPECT_NE(lastRun.out.find("saved " + files[0].string() + "\n"), std::string::npos) << lastRun.out;
    ExpectCameraPicture(files[0]);

    // Every second frame, late-bound.
    const std::filesystem::path every = FreshDirectory("every");
    // Six frames saved every second frame give three files.
    HostRun everyRun =
        RunHost({"capture", "--frames", "6", "--save", every.string(), "--save-every", "2", "--late-bound"});
    ASSERT_EQ(everyRun.exitCode, 0) << everyRun.out << everyRun.err;
    files.clear();
    for (const auto& entry : std::filesystem::directory_iterator(every))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 3u) << everyRun.out;
    for (const auto& file : files) {
        // Only ".png" files are present, which also rules out leftover ".part" files.
        EXPECT_EQ(file.extension(), ".png");
        ExpectCameraPicture(file);
    }
}

}  // namespace
