// framelynx-capture on cameras whose capture starts but delivers no first frame, so that the
// component's 10 s start wait runs out: the reason the host prints comes from the component, early-
// and late-bound. Two hosts in one platform prefix capturing from two cameras at the same time for
// 10 s each: each gets whole frames of its own camera in order, and neither's start or stop is
// answered by the other.
#include <thread>

#include "host_run.h"

namespace {

using namespace framelynx::capture_host::testing;

struct NoStart {
    const char* name;
    const char* drivers;  // FLX_CAPTURE_DRIVERS
    const char* sentence;
    bool lateBound;
};

class CaptureHostStartWait : public CaptureHost, public ::testing::WithParamInterface<NoStart> {};

TEST_P(CaptureHostStartWait, NamesTheReasonTheCaptureDidNotStart)
{
    const NoStart& c = GetParam();
    std::vector<std::string> arguments = {"capture", "--fps", "30"};
    if (c.lateBound)
        arguments.push_back("--late-bound");
    HostRun run = RunHost(arguments, kCaptureDeadlineSeconds, {{"FLX_CAPTURE_DRIVERS", c.drivers}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("framelynx-capture: the capture did not start: ") + c.sentence + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureHostStartWait,
    ::testing::Values(
        NoStart {"RefusedRateEarlyBound", "slow:rgb24", "driver 0 refused the rate of 30 frames per second", false},
        NoStart {"RefusedRateLateBound", "slow:rgb24", "driver 0 refused the rate of 30 frames per second", true},
        NoStart {"NoFirstFrameEarlyBound", "silent:rgb24", "driver 0 delivered no frame within 10000 ms", false},
        NoStart {"NoFirstFrameLateBound", "silent:rgb24", "driver 0 delivered no frame within 10000 ms", true}),
    [](const ::testing::TestParamInfo<NoStart>& info) { return std::string(info.param.name); });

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
    auto capture = [&](const char* driver, const char* size) {
        return std::vector<std::string> {"capture", "--driver", driver,      "--size", size,
                                         "--fps",   "30",       "--seconds", seconds,  "--verbose"};
    };
    // Two virtual cameras, then a virtual camera beside a V4L2 camera of the fake kernel.
    std::vector<std::vector<Host>> pairs {
        {{"24-bit camera", capture("0", "320x240"), {}, {}}, {"YUY2 camera", capture("4", "640x480"), {}, {}}},
        {{"24-bit camera", capture("0", "320x240"), {}, {}},
         {"V4L2 camera", capture("0", "640x480"), {{"FLX_V4L2_FAKE", "1"}}, {}}},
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
