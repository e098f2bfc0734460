// The Corvale player's frame path and pacing, on clips made with ffmpeg (kept in the build tree):
//   - per frame of a 1920 x 1080 H.264 clip: decode, conversion to BGRX and drawing through the
//     platform's picture path (StretchDIBits into a 960 x 540 window, zoom to fit) against FFmpeg's
//     decoding alone: in the player's own pipeline (its decoding thread, drawing on the window's
//     thread), and serially on one thread with libyuv's conversion (what the player uses) and with
//     libswscale's;
//   - the control itself, created through the component runtime, playing a 640 x 480 clip for 10 s
//     at rate 2: frames shown, frames shown more than one frame period late, frames dropped.
// With DISPLAY set (scripts/with-xvfb) the window is on screen; without it drawing goes nowhere.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "clips.h"
#include "base/utf.h"
#include "com/com.h"
#include "corvale.h"
#include "display/fltk_display.h"
#include "player/media_file.h"
#include "player/placement.h"
#include "player/playback.h"
#include "ratio_reporter.h"
#include "serve_messages.h"
#include "window/window.h"

namespace {

constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 540;
constexpr int kPlayingSeconds = 10;

HWND g_window = nullptr;

std::unique_ptr<corvale::MediaFile> OpenClip(const char* name)
{
    HRESULT error = S_OK;
    auto file = corvale::MediaFile::Open(corvale::clips::Clip(name), error);
    if (!file)
        std::fprintf(stderr, "corvale_bench: cannot open %s (0x%08x)\n", name, static_cast<unsigned>(error));
    return file;
}

void BM_DecodeOnly(benchmark::State& state)
{
    auto file = OpenClip("counter_1080.mp4");
    if (!file)
        return state.SkipWithError("no clip");
    for (auto _ : state)
        if (!file->NextDecodedOnly())
            file = OpenClip("counter_1080.mp4");
}

void DecodeConvertPresent(benchmark::State& state, corvale::Converter converter)
{
    auto file = OpenClip("counter_1080.mp4");
    if (!file)
        return state.SkipWithError("no clip");
    file->SetConverter(converter);
    corvale::Picture picture;
    HDC dc = GetDC(g_window);
    for (auto _ : state) {
        if (!file->Next(picture)) {
            file = OpenClip("counter_1080.mp4");
            file->SetConverter(converter);
            continue;
        }
        const RECT place =
            corvale::PicturePlacement(corvale::kZoomToFit, picture.width, picture.height, kWindowWidth, kWindowHeight);
        BITMAPINFO info {};
        info.bmiHeader = BitmapHeader(picture.width, -picture.height, 32);
        StretchDIBits(dc, place.left, place.top, place.right - place.left, place.bottom - place.top, 0, 0,
                      picture.width, picture.height, picture.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    }
    ReleaseDC(g_window, dc);
}

void BM_DecodeConvertPresentSerial(benchmark::State& state)
{
    DecodeConvertPresent(state, corvale::Converter::Automatic);
}

// The player's own pipeline: its decoding thread (Playback) decodes and converts as fast as it can
// (no pacing), this thread draws each frame it is handed, as the player's window does. One
// iteration is one frame drawn; frames the window thread could not take in time count as dropped.
corvale::Picture g_shown;
corvale::Playback* g_playback = nullptr;
long g_drawn = 0;
bool g_ended = false;

LRESULT DrawingWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != corvale::kPresentMessage || !g_playback)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    const corvale::Playback::Delivery delivery = g_playback->Take(g_shown);
    g_ended = g_ended || delivery.ended;
    if (delivery.picture) {
        const RECT place =
            corvale::PicturePlacement(corvale::kZoomToFit, g_shown.width, g_shown.height, kWindowWidth, kWindowHeight);
        BITMAPINFO info {};
        info.bmiHeader = BitmapHeader(g_shown.width, -g_shown.height, 32);
        HDC dc = GetDC(hwnd);
        StretchDIBits(dc, place.left, place.top, place.right - place.left, place.bottom - place.top, 0, 0,
                      g_shown.width, g_shown.height, g_shown.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
        ReleaseDC(hwnd, dc);
        ++g_drawn;
    }
    return 0;
}

void BM_DecodeConvertPresent(benchmark::State& state)
{
    // A rate far beyond any frame's period: every frame is due at once.
    constexpr double kUnpaced = 1e6;
    std::unique_ptr<corvale::Playback> playback;
    long dropped = 0;
    for (auto _ : state) {
        if (!playback || g_ended) {  // start the clip again at its end
            if (playback)
                dropped += playback->Dropped();
            g_playback = nullptr;
            playback.reset();
            auto file = OpenClip("counter_1080.mp4");
            if (!file)
                return state.SkipWithError("no clip");
            playback = std::make_unique<corvale::Playback>(std::move(file), g_window, 0);
            g_playback = playback.get();
            g_ended = false;
            playback->Play(kUnpaced);
        }
        const long target = g_drawn + 1;
        corvale::testing::ServeUntil([&] { return g_drawn >= target || g_ended; }, 5000);
    }
    if (playback)
        dropped += playback->Dropped();
    g_playback = nullptr;
    state.counters["dropped"] = static_cast<double>(dropped);
}

void BM_DecodeConvertPresentSwscale(benchmark::State& state)
{
    DecodeConvertPresent(state, corvale::Converter::Swscale);
}

// The control playing at rate 2: one iteration of 10 s, the counts as counters.
void BM_PlayingAtRate2(benchmark::State& state)
{
    IPlayerControl* player = nullptr;
    CLSID clsid {};
    if (FAILED(CLSIDFromProgID(u"Corvale.VideoDxPlayer.1", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPlayerControl,
                                reinterpret_cast<void**>(&player))))
        return state.SkipWithError("Corvale is not registered");
    const std::u16string path = platform::Utf8ToUtf16(corvale::clips::Clip("counter_640.mp4"));
    BSTR name = SysAllocString(path.c_str());
    const HRESULT opened = player->SetFileName(name);
    SysFreeString(name);
    if (FAILED(opened)) {
        player->Release();
        return state.SkipWithError("cannot open the clip");
    }
    LONG presented = 0, late = 0, dropped = 0;
    for (auto _ : state) {
        player->SetRate(2.0);
        player->StartPlay();
        corvale::testing::ServeFor(kPlayingSeconds * 1000);
        player->PausePlay();
        player->GetFramesPresented(&presented);
        player->GetLateFrames(&late);
        player->GetDroppedFrames(&dropped);
    }
    state.counters["presented"] = presented;
    state.counters["late"] = late;
    state.counters["dropped"] = dropped;
    player->Release();
}

BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DecodeConvertPresent)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DecodeConvertPresentSerial)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DecodeConvertPresentSwscale)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PlayingAtRate2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // A platform installation of the benchmark's own, with Corvale.so registered in it.
    const std::string prefix = "/tmp/flx-bench-corvale-" + std::to_string(::getpid());
    setenv("FLX_PREFIX", prefix.c_str(), 1);
    if (platform::testing::ChildProcess::Run(FLX_REGSVR, {CORVALE_MODULE}).exitCode != 0)
        return 1;
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    const bool display = platform::display::InstallFltkDisplay();
    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = &DrawingWindowProc;
    windowClass.lpszClassName = "CorvaleBenchWindow";
    RegisterClassA(&windowClass);
    g_window = CreateWindowExA(0, windowClass.lpszClassName, "corvale bench", WS_POPUP | WS_VISIBLE, 0, 0, kWindowWidth,
                               kWindowHeight, nullptr, nullptr, nullptr, nullptr);
    if (display && !corvale::testing::ServeUntil([] { return platform::display::WindowOnScreen(g_window); }, 5000))
        std::printf("corvale_bench: the window did not reach the screen\n");
    if (!display)
        std::printf("corvale_bench: no display, drawing goes nowhere (run it under scripts/with-xvfb)\n");
    const int exitCode = bench::RunWithRatios(
        argc, argv,
        {{"BM_DecodeConvertPresent", "BM_DecodeOnly", 1.5}, {"BM_DecodeConvertPresentSwscale", "BM_DecodeOnly", 0}});
    DestroyWindow(g_window);
    CoUninitialize();
    if (display)
        platform::display::RemoveFltkDisplay();
    std::filesystem::remove_all(prefix);
    return exitCode;
}
