// What the capture drivers' source dialogs on a display share: the template's frame and caption
// ("<camera> - Video Source"), the OK and Cancel buttons in its lower right corner, and the modal
// run that hands the dialog procedure the caller's state (WM_INITDIALOG's lParam, kept in
// DWLP_USER and read back with SourceDialogState).
#pragma once

#include <string_view>

#include "window/dialog_template_writer.h"
#include "window/dialogs.h"

namespace platform::capture {

// A template of cx x cy dialog units with the caption and frame; OK and Cancel are added last.
[[nodiscard]] window::DialogTemplateWriter SourceDialogTemplate(std::string_view cameraName, int cx, int cy);
void AddOkAndCancel(window::DialogTemplateWriter& out, int cx, int cy);

// Runs the dialog modal, owned by `parent`, until it ends. -1 (creation failed, or a WM_QUIT
// ended the loop) needs no answer of its own: the procedure notes in `state` what happened.
void RunSourceDialog(window::DialogTemplateWriter& out, HWND parent, DLGPROC procedure, void* state);

// The state given to RunSourceDialog, inside the dialog procedure (after WM_INITDIALOG).
template <typename State>
State* SourceDialogState(HWND dialog)
{
    return reinterpret_cast<State*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Keeps WM_INITDIALOG's state for SourceDialogState.
void KeepSourceDialogState(HWND dialog, LPARAM state);

}  // namespace platform::capture
