// The Glassmere display control's DisplayFrame: a 1920 x 1080 FrameArray shown in a 1280 x 720
// window (fit mode: scaled with libyuv and put to the X server through the display back end, the
// control's copy for repaints included), against a plain copy of the frame's bytes (memcpy) in
// the same run; goal: within 5 times the copy. The control is registered in a fresh platform
// prefix and hosted by its ProgID on the display's own thread, as a host program does. Needs a
// display: without DISPLAY it says so and ends successfully; run it under scripts/with-xvfb.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "Glassmere.h"
#include "automation/safearray.h"
#include "com/com.h"
#include "display/fltk_display.h"
#include "mfc/afxwin.h"
#include "ratio_reporter.h"

namespace {

constexpr LONG kFrameWidth = 1920;
constexpr LONG kFrameHeight = 1080;
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
constexpr size_t kFrameBytes = size_t {kFrameWidth} * kFrameHeight * 4;

SAFEARRAY* g_frame = nullptr;
IFrameDisplay* g_display = nullptr;

void BM_CopyFrame(benchmark::State& state)
{
    std::vector<BYTE> copy(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), g_frame->pvData, kFrameBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_CopyFrame)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_DisplayFrame(benchmark::State& state)
{
    for (auto _ : state) {
        if (FAILED(g_display->DisplayFrame(&g_frame)))
            state.SkipWithError("DisplayFrame refused the frame");
        // The display's events, as a host's message loop serves them between frames.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_DisplayFrame)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

SAFEARRAY* MakeFrame()
{
    SAFEARRAYBOUND bounds[3] = {{4, 0}, {kFrameWidth, 0}, {kFrameHeight, 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 3, bounds);
    auto* data = static_cast<BYTE*>(array->pvData);
    for (size_t i = 0; i < kFrameBytes; ++i)
        data[i] = static_cast<BYTE>(i * 7);
    return array;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        std::printf("display_frame_bench: skipped, no DISPLAY (run it under scripts/with-xvfb)\n");
        return 0;
    }
    const std::filesystem::path prefix =
        std::filesystem::temp_directory_path() / ("display_frame_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(prefix);
    ::setenv("FLX_PREFIX", prefix.c_str(), 1);
    const std::string registration = std::string(FLX_REGSVR) + " " + GLASSMERE_MODULE;
    if (std::system(registration.c_str()) != 0) {
        std::printf("display_frame_bench: flx-regsvr could not register Glassmere.so\n");
        return 1;
    }
    if (!platform::display::InstallFltkDisplay()) {
        std::printf("display_frame_bench: skipped, the display could not be opened\n");
        return 0;
    }
    CoInitialize(nullptr);
    int exitCode = 1;
    {
        WNDCLASSA windowClass {};
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.lpszClassName = "DisplayFrameBenchWindow";
        RegisterClassA(&windowClass);
        CWnd host;
        host.m_hWnd = CreateWindowExA(0, windowClass.lpszClassName, "DisplayFrame", WS_POPUP | WS_VISIBLE, 0, 0,
                                      kWindowWidth, kWindowHeight, nullptr, nullptr, nullptr, nullptr);
        CWnd view;
        if (view.CreateControl("Glassmere.VideoView.1", nullptr, WS_CHILD | WS_VISIBLE,
                               RECT {0, 0, kWindowWidth, kWindowHeight}, &host, 1) &&
            SUCCEEDED(
                view.GetControlUnknown()->QueryInterface(IID_IFrameDisplay, reinterpret_cast<void**>(&g_display)))) {
            // Until the control's window is on the screen.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            MSG msg;
            while (!platform::display::WindowOnScreen(view.m_hWnd) && std::chrono::steady_clock::now() < deadline) {
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageA(&msg);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            g_frame = MakeFrame();
            exitCode = bench::RunWithRatios(argc, argv, {{"BM_DisplayFrame", "BM_CopyFrame", 5}});
            SafeArrayDestroy(g_frame);
            g_display->Release();
        } else {
            std::printf("display_frame_bench: cannot host Glassmere.VideoView.1\n");
        }
        view.DestroyWindow();
        DestroyWindow(host.m_hWnd);
    }
    CoUninitialize();
    platform::display::RemoveFltkDisplay();
    std::filesystem::remove_all(prefix);
    return exitCode;
}
