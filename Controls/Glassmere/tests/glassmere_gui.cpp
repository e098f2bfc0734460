// A program for the GUI test: a window on the display hosting the Glassmere control by its ProgID,
// showing one known frame of 160 x 60 pixels - the bottom quarter red, the rest blue, the left 20
// columns green - in the scale mode given (0, 1 or 2). It prints "shown" once DisplayFrame has
// returned, and ends on Escape or the close box.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Glassmere.h"
#include "automation/safearray.h"
#include "com/com.h"
#include "display/fltk_display.h"
#include "mfc/afxwin.h"

namespace {

// The frame is smaller than the host, so how the scale mode places it shows.
constexpr LONG kFrameWidth = 160;
constexpr LONG kFrameHeight = 60;
constexpr int kClientWidth = 320;
constexpr int kClientHeight = 240;

LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Escape or the close box only posts the quit message, which ends Run's message loop; the
    // window itself is not destroyed here.
    if (message == WM_CLOSE || (message == WM_KEYDOWN && wParam == VK_ESCAPE)) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

SAFEARRAY* MakeFrame()
{
    // Bytes a pixel, then width, then height, each from zero: the FrameArray shape that the
    // control accepts.
    SAFEARRAYBOUND bounds[3] = {{4, 0}, {kFrameWidth, 0}, {kFrameHeight, 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 3, bounds);
    BYTE* data = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data))))
        return nullptr;
    for (LONG row = 0; row < kFrameHeight; ++row)  // row 0: the bottom line
        for (LONG x = 0; x < kFrameWidth; ++x) {
            // Green wins over the row test, so for 60 rows, rows 0 to 14 are red except in columns
            // 0 to 19, which are green at every row.
            const uint32_t colour = x < 20 ? 0x00FF00 : row < kFrameHeight / 4 ? 0xFF0000 : 0x0000FF;
            // Each pixel takes 4 bytes, rows follow one another; for example, row 1, column 0
            // starts at byte 640.
            std::memcpy(data + (size_t(row) * kFrameWidth + x) * 4, &colour, 4);
        }
    SafeArrayUnaccessData(array);
    return array;
}

int Run(LONG mode)
{
    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = &HostProc;
    windowClass.lpszClassName = "GlassmereGuiHost";
    RegisterClassA(&windowClass);
    CWnd host;
    host.m_hWnd = CreateWindowExA(0, "GlassmereGuiHost", "Glassmere GUI test", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                  0, 0, kClientWidth, kClientHeight, nullptr, nullptr, nullptr, nullptr);
    CWnd view;
    if (!host.m_hWnd || !view.CreateControl("Glassmere.VideoView.1", nullptr, WS_CHILD | WS_VISIBLE,
                                            RECT {0, 0, kClientWidth, kClientHeight}, &host, 1)) {
        std::fprintf(stderr, "glassmere_gui: cannot host Glassmere.VideoView.1\n");
        return 1;
    }
    IFrameDisplay* display = nullptr;
    view.GetControlUnknown()->QueryInterface(IID_IFrameDisplay, reinterpret_cast<void**>(&display));
    ShowWindow(host.m_hWnd, SW_SHOW);
    UpdateWindow(host.m_hWnd);
    SAFEARRAY* frame = MakeFrame();
    // The mode is set before the frame so that the first DisplayFrame already places it in that
    // mode. A missing IFrameDisplay counts as a refused frame.
    HRESULT hr = display ? display->put_scaleMode(mode) : E_NOINTERFACE;
    if (SUCCEEDED(hr))
        hr = display->DisplayFrame(&frame);
    // The control copies what it needs during DisplayFrame, so the array can go at once.
    SafeArrayDestroy(frame);
    if (FAILED(hr)) {
        std::fprintf(stderr, "glassmere_gui: the frame was refused (0x%08x)\n", static_cast<unsigned>(hr));
        return 1;
    }
    // Flushed so that a reader of the output sees "shown" before the loop below blocks.
    std::printf("shown\n");
    std::fflush(stdout);
    MSG message;
    // The control repaints its kept frame on WM_PAINT while this loop runs until HostProc posts
    // the quit message.
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    display->Release();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number; a mode outside 0 to 2 makes put_scaleMode fail, and
    // the program exits with 1.
    const LONG mode = argc > 1 ? std::atoi(argv[1]) : 0;
    // The display is installed before COM and any window, and removed only after both are gone.
    if (!platform::display::InstallFltkDisplay()) {
        std::fprintf(stderr, "glassmere_gui: no display\n");
        return 1;
    }
    CoInitialize(nullptr);
    const int status = Run(mode);
    CoUninitialize();
    platform::display::RemoveFltkDisplay();
    return status;
}
