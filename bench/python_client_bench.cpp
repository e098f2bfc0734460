// The Python client against C++ on the same objects, in one run: GetCurrentArray into a numpy view
// from Python (the array refilled in place, index 0 so that every read converts the newest frame)
// against the C++ host's late-bound Invoke on the very same object at 640 x 480 and 1920 x 1080
// (goal: within 1.1 times plus 20 microseconds), and the frame age p99 of a Python loop reading
// frames in its OnCapture handler against the console host's (framelynx-capture, a process of its
// own) at 30 frames per second (goal: within one frame period). The interpreter is embedded; the
// object is handed to it through a capsule, as a C++ program shares its objects with scripts.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include "atl/ref_ptr.h"
#include "com/com.h"
#include "framelynx.h"
#include "late_bound_read.h"
#include "ratio_reporter.h"
#include "serve_messages.h"

namespace {

namespace py = pybind11;
using framelynx::testing::ServeUntil;
using platform::atl::RefPtr;

constexpr LONG kRate = 30;
constexpr DWORD kWaitMs = 5000;
constexpr int kAgeSeconds = 4;

// The capturing object of one frame size, events off, with the array both sides refill. One at a
// time: the objects share their named kernel objects, so a second capture would disturb the first.
struct Reader {
    RefPtr<IDispatch> object;
    DISPID getCurrentArray = 0;
    SAFEARRAY* image = nullptr;
    py::object python;  // framelynx.Dispatch over `object`, and its own view
    py::object read;    // a Python function: one GetCurrentArray into the view
    py::dict scope;     // the function's globals (its count of failed reads)

    ~Reader() { SafeArrayDestroy(image); }
};
std::map<LONG, Reader*> readers;
std::map<LONG, double> cppMicroseconds;

void StopReaders()
{
    for (auto& [width, reader] : readers) {
        py::exec("cap.Stop()", py::dict(py::arg("cap") = reader->python));
        delete reader;
    }
    readers.clear();
}

Reader* ReaderFor(LONG width, LONG height)
{
    if (auto found = readers.find(width); found != readers.end())
        return found->second;
    StopReaders();
    auto reader = std::make_unique<Reader>();
    CLSID clsid;
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"GetCurrentArray")};
    if (FAILED(CLSIDFromProgID(u"Framelynx.VideoCapture", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reader->object.PutVoid())) ||
        FAILED(reader->object->GetIDsOfNames(IID_NULL, names, 1, 0, &reader->getCurrentArray)))
        return nullptr;
    py::object capsule = py::reinterpret_steal<py::object>(PyCapsule_New(reader->object.Get(), "IDispatch", nullptr));
    py::dict scope;
    scope["framelynx"] = py::module_::import("framelynx");
    scope["cap"] = py::module_::import("framelynx").attr("Dispatch")(capsule);
    scope["width"] = width;
    scope["height"] = height;
    py::exec(R"(
cap.eventEnabled = False
assert cap.Start(0, width, height, 30, False) == 0
image = None
deadline = framelynx.tick_count() + 5000
while image is None and framelynx.tick_count() < deadline:
    result, _, _, view = cap.GetCurrentArray(0, None)
    if result == 0:
        image = view
    framelynx.pump(0.01)

failed = 0

def read():
    global image, failed
    result, _, _, image = cap.GetCurrentArray(0, image)
    failed += result
)",
             scope);
    if (scope["image"].is_none())
        return nullptr;
    reader->python = scope["cap"];
    reader->read = scope["read"];
    reader->scope = scope;
    LONG index = 0;
    LONG time = 0;
    auto arguments = bench::GetCurrentArrayArguments(index, time, reader->image);
    DISPPARAMS params = arguments.Params();
    VARIANT result;
    VariantInit(&result);
    reader->object->Invoke(reader->getCurrentArray, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    return readers[width] = reader.release();
}

void BM_CppLateBound(benchmark::State& state)
{
    Reader* reader = ReaderFor(static_cast<LONG>(state.range(0)), static_cast<LONG>(state.range(1)));
    if (!reader) {
        state.SkipWithError("Framelynx.VideoCapture could not capture");
        return;
    }
    bench::ReadLateBound(state, reader->object.Get(), reader->getCurrentArray, reader->image);
}

void BM_Python(benchmark::State& state)
{
    Reader* reader = ReaderFor(static_cast<LONG>(state.range(0)), static_cast<LONG>(state.range(1)));
    if (!reader) {
        state.SkipWithError("Framelynx.VideoCapture could not capture");
        return;
    }
    reader->scope["failed"] = 0;
    for (auto _ : state)
        reader->read();
    state.counters["failed_reads"] = reader->scope["failed"].cast<double>();
}

BENCHMARK(BM_CppLateBound)->Args({640, 480})->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Python)->Args({640, 480})->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CppLateBound)->Args({1920, 1080})->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Python)->Args({1920, 1080})->Repetitions(5)->Unit(benchmark::kMicrosecond);

// Frame age p99 over kAgeSeconds at 640 x 480 and 30 frames per second, as the console host counts
// it: the tick count at the read minus the frame's time. One iteration; the p99 is its time.
void BM_FrameAgeConsoleHost(benchmark::State& state)
{
    StopReaders();
    for (auto _ : state) {
        const std::string command = std::string(FRAMELYNX_CAPTURE) + " capture --size 640x480 --fps 30 --seconds " +
                                    std::to_string(kAgeSeconds) + " 2>/dev/null";
        FILE* output = ::popen(command.c_str(), "r");
        unsigned p99 = 0;
        bool found = false;
        char line[256];
        while (output && std::fgets(line, sizeof line, output))
            found |= std::sscanf(line, "frame age p99: %u ms", &p99) == 1;
        if (output)
            ::pclose(output);
        if (!found) {
            state.SkipWithError("framelynx-capture reported no frame age");
            return;
        }
        state.SetIterationTime(p99 / 1000.0);
        state.counters["p99_ms"] = p99;
    }
}
BENCHMARK(BM_FrameAgeConsoleHost)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FrameAgePython(benchmark::State& state)
{
    for (auto _ : state) {
        py::dict scope;
        scope["seconds"] = kAgeSeconds;
        py::exec(R"(
import framelynx

cap = framelynx.Dispatch("Framelynx.VideoCapture")

class Reader:
    index, image, ages = 0, None, []
    def OnCapture(self):
        result, index, time, image = cap.GetCurrentArray(self.index, self.image)
        if result == 0:
            self.ages.append((framelynx.tick_count() - time) & 0xFFFFFFFF)
            self.index, self.image = index, image

reader = Reader()
with framelynx.connect(cap, reader):
    cap.Start(0, 640, 480, 30, False)
    framelynx.pump(seconds)
    cap.Stop()
ages = sorted(reader.ages)
p99 = ages[max(1, (len(ages) * 99 + 99) // 100) - 1] if ages else None
framelynx.release(cap)
)",
                 scope);
        if (scope["p99"].is_none()) {
            state.SkipWithError("the Python loop received no frames");
            return;
        }
        const auto p99 = scope["p99"].cast<unsigned>();
        state.SetIterationTime(p99 / 1000.0);
        state.counters["p99_ms"] = p99;
        state.counters["goal_p99_ms"] = 1000.0 / kRate;  // plus the console host's p99
    }
}
BENCHMARK(BM_FrameAgePython)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    std::string prefix = "/tmp/flx-bench-python-" + std::to_string(::getpid());
    setenv("FLX_PREFIX", prefix.c_str(), 1);
    setenv("FLX_CAPTURE_DRIVERS", "rgb24", 1);
    std::string registration = std::string(FLX_REGSVR) + " " + FRAMELYNX_MODULE + " >/dev/null";
    if (std::system(registration.c_str()) != 0)
        return 1;
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    int exitCode = 0;
    {
        py::scoped_interpreter interpreter;
        py::module_::import("sys").attr("path").attr("insert")(0, FLX_PYTHON_MODULE_DIR);
        // Goals: 1.1 times the C++ call plus 20 us, as a ratio at each size's measured C++ time is
        // printed by the run; the frame age goal is the host's p99 plus one period (33 ms).
        exitCode = bench::RunWithRatios(argc, argv,
                                        {{"BM_Python/640/480", "BM_CppLateBound/640/480", 0},
                                         {"BM_Python/1920/1080", "BM_CppLateBound/1920/1080", 0},
                                         {"BM_FrameAgePython", "BM_FrameAgeConsoleHost", 0}});
        StopReaders();
        py::module_::import("framelynx").attr("_release_all")();
    }
    CoUninitialize();
    std::string cleanup = "rm -rf " + prefix;
    (void)std::system(cleanup.c_str());
    return exitCode;
}
