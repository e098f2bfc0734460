// Dialog creation from templates, DefDlgProcA, the modal loop and EndDialog (dialogs.h).
#include "window/dialogs.h"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "window/children.h"
#include "window/dialog_template.h"
#include "kernel/kernel.h"
#include "module/module.h"

using namespace platform;
using namespace platform::window;

namespace {

// Memory templates come without a size; the caller vouches for them, as on the platform. This bound
// only keeps a corrupt one from being read without end.
constexpr size_t kMaxIndirectTemplateSize = 64 * 1024;

// The point size of the system font, used for templates without DS_SETFONT.
constexpr int kSystemFontPoints = 8;

// Sent by EndDialog to the dialog's own thread; handled before the DLGPROC sees anything.
constexpr UINT kEndDialogMessage = 0x7F10;

struct BaseUnits {
    int x;
    int y;
};

// DejaVu Sans at 96 DPI, measured (dialogs.h).
BaseUnits BaseUnitsFor(int points)
{
    switch (points) {
    case 8:
        return {7, 14};
    case 9:
        return {7, 16};
    case 10:
        return {8, 18};
    default: {
        const int clamped = std::max(points, 1);
        return {std::max(1, MulDiv(7, clamped, 8)), std::max(1, MulDiv(14, clamped, 8))};
    }
    }
}

// What a dialog keeps beside its window data. Touched only on the dialog's thread.
struct DialogRecord {
    BaseUnits units {7, 14};
    bool ended = false;
    INT_PTR result = 0;
    WORD defaultId = 0;  // set by DM_SETDEFID; 0: the template's default push button, else IDOK
};

// The records by dialog, kept outside the window's extra bytes so that a template's own dialog
// class needs only DLGWINDOWEXTRA of them. The map's lock guards the map, not the records.
struct DialogRecords {
    std::mutex mutex;
    std::unordered_map<HWND, DialogRecord*> byDialog;
};

DialogRecords& Records()
{
    static auto* records = new DialogRecords();
    return *records;
}

// Handed to DefDlgProcA through CREATESTRUCTA::lpCreateParams.
struct CreationRecord {
    DLGPROC procedure;
    BaseUnits units;
};

DialogRecord* RecordOf(HWND dialog)
{
    DialogRecords& records = Records();
    std::lock_guard lock(records.mutex);
    const auto found = records.byDialog.find(dialog);
    return found == records.byDialog.end() ? nullptr : found->second;
}

void SetRecord(HWND dialog, DialogRecord* record)
{
    DialogRecords& records = Records();
    std::lock_guard lock(records.mutex);
    if (record)
        records.byDialog[dialog] = record;
    else
        records.byDialog.erase(dialog);
}

bool IsDialog(HWND hwnd)
{
    // The dialog procedure is the mark of a dialog, whatever the template's class.
    return IsWindow(hwnd) && RecordOf(hwnd) != nullptr;
}

HMENU IdAsMenu(DWORD id)
{
    return reinterpret_cast<HMENU>(static_cast<uintptr_t>(id));
}

HWND CreateFromTemplate(HINSTANCE instance, const void* data, size_t size, HWND parent, DLGPROC procedure,
                        LPARAM initParam)
{
    Result<DialogTemplate> parsed = ParseDialogTemplate(data, size);
    if (!parsed.Ok()) {
        SetLastError(parsed.Error());
        return nullptr;
    }
    const DialogTemplate& dialogTemplate = parsed.Value();
    const int points = (dialogTemplate.style & DS_SETFONT) ? dialogTemplate.pointSize : kSystemFontPoints;
    const BaseUnits units = BaseUnitsFor(points);
    auto px = [&](int x) { return MulDiv(x, units.x, 4); };
    auto py = [&](int y) { return MulDiv(y, units.y, 8); };

    // A template's own class (CLASS) is the program's: its procedure hands what it leaves to
    // DefDlgProcA, which makes the window a dialog at WM_NCCREATE.
    const TemplateName& ownClass = dialogTemplate.windowClass;
    const LPCSTR className = ownClass.ordinal ? MAKEINTATOM(ownClass.ordinal)
                             : ownClass.text.empty() ? WC_DIALOGA
                                                     : ownClass.text.c_str();
    CreationRecord creation {procedure, units};
    const DWORD dialogStyle = dialogTemplate.style & ~WS_VISIBLE;
    const HWND dialog = CreateWindowExA(dialogTemplate.exStyle, className, dialogTemplate.title.c_str(), dialogStyle,
                                        px(dialogTemplate.x), py(dialogTemplate.y), px(dialogTemplate.cx),
                                        py(dialogTemplate.cy), parent, nullptr, instance, &creation);
    if (!dialog)
        return nullptr;
    if (!IsDialog(dialog)) {
        // The class's procedure never passed WM_NCCREATE to DefDlgProcA.
        DestroyWindow(dialog);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }

    for (const DialogItemTemplate& item : dialogTemplate.items) {
        const std::string className =
            item.windowClass.ordinal ? PredefinedClassName(item.windowClass.ordinal) : item.windowClass.text;
        // An ordinal text names an image resource (icons on statics), which is not shown.
        const std::string& text = item.text.text;
        const HWND control =
            CreateWindowExA(item.exStyle, className.c_str(), text.c_str(), item.style | WS_CHILD, px(item.x),
                            py(item.y), px(item.cx), py(item.cy), dialog, IdAsMenu(item.id), instance, nullptr);
        if (!control) {
            const DWORD error = GetLastError();
            DestroyWindow(dialog);
            SetLastError(error);
            return nullptr;
        }
    }

    const HWND firstTabStop = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), initParam) && firstTabStop &&
        IsWindow(firstTabStop))
        SetFocus(firstTabStop);
    if (IsWindow(dialog) && (dialogTemplate.style & WS_VISIBLE))
        ShowWindow(dialog, SW_SHOWNORMAL);
    return IsWindow(dialog) ? dialog : nullptr;
}

// The data of a module's dialog template, or null with the last error set.
const void* FindTemplate(HINSTANCE instance, LPCSTR name, size_t& size)
{
    const HRSRC resource = FindResourceA(instance, name, RT_DIALOG);
    if (!resource)
        return nullptr;
    const HGLOBAL loaded = LoadResource(instance, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    size = SizeofResource(instance, resource);
    return data;
}

HWND TopLevelOwner(HWND hwnd)
{
    while (hwnd && (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD))
        hwnd = GetParent(hwnd);
    return hwnd;
}

INT_PTR RunModal(HWND dialog, HWND parent)
{
    if (!dialog)
        return -1;
    const HWND owner = TopLevelOwner(parent);
    const bool disabledOwner = owner && IsWindowEnabled(owner);
    if (disabledOwner)
        EnableWindow(owner, FALSE);
    if (!RecordOf(dialog)->ended)
        ShowWindow(dialog, SW_SHOWNORMAL);
    while (IsWindow(dialog) && !RecordOf(dialog)->ended) {
        MSG msg;
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0)
            break;
        if (!IsDialogMessageA(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    INT_PTR result = -1;
    if (IsWindow(dialog)) {
        if (RecordOf(dialog)->ended)
            result = RecordOf(dialog)->result;
        if (disabledOwner)
            EnableWindow(owner, TRUE);
        DestroyWindow(dialog);
    } else if (disabledOwner) {
        EnableWindow(owner, TRUE);
    }
    return result;
}

bool IsButton(HWND hwnd)
{
    return ClassNameIs(hwnd, WC_BUTTONA);
}

bool IsDefaultPushButton(HWND hwnd)
{
    return IsButton(hwnd) && (GetWindowLongPtrA(hwnd, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON;
}

WORD DefaultButtonId(HWND dialog)
{
    if (const DialogRecord* record = RecordOf(dialog); record && record->defaultId)
        return record->defaultId;
    for (HWND child : ChildrenInCreationOrder(dialog))
        if (IsDefaultPushButton(child))
            return static_cast<WORD>(GetDlgCtrlID(child));
    return IDOK;
}

// DM_SETDEFID: the id answers DM_GETDEFID and Enter from now on; the push buttons' styles follow,
// so that the new default button is the one drawn as such.
void SetDefaultButton(HWND dialog, WORD id)
{
    for (HWND child : ChildrenInCreationOrder(dialog)) {
        if (!IsButton(child))
            continue;
        const auto style = static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE));
        const DWORD kind = style & 0xF;
        if (GetDlgCtrlID(child) == id && kind == BS_PUSHBUTTON)
            SetWindowLongPtrA(child, GWL_STYLE, static_cast<LONG_PTR>(style | BS_DEFPUSHBUTTON));
        else if (GetDlgCtrlID(child) != id && kind == BS_DEFPUSHBUTTON)
            SetWindowLongPtrA(child, GWL_STYLE, static_cast<LONG_PTR>(style & ~DWORD {0xF}));
    }
    if (DialogRecord* record = RecordOf(dialog))
        record->defaultId = id;
}

void Command(HWND dialog, int id)
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const int64_t product = static_cast<int64_t>(number) * numerator;
    // Rounded half away from zero, as the platform does.
    const int64_t magnitude = (std::llabs(product) + std::llabs(denominator) / 2) / std::llabs(denominator);
    const int64_t rounded = ((product < 0) != (denominator < 0)) ? -magnitude : magnitude;
    if (rounded > INT32_MAX || rounded < INT32_MIN)
        return -1;
    return static_cast<int>(rounded);
}

LONG GetDialogBaseUnits()
{
    const BaseUnits units = BaseUnitsFor(kSystemFontPoints);
    return MAKELONG(static_cast<WORD>(units.x), static_cast<WORD>(units.y));
}

BOOL MapDialogRect(HWND dialog, RECT* rect)
{
    if (!rect || !IsDialog(dialog)) {
        SetLastError(rect ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const BaseUnits units = RecordOf(dialog)->units;
    rect->left = MulDiv(rect->left, units.x, 4);
    rect->right = MulDiv(rect->right, units.x, 4);
    rect->top = MulDiv(rect->top, units.y, 8);
    rect->bottom = MulDiv(rect->bottom, units.y, 8);
    return TRUE;
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam)
{
    size_t size = 0;
    const void* data = FindTemplate(instance, templateName, size);
    return data ? CreateFromTemplate(instance, data, size, parent, dialogProc, initParam) : nullptr;
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND parent, DLGPROC dialogProc,
                                LPARAM initParam)
{
    return CreateFromTemplate(instance, dialogTemplate, kMaxIndirectTemplateSize, parent, dialogProc, initParam);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam)
{
    return RunModal(CreateDialogParamA(instance, templateName, parent, dialogProc, initParam), parent);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND parent, DLGPROC dialogProc,
                                LPARAM initParam)
{
    return RunModal(CreateDialogIndirectParamA(instance, dialogTemplate, parent, dialogProc, initParam), parent);
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    if (!IsDialog(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Runs on the dialog's thread, which owns the record; the posted WM_NULL wakes its modal loop.
    SendMessageA(dialog, kEndDialogMessage, 0, static_cast<LPARAM>(result));
    PostMessageA(dialog, WM_NULL, 0, 0);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    // Candidates in template (creation) order: visible, enabled tab stops.
    std::vector<HWND> stops;
    for (HWND candidate : ChildrenInCreationOrder(dialog)) {
        const auto style = static_cast<DWORD>(GetWindowLongPtrA(candidate, GWL_STYLE));
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED))
            stops.push_back(candidate);
    }
    if (stops.empty())
        return nullptr;
    size_t at = stops.size();
    for (size_t i = 0; i < stops.size(); ++i)
        if (stops[i] == control)
            at = i;
    if (at == stops.size())
        return previous ? stops.back() : stops.front();
    return previous ? stops[(at + stops.size() - 1) % stops.size()] : stops[(at + 1) % stops.size()];
}

BOOL IsDialogMessageA(HWND dialog, MSG* msg)
{
    if (!msg || !IsDialog(dialog) || msg->message != WM_KEYDOWN)
        return FALSE;
    if (msg->hwnd != dialog && GetParent(msg->hwnd) != dialog)
        return FALSE;
    SendMessageA(dialog, WM_KEYDOWN, msg->wParam, msg->lParam);
    return TRUE;
}

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        const auto* creation = create ? static_cast<const CreationRecord*>(create->lpCreateParams) : nullptr;
        auto* record = new DialogRecord();
        if (creation) {
            record->units = creation->units;
            SetWindowLongPtrA(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(creation->procedure));
        }
        SetRecord(dialog, record);
        return TRUE;
    }
    if (message == WM_NCDESTROY) {
        delete RecordOf(dialog);
        SetRecord(dialog, nullptr);
        return DefWindowProcA(dialog, message, wParam, lParam);
    }
    if (message == kEndDialogMessage) {
        if (DialogRecord* record = RecordOf(dialog)) {
            record->ended = true;
            record->result = static_cast<INT_PTR>(lParam);
        }
        ShowWindow(dialog, SW_HIDE);
        return 0;
    }

    if (const auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog, DWLP_DLGPROC))) {
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
        const INT_PTR handled = procedure(dialog, message, wParam, lParam);
        // WM_INITDIALOG answers with the procedure's own result (whether to set the focus).
        if (message == WM_INITDIALOG)
            return handled;
        if (handled)
            return GetWindowLongPtrA(dialog, DWLP_MSGRESULT);
    }

    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_CLOSE:
        Command(dialog, IDCANCEL);
        return 0;
    case DM_GETDEFID:
        return MAKELONG(DefaultButtonId(dialog), DC_HASDEFID);
    case DM_SETDEFID:
        SetDefaultButton(dialog, static_cast<WORD>(wParam));
        return TRUE;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_ESCAPE:
            Command(dialog, IDCANCEL);
            return 0;
        case VK_RETURN:
            Command(dialog, LOWORD(static_cast<DWORD_PTR>(SendMessageA(dialog, DM_GETDEFID, 0, 0))));
            return 0;
        case VK_TAB: {
            const BOOL backwards = GetKeyState(static_cast<int>(VK_SHIFT)) < 0 ? TRUE : FALSE;
            if (const HWND next = GetNextDlgTabItem(dialog, GetFocus(), backwards))
                SetFocus(next);
            return 0;
        }
        default:
            return 0;
        }
    default:
        return DefWindowProcA(dialog, message, wParam, lParam);
    }
}
