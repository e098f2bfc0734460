// Two framelynx-capture processes in one platform prefix, capturing from two cameras at the same
// time for 10 s each: each gets whole frames of its own camera in order, and neither's start or
// stop is answered by the other.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture_host_support.h"

namespace {

using namespace capture_host_test;

constexpr int kSeconds = 10;

TEST_F(CaptureHost, TwoHostsCaptureFromTwoCamerasAtOnce)
{
    struct Host {
        std::string name;
        std::vector<std::string> arguments;
        ChildProcess::Environment environment;
        HostRun run;
    };
    const std::string seconds = std::to_string(kSeconds);
    // Two virtual cameras, then a virtual camera beside a V4L2 camera of the fake kernel.
    std::vector<std::vector<Host>> pairs {
        {{"24-bit camera",
          {"capture", "--driver", "0", "--size", "320x240", "--fps", "30", "--seconds", seconds, "--verbose"},
          {},
          {}},
         {"YUY2 camera",
          {"capture", "--driver", "4", "--size", "640x480", "--fps", "30", "--seconds", seconds, "--verbose"},
          {},
          {}}},
        {{"24-bit camera",
          {"capture", "--driver", "0", "--size", "320x240", "--fps", "30", "--seconds", seconds, "--verbose"},
          {},
          {}},
         {"V4L2 camera",
          {"capture", "--driver", "0", "--size", "640x480", "--fps", "30", "--seconds", seconds, "--verbose"},
          {{"FLX_V4L2_FAKE", "1"}},
          {}}},
    };
    for (std::vector<Host>& hosts : pairs) {
        std::vector<std::thread> threads;
        for (Host& host : hosts)
            threads.emplace_back(
                [&host] { host.run = RunHost(host.arguments, kCaptureDeadlineSeconds, host.environment); });
        for (std::thread& thread : threads)
            thread.join();

        for (const Host& host : hosts) {
            SCOPED_TRACE(host.name);
            ASSERT_EQ(host.run.exitCode, 0) << host.run.out << host.run.err;
            const std::vector<FrameLine> frames = FrameLines(host.run.out);
            ASSERT_GT(frames.size(), 10u) << host.run.out;
            for (size_t i = 0; i < frames.size(); ++i) {
                ASSERT_TRUE(frames[i].sequence) << "frame " << frames[i].index << " carries no readable stamp";
                if (i > 0) {
                    ASSERT_GT(*frames[i].sequence, *frames[i - 1].sequence) << "frame " << frames[i].index;
                }
            }
            EXPECT_EQ(Summary(host.run.out, "torn"), "0");
        }
    }
}

}  // namespace
