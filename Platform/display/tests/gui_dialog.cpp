// A program for the display test: shows a modal dialog with every control kind through the FLTK
// back end and prints, one line each, what its handlers see, so that a script driving it with
// xdotool can check the messages. A second thread shows a window of its own and paints it from
// that thread. Ends with the dialog (Escape); exit code 0, or 2 headless.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "display/fltk_display.h"
#include "gui_dialog_ids.h"
#include "kernel/kernel.h"
#include "module/module.h"
#include "window/dialogs.h"

namespace {

// The slider's range, wide enough that a drag gives many distinct positions.
constexpr WORD kSliderMax = 1000;
// A timer that keeps running while the dialog is open, to show the loop stays live.
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 50;

long g_ticks = 0;
// The ticks before the open message box or file chooser, -1 when none is open: while one is,
// every tick is printed, so that the script sees the timer run before it closes it.
long g_modalStart = -1;

// The second thread's window: its size and the colour it paints itself (B, G, R, X).
constexpr int kThreadWindowSize = 120;
constexpr unsigned char kThreadColour[4] = {0x60, 0xA0, 0x20, 0};
// How long the second thread waits for its window to reach the screen.
constexpr auto kOnScreenTimeout = std::chrono::seconds(10);
// Posted to the dialog after a key, so that the focus it moved is printed once it has moved.
constexpr UINT kPrintFocus = WM_APP;

void Say(const char* format, long value = 0)
{
    std::printf(format, value);
    std::printf("\n");
    std::fflush(stdout);
}

// Paints the whole window in kThreadColour through SetDIBitsToDevice, on the window's own thread.
void PaintSolid(HWND hwnd)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(kThreadWindowSize) * kThreadWindowSize * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
        std::memcpy(&pixels[i], kThreadColour, 4);
    BITMAPINFO info {};
    info.bmiHeader = BitmapHeader(kThreadWindowSize, -kThreadWindowSize, 32);
    PAINTSTRUCT paint {};
    const HDC dc = BeginPaint(hwnd, &paint);
    SetDIBitsToDevice(dc, 0, 0, kThreadWindowSize, kThreadWindowSize, 0, 0, 0, kThreadWindowSize, pixels.data(), &info,
                      DIB_RGB_COLORS);
    EndPaint(hwnd, &paint);
}

LRESULT ThreadWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PaintSolid(hwnd);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The second thread: a top-level window of its own, painted from here once it is on screen, and
// a message loop until WM_QUIT.
void RunSecondThread(std::atomic<DWORD>* threadId)
{
    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = &ThreadWindowProc;
    windowClass.lpszClassName = "GuiDialogThreadWindow";
    RegisterClassA(&windowClass);
    const HWND window =
        CreateWindowExA(0, windowClass.lpszClassName, "Display test thread", WS_POPUP | WS_CAPTION | WS_VISIBLE, 600,
                        20, kThreadWindowSize, kThreadWindowSize, nullptr, nullptr, nullptr, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + kOnScreenTimeout;
    while (!platform::display::WindowOnScreen(window) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (platform::display::WindowOnScreen(window)) {
        PaintSolid(window);
        Say("thread window painted");
    } else {
        Say("thread window not on screen");
    }
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the id is told
    threadId->store(GetCurrentThreadId());
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    DestroyWindow(window);
}

INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_TAB)
            PostMessageA(dialog, kPrintFocus, 0, 0);
        return FALSE;
    case kPrintFocus:
        Say("focus %ld", GetDlgCtrlID(GetFocus()));
        return TRUE;
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, IDC_PATH, "/videos/a-rather-long-folder-name/and-a-long-file-name-that-scrolls.avi");
        for (const char* entry : {"-1 Zoom To Fit", " 0 Shrink To Fit", " 1", " 2"})
            SendDlgItemMessageA(dialog, IDC_SCALE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
        SendDlgItemMessageA(dialog, IDC_SCALE, CB_SETCURSEL, 1, 0);
        SendDlgItemMessageA(dialog, IDC_SLIDER, TBM_SETRANGE, TRUE, MAKELPARAM(0, kSliderMax));
        SendDlgItemMessageA(dialog, IDC_SLIDER, TBM_SETPOS, TRUE, 0);
        SetTimer(dialog, kTickTimer, kTickMs, nullptr);
        Say("ready");
        return TRUE;
    case WM_TIMER:
        ++g_ticks;
        if (g_modalStart >= 0)
            Say("modal ticks %ld", g_ticks - g_modalStart);
        return TRUE;
    case WM_HSCROLL:
        if (LOWORD(wParam) == TB_THUMBTRACK)
            Say("track %ld", HIWORD(wParam));
        else if (LOWORD(wParam) == TB_ENDTRACK)
            Say("endtrack %ld", static_cast<long>(SendDlgItemMessageA(dialog, IDC_SLIDER, TBM_GETPOS, 0, 0)));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_PLAY:
            Say("play focus %ld", GetDlgCtrlID(GetFocus()));
            return TRUE;
        case IDC_STOP: {
            // A message box: the dialog's timer keeps ticking while it is open.
            g_modalStart = g_ticks;
            MessageBoxA(dialog, "Stopped.", "Display test box", MB_OK);
            Say("box ticks %ld", g_ticks - std::exchange(g_modalStart, -1));
            return TRUE;
        }
        case IDC_OPEN: {
            g_modalStart = g_ticks;
            std::string path;
            const bool chosen = platform::window::ChooseFile("Open", {{"All Files", {"*"}}}, true, path);
            Say("open ticks %ld", g_ticks - std::exchange(g_modalStart, -1));
            if (chosen)
                std::printf("open chosen %s\n", path.c_str());
            else
                Say("open cancelled");
            std::fflush(stdout);
            return TRUE;
        }
        case IDC_SCALE:
            if (HIWORD(wParam) == CBN_EDITCHANGE)
                Say("cursel %ld", static_cast<long>(SendDlgItemMessageA(dialog, IDC_SCALE, CB_GETCURSEL, 0, 0)));
            else if (HIWORD(wParam) == CBN_SELCHANGE)
                Say("selchange %ld", static_cast<long>(SendDlgItemMessageA(dialog, IDC_SCALE, CB_GETCURSEL, 0, 0)));
            return TRUE;
        case IDOK:
        case IDCANCEL:
            Say("end %ld", LOWORD(wParam));
            KillTimer(dialog, kTickTimer);
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

}  // namespace

int main()
{
    if (!platform::display::InstallFltkDisplay()) {
        Say("headless");
        return 2;
    }
    InitCommonControls();
    // The second thread tells its id once its window is painted; it ends with the dialog.
    std::atomic<DWORD> secondThread {0};
    std::thread second(&RunSecondThread, &secondThread);
    const INT_PTR result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_GUI), nullptr, &DialogProc, 0);
    while (!PostThreadMessageA(secondThread, WM_QUIT, 0, 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    second.join();
    // Its window's removal reaches the widgets at the next wait.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    platform::display::RemoveFltkDisplay();
    return result == IDCANCEL ? 0 : 1;
}
