// The procedures of the common controls and their registration as system classes (controls.h).
#include "window/controls.h"
#include "window/dialogs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/check.h"
#include "kernel/kernel.h"
#include "window/control_classes.h"

namespace {

// Every control keeps a pointer to its state record in its first extra bytes.
constexpr int kStateIndex = 0;

// Reads the pointer stored at extra-byte offset 0. It is null before WM_NCCREATE has stored one
// and after WM_NCDESTROY has cleared it.
template <typename State>
State* StateOf(HWND hwnd)
{
    return reinterpret_cast<State*>(GetWindowLongPtrA(hwnd, kStateIndex));
}

// Creates the state record at WM_NCCREATE and frees it at WM_NCDESTROY; null in between only if
// the creation failed.
template <typename State>
State* ManageState(HWND hwnd, UINT message)
{
    // The record is stored before the lookup below, so WM_NCCREATE itself reaches the handlers. At
    // WM_NCDESTROY the slot is cleared before the delete, and null is returned so the message goes
    // to the default procedure.
    if (message == WM_NCCREATE)
        SetWindowLongPtrA(hwnd, kStateIndex, reinterpret_cast<LONG_PTR>(new State()));
    State* state = StateOf<State>(hwnd);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, kStateIndex, 0);
        delete state;
        return nullptr;
    }
    return state;
}

// Sends WM_COMMAND with the control ID (low word of GWLP_ID) and the notification code, and the
// control's handle as lParam. A window with no parent notifies no one.
void NotifyParent(HWND hwnd, WORD code)
{
    const HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    const auto id = static_cast<WORD>(GetWindowLongPtrA(hwnd, GWLP_ID));
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(hwnd));
}

bool IsEnabled(HWND hwnd)
{
    return IsWindowEnabled(hwnd) != FALSE;
}

// Copies the text with its terminating null, so the buffer must hold the CB_GETLBTEXTLEN length
// plus one. Returns the length without the null.
LRESULT CopyOut(const std::string& text, LPSTR buffer)
{
    if (!buffer)
        return CB_ERR;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<LRESULT>(text.size());
}

// --- The one procedure shape: a table of message handlers per class. ---------------------------

template <typename State>
struct MessageHandler {
    UINT message;
    // A plain function pointer, so the capture-free lambdas in the tables convert to it and the
    // tables can be constexpr.
    LRESULT (*handle)(HWND hwnd, State& state, WPARAM wParam, LPARAM lParam);
};

// The procedure of every control class: the state record made and freed around the window's life,
// the class's handler for the message, and the default handling for any other.
template <typename State, const auto& kHandlers>
LRESULT ControlProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Each handler table is its own template argument, so every class gets its own procedure.
    // Handlers are searched in table order and the first match answers. Messages with no handler,
    // and every message once WM_NCDESTROY has freed the state, go to DefWindowProcA.
    if (State* state = ManageState<State>(hwnd, message))
        for (const MessageHandler<State>& handler : kHandlers)
            if (handler.message == message)
                return handler.handle(hwnd, *state, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// --- Button: text, and a check mark for BS_AUTOCHECKBOX; notifies its parent when clicked. -----

struct ButtonState {
    bool checked = false;
};

bool IsAutoCheckBox(HWND hwnd)
{
    // The low four bits of the style hold the button type. Only BS_AUTOCHECKBOX toggles itself
    // when clicked.
    return (GetWindowLongPtrA(hwnd, GWL_STYLE) & 0xF) == BS_AUTOCHECKBOX;
}

constexpr MessageHandler<ButtonState> kButtonHandlers[] = {
    {BM_CLICK,
     [](HWND hwnd, ButtonState& state, WPARAM, LPARAM) -> LRESULT {
         // A disabled button neither toggles nor notifies its parent.
         if (!IsEnabled(hwnd))
             return 0;
         if (IsAutoCheckBox(hwnd)) {
             state.checked = !state.checked;
             InvalidateRect(hwnd, nullptr, TRUE);
         }
         NotifyParent(hwnd, BN_CLICKED);
         return 0;
     }},
    {BM_GETCHECK,
     [](HWND, ButtonState& state, WPARAM, LPARAM) -> LRESULT { return state.checked ? BST_CHECKED : BST_UNCHECKED; }},
    {BM_SETCHECK,
     [](HWND hwnd, ButtonState& state, WPARAM wParam, LPARAM) -> LRESULT {
         // Any value other than BST_CHECKED, BST_INDETERMINATE included, leaves the button
         // unchecked.
         state.checked = wParam == BST_CHECKED;
         InvalidateRect(hwnd, nullptr, TRUE);
         return 0;
     }},
    {WM_SETTEXT,
     [](HWND hwnd, ButtonState&, WPARAM wParam, LPARAM lParam) -> LRESULT {
         // The default procedure stores the text; the repaint follows so the new caption is drawn.
         const LRESULT stored = DefWindowProcA(hwnd, WM_SETTEXT, wParam, lParam);
         InvalidateRect(hwnd, nullptr, TRUE);
         return stored;
     }},
};

// --- Edit: one line of text; read-only fields refuse typed text. ----------------------------

struct EditState {
    bool readOnly = false;
};

constexpr MessageHandler<EditState> kEditHandlers[] = {
    {WM_CREATE,
     [](HWND hwnd, EditState& state, WPARAM, LPARAM) -> LRESULT {
         // The state copies ES_READONLY from the creation style, and EM_SETREADONLY below keeps
         // the two in step.
         state.readOnly = (GetWindowLongPtrA(hwnd, GWL_STYLE) & ES_READONLY) != 0;
         return 0;
     }},
    {EM_SETREADONLY,
     [](HWND hwnd, EditState& state, WPARAM wParam, LPARAM) -> LRESULT {
         state.readOnly = wParam != 0;
         const auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
         SetWindowLongPtrA(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
         return TRUE;
     }},
    {FLXM_USERTEXT,
     [](HWND hwnd, EditState& state, WPARAM, LPARAM lParam) -> LRESULT {
         // Text as if typed by the user. It is refused with FALSE and no notification when
         // read-only or disabled. Otherwise it is stored through the default WM_SETTEXT handling
         // and announced with EN_CHANGE.
         if (state.readOnly || !IsEnabled(hwnd))
             return FALSE;
         DefWindowProcA(hwnd, WM_SETTEXT, 0, lParam);
         NotifyParent(hwnd, EN_CHANGE);
         return TRUE;
     }},
};

// --- ComboBox: a list of entries, a selection, and (CBS_DROPDOWN) an edit field whose text is the
// window text. Typing into the field leaves no selection. --------------------------------------

struct ComboState {
    std::vector<std::string> entries;
    // CB_ERR while nothing is selected, otherwise an index into entries.
    LRESULT selection = CB_ERR;
};

// The entry's text becomes the window text (empty with no selection); CB_ERR for no entry.
LRESULT Select(HWND hwnd, ComboState& state, WPARAM index)
{
    // WPARAM is unsigned, so CB_ERR passed as an index is also out of range. With entries
    // {"a","b"}, index 1 sets the text to "b" and returns 1; index 5 clears the text and returns
    // CB_ERR.
    const bool valid = index < state.entries.size();
    state.selection = valid ? static_cast<LRESULT>(index) : CB_ERR;
    DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(valid ? state.entries[index].c_str() : ""));
    InvalidateRect(hwnd, nullptr, TRUE);
    return state.selection;
}

LRESULT InsertEntry(HWND hwnd, ComboState& state, bool append, WPARAM wParam, LPARAM lParam)
{
    // A null string pointer inserts nothing.
    if (!lParam)
        return CB_ERR;
    // An index of -1 appends, as CB_ADDSTRING does. An index equal to the count also inserts at
    // the end.
    append = append || static_cast<LONG_PTR>(wParam) == -1;
    if (!append && wParam > state.entries.size())
        return CB_ERR;
    const size_t index = append ? state.entries.size() : wParam;
    state.entries.insert(state.entries.begin() + static_cast<ptrdiff_t>(index), reinterpret_cast<LPCSTR>(lParam));
    // The selection moves down one when its entry is at or after the insertion point. With
    // selection 2, inserting at 1 or 2 makes it 3, while inserting at 3 leaves it at 2.
    if (state.selection != CB_ERR && static_cast<size_t>(state.selection) >= index)
        ++state.selection;
    InvalidateRect(hwnd, nullptr, TRUE);
    return static_cast<LRESULT>(index);
}

constexpr MessageHandler<ComboState> kComboHandlers[] = {
    {CB_ADDSTRING, [](HWND hwnd, ComboState& state, WPARAM wParam,
                      LPARAM lParam) { return InsertEntry(hwnd, state, true, wParam, lParam); }},
    {CB_INSERTSTRING, [](HWND hwnd, ComboState& state, WPARAM wParam,
                         LPARAM lParam) { return InsertEntry(hwnd, state, false, wParam, lParam); }},
    {CB_DELETESTRING,
     [](HWND hwnd, ComboState& state, WPARAM wParam, LPARAM) -> LRESULT {
         if (wParam >= state.entries.size())
             return CB_ERR;
         state.entries.erase(state.entries.begin() + static_cast<ptrdiff_t>(wParam));
         // Deleting the selected entry leaves no selection, and a selection after it moves up one.
         // The result is the count of entries left.
         if (state.selection == static_cast<LRESULT>(wParam))
             state.selection = CB_ERR;
         else if (state.selection > static_cast<LRESULT>(wParam))
             --state.selection;
         InvalidateRect(hwnd, nullptr, TRUE);
         return static_cast<LRESULT>(state.entries.size());
     }},
    {CB_RESETCONTENT,
     [](HWND hwnd, ComboState& state, WPARAM, LPARAM) -> LRESULT {
         state.entries.clear();
         // Selecting index 0 of the now empty list clears both the selection and the window text.
         Select(hwnd, state, 0);
         return TRUE;
     }},
    {CB_GETCOUNT, [](HWND, ComboState& state, WPARAM, LPARAM) { return static_cast<LRESULT>(state.entries.size()); }},
    {CB_GETCURSEL, [](HWND, ComboState& state, WPARAM, LPARAM) { return state.selection; }},
    {CB_SETCURSEL, [](HWND hwnd, ComboState& state, WPARAM wParam, LPARAM) { return Select(hwnd, state, wParam); }},
    {CB_GETLBTEXT,
     [](HWND, ComboState& state, WPARAM wParam, LPARAM lParam) {
         // Both a null buffer (through CopyOut) and an index past the end give CB_ERR.
         return wParam < state.entries.size() ? CopyOut(state.entries[wParam], reinterpret_cast<LPSTR>(lParam))
                                              : CB_ERR;
     }},
    {CB_GETLBTEXTLEN,
     [](HWND, ComboState& state, WPARAM wParam, LPARAM) {
         // The length excludes the terminating null.
         return wParam < state.entries.size() ? static_cast<LRESULT>(state.entries[wParam].size()) : CB_ERR;
     }},
    {CB_SHOWDROPDOWN, [](HWND, ComboState&, WPARAM, LPARAM) -> LRESULT { return TRUE; }},
    {FLXM_USERSELECT,
     [](HWND hwnd, ComboState& state, WPARAM wParam, LPARAM) -> LRESULT {
         // A selection as if made by the user. Unlike CB_SETCURSEL it sends CBN_SELCHANGE. A
         // disabled box or an index past the end is refused with CB_ERR.
         if (!IsEnabled(hwnd) || wParam >= state.entries.size())
             return CB_ERR;
         Select(hwnd, state, wParam);
         NotifyParent(hwnd, CBN_SELCHANGE);
         return state.selection;
     }},
    {FLXM_USERTEXT,
     [](HWND hwnd, ComboState& state, WPARAM, LPARAM lParam) -> LRESULT {
         // Only a box with an edit field takes typed text.
         if (!IsEnabled(hwnd) || (GetWindowLongPtrA(hwnd, GWL_STYLE) & 0x3) != CBS_DROPDOWN)
             return FALSE;
         // Typed text is tied to no entry, so the selection is dropped before the text is stored
         // and CBN_EDITCHANGE is sent.
         state.selection = CB_ERR;
         DefWindowProcA(hwnd, WM_SETTEXT, 0, lParam);
         NotifyParent(hwnd, CBN_EDITCHANGE);
         return TRUE;
     }},
};

// --- Trackbar: a position kept inside its range. -----------------------------------------------

struct TrackbarState {
    // The range a new trackbar has.
    static constexpr LONG kDefaultMax = 100;
    // min and max are stored as given; a max below min is not swapped.
    LONG min = 0;
    LONG max = kDefaultMax;
    LONG position = 0;
};

// Keeps the position inside the range after a change, and repaints when asked (wParam).
LRESULT Settle(HWND hwnd, TrackbarState& state, WPARAM redraw)
{
    // std::clamp needs its lower bound at or below its upper, so the upper bound is raised to min
    // when max is smaller. With min 10, max 5 and position 7, the position becomes 10.
    state.position = std::clamp(state.position, state.min, std::max(state.min, state.max));
    if (redraw)
        InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
}

constexpr MessageHandler<TrackbarState> kTrackbarHandlers[] = {
    {TBM_GETPOS, [](HWND, TrackbarState& state, WPARAM, LPARAM) -> LRESULT { return state.position; }},
    {TBM_GETRANGEMIN, [](HWND, TrackbarState& state, WPARAM, LPARAM) -> LRESULT { return state.min; }},
    {TBM_GETRANGEMAX, [](HWND, TrackbarState& state, WPARAM, LPARAM) -> LRESULT { return state.max; }},
    {TBM_SETPOS,
     [](HWND hwnd, TrackbarState& state, WPARAM wParam, LPARAM lParam) {
         // A nonzero wParam asks for a repaint, as it does for the range messages below.
         state.position = static_cast<LONG>(lParam);
         return Settle(hwnd, state, wParam);
     }},
    {TBM_SETRANGE,
     [](HWND hwnd, TrackbarState& state, WPARAM wParam, LPARAM lParam) {
         // Both ends are 16-bit values packed into lParam.
         state.min = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
         // Each end is sign-extended from 16 bits, so lParam 0x0064FFF6 gives min -10 and max 100.
         state.max = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
         return Settle(hwnd, state, wParam);
     }},
    {TBM_SETRANGEMIN,
     [](HWND hwnd, TrackbarState& state, WPARAM wParam, LPARAM lParam) {
         state.min = static_cast<LONG>(lParam);
         return Settle(hwnd, state, wParam);
     }},
    {TBM_SETRANGEMAX,
     [](HWND hwnd, TrackbarState& state, WPARAM wParam, LPARAM lParam) {
         state.max = static_cast<LONG>(lParam);
         return Settle(hwnd, state, wParam);
     }},
    {FLXM_USERTRACK,
     [](HWND hwnd, TrackbarState& state, WPARAM wParam, LPARAM lParam) -> LRESULT {
         if (!IsEnabled(hwnd))
             return FALSE;
         // The scroll code comes from the low word of wParam and the new position from lParam. The
         // position is clamped without a repaint.
         const WORD code = LOWORD(wParam);
         state.position = static_cast<LONG>(lParam);
         Settle(hwnd, state, FALSE);
         // Only the thumb codes carry the position in WM_HSCROLL, cut to 16 bits; other codes send
         // 0.
         const WORD shown = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(state.position) : 0;
         if (const HWND parent = GetParent(hwnd))
             SendMessageA(parent, WM_HSCROLL, MAKEWPARAM(code, shown), reinterpret_cast<LPARAM>(hwnd));
         return TRUE;
     }},
};

}  // namespace

namespace platform::window {

// Each class is registered with CS_GLOBALCLASS and no instance, so Find falls back to it from any
// module. A second call would clash with the first registrations and fail the check.
void RegisterControlClasses(ClassTable& classes)
{
    struct Entry {
        const char* name;
        WNDPROC procedure;
        int extraBytes;
    };
    // Controls keep a state pointer; dialogs the DWLP_* slots.
    constexpr int kControlExtra = sizeof(LONG_PTR);
    constexpr int kDialogExtra = DLGWINDOWEXTRA;
    // The static class uses DefWindowProcA directly and keeps no state, though it gets the same
    // extra bytes as the other controls.
    const Entry entries[] = {
        {WC_BUTTONA, &ControlProcedure<ButtonState, kButtonHandlers>, kControlExtra},
        {WC_STATICA, &DefWindowProcA, kControlExtra},
        {WC_EDITA, &ControlProcedure<EditState, kEditHandlers>, kControlExtra},
        {WC_COMBOBOXA, &ControlProcedure<ComboState, kComboHandlers>, kControlExtra},
        {TRACKBAR_CLASSA, &ControlProcedure<TrackbarState, kTrackbarHandlers>, kControlExtra},
        {WC_DIALOGA, &DefDlgProcA, kDialogExtra},
    };
    for (const Entry& entry : entries) {
        WNDCLASSA definition {};
        definition.style = CS_GLOBALCLASS;
        definition.lpfnWndProc = entry.procedure;
        definition.cbWndExtra = entry.extraBytes;
        definition.lpszClassName = entry.name;
        FLX_CHECK_MSG(classes.Register(definition).Ok(), "a control class could not be registered");
    }
}

}  // namespace platform::window

// Nothing to do here, because the control classes are registered when the window state is created.
void InitCommonControls() {}

// Returns the full GWLP_ID value, while NotifyParent sends only its low word.
int GetDlgCtrlID(HWND hwnd)
{
    return static_cast<int>(GetWindowLongPtrA(hwnd, GWLP_ID));
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    const HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextA(item, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferSize)
{
    const HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // With no such item, the buffer is emptied when it has room, and 0 is returned.
        if (buffer && bufferSize > 0)
            buffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(item, buffer, bufferSize));
}

// Returns 0 when no item has the ID, which a caller cannot tell apart from a handler's own 0.
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageA(item, message, wParam, lParam) : 0;
}
