// The picture path of the display back end: a 640 x 480 BGRX picture put into a window with
// SetDIBitsToDevice from the window's owner thread (not the GUI thread), which the back end sends
// with XPutImage through its own X connection, against FLTK's own picture call, fl_draw_image,
// into a window of the same size in the same run. Both wait until the X server has the picture
// (XSync), so each time is the whole trip. fl_draw_image reads the BGRX rows with a pixel step of
// 4 as they are (colours swapped, which does not change its cost). Needs a display: without
// DISPLAY it says so and ends successfully; run it under scripts/with-xvfb.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "display/fltk_display.h"
#include "kernel/kernel.h"
#include "ratio_reporter.h"
#include "window/window.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// How long a window may take to reach the screen.
constexpr auto kShowTimeout = std::chrono::seconds(10);

std::vector<unsigned char> Picture()
{
    std::vector<unsigned char> pixels(size_t {kWidth} * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    return pixels;
}

BITMAPINFO TopDownInfo()
{
    BITMAPINFO info {};
    info.bmiHeader = BitmapHeader(kWidth, -kHeight, 32);
    return info;
}

// A window of this (the benchmark's) thread, mirrored by the GUI thread.
HWND g_ownerWindow = nullptr;
// FLTK's window for the baseline, made and used under FLTK's lock.
Fl_Window* g_fltkWindow = nullptr;

void BM_FlDrawImage(benchmark::State& state)
{
    const std::vector<unsigned char> pixels = Picture();
    for (auto _ : state) {
        Fl::lock();
        g_fltkWindow->make_current();
        fl_draw_image(pixels.data(), 0, 0, kWidth, kHeight, 4);
        XSync(fl_display, False);
        Fl::unlock();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_FlDrawImage)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_PutImageFromOwnerThread(benchmark::State& state)
{
    const std::vector<unsigned char> pixels = Picture();
    const BITMAPINFO info = TopDownInfo();
    const HDC dc = GetDC(g_ownerWindow);
    for (auto _ : state)
        SetDIBitsToDevice(dc, 0, 0, kWidth, kHeight, 0, 0, 0, kHeight, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(g_ownerWindow, dc);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_PutImageFromOwnerThread)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

LRESULT PaintNothing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return message == WM_PAINT ? 0 : DefWindowProcA(hwnd, message, wParam, lParam);
}

bool WaitUntil(const std::function<bool()>& ready)
{
    const auto deadline = std::chrono::steady_clock::now() + kShowTimeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("put_image_bench: skipped, no DISPLAY (run it under scripts/with-xvfb)\n");
        return 0;
    }
    // The GUI thread: installs the back end and serves the display until WM_QUIT.
    std::atomic<int> installed {0};  // 1 installed, -1 failed
    std::atomic<DWORD> guiThread {0};
    std::thread gui([&] {
        if (!platform::display::InstallFltkDisplay()) {
            installed = -1;
            return;
        }
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        guiThread = GetCurrentThreadId();
        installed = 1;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the last removals reach FLTK
        platform::display::RemoveFltkDisplay();
    });
    if (!WaitUntil([&] { return installed != 0; }) || installed < 0) {
        std::printf("put_image_bench: skipped, the display could not be opened\n");
        gui.join();
        return 0;
    }

    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = &PaintNothing;
    windowClass.lpszClassName = "PutImageBenchWindow";
    RegisterClassA(&windowClass);
    g_ownerWindow = CreateWindowExA(0, windowClass.lpszClassName, "owner thread", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                                    kHeight, nullptr, nullptr, nullptr, nullptr);
    Fl::lock();
    g_fltkWindow = new Fl_Window(kWidth + 10, 0, kWidth, kHeight, "fl_draw_image");
    g_fltkWindow->end();
    g_fltkWindow->show();
    Fl::unlock();
    const bool shown = WaitUntil([] {
        Fl::lock();
        const bool fltkShown = g_fltkWindow->shown();
        Fl::unlock();
        return fltkShown && platform::display::WindowOnScreen(g_ownerWindow);
    });
    int exitCode = 1;
    if (shown)
        exitCode = bench::RunWithRatios(argc, argv, {{"BM_PutImageFromOwnerThread", "BM_FlDrawImage", 0}});
    else
        std::printf("put_image_bench: the windows did not reach the screen\n");

    DestroyWindow(g_ownerWindow);
    Fl::lock();
    delete g_fltkWindow;
    Fl::unlock();
    while (!PostThreadMessageA(guiThread, WM_QUIT, 0, 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    gui.join();
    return exitCode;
}
