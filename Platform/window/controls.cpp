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

LRESULT CopyOut(const std::string& text, LPSTR buffer)
{
    if (!buffer)
        return CB_ERR;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<LRESULT>(text.size());
}

// --- Button and Static: text only; a button notifies its parent when clicked. ----------------

LRESULT ButtonProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == BM_CLICK) {
        if (IsEnabled(hwnd))
            NotifyParent(hwnd, BN_CLICKED);
        return 0;
    }
    if (message == WM_SETTEXT) {
        const LRESULT stored = DefWindowProcA(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return stored;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// --- Edit: one line of text; read-only fields refuse typed text. ----------------------------

struct EditState {
    bool readOnly = false;
};

LRESULT EditProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    EditState* state = ManageState<EditState>(hwnd, message);
    if (!state)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        state->readOnly = (GetWindowLongPtrA(hwnd, GWL_STYLE) & ES_READONLY) != 0;
        return 0;
    case EM_SETREADONLY: {
        state->readOnly = wParam != 0;
        const auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
        SetWindowLongPtrA(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
        return TRUE;
    }
    case FLXM_USERTEXT:
        if (state->readOnly || !IsEnabled(hwnd))
            return FALSE;
        DefWindowProcA(hwnd, WM_SETTEXT, 0, lParam);
        NotifyParent(hwnd, EN_CHANGE);
        return TRUE;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// --- ComboBox: a list of entries, a selection, and (CBS_DROPDOWN) an edit field whose text is the
// window text. Typing into the field leaves no selection. --------------------------------------

struct ComboState {
    std::vector<std::string> entries;
    LRESULT selection = CB_ERR;
};

LRESULT Select(HWND hwnd, ComboState& state, WPARAM index)
{
    if (index >= state.entries.size()) {
        state.selection = CB_ERR;
        DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
        InvalidateRect(hwnd, nullptr, TRUE);
        return CB_ERR;
    }
    state.selection = static_cast<LRESULT>(index);
    DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(state.entries[index].c_str()));
    InvalidateRect(hwnd, nullptr, TRUE);
    return state.selection;
}

LRESULT ComboProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ComboState* state = ManageState<ComboState>(hwnd, message);
    if (!state)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        if (!lParam)
            return CB_ERR;
        const auto* text = reinterpret_cast<LPCSTR>(lParam);
        const bool append = message == CB_ADDSTRING || static_cast<LONG_PTR>(wParam) == -1;
        if (!append && wParam > state->entries.size())
            return CB_ERR;
        const size_t index = append ? state->entries.size() : wParam;
        state->entries.insert(state->entries.begin() + static_cast<ptrdiff_t>(index), text);
        if (state->selection != CB_ERR && static_cast<size_t>(state->selection) >= index)
            ++state->selection;
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(index);
    }
    case CB_DELETESTRING:
        if (wParam >= state->entries.size())
            return CB_ERR;
        state->entries.erase(state->entries.begin() + static_cast<ptrdiff_t>(wParam));
        if (state->selection == static_cast<LRESULT>(wParam))
            state->selection = CB_ERR;
        else if (state->selection > static_cast<LRESULT>(wParam))
            --state->selection;
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(state->entries.size());
    case CB_RESETCONTENT:
        state->entries.clear();
        state->selection = CB_ERR;
        DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case CB_GETCOUNT:
        return static_cast<LRESULT>(state->entries.size());
    case CB_GETCURSEL:
        return state->selection;
    case CB_SETCURSEL:
        return Select(hwnd, *state, wParam);
    case CB_GETLBTEXT:
        return wParam < state->entries.size() ? CopyOut(state->entries[wParam], reinterpret_cast<LPSTR>(lParam))
                                              : CB_ERR;
    case CB_GETLBTEXTLEN:
        return wParam < state->entries.size() ? static_cast<LRESULT>(state->entries[wParam].size()) : CB_ERR;
    case CB_SHOWDROPDOWN:
        return TRUE;
    case FLXM_USERSELECT:
        if (!IsEnabled(hwnd) || wParam >= state->entries.size())
            return CB_ERR;
        Select(hwnd, *state, wParam);
        NotifyParent(hwnd, CBN_SELCHANGE);
        return state->selection;
    case FLXM_USERTEXT:
        // Only a box with an edit field takes typed text.
        if (!IsEnabled(hwnd) || (GetWindowLongPtrA(hwnd, GWL_STYLE) & 0x3) != CBS_DROPDOWN)
            return FALSE;
        state->selection = CB_ERR;
        DefWindowProcA(hwnd, WM_SETTEXT, 0, lParam);
        NotifyParent(hwnd, CBN_EDITCHANGE);
        return TRUE;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// --- Trackbar: a position kept inside its range. -----------------------------------------------

struct TrackbarState {
    // The range a new trackbar has.
    static constexpr LONG kDefaultMax = 100;
    LONG min = 0;
    LONG max = kDefaultMax;
    LONG position = 0;
};

void Clamp(TrackbarState& state)
{
    state.position = std::clamp(state.position, state.min, std::max(state.min, state.max));
}

void Redraw(HWND hwnd, WPARAM redraw)
{
    if (redraw)
        InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT TrackbarProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TrackbarState* state = ManageState<TrackbarState>(hwnd, message);
    if (!state)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case TBM_GETPOS:
        return state->position;
    case TBM_GETRANGEMIN:
        return state->min;
    case TBM_GETRANGEMAX:
        return state->max;
    case TBM_SETPOS:
        state->position = static_cast<LONG>(lParam);
        Clamp(*state);
        Redraw(hwnd, wParam);
        return 0;
    case TBM_SETRANGE:
        // Both ends are 16-bit values packed into lParam.
        state->min = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
        state->max = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
        Clamp(*state);
        Redraw(hwnd, wParam);
        return 0;
    case TBM_SETRANGEMIN:
        state->min = static_cast<LONG>(lParam);
        Clamp(*state);
        Redraw(hwnd, wParam);
        return 0;
    case TBM_SETRANGEMAX:
        state->max = static_cast<LONG>(lParam);
        Clamp(*state);
        Redraw(hwnd, wParam);
        return 0;
    case FLXM_USERTRACK: {
        if (!IsEnabled(hwnd))
            return FALSE;
        const WORD code = LOWORD(wParam);
        state->position = static_cast<LONG>(lParam);
        Clamp(*state);
        const WORD shown = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(state->position) : 0;
        if (const HWND parent = GetParent(hwnd))
            SendMessageA(parent, WM_HSCROLL, MAKEWPARAM(code, shown), reinterpret_cast<LPARAM>(hwnd));
        return TRUE;
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

}  // namespace

namespace platform::window {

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
    const Entry entries[] = {
        {WC_BUTTONA, &ButtonProcedure, kControlExtra},
        {WC_STATICA, &DefWindowProcA, kControlExtra},
        {WC_EDITA, &EditProcedure, kControlExtra},
        {WC_COMBOBOXA, &ComboProcedure, kControlExtra},
        {TRACKBAR_CLASSA, &TrackbarProcedure, kControlExtra},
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

void InitCommonControls() {}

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
        if (buffer && bufferSize > 0)
            buffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(item, buffer, bufferSize));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageA(item, message, wParam, lParam) : 0;
}
