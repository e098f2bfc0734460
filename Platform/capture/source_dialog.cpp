/*
 * Builds and runs the capture drivers' modal video-source dialogs. It makes a popup template
 * captioned with the camera's name and lays out OK and Cancel from the dialog's size. It runs the
 * dialog modally, passing the caller's state as WM_INITDIALOG's lParam, and stores that state in
 * DWLP_USER.
 */
#include "capture/source_dialog.h"

#include <string>

namespace platform::capture {

window::DialogTemplateWriter SourceDialogTemplate(std::string_view cameraName, int cx, int cy)
{
    return window::DialogTemplateWriter(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, cx, cy,
                                        std::string(cameraName) + " - Video Source");
}

void AddOkAndCancel(window::DialogTemplateWriter& out, int cx, int cy)
{
    using namespace window;
    const int buttonTop = cy - kDialogMargin - kPushButtonHeight;
    const int cancelLeft = cx - kDialogMargin - kPushButtonWidth;
    // Both buttons share a row one margin above the bottom edge, with OK one gap left of Cancel.
    // OK is the default button, so Enter presses it.
    out.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, cancelLeft - kPushButtonGap - kPushButtonWidth, buttonTop, kPushButtonWidth,
             kPushButtonHeight, IDOK, ControlClass::Button, "OK");
    out.Item(BS_PUSHBUTTON | WS_TABSTOP, cancelLeft, buttonTop, kPushButtonWidth, kPushButtonHeight, IDCANCEL,
             ControlClass::Button, "Cancel");
}

void RunSourceDialog(window::DialogTemplateWriter& out, HWND parent, DLGPROC procedure, void* state)
{
    (void)DialogBoxIndirectParamA(nullptr, out.Data(), parent, procedure, reinterpret_cast<LPARAM>(state));
}

void KeepSourceDialogState(HWND dialog, LPARAM state)
{
    SetWindowLongPtrA(dialog, DWLP_USER, state);
}

}  // namespace platform::capture
