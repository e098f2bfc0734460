/*
 * Builds the video source dialog of a V4L2 camera as an in-memory template, runs it modally, and
 * keeps each row's control in step with the device while it is open. ShowControlDialog lays out
 * one row per control and puts a DialogState on its own stack. It hands that state to
 * RunSourceDialog, and ControlDialogProc gets it back at WM_INITDIALOG. From then on each trackbar
 * or check box event goes through Apply, which calls `set` and records the value the device took.
 * PutBack uses the values recorded at opening to undo changes on Cancel.
 */
#include "capture/control_dialog.h"

#include <cstddef>

#include "base/check.h"
#include "capture/source_dialog.h"
#include "window/controls.h"

namespace platform::capture {

namespace {

using window::ControlClass;
using window::kDialogMargin;
using window::kPushButtonHeight;
using window::kUnaddressedId;

// Layout in dialog units (4 per average character across, 8 per line down).
constexpr int kWidth = 240;
// One row per control: a label and a trackbar, or a check box, within this height.
constexpr int kRowHeight = 16;
constexpr int kLabelWidth = 70;
constexpr int kSliderHeight = 14;
constexpr int kCheckHeight = 10;
constexpr int kGapAboveButtons = 6;
// Template item ids are words: the rows end before the last of them (kUnaddressedId).
constexpr size_t kMostRows = kUnaddressedId - kFirstControlItemId;

// `opened` never changes after construction, so PutBack can restore it however often the value
// moved.
struct Row {
    V4l2Control control;  // value: the one the device took last
    int32_t opened;       // the value when the dialog opened
};

// `set` points at ShowControlDialog's argument, which outlives the modal run; `answer` is what
// ShowControlDialog returns.
struct DialogState {
    std::vector<Row> rows;
    const SetControlFunction* set;
    ControlDialogAnswer answer;
};

// The pointer given to RunSourceDialog comes back as WM_INITDIALOG's lParam and is kept there by
// KeepSourceDialogState.
DialogState* StateOf(HWND dialog)
{
    return SourceDialogState<DialogState>(dialog);
}

// Row 0 is item 200, row 3 is item 203.
int ItemId(size_t row)
{
    return kFirstControlItemId + static_cast<int>(row);
}

// Shows the row's current value in its trackbar or check box.
void ShowValue(HWND dialog, size_t row, const V4l2Control& control)
{
    if (control.boolean)
        SendDlgItemMessageA(dialog, ItemId(row), BM_SETCHECK, control.value ? BST_CHECKED : BST_UNCHECKED, 0);
    else
        SendDlgItemMessageA(dialog, ItemId(row), TBM_SETPOS, TRUE, control.value);
}

// Sets the row's control to `value` unless it has it already; on refusal the row shows the old.
void Apply(HWND dialog, DialogState& state, size_t row, int32_t value)
{
    // Skipping an unchanged value means repeated trackbar notifications for the same snapped step
    // do not call `set` again.
    V4l2Control& control = state.rows[row].control;
    if (value != control.value && (*state.set)(control.id, value))
        control.value = value;
    // Always redrawn, so the trackbar jumps to the snapped or refused value instead of the raw
    // drag position.
    ShowValue(dialog, row, control);
}

// The value of a slider position: on the control's steps from its minimum, within its range.
int32_t Snapped(const V4l2Control& control, LRESULT position)
{
    // Rounds to the nearest step: with minimum 0, step 5 and position 12, (12 + 2) / 5 = 2 steps,
    // value 10.
    const int64_t steps = (static_cast<int64_t>(position) - control.minimum + control.step / 2) / control.step;
    const int64_t value = control.minimum + steps * control.step;
    // With maximum 13, position 13 gives 3 steps, value 15, which is over the maximum, so one step
    // back gives 10.
    return static_cast<int32_t>(value > control.maximum ? value - control.step : value);
}

void Initialise(HWND dialog, DialogState& state)
{
    for (size_t row = 0; row < state.rows.size(); ++row) {
        const V4l2Control& control = state.rows[row].control;
        if (!control.boolean) {
            // The range is set before ShowValue's TBM_SETPOS, so the position is not clamped to
            // the trackbar's default range; no redraw here, since ShowValue redraws.
            SendDlgItemMessageA(dialog, ItemId(row), TBM_SETRANGEMIN, FALSE, control.minimum);
            SendDlgItemMessageA(dialog, ItemId(row), TBM_SETRANGEMAX, FALSE, control.maximum);
        }
        ShowValue(dialog, row, control);
    }
}

void PutBack(DialogState& state)
{
    // A restore the device refuses leaves the row on the value it has now.
    for (Row& row : state.rows)
        if (row.control.value != row.opened && (*state.set)(row.control.id, row.opened))
            row.control.value = row.opened;
}

INT_PTR ControlDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        KeepSourceDialogState(dialog, lParam);
        StateOf(dialog)->answer.shown = true;
        Initialise(dialog, *StateOf(dialog));
        return TRUE;
    }
    DialogState* state = StateOf(dialog);
    if (!state)
        return FALSE;
    if (message == WM_HSCROLL) {
        // Label statics carry kUnaddressedId, which the check at construction keeps at or beyond
        // rows.size(), so they are rejected here.
        const int row = GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) - kFirstControlItemId;
        if (row < 0 || static_cast<size_t>(row) >= state->rows.size())
            return FALSE;
        const LRESULT position = SendMessageA(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0);
        Apply(dialog, *state, static_cast<size_t>(row),
              Snapped(state->rows[static_cast<size_t>(row)].control, position));
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    const int id = LOWORD(wParam);
    switch (id) {
    case IDOK:
        state->answer.kept = true;
        EndDialog(dialog, IDOK);
        return TRUE;
    // `kept` stays false, so the caller sees a cancelled dialog.
    case IDCANCEL:  // also Escape and the close box
        PutBack(*state);
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        break;
    }
    const int row = id - kFirstControlItemId;
    if (HIWORD(wParam) != BN_CLICKED || row < 0 || static_cast<size_t>(row) >= state->rows.size())
        return FALSE;
    // BS_AUTOCHECKBOX has already toggled the box when BN_CLICKED arrives, so this reads the new
    // state.
    const bool checked = SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
    Apply(dialog, *state, static_cast<size_t>(row), checked ? 1 : 0);
    return TRUE;
}

}  // namespace

ControlDialogAnswer ShowControlDialog(HWND parent, std::string_view cameraName,
                                      const std::vector<V4l2Control>& controls, const SetControlFunction& set)
{
    FLX_CHECK_MSG(controls.size() <= kMostRows, "More controls than a dialog template can address.");
    // With no controls, one row is still reserved for the message line.
    const int rows = controls.empty() ? 1 : static_cast<int>(controls.size());
    const int height = kDialogMargin + rows * kRowHeight + kGapAboveButtons + kPushButtonHeight + kDialogMargin;
    window::DialogTemplateWriter out = SourceDialogTemplate(cameraName, kWidth, height);
    const int inner = kWidth - 2 * kDialogMargin;
    if (controls.empty())
        out.Item(SS_LEFT, kDialogMargin, kDialogMargin + 2, inner, 8, kUnaddressedId, ControlClass::Static,
                 "This camera offers no settings.");
    const int sliderLeft = kDialogMargin + kLabelWidth + 3;
    for (size_t row = 0; row < controls.size(); ++row) {
        const V4l2Control& control = controls[row];
        const int top = kDialogMargin + static_cast<int>(row) * kRowHeight;
        const auto id = static_cast<WORD>(ItemId(row));
        if (control.boolean) {
            out.Item(BS_AUTOCHECKBOX | WS_TABSTOP, kDialogMargin, top + 2, inner, kCheckHeight, id,
                     ControlClass::Button, control.name);
            continue;
        }
        out.Item(SS_LEFT, kDialogMargin, top + 3, kLabelWidth, 8, kUnaddressedId, ControlClass::Static,
                 control.name + ":");
        out.Item(WS_TABSTOP, sliderLeft, top, kWidth - kDialogMargin - sliderLeft, kSliderHeight, id, TRACKBAR_CLASSA,
                 "");
    }
    AddOkAndCancel(out, kWidth, height);

    // Built after the template; answer.shown stays false unless WM_INITDIALOG runs, that is,
    // unless the dialog is created.
    DialogState state {{}, &set, {}};
    for (const V4l2Control& control : controls)
        state.rows.push_back({control, control.value});
    RunSourceDialog(out, parent, &ControlDialogProc, &state);
    return state.answer;
}

}  // namespace platform::capture
