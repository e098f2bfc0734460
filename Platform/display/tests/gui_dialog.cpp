// A program for the display test: shows a modal dialog with every control kind through the FLTK
// back end and prints, one line each, what its handlers see, so that a script driving it with
// xdotool can check the messages. Ends with the dialog (Escape); exit code 0, or 2 headless.
#include <cstdio>
#include <string>

#include "display/fltk_display.h"
#include "gui_dialog_ids.h"
#include "module/module.h"
#include "window/dialogs.h"

namespace {

// The slider's range, wide enough that a drag gives many distinct positions.
constexpr WORD kSliderMax = 1000;
// A timer that keeps running while the dialog is open, to show the loop stays live.
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 50;

long g_ticks = 0;

void Say(const char* format, long value = 0)
{
    std::printf(format, value);
    std::printf("\n");
    std::fflush(stdout);
}

INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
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
            Say("play");
            return TRUE;
        case IDC_STOP: {
            // A message box: the dialog's timer keeps ticking while it is open.
            const long before = g_ticks;
            MessageBoxA(dialog, "Stopped.", "Display test box", MB_OK);
            Say("box ticks %ld", g_ticks - before);
            return TRUE;
        }
        case IDC_OPEN: {
            const long before = g_ticks;
            std::string path;
            const bool chosen = platform::display::ChooseFile("Open", "All Files (*)", true, path);
            Say("open ticks %ld", g_ticks - before);
            Say(chosen ? "open chosen" : "open cancelled");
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
    const INT_PTR result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_GUI), nullptr, &DialogProc, 0);
    platform::display::RemoveFltkDisplay();
    return result == IDCANCEL ? 0 : 1;
}
