// framelynx-capture run as a person runs it, for the host's tests: a real process with a deadline
// (coreutils `timeout`), in this test process's own platform prefix with Framelynx.so registered
// by flx-regsvr, and readers of what it printed.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/child_process.h"

namespace framelynx::capture_host::testing {

using platform::testing::ChildProcess;

// Every command line error and every check made before a capture starts answers within this;
// the component's start wait alone is 10 s.
inline constexpr int kRefusalDeadlineSeconds = 8;
// A capture of a few dozen frames, with room for a loaded machine.
inline constexpr int kCaptureDeadlineSeconds = 60;
// What the status of `timeout` is when the deadline passed.
inline constexpr int kTimedOut = 124;

struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

inline std::string FileText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Runs `program` with `arguments` to its end or its deadline. Standard output and standard error
// go to files of their own, read once the program has ended.
inline HostRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, int deadlineSeconds,
                          const ChildProcess::Environment& environment = {})
{
    static std::atomic<int> runs = 0;  // hosts may be run from several threads at once
    const std::filesystem::path base =
        std::filesystem::path(std::getenv("FLX_PREFIX")) / ("run-" + std::to_string(++runs));
    const std::filesystem::path out = base.string() + ".out";
    const std::filesystem::path err = base.string() + ".err";
    std::vector<std::string> shell {"-c",
                                    "exec timeout -k 5 \"$0\" \"$@\" >'" + out.string() + "' 2>'" + err.string() + "'",
                                    std::to_string(deadlineSeconds), program};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    HostRun run;
    auto child = ChildProcess::Start("/bin/sh", shell, environment);
    if (!child)
        return run;
    child->CloseInput();
    run.exitCode = child->Wait();
    run.out = FileText(out);
    run.err = FileText(err);
    return run;
}

inline HostRun RunHost(const std::vector<std::string>& arguments, int deadlineSeconds = kCaptureDeadlineSeconds,
                       const ChildProcess::Environment& environment = {})
{
    HostRun run = RunProgram(FRAMELYNX_CAPTURE, arguments, deadlineSeconds, environment);
    EXPECT_NE(run.exitCode, kTimedOut) << "framelynx-capture ran past its deadline of " << deadlineSeconds << " s";
    return run;
}

inline std::string Joined(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

class CaptureHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        HostRun registration = RunProgram(FLX_REGSVR, {FRAMELYNX_MODULE}, kCaptureDeadlineSeconds);
        ASSERT_EQ(registration.exitCode, 0) << registration.out << registration.err;
    }

    static std::filesystem::path FreshDirectory(const std::string& name)
    {
        std::filesystem::path directory = std::filesystem::path(std::getenv("FLX_PREFIX")) / name;
        std::filesystem::remove_all(directory);
        return directory;
    }
};

// The value of a summary line "name: value".
inline std::string Summary(const std::string& out, const std::string& name)
{
    for (const std::string& line : Lines(out))
        if (line.starts_with(name + ": "))
            return line.substr(name.size() + 2);
    return "(no line '" + name + "')";
}

// One --verbose frame line of a capture: index, age, the sequence stamp read back (nothing for a
// frame without one) and the CRC.
struct FrameLine {
    long index;
    long age;
    std::optional<uint32_t> sequence;
    std::string crc;
};

inline std::vector<FrameLine> FrameLines(const std::string& out)
{
    static const std::regex kLine(R"(frame (\d+)  time \d+  age (\d+) ms  sequence (\d+|-)  crc32 ([0-9a-f]{8}))");
    std::vector<FrameLine> frames;
    for (const std::string& line : Lines(out)) {
        std::smatch match;
        if (std::regex_match(line, match, kLine))
            frames.push_back({std::stol(match[1]), std::stol(match[2]),
                              match[3] == "-" ? std::nullopt : std::optional<uint32_t>(std::stoul(match[3])),
                              match[4]});
    }
    return frames;
}

}  // namespace framelynx::capture_host::testing
