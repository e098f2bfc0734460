// Frame reads against baselines measured in the same run.
//
// ConvertFrame, the conversion of every uncompressed frame read, against the nearest conversions
// of libyuv: RGB24ToARGB for 24 bits, ARGB1555ToARGB for 16, ARGBCopy for 32, and a memcpy of the
// output size for 8 bits (libyuv has no table conversion into 4-byte pixels). Frames of 640 x 480
// and 1920 x 1080. Each side converts from a fixed source into a destination of frame size
// allocated and touched once before timing and reused, as a caller that passes its FrameArray
// back in does.
//
// A whole ReadFrame of an MJPEG frame (a real device connected to the MJPEG virtual camera at
// 640 x 480, holding one frame of the camera) against TurboJPEG decoding the same JPEG data
// straight into 4-byte pixels with default flags.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <turbojpeg.h>

#include "automation/automation.h"
#include "capture/driver_table.h"
#include "engine/capture_device.h"
#include "engine/convert_frame.h"
#include "kernel/kernel.h"
#include "ratio_reporter.h"

namespace {

// A frame's source pixels (rows padded to 4 bytes, as a frame buffer holds them) and a destination
// of 4 bytes per pixel.
struct Frame {
    Frame(int width, int height, WORD bitCount)
    {
        header = BitmapHeader(width, height, bitCount);
        stride = static_cast<int>(RowStride(width, bitCount));
        source.resize(static_cast<size_t>(stride) * height);
        std::mt19937 random(width ^ bitCount);
        for (uint8_t& byte : source)
            byte = static_cast<uint8_t>(random());
        destination.assign(static_cast<size_t>(width) * height * 4, 0);
        for (int i = 0; i < 256; ++i)
            table[i] = RGBQUAD {static_cast<BYTE>(i), static_cast<BYTE>(i * 3), static_cast<BYTE>(255 - i), 0};
    }
    int width() const { return header.biWidth; }
    int height() const { return header.biHeight; }
    int64_t outputBytes() const { return int64_t {width()} * height() * 4; }

    BITMAPINFOHEADER header {};
    int stride = 0;
    std::vector<uint8_t> source;
    std::vector<uint8_t> destination;
    RGBQUAD table[256];
};

void Finish(benchmark::State& state, const Frame& frame)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * frame.outputBytes());
}

template <WORD kBitCount>
void BM_ConvertFrame(benchmark::State& state)
{
    Frame frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), kBitCount);
    framelynx::ColourTable table {frame.table, 256};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            framelynx::ConvertFrame(&frame.header, frame.source.data(), frame.destination.data(), table));
        benchmark::ClobberMemory();
    }
    Finish(state, frame);
}

void BM_LibyuvRGB24ToARGB(benchmark::State& state)
{
    Frame frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 24);
    for (auto _ : state) {
        libyuv::RGB24ToARGB(frame.source.data(), frame.stride, frame.destination.data(), frame.width() * 4,
                            frame.width(), frame.height());
        benchmark::ClobberMemory();
    }
    Finish(state, frame);
}

void BM_LibyuvARGB1555ToARGB(benchmark::State& state)
{
    Frame frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 16);
    for (auto _ : state) {
        libyuv::ARGB1555ToARGB(frame.source.data(), frame.stride, frame.destination.data(), frame.width() * 4,
                               frame.width(), frame.height());
        benchmark::ClobberMemory();
    }
    Finish(state, frame);
}

void BM_LibyuvARGBCopy(benchmark::State& state)
{
    Frame frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 32);
    for (auto _ : state) {
        libyuv::ARGBCopy(frame.source.data(), frame.stride, frame.destination.data(), frame.width() * 4, frame.width(),
                         frame.height());
        benchmark::ClobberMemory();
    }
    Finish(state, frame);
}

void BM_MemcpyOutput(benchmark::State& state)
{
    Frame frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 32);
    size_t bytes = frame.destination.size();
    benchmark::DoNotOptimize(bytes);
    for (auto _ : state) {
        std::memcpy(frame.destination.data(), frame.source.data(), bytes);
        benchmark::ClobberMemory();
    }
    Finish(state, frame);
}

#define FRAME_SIZES Args({640, 480})->Args({1920, 1080})->Repetitions(7)->ReportAggregatesOnly(true)
BENCHMARK_TEMPLATE(BM_ConvertFrame, 24)->Name("BM_ConvertRGB24")->FRAME_SIZES;
BENCHMARK(BM_LibyuvRGB24ToARGB)->FRAME_SIZES;
BENCHMARK_TEMPLATE(BM_ConvertFrame, 16)->Name("BM_ConvertRGB555")->FRAME_SIZES;
BENCHMARK(BM_LibyuvARGB1555ToARGB)->FRAME_SIZES;
BENCHMARK_TEMPLATE(BM_ConvertFrame, 32)->Name("BM_ConvertRGB32")->FRAME_SIZES;
BENCHMARK(BM_LibyuvARGBCopy)->FRAME_SIZES;
BENCHMARK_TEMPLATE(BM_ConvertFrame, 8)->Name("BM_ConvertPAL8")->FRAME_SIZES;
BENCHMARK(BM_MemcpyOutput)->FRAME_SIZES;

constexpr int kMjpegWidth = 640;
constexpr int kMjpegHeight = 480;

// A device connected to the MJPEG virtual camera at driver index 0, holding one of its frames.
class MjpegDevice {
public:
    MjpegDevice() : frameLock_(CreateMutexA(nullptr, FALSE, "mutex")), device_(&settings_)
    {
        settings_.driver = 0;
        settings_.width = kMjpegWidth;
        settings_.height = kMjpegHeight;
        settings_.framesRate = 30;
        auto camera = platform::capture::FindDriver(0);
        if (!camera || !device_.Connect() || !device_.NegotiateFormat() ||
            device_.captureFormat()->bmiHeader.biCompression != mmioFOURCC('M', 'J', 'P', 'G'))
            return;
        std::vector<uint8_t> frame(device_.frameBufferSize());
        auto filled = camera->FillFrame(1, frame.data(), frame.size());
        ready_ = filled.status == platform::capture::FillStatus::Delivered &&
                 device_.StoreFrame(frame.data(), static_cast<uint32_t>(filled.bytesUsed)) == 1;
    }
    ~MjpegDevice()
    {
        device_.Close();
        CloseHandle(frameLock_);
    }
    bool ready() const { return ready_; }
    framelynx::CaptureDevice& device() { return device_; }

private:
    HANDLE frameLock_;
    framelynx::CaptureSettings settings_;
    framelynx::CaptureDevice device_;
    bool ready_ = false;
};

void BM_ReadFrameMjpeg(benchmark::State& state)
{
    MjpegDevice mjpeg;
    if (!mjpeg.ready()) {
        state.SkipWithError("no MJPEG virtual camera at driver index 0");
        return;
    }
    SAFEARRAY* array = nullptr;
    DWORD time = 0;
    for (auto _ : state) {
        LONG index = 0;  // always behind the one stored frame
        if (mjpeg.device().ReadFrame(&index, &time, &array, 1) != 1) {
            state.SkipWithError("the frame was not read");
            break;
        }
        benchmark::ClobberMemory();
    }
    SafeArrayDestroy(array);
}

void BM_TurboJpegDecodeToBgrx(benchmark::State& state)
{
    MjpegDevice mjpeg;
    tjhandle turbo = tjInitDecompress();
    if (!mjpeg.ready() || !turbo) {
        state.SkipWithError("no MJPEG frame or no TurboJPEG decompressor");
        if (turbo)
            tjDestroy(turbo);
        return;
    }
    std::vector<uint8_t> jpeg(mjpeg.device().frameBuffer(),
                              mjpeg.device().frameBuffer() + mjpeg.device().frameLength());
    std::vector<uint8_t> pixels(size_t {kMjpegWidth} * kMjpegHeight * 4, 0);
    for (auto _ : state) {
        if (tjDecompress2(turbo, jpeg.data(), jpeg.size(), pixels.data(), kMjpegWidth, kMjpegWidth * 4, kMjpegHeight,
                          TJPF_BGRX, 0) != 0) {
            state.SkipWithError("TurboJPEG refused the frame");
            break;
        }
        benchmark::ClobberMemory();
    }
    tjDestroy(turbo);
}

BENCHMARK(BM_ReadFrameMjpeg)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_TurboJpegDecodeToBgrx)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    // The MJPEG virtual camera at index 0, in a platform prefix of the benchmark's own.
    setenv("FLX_CAPTURE_DRIVERS", "mjpeg", 1);
    if (!std::getenv("FLX_PREFIX"))
        setenv("FLX_PREFIX", "/tmp/flx-bench", 1);

    // Repetitions of all benchmarks interleaved, so that a burst of load from other processes on
    // the shared cores falls on both sides of a ratio alike.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());

    std::vector<bench::Ratio> ratios;
    for (const char* size : {"640/480", "1920/1080"}) {
        std::string s = size;
        ratios.push_back({"BM_ConvertRGB24/" + s, "BM_LibyuvRGB24ToARGB/" + s, 1.1});
        ratios.push_back({"BM_ConvertRGB555/" + s, "BM_LibyuvARGB1555ToARGB/" + s, 1.1});
        ratios.push_back({"BM_ConvertRGB32/" + s, "BM_LibyuvARGBCopy/" + s, 1.3});
        ratios.push_back({"BM_ConvertPAL8/" + s, "BM_MemcpyOutput/" + s, 6.0});
    }
    ratios.push_back({"BM_ReadFrameMjpeg", "BM_TurboJpegDecodeToBgrx", 1.1});
    return bench::RunWithRatios(count, arguments.data(), ratios);
}
