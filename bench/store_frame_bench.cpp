// StoreFrame, the one copy that the frame callback makes of every frame, against a plain memcpy
// of the same frame. The device is a real one: a capture window connected to the 24-bit virtual
// camera, negotiated to 640 x 480.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "capture/driver_table.h"
#include "engine/capture_device.h"
#include "kernel/kernel.h"
#include "ratio_reporter.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr size_t kFrameBytes = size_t {kWidth} * kHeight * 3;

void BM_Memcpy(benchmark::State& state)
{
    // The buffers are allocated as in BM_StoreFrame: the destination (the device's frame buffer)
    // first, with malloc; their placement decides which path the library's copy takes.
    auto* destination = static_cast<uint8_t*>(std::malloc(kFrameBytes));
    std::vector<uint8_t> source(kFrameBytes, 0x5A);
    size_t bytes = kFrameBytes;
    benchmark::DoNotOptimize(bytes);  // a library call, as in StoreFrame, not an inlined constant-size copy
    for (auto _ : state) {
        std::memcpy(destination, source.data(), bytes);
        benchmark::DoNotOptimize(destination);
        benchmark::ClobberMemory();
    }
    std::free(destination);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_Memcpy)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_StoreFrame(benchmark::State& state)
{
    HANDLE frameLock = CreateMutexA(nullptr, FALSE, "mutex");
    framelynx::CaptureSettings settings;
    settings.driver = 0;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.framesRate = 30;
    framelynx::CaptureDevice device(&settings);
    if (!device.Connect() || !device.NegotiateFormat() || device.frameBufferSize() != kFrameBytes) {
        state.SkipWithError("no 24-bit virtual camera at driver index 0");
        CloseHandle(frameLock);
        return;
    }
    std::vector<uint8_t> source(kFrameBytes, 0x5A);
    for (auto _ : state) {
        device.StoreFrame(source.data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrameBytes);
    device.Close();
    CloseHandle(frameLock);
}
BENCHMARK(BM_StoreFrame)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    // The virtual cameras of a default installation, in a prefix of the benchmark's own.
    setenv("FLX_CAPTURE_DRIVERS", "rgb24", 1);
    if (!std::getenv("FLX_PREFIX"))
        setenv("FLX_PREFIX", "/tmp/flx-bench", 1);
    return bench::RunWithRatios(argc, argv, {{"BM_StoreFrame", "BM_Memcpy", 1.05}});
}
