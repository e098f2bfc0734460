// framelynx-capture on cameras whose capture starts but delivers no first frame, so that the
// component's 10 s start wait runs out: the reason the host prints comes from the component, early-
// and late-bound.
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

}  // namespace
