/*
 * Turns the argument list into Options, or into one sentence that refuses it, and holds the help
 * text. Parsing runs in two passes. The first pass finds the single command word and, for each
 * option, its table rule and its value (after '=' or from the next argument), refusing unknown or
 * repeated names. The second pass runs once the command is known: it checks that each option
 * belongs to that command and lets the rule's apply function write into the Parser's Options.
 * Checks between options and the capture default for --frames run last, after every option has
 * been applied.
 */
#include "command_line.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <set>
#include <string_view>

namespace framelynx::capture_host {

namespace {

// HelpText hands out this same pointer, which stays valid for the whole process.
constexpr const char* kHelp =
    R"(Usage: framelynx-capture COMMAND [OPTIONS]

Drives the Framelynx.VideoCapture component through the component runtime: it creates the class
by its ProgID in a single-threaded apartment and calls it through IVideoCapture, or with
--late-bound through IDispatch (GetIDsOfNames and Invoke), as a script host does.

Commands:
  list                  the capture drivers with their positions and names, and for each the
                        common frame sizes from 160x120 to 1920x1080 that it accepts
  capture               captures frames from a driver and reports them
  source-dialog         opens a driver's video source dialog: on the screen DISPLAY names (a
                        virtual camera's dialog picks the test picture's colour scheme), or
                        without DISPLAY answered at once

Options of capture:
  --driver N            driver position (default 0)
  --size WxH            frame size in pixels (default 640x480)
  --fps R               frames per second (default 30)
  --frames N            stop after N frames received
  --seconds S           stop after S seconds (a decimal number); with --frames, whichever
                        comes first; with neither, --frames 30
  --poll MS             read the newest frame every MS milliseconds instead of on OnCapture
  --save DIR            write frames as PNG files into DIR (created when missing): the last
                        frame, or with --save-every every K-th frame received
  --save-every K        with --save: frames K, 2K, 3K, ... of those received
  --flip                write PNG rows last to first: upright pictures from bottom-up frames,
                        such as the RGB cameras deliver (frames keep their memory row order)
  --verbose             one line per frame: its index, its time (tick count when stored), its
                        age when read (ms), its sequence stamp and the CRC-32 of its pixels
Options of source-dialog:
  --driver N            driver position (default 0)
Options of every command:
  --late-bound          every call through GetIDsOfNames and Invoke with VARIANT arguments
  --help                this text

On a terminal, capture keeps one progress line up to date (frames, frames per second, dropped
frames); otherwise it prints a progress line every second. It ends with a summary: the frames
the component captured and dropped, by reason (frame lock busy, short frame, driver error), and
the run's own failure if it had one; frames received, frames per second, the frame age
(milliseconds from being stored to being read) at the 50th and 99th percentile, frames dropped
(gaps in the cameras' sequence stamps, or in the frame index for frames without one) and torn
frames (rows with different stamps). A capture that does not start is reported with the
component's reason. Ctrl-C ends a capture early, with its summary.

Exit status: 0 done; 1 the component or the capture failed; 2 a bad command line; 130 a capture
ended by Ctrl-C.
The platform prefix (FLX_PREFIX) must hold the registration of Framelynx.so (flx-regsvr).
)";

// Commands an option belongs to.
enum CommandMask : unsigned {
    // Each bit is one shifted by the Command's enum value, so with Help at 0, List, Capture and
    // SourceDialog give 2, 4 and 8. ParseCommandLine builds its command bit the same way. Help
    // owns no bit because --help returns before any mask is tested.
    kList = 1u << static_cast<unsigned>(Command::List),
    kCapture = 1u << static_cast<unsigned>(Command::Capture),
    kSourceDialog = 1u << static_cast<unsigned>(Command::SourceDialog),
    kEvery = kList | kCapture | kSourceDialog,
};

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// A whole number in [low, high]; the sentence refusing it otherwise.
std::variant<LONG, std::string> WholeNumber(std::string_view option, std::string_view text, LONG low, LONG high)
{
    // from_chars takes an optional minus sign but no plus sign or spaces, so '+5' and ' 5' are
    // refused as not whole numbers; '12x' is refused too, because end stops before the 'x'.
    LONG value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size())
        return std::string(option) + ": " + Quoted(text) + " is not a whole number";
    // Overflow is reported as out of range, not as a bad number: '99999999999' for --driver gives
    // 'out of range (0 to 9)'.
    if (error == std::errc::result_out_of_range || value < low || value > high)
        return std::string(option) + ": " + Quoted(text) + " is out of range (" + std::to_string(low) + " to " +
               std::to_string(high) + ")";
    return value;
}

struct Parser {
    Options options;
    std::string error;

    // Keeps only the first sentence and always returns false, so a rule can end with return
    // Fail(...).
    bool Fail(std::string sentence)
    {
        if (error.empty())
            error = std::move(sentence);
        return false;
    }

    bool Number(std::string_view option, std::string_view text, LONG low, LONG high, LONG& out)
    {
        auto parsed = WholeNumber(option, text, low, high);
        if (auto* sentence = std::get_if<std::string>(&parsed))
            return Fail(*sentence);
        out = std::get<LONG>(parsed);
        return true;
    }

    bool Size(std::string_view text)
    {
        // Splits at the first lower-case 'x': '640x480' gives 640 and 480. '640x480x2' leaves
        // '480x2' as the height, which is refused as not a whole number, and an upper-case 'X' is
        // not a separator.
        const size_t cross = text.find('x');
        if (cross == std::string_view::npos)
            return Fail("--size: " + Quoted(text) + " is not WIDTHxHEIGHT");
        return Number("--size width", text.substr(0, cross), 1, kMaxDimension, options.width) &&
               Number("--size height", text.substr(cross + 1), 1, kMaxDimension, options.height);
    }

    bool Seconds(std::string_view text)
    {
        double value = 0;
        // The fixed format takes '2.5' or '10' but no exponent: in '1e3' parsing stops at the 'e',
        // and the trailing text is then refused.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
        // isfinite refuses the infinity and NaN spellings that from_chars reads as values.
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
            return Fail("--seconds: " + Quoted(text) + " is not a number");
        // The range is open at 0, so '0' and '0.0' are refused while '0.001' passes.
        if (value <= 0 || value > kMaxSeconds)
            return Fail("--seconds: " + Quoted(text) + " is out of range (above 0, at most 86400)");
        options.seconds = value;
        return true;
    }
};

// One option: its spelling, whether it takes a value, the CommandMask bits of the commands it
// belongs to, and the function that parses the value into Options, returning false after recording
// a sentence.
struct OptionRule {
    std::string_view name;
    bool takesValue;
    unsigned commands;
    std::function<bool(Parser&, std::string_view)> apply;
};

const std::vector<OptionRule>& OptionTable()
{
    // Built once, on first use. The flag lambdas return the assigned true, which counts as
    // success.
    static const std::vector<OptionRule> rules = {
        {"--late-bound", false, kEvery, [](Parser& p, std::string_view) { return p.options.lateBound = true; }},
        {"--driver", true, kCapture | kSourceDialog,
         [](Parser& p, std::string_view v) { return p.Number("--driver", v, 0, 9, p.options.driver); }},
        {"--size", true, kCapture, [](Parser& p, std::string_view v) { return p.Size(v); }},
        {"--fps", true, kCapture,
         [](Parser& p, std::string_view v) { return p.Number("--fps", v, 1, kMaxFrameRate, p.options.framesRate); }},
        {"--frames", true, kCapture,
         [](Parser& p, std::string_view v) {
             // --frames and --poll parse into a local first, because their Options fields are
             // optionals that stay empty unless the option is given.
             LONG frames = 0;
             if (!p.Number("--frames", v, 1, 0x7FFFFFFF, frames))
                 return false;
             p.options.frames = frames;
             return true;
         }},
        {"--seconds", true, kCapture, [](Parser& p, std::string_view v) { return p.Seconds(v); }},
        {"--poll", true, kCapture,
         [](Parser& p, std::string_view v) {
             LONG interval = 0;
             if (!p.Number("--poll", v, 1, kMaxPollMs, interval))
                 return false;
             p.options.pollMs = interval;
             return true;
         }},
        {"--save", true, kCapture,
         [](Parser& p, std::string_view v) {
             // Only an empty name is refused here ('--save=' arrives with an empty value); whether
             // the directory exists is not looked at while parsing.
             if (v.empty())
                 return p.Fail("--save: the directory name is empty");
             p.options.saveDirectory = std::string(v);
             return true;
         }},
        {"--save-every", true, kCapture,
         [](Parser& p, std::string_view v) { return p.Number("--save-every", v, 1, 0x7FFFFFFF, p.options.saveEvery); }},
        {"--flip", false, kCapture, [](Parser& p, std::string_view) { return p.options.flip = true; }},
        {"--verbose", false, kCapture, [](Parser& p, std::string_view) { return p.options.verbose = true; }},
    };
    return rules;
}

std::optional<Command> CommandNamed(std::string_view word)
{
    if (word == "list")
        return Command::List;
    if (word == "capture")
        return Command::Capture;
    if (word == "source-dialog")
        return Command::SourceDialog;
    return std::nullopt;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    // --help or -h anywhere wins over every other argument, even a bad one; default Options carry
    // Command::Help.
    for (const std::string& argument : arguments)
        if (argument == "--help" || argument == "-h")
            return Options {};

    Parser parser;
    std::optional<Command> command;
    // Each option with the command line position it was given at, checked against the command
    // once that is known (the command may come after its options).
    struct Given {
        const OptionRule* rule;
        std::string value;
    };
    std::vector<Given> given;
    std::set<std::string_view> seen;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        // Any argument not starting with '-' is taken as the command word. A value given as a
        // separate argument is consumed with its option, so it never reaches this test.
        if (!argument.starts_with("-")) {
            if (command)
                return "unexpected argument " + Quoted(argument) + " (one command only)";
            command = CommandNamed(argument);
            if (!command)
                return "unknown command " + Quoted(argument) + " (list, capture or source-dialog)";
            continue;
        }
        std::string_view name = argument;
        std::optional<std::string_view> value;
        // '--fps=25' splits at the first '=', so a value may itself contain '='. '--fps=' gives an
        // empty value, which the rule refuses later.
        if (size_t equals = argument.find('='); equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : OptionTable())
            if (candidate.name == name)
                rule = &candidate;
        if (!rule)
            return "unknown option " + Quoted(name);
        // Repeats are caught by rule name before any value is parsed, so '--fps 25 --fps 30' is
        // refused even though both values are valid.
        if (!seen.insert(rule->name).second)
            return std::string(rule->name) + " is given twice";
        if (rule->takesValue && !value) {
            // The next argument is taken as the value whatever it looks like, so '--save --flip'
            // saves into a directory named '--flip'.
            if (i + 1 == arguments.size())
                return std::string(rule->name) + " needs a value";
            value = arguments[++i];
        } else if (!rule->takesValue && value) {
            return std::string(rule->name) + " takes no value";
        }
        given.push_back({rule, std::string(value.value_or(""))});
    }
    if (!command)
        return "no command given (list, capture or source-dialog; --help explains them)";
    parser.options.command = *command;
    const unsigned commandBit = 1u << static_cast<unsigned>(*command);
    for (const Given& option : given) {
        // Every option's mask includes capture, so only list and source-dialog can be refused
        // here, which is why the message names just those two.
        if (!(option.rule->commands & commandBit))
            return std::string(option.rule->name) + " does not apply to " +
                   (*command == Command::List ? "list" : "source-dialog");
        // Options apply in command-line order; the first refusal stops the pass and its sentence
        // is returned.
        if (!option.rule->apply(parser, option.value))
            return parser.error;
    }
    // These checks run after every option has been applied, so '--save-every 5 --save out' is
    // accepted with the options in either order.
    if (parser.options.saveEvery != 0 && !parser.options.saveDirectory)
        return "--save-every needs --save DIR";
    if (parser.options.flip && !parser.options.saveDirectory)
        return "--flip needs --save DIR";
    // Capture with neither stop condition gets kDefaultFrames; list and source-dialog keep frames
    // empty.
    if (*command == Command::Capture && !parser.options.frames && !parser.options.seconds)
        parser.options.frames = kDefaultFrames;
    return parser.options;
}

const char* HelpText()
{
    return kHelp;
}

}  // namespace framelynx::capture_host
