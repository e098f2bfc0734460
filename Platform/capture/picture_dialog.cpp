/*
 * Builds the video source dialog's template in memory (a label, a drop-down list, OK and Cancel)
 * and runs it modally. The dialog procedure reaches a DialogState on the caller's stack through
 * the source-dialog helpers. WM_INITDIALOG stores that state, marks the answer shown, fills the
 * list and selects the current variant. IDOK copies the selection into answer.picked before ending
 * the dialog, so the caller reads both fields once RunSourceDialog returns.
 */
#include "capture/picture_dialog.h"

#include <string>

#include "capture/test_pattern.h"
#include "capture/source_dialog.h"
#include "window/controls.h"

namespace platform::capture {

namespace {

using window::ControlClass;
using window::kDialogMargin;
using window::kUnaddressedId;

// Layout in dialog units (4 per average character across, 8 per line down).
constexpr int kWidth = 186;
constexpr int kHeight = 54;
constexpr int kLabelWidth = 40;
// The list's height includes its drop-down part: room for every scheme.
constexpr int kListHeight = 60;

// Lives on ShowPictureDialog's stack for the whole modal run. variant is the scheme selected when
// the dialog opens.
struct DialogState {
    int variant;
    PictureDialogAnswer answer;
};

DialogState* StateOf(HWND dialog)
{
    return SourceDialogState<DialogState>(dialog);
}

INT_PTR PictureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        KeepSourceDialogState(dialog, lParam);
        // Set only once WM_INITDIALOG arrives, so a dialog that never comes up leaves shown false.
        StateOf(dialog)->answer.shown = true;
        for (std::string_view name : kPictureVariantNames)
            SendDlgItemMessageA(dialog, kPictureListId, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(std::string(name).c_str()));
        SendDlgItemMessageA(dialog, kPictureListId, CB_SETCURSEL, static_cast<WPARAM>(StateOf(dialog)->variant), 0);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK: {
        const LRESULT selected = SendDlgItemMessageA(dialog, kPictureListId, CB_GETCURSEL, 0, 0);
        // With no selection CB_GETCURSEL returns CB_ERR (-1). In that case, or for an index out of
        // range, picked stays empty and OK still closes the dialog.
        if (selected >= 0 && selected < kPictureVariants)
            StateOf(dialog)->answer.picked = static_cast<int>(selected);
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    case IDCANCEL:  // also Escape and the close box
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

PictureDialogAnswer ShowPictureDialog(HWND parent, std::string_view cameraName, int variant)
{
    window::DialogTemplateWriter out = SourceDialogTemplate(cameraName, kWidth, kHeight);
    out.Item(SS_LEFT, kDialogMargin, kDialogMargin + 2, kLabelWidth, 8, kUnaddressedId, ControlClass::Static,
             "Picture:");
    const int listLeft = kDialogMargin + kLabelWidth + 3;
    out.Item(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, listLeft, kDialogMargin, kWidth - kDialogMargin - listLeft,
             kListHeight, kPictureListId, ControlClass::ComboBox, "");
    AddOkAndCancel(out, kWidth, kHeight);

    DialogState state {variant, {}};
    // `shown` says whether the dialog came up, `picked` whether OK closed it.
    RunSourceDialog(out, parent, &PictureDialogProc, &state);
    return state.answer;
}

}  // namespace platform::capture
