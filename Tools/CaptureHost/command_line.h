// The command line of framelynx-capture: its commands, their options, and the help text.
//
// Parsing is strict and happens before anything else runs: every number must be a whole number
// (or, for --seconds, a decimal number) in its range, every option must belong to the command,
// and no option may be given twice. A refused command line comes back as one sentence naming the
// argument at fault. Pure functions; no state.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/types.h"

namespace framelynx::capture_host {

enum class Command { Help, List, Capture, SourceDialog };

// The frame sizes `list` checks with IsFormatSupported: the common sizes from 160 x 120 to
// 1920 x 1080 (QQVGA, QCIF, QVGA, CIF, nHD, VGA, SVGA, XGA, 720p, SXGA, UXGA, 1080p).
struct FrameSize {
    LONG width;
    LONG height;
};
inline constexpr FrameSize kCommonSizes[] = {{160, 120},  {176, 144},   {320, 240},   {352, 288},
                                             {640, 360},  {640, 480},   {800, 600},   {1024, 768},
                                             {1280, 720}, {1280, 1024}, {1600, 1200}, {1920, 1080}};
// The rate `list` passes to IsFormatSupported (the component does not look at it).
inline constexpr LONG kListRate = 30;

// Largest width or height taken: a FrameArray of 8192 x 8192 is 256 MiB, far beyond any camera,
// and keeps 4 x width x height well inside 32-bit byte counts.
inline constexpr LONG kMaxDimension = 8192;
// Largest frame rate taken. The component's event pump checks at twice the rate in whole
// milliseconds, so beyond 500 frames per second it no longer paces at all.
inline constexpr LONG kMaxFrameRate = 1000;
// Largest polling interval and capture length: a minute and a day.
inline constexpr LONG kMaxPollMs = 60000;
inline constexpr double kMaxSeconds = 86400.0;
// Frames captured when neither --frames nor --seconds is given: one second at 30 frames per second.
inline constexpr LONG kDefaultFrames = 30;

struct Options {
    Command command = Command::Help;
    bool lateBound = false;
    LONG driver = 0;
    LONG width = 640;
    LONG height = 480;
    LONG framesRate = 30;
    std::optional<LONG> frames;     // stop after this many frames received
    std::optional<double> seconds;  // stop after this long
    std::optional<LONG> pollMs;     // poll at this interval instead of waiting for OnCapture
    std::optional<std::string> saveDirectory;
    LONG saveEvery = 0;  // 0: save only the last frame
    bool show = false;   // show every frame received in a window
    bool verbose = false;
};

// The options, or the sentence that refuses the command line.
using ParsedCommandLine = std::variant<Options, std::string>;

[[nodiscard]] ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text that --help prints.
[[nodiscard]] const char* HelpText();

}  // namespace framelynx::capture_host
