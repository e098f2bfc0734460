// Framelynx.so as a host uses it, against the frame period measured in the same run: the time
// Start takes on a virtual camera (goal: within one frame period plus 10 ms), the time from a
// frame being stored to its OnCapture reaching a sink (p50 and p99; goal: p99 within half a
// period plus 5 ms), and the share of failed and of fresh reads of a host that polls every 40 ms
// with events enabled and a sink connected; and a late-bound GetCurrentArray (Invoke with
// references) against an early-bound one on the same capturing object (goal: the dispatch adds
// less than 2 %). The module is registered by flx-regsvr into a platform prefix of the benchmark's
// own.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "atl/atl.h"
#include "automation/sink_dispatch.h"
#include "com/com.h"
#include "framelynx.h"
#include "kernel/kernel.h"
#include "late_bound_read.h"
#include "ratio_reporter.h"
#include "serve_messages.h"
#include "window/window.h"

namespace {

using framelynx::testing::ServeUntil;
using platform::atl::Implements;
using platform::atl::InterfaceEntry;
using platform::atl::Object;
using platform::atl::RefPtr;

constinit platform::atl::Module benchModule(std::span<platform::atl::ClassEntry> {});

constexpr LONG kWidth = 640;
constexpr LONG kHeight = 480;
constexpr LONG kRate = 25;
constexpr DWORD kPollMs = 40;
constexpr DWORD kWaitMs = 5000;

// Records, for each OnCapture, how long ago the newest frame was stored.
class LatencySink : public platform::atl::ObjectRoot<platform::atl::SingleThreaded>,
                    public platform::automation::SinkDispatch {
public:
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {Implements<LatencySink, IDispatch>(DIID__IVideoCaptureEvents),
                                                  Implements<LatencySink, IDispatch>(IID_IDispatch),
                                                  platform::atl::kEndOfMap};
        return kMap;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        LONG stored = 0;
        if (capture && SUCCEEDED(capture->get_captureCurrentTime(&stored)) && stored != 0)
            latencies.push_back(static_cast<DWORD>(GetTickCount() - static_cast<DWORD>(stored)));
        return S_OK;
    }
    IVideoCapture* capture = nullptr;
    std::vector<DWORD> latencies;

protected:
    ~LatencySink() = default;
};

struct Host {
    RefPtr<IVideoCapture> capture;
    RefPtr<IConnectionPoint> point;
    RefPtr<Object<LatencySink>> sink;
    DWORD cookie = 0;

    bool Create()
    {
        CLSID clsid;
        if (FAILED(CLSIDFromProgID(u"Framelynx.VideoCapture", &clsid)) ||
            FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVideoCapture, capture.PutVoid())))
            return false;
        RefPtr<IConnectionPointContainer> container;
        if (FAILED(capture->QueryInterface(IID_IConnectionPointContainer, container.PutVoid())) ||
            FAILED(container->FindConnectionPoint(DIID__IVideoCaptureEvents, point.Put())) ||
            FAILED(Object<LatencySink>::New(sink)))
            return false;
        sink->capture = capture.Get();
        return SUCCEEDED(point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie));
    }
    ~Host()
    {
        LONG result = 0;
        if (capture)
            capture->Stop(&result);
        if (point && cookie)
            point->Unadvise(cookie);
    }
};

DWORD Percentile(std::vector<DWORD> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

// The baseline: one frame period, as the camera delivers it (time between two stored frames).
void BM_FramePeriod(benchmark::State& state)
{
    Host host;
    LONG result = 1;
    if (!host.Create() || FAILED(host.capture->Start(0, kWidth, kHeight, kRate, VARIANT_FALSE, &result)) || result) {
        state.SkipWithError("Framelynx.VideoCapture could not capture");
        return;
    }
    // From the first stored frame on.
    LONG last = 0;
    ServeUntil([&] { return SUCCEEDED(host.capture->get_captureCurrentTime(&last)) && last != 0; }, kWaitMs);
    for (auto _ : state) {
        LONG now = last;
        ServeUntil([&] { return SUCCEEDED(host.capture->get_captureCurrentTime(&now)) && now != last; }, kWaitMs);
        state.SetIterationTime(static_cast<double>(static_cast<DWORD>(now - last)) / 1000.0);
        last = now;
    }
}
BENCHMARK(BM_FramePeriod)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// Start on the 24-bit virtual camera at 640 x 480, 25 frames per second.
void BM_Start(benchmark::State& state)
{
    Host host;
    if (!host.Create()) {
        state.SkipWithError("Framelynx.VideoCapture could not be created");
        return;
    }
    for (auto _ : state) {
        LONG result = 1;
        ULONGLONG begin = GetTickCount64();
        host.capture->Start(0, kWidth, kHeight, kRate, VARIANT_FALSE, &result);
        state.SetIterationTime(static_cast<double>(GetTickCount64() - begin) / 1000.0);
        if (result != 0)
            state.SkipWithError("Start failed");
        host.capture->Stop(&result);
    }
}
BENCHMARK(BM_Start)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// OnCapture's delay after the frame it announces was stored; the mean per iteration, p50 and p99
// as counters.
void BM_EventLatency(benchmark::State& state)
{
    Host host;
    LONG result = 1;
    if (!host.Create() || FAILED(host.capture->Start(0, kWidth, kHeight, kRate, VARIANT_FALSE, &result)) || result) {
        state.SkipWithError("Framelynx.VideoCapture could not capture");
        return;
    }
    for (auto _ : state) {
        size_t before = host.sink->latencies.size();
        ServeUntil([&] { return host.sink->latencies.size() > before; }, kWaitMs, 1);
        if (host.sink->latencies.size() > before)
            state.SetIterationTime(static_cast<double>(host.sink->latencies.back()) / 1000.0);
    }
    state.counters["p50_ms"] = Percentile(host.sink->latencies, 0.50);
    state.counters["p99_ms"] = Percentile(host.sink->latencies, 0.99);
    state.counters["goal_p99_ms"] = 1000.0 / kRate / 2 + 5;
}
BENCHMARK(BM_EventLatency)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// A host polling every 40 ms with events enabled and a sink connected: the share of failed reads
// (no frame although one was due) and of fresh ones.
void BM_Poller(benchmark::State& state)
{
    Host host;
    LONG result = 1;
    if (!host.Create() || FAILED(host.capture->Start(0, kWidth, kHeight, kRate, VARIANT_FALSE, &result)) || result) {
        state.SkipWithError("Framelynx.VideoCapture could not capture");
        return;
    }
    LONG index = 0;
    SAFEARRAY* image = nullptr;
    int reads = 0;
    int fresh = 0;
    for (auto _ : state) {
        DWORD begin = GetTickCount();
        ServeUntil([&] { return static_cast<DWORD>(GetTickCount() - begin) >= kPollMs; }, kPollMs + kWaitMs, 1);
        LONG time = 0;
        ULONGLONG readBegin = GetTickCount64();
        host.capture->GetCurrentArray(&index, &time, &image, &result);
        state.SetIterationTime(static_cast<double>(GetTickCount64() - readBegin) / 1000.0);
        ++reads;
        fresh += result == 0 ? 1 : 0;
    }
    SafeArrayDestroy(image);
    state.counters["fresh_share"] = reads ? static_cast<double>(fresh) / reads : 0;
    state.counters["failed_share"] = reads ? 1.0 - static_cast<double>(fresh) / reads : 0;
}
BENCHMARK(BM_Poller)->UseManualTime()->Iterations(125)->Unit(benchmark::kMillisecond);

// The object that both frame-read benchmarks read from, capturing at 640 x 480 with events off,
// and the one array both fill, so that neither gains from where its array happens to lie: made by
// the first of them, torn down after the run. The other benchmarks capture on objects of their
// own, so it is made only once they are done (the capture objects' names are shared).
struct ReadingHost : Host {
    SAFEARRAY* image = nullptr;
    ~ReadingHost() { SafeArrayDestroy(image); }
};
ReadingHost* readingHost = nullptr;

ReadingHost* Reading()
{
    if (readingHost)
        return readingHost;
    auto host = std::make_unique<ReadingHost>();
    LONG result = 1;
    if (!host->Create() || FAILED(host->capture->put_eventEnabled(VARIANT_FALSE)) ||
        FAILED(host->capture->Start(0, kWidth, kHeight, kRate, VARIANT_FALSE, &result)) || result)
        return nullptr;
    LONG index = 0;
    LONG time = 0;
    ServeUntil(
        [&] { return SUCCEEDED(host->capture->GetCurrentArray(&index, &time, &host->image, &result)) && result == 0; },
        kWaitMs);
    readingHost = host.release();
    return readingHost;
}

// Index 0 on every call: each read converts the newest frame into the same array.
void BM_GetCurrentArrayEarlyBound(benchmark::State& state)
{
    ReadingHost* host = Reading();
    if (!host) {
        state.SkipWithError("Framelynx.VideoCapture could not capture");
        return;
    }
    LONG failed = 0;
    for (auto _ : state) {
        LONG index = 0;
        LONG time = 0;
        LONG result = 1;
        host->capture->GetCurrentArray(&index, &time, &host->image, &result);
        failed += result;
    }
    state.counters["failed_reads"] = failed;
}
BENCHMARK(BM_GetCurrentArrayEarlyBound)->Repetitions(5)->Unit(benchmark::kMicrosecond);

// The same read as a script host makes it: the DISPID looked up once, then Invoke with references.
void BM_GetCurrentArrayLateBound(benchmark::State& state)
{
    ReadingHost* host = Reading();
    RefPtr<IDispatch> dispatch;
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"GetCurrentArray")};
    DISPID id = 0;
    if (!host || FAILED(host->capture->QueryInterface(IID_IDispatch, dispatch.PutVoid())) ||
        FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) {
        state.SkipWithError("Framelynx.VideoCapture could not capture");
        return;
    }
    bench::ReadLateBound(state, dispatch.Get(), id, host->image);
}
BENCHMARK(BM_GetCurrentArrayLateBound)->Repetitions(5)->Unit(benchmark::kMicrosecond);

}  // namespace

platform::atl::Module& platform::atl::ThisModule()
{
    return benchModule;
}

int main(int argc, char** argv)
{
    // A platform installation of the benchmark's own, with Framelynx.so registered in it.
    std::string prefix = "/tmp/flx-bench-framelynx-" + std::to_string(::getpid());
    setenv("FLX_PREFIX", prefix.c_str(), 1);
    setenv("FLX_CAPTURE_DRIVERS", "rgb24", 1);
    std::string registration = std::string(FLX_REGSVR) + " " + FRAMELYNX_MODULE;
    if (std::system(registration.c_str()) != 0)
        return 1;
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    int exitCode = bench::RunWithRatios(argc, argv,
                                        {{"BM_Start", "BM_FramePeriod", (1000.0 / kRate + 10) / (1000.0 / kRate)},
                                         {"BM_EventLatency", "BM_FramePeriod", 0.5 + 5 / (1000.0 / kRate)},
                                         {"BM_GetCurrentArrayLateBound", "BM_GetCurrentArrayEarlyBound", 1.02}});
    delete readingHost;
    CoUninitialize();
    std::string cleanup = "rm -rf " + prefix;
    (void)std::system(cleanup.c_str());
    return exitCode;
}
